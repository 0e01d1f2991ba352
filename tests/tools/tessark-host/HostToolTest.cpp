/*
 * Tests the script parser in-process and the host tool as a separate process. The parser tests
 * call ParseHostScript and look at the midi and commands vectors it fills. The tool tests go
 * through RunHostTool and judge the exit code and the captured text. Those on the Probe fixture
 * load the probe plug-in, whose printed lines come back in the host's output and show what it was
 * sent. Scripts, chunks and audio pass between test and tool as files in the temporary folder, so
 * each has to be written before the run that reads it.
 */
#include "HostToolRunner.h"
#include "platform/arch/BuildArchitecture.h"
#include "platform/audio/WavFile.h"
#include "tools/tessark-host/HostScript.h"

#include <chrono>
#include <cstring>
#include <fstream>
#include <vector>

namespace {

TEST(HostScript, ReadsTimedMidiAndHostCommands) {
    const HostScript script = ParseHostScript(
        "# a comment line\n"
        "\n"
        "0 param 0 0.9   # trailing comment\n"
        "0.5s note-on 1 60 100\n"
        "100 note-off 16 60 0\n"
        "100 cc 2 7 127\n"
        "100 program-change 1 5\n"
        "200 pitch-bend 1 8192\n"
        "200 raw 90 3c 64\n"
        "200 raw f0 7e 01 f7\n"
        "2s param 0 0.1\n"
        "300 program 2\n"
        "300 transport stop\n"
        "300 tempo 90.5\n",
        48000);
    struct Expected {
        int64_t frame;
        std::vector<uint8_t> bytes;
    };
    // Events stand in the order of the script, not of time: frame 24000 (0.5 s at 48000) comes
    // before frame 100. Channels are 1 to 16 in the text and 0 to 15 in the status byte, so
    // note-off on 16 gives 0x8F. A bend of 8192 is 64 * 128 + 0 and goes out low seven bits first,
    // as 0x00 0x40.
    const std::vector<Expected> midi = {{24000, {0x90, 60, 100}}, {100, {0x8F, 60, 0}}, {100, {0xB1, 7, 127}}, {100, {0xC0, 5}}, {200, {0xE0, 0x00, 0x40}}, {200, {0x90, 0x3C, 0x64}}, {200, {0xF0, 0x7E, 0x01, 0xF7}}};
    ASSERT_EQ(script.midi.size(), midi.size());
    for (size_t i = 0; i < midi.size(); ++i) {
        EXPECT_EQ(script.midi[i].frame, midi[i].frame) << i;
        EXPECT_EQ(script.midi[i].bytes, midi[i].bytes) << i;
    }
    // Parameter, program, transport and tempo lines land here and not among the MIDI events, again
    // in script order.
    ASSERT_EQ(script.commands.size(), 5u);
    EXPECT_EQ(script.commands[0].kind, HostCommand::Kind::Parameter);
    // The comparison is exact: 0.9 has no exact binary form, so a value that had passed through
    // float would not match.
    EXPECT_EQ(script.commands[0].value, 0.9);
    EXPECT_EQ(script.commands[1].frame, 96000);
    EXPECT_EQ(script.commands[2].kind, HostCommand::Kind::Program);
    EXPECT_EQ(script.commands[2].index, 2);
    EXPECT_FALSE(script.commands[3].play);
    EXPECT_EQ(script.commands[4].value, 90.5);
}

TEST(HostScript, ReadsGuiCommandsInClientPixels) {
    // At a rate of 1000 the time 1s becomes frame 1000.
    const HostScript script = ParseHostScript(
        "1s gui-drag 64 96 64 32 8\n0 gui-key Return\n0 gui-wheel -2\n0 gui-release 3\n", 1000);
    ASSERT_EQ(script.commands.size(), 4u);
    EXPECT_TRUE(script.HasGuiCommands());
    EXPECT_EQ(script.commands[0].frame, 1000);
    EXPECT_EQ(script.commands[0].gesture, HostCommand::Gesture::Drag);
    // The numbers keep the order in which they were written, with the step count last.
    EXPECT_EQ(script.commands[0].gui, (std::vector<int32_t>{64, 96, 64, 32, 8}));
    EXPECT_EQ(script.commands[1].text, "Return");
    EXPECT_EQ(script.commands[2].gui, (std::vector<int32_t>{-2}));
    EXPECT_EQ(script.commands[3].gesture, HostCommand::Gesture::Release);
    // A script with only a parameter change must not count as one that needs the editor.
    EXPECT_FALSE(ParseHostScript("0 param 0 1\n", 1000).HasGuiCommands());
}

TEST(HostScript, SortKeepsTheOrderOfEqualFrames) {
    // The note number serves as a label for each line. Notes 2 and 3 share frame 100 and must stay
    // in that order, which a sort that is not stable could break.
    HostScript script = ParseHostScript("300 note-on 1 1 1\n100 note-on 1 2 1\n100 note-on 1 3 1\n0 note-on 1 4 1\n", 48000);
    SortHostScript(script);
    std::vector<int> notes;
    for (const TimedMidi& midi : script.midi)
        notes.push_back(midi.bytes[1]);
    EXPECT_EQ(notes, (std::vector<int>{4, 2, 3, 1}));
}

TEST(HostScript, RejectsBadLinesWithTheirNumber) {
    struct Case {
        const char* text;
        const char* message;
    };
    // Each message is only a part of the expected error text. The second case shows that blank
    // lines count, as its bad line is number 2. A time without the s suffix must be a whole frame
    // number, so 1.5 fails. Raw bytes must form one complete message: 90 takes exactly two data
    // bytes, and f0 needs its closing f7. The bend is a 14-bit value, which makes 16384 the first
    // one too large.
    const Case cases[] = {
        {"x note-on 1 60 100", "script line 1: bad time"},
        {"\n-5 note-on 1 60 100", "script line 2: bad time"},
        {"0 note-on 0 60 100", "bad channel"},
        {"0 note-on 1 128 100", "bad note"},
        {"0 note-on 1 60", "missing velocity"},
        {"0 note-on 1 60 100 7", "unexpected \"7\""},
        {"0 pitch-bend 1 16384", "bad bend"},
        {"0 raw 3c 64", "raw needs a status byte"},
        {"0 raw 90 3c 64 01", "raw needs a status byte"},
        {"0 raw f0 7e", "raw needs a status byte"},
        {"0 raw 9g", "bad byte"},
        {"0 param 0 1.5", "bad parameter value"},
        {"0 transport pause", "transport takes play or stop"},
        {"0 tempo 0", "bad tempo"},
        {"0 jump", "unknown command"},
        {"1.5 note-on 1 60 100", "bad time"},
        {"0 gui-drag 1 2 3 4", "missing steps"},
        {"0 gui-drag 1 2 3 4 0", "bad steps"},
        {"0 gui-press 6", "bad button"},
        {"0 gui-move 1 2 3", "unexpected \"3\""},
        {"0 gui-fly 1", "unknown command"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Only ScriptError is accepted here; an exception of another type leaves the loop and
        // fails the test.
        try {
            ParseHostScript(c.text, 48000);
            ADD_FAILURE() << "accepted";
        } catch (const ScriptError& error) {
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
        }
    }
}

// Exit code 1 stands for arguments that are wrong or do not fit together, 2 for a library that is
// not a usable plug-in, and 3 for an input file that is missing or malformed.
TEST(HostTool, BadLoadsAndInputsGiveTheirExitCodes) {
    const std::string dir = ::testing::TempDir();
    const std::string notPlugin = dir + "/not-a-plugin.so";
    std::ofstream(notPlugin) << "text";
    const std::string badScript = dir + "/bad-script.txt";
    std::ofstream(badScript) << "10 note-on 17 60 100\n";
    // This script is well formed, so the failure it causes is code 1 for the absent --editor
    // option, not code 3 for a bad script.
    const std::string guiScript = dir + "/gui-script.txt";
    std::ofstream(guiScript) << "0 gui-move 1 1\n";
    const std::string kars = "/usr/lib/vst/Kars-vst.so";  // never loaded: the input fails first
    struct Case {
        std::string arguments;
        int exitCode;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"--rate", 1, "--rate needs a value"},
        {"--frames 1 --seconds 1 " + kars, 1, "exclude each other"},
        {notPlugin, 2, "cannot load"},
        // A library of the build's own kind that is no plug-in.
        {kBuildArchitecture == 2 ? "/usr/lib/x86_64-linux-gnu/libz.so.1" : "/usr/lib/i386-linux-gnu/libz.so.1", 2,
         "neither VSTPluginMain nor main"},
        {"--script " + badScript + " " + kars, 3, "script line 1: bad channel"},
        {"--in " + dir + "/missing.wav " + kars, 3, "missing.wav: No such file or directory"},
        {"--script " + guiScript + " " + kars, 1, "need --editor"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        const HostRun run = RunHostTool(c.arguments);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
}

// The probe plug-in built beside this test reports what the host did.
struct Probe : ::testing::Test {
    // BinaryDir falls back to the working folder when TESSARK_BINARY_DIR is not set.
    std::string plugin = BinaryDir() + "/tests/tools/tessark-host/probe-plugin.so";
    std::string dir = ::testing::TempDir();

    std::string Write(const std::string& name, const std::string& text) {
        const std::string path = dir + "/probe-" + name;
        // Binary mode and the string's own length keep zero bytes intact, which the MIDI file
        // needs. The temporary stream closes at the end of the statement, so the file is complete
        // before a host opens it.
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    HostRun Run(const std::string& arguments) {
        // The plug-in path goes last, after the options. A bad exit code is recorded without
        // ending the test, so the caller's own checks still run on the output.
        HostRun run = RunHostTool(arguments + " " + plugin);
        EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
        return run;
    }
};

// Expects the lines in this order, others may come between.
void ExpectLinesInOrder(const std::string& text, const std::vector<std::string>& lines) {
    size_t at = 0;
    for (const std::string& line : lines) {
        // The added newline pins the end of the line but nothing pins its start, so a longer line
        // with the same ending would match too.
        const size_t found = text.find(line + "\n", at);
        // A failed assertion returns from this helper only; the calling test goes on.
        ASSERT_NE(found, std::string::npos) << "missing or out of order: " << line << "\n"
                                            << text;
        // Searching on from the end of the match enforces the order and makes a line listed twice
        // need two occurrences.
        at = found + line.size();
    }
}

TEST_F(Probe, FileAndScriptEventsArriveAtTheirFrames) {
    // Format 1 at 96 ticks per quarter: 120 bpm, then 60 bpm from tick 96.
    const std::string header("MThd\0\0\0\6\0\1\0\2\0\x60", 14);
    // The explicit lengths keep the zero bytes, at which a plain C string would end. The tempo
    // bytes 0f 42 40 are 1000000 microseconds per quarter, which is 60 bpm, and the delta 0x60
    // places them at tick 96.
    const std::string conductor("MTrk\0\0\0\x0b\x60\xff\x51\x03\x0f\x42\x40\x00\xff\x2f\x00", 19);
    // The second note has no status byte of its own and relies on running status 91. The notes sit
    // at ticks 96 and 192: the first quarter lasts 0.5 s, giving frame 24000, and the second lasts
    // 1 s, giving 72000.
    const std::string track("MTrk\0\0\0\x0b\x60\x91\x40\x64\x60\x42\x64\x00\xff\x2f\x00", 19);
    const std::string midi = Write("tempo.mid", header + conductor + track);
    const std::string script = Write("events.txt", "100 note-on 1 60 100\n0.5s cc 1 7 64\n");
    const HostRun run = Run("--frames 96000 --block 500 --midi " + midi + " --script " + script);
    // The controller from the script and the first note from the file share frame 24000, and the
    // script's event is expected first. Four events go in, and three come out because the probe
    // echoes only note-ons.
    ExpectLinesInOrder(run.out, {"probe event 100 90 3c 64", "probe event 24000 b0 07 40", "probe event 24000 91 40 64",
                                 "probe event 72000 91 42 64", "midi: in 4, out 3"});
}

TEST_F(Probe, TimeInfoFollowsTransportAndTempo) {
    const std::string script = Write("transport.txt", "1000 transport stop\n2000 tempo 60\n3000 transport play\n");
    // Blocks of 1000 frames put each command at the start of a block, where the probe reads the
    // time.
    HostRun run = Run("--frames 4000 --block 1000 --script " + script);
    // The position stays at 1000 while the transport is stopped. There ppq is 1000 / 48000 s * 2
    // quarters per second = 0.0416667, and the later change to 60 bpm must not recompute it. In
    // the flags, bit 0 marks a transport change and bit 1 marks playing, so the stop shows as
    // 0x2e01 and the next block as 0x2e00.
    ExpectLinesInOrder(run.out, {"probe time 0 pos 0 ppq 0 tempo 120 bar 0 sig 4/4 flags 0x2e03 level 2",
                                 "probe time 1000 pos 1000 ppq 0.0416667 tempo 120 bar 0 sig 4/4 flags 0x2e01 level 2",
                                 "probe time 2000 pos 1000 ppq 0.0416667 tempo 60 bar 0 sig 4/4 flags 0x2e00 level 2",
                                 "probe time 3000 pos 1000 ppq 0.0416667 tempo 60 bar 0 sig 4/4 flags 0x2e03 level 2"});
    // Offline rendering changes the process level the plug-in sees from 2 to 4.
    run = Run("--frames 10 --offline --bpm 90");
    EXPECT_NE(run.out.find("tempo 90 bar 0 sig 4/4 flags 0x2e03 level 4\n"), std::string::npos) << run.out;
}

// A plug-in that does not offer the render clock is asked once and sent
// nothing more; --realtime starts no block before its time.
TEST_F(Probe, TheRenderClockOnlyForPlugInsThatOfferItAndRealTimePacing) {
    // The process id keeps test processes that run in parallel from sharing one trace.
    const std::string trace = ::testing::TempDir() + "/probe-clock-" + std::to_string(getpid()) + ".txt";
    const auto start = std::chrono::steady_clock::now();
    Run("--rate 48000 --frames 9600 --block 480 --realtime --trace " + trace);
    // 9600 frames in blocks of 480 make 20 blocks of 10 ms. The last may not start before 190 ms,
    // so 180 leaves a little slack.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(180));
    const std::string text = ReadText(trace);
    // The probe answers -1 to every question but receiveVstEvents, so this is its refusal of the
    // render clock.
    EXPECT_NE(text.find("dispatch effCanDo 0 0 0 -> -1\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("effVendorSpecific"), std::string::npos) << text;
}

TEST_F(Probe, HostTextsAndCanDoAnswers) {
    // No frames are needed, as the probe prints this line while it is being opened.
    HostRun run = Run("--frames 0");
    EXPECT_NE(run.out.find("probe host product \"tessark-host\" midi out 1 time info 1 other 0\n"), std::string::npos)
        << run.out;
    // The single quotes reach the shell and keep the name with its space one argument.
    run = Run("--frames 0 --no-midi-out --host-product 'Wave Host'");
    EXPECT_NE(run.out.find("probe host product \"Wave Host\" midi out -1 time info 1 other 0\n"), std::string::npos)
        << run.out;
}

// dlopen would look a bare name up on the library path.
TEST_F(Probe, ABareFileNameIsTheFileInTheWorkingFolder) {
    const std::string folder = plugin.substr(0, plugin.rfind('/'));
    // RunHostTool is called directly because Run would append the full path. The cd also applies
    // to the tool's own path, so TESSARK_BINARY_DIR has to be absolute for this test.
    const HostRun run = RunHostTool("--frames 0 probe-plugin.so", "cd " + folder + " && ");
    EXPECT_EQ(run.exitCode, 0) << run.err;
}

TEST_F(Probe, InputChannelsMapAndOutputIsWritten) {
    WavAudio input;
    input.sampleRate = 48000;
    input.format = WavSampleFormat::Pcm16;
    // One channel goes into a plug-in with two inputs, so the host has to supply the second.
    input.channels = {std::vector<float>(1000, 0.5f)};
    const std::string in = dir + "/probe-in.wav";
    WriteWavFile(in, input);
    const std::string out = dir + "/probe-out.wav";
    struct Case {
        const char* options;
        WavSampleFormat format;
        float first;
    };
    // With --accumulate the host calls process, which adds 0.25 to the input: 0.5 + 0.25 = 0.75.
    // That value therefore tells the two render paths apart.
    const Case cases[] = {{"--out-format s16", WavSampleFormat::Pcm16, 0.5f},
                          {"--out-format s24 --accumulate", WavSampleFormat::Pcm24, 0.75f},
                          {"", WavSampleFormat::Float32, 0.5f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        const HostRun run = Run("--block 256 --in " + in + " --out " + out + " " + c.options);
        // 1000 frames are three blocks of 256 and a last one of 232.
        EXPECT_NE(run.out.find("frames: 1000, blocks: 4 of 256"), std::string::npos) << run.out;
        const WavAudio written = ReadWavFile(out);
        EXPECT_EQ(written.format, c.format);
        ASSERT_EQ(written.channels.size(), 2u);
        ASSERT_EQ(written.FrameCount(), 1000u);
        // Frame 999 lies in the short last block, so this also shows that the remainder was
        // rendered and written.
        EXPECT_EQ(written.channels[0][999], c.first);
        // When replacing, the probe zeroes output 2 itself. When accumulating it leaves that
        // output alone, so the zero then depends on the buffer the host passed in.
        EXPECT_EQ(written.channels[1][0], 0.0f) << "the second input is silent";
    }
}

TEST_F(Probe, ChunksAreSavedLoadedAndRoundTripped) {
    const std::string script = Write("param.txt", "0 param 0 0.125\n");
    const std::string chunk = dir + "/probe-chunk.bin";
    Run("--frames 10 --script " + script + " --save-chunk " + chunk);
    const std::string saved = ReadText(chunk);
    // The probe's chunk is the bare bytes of one float. 0.125 is exact in binary, so it can be
    // compared and printed without rounding.
    ASSERT_EQ(saved.size(), 4u);
    float value = 0;
    std::memcpy(&value, saved.data(), sizeof value);
    EXPECT_EQ(value, 0.125f);

    // This is a new process whose parameter starts at 0.5, so 0.125 can only have come from the
    // chunk.
    HostRun run = Run("--list --load-chunk " + chunk);
    EXPECT_NE(run.out.find("value 0.125 automatable"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("blocks:"), std::string::npos) << "--list alone renders nothing";
    run = Run("--chunk-roundtrip");
    EXPECT_NE(run.out.find("chunk round trip: 4 bytes, equal\n"), std::string::npos) << run.out;
}

}  // namespace
