#include "HostToolRunner.h"
#include "tools/tessark-host/HostScript.h"

#include <fstream>
#include <vector>

namespace {

TEST(HostScript, ReadsTimedMidiAndHostCommands)
{
    const HostScript script = ParseHostScript("# a comment line\n"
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
    const std::vector<Expected> midi = {{24000, {0x90, 60, 100}}, {100, {0x8F, 60, 0}},
                                        {100, {0xB1, 7, 127}},    {100, {0xC0, 5}},
                                        {200, {0xE0, 0x00, 0x40}}, {200, {0x90, 0x3C, 0x64}},
                                        {200, {0xF0, 0x7E, 0x01, 0xF7}}};
    ASSERT_EQ(script.midi.size(), midi.size());
    for (size_t i = 0; i < midi.size(); ++i) {
        EXPECT_EQ(script.midi[i].frame, midi[i].frame) << i;
        EXPECT_EQ(script.midi[i].bytes, midi[i].bytes) << i;
    }
    ASSERT_EQ(script.commands.size(), 5u);
    EXPECT_EQ(script.commands[0].kind, HostCommand::Kind::Parameter);
    EXPECT_EQ(script.commands[0].value, 0.9);
    EXPECT_EQ(script.commands[1].frame, 96000);
    EXPECT_EQ(script.commands[2].kind, HostCommand::Kind::Program);
    EXPECT_EQ(script.commands[2].index, 2);
    EXPECT_FALSE(script.commands[3].play);
    EXPECT_EQ(script.commands[4].value, 90.5);
}

TEST(HostScript, SortKeepsTheOrderOfEqualFrames)
{
    HostScript script = ParseHostScript("300 note-on 1 1 1\n100 note-on 1 2 1\n100 note-on 1 3 1\n0 note-on 1 4 1\n", 48000);
    SortHostScript(script);
    std::vector<int> notes;
    for (const TimedMidi& midi : script.midi)
        notes.push_back(midi.bytes[1]);
    EXPECT_EQ(notes, (std::vector<int>{4, 2, 3, 1}));
}

TEST(HostScript, RejectsBadLinesWithTheirNumber)
{
    struct Case {
        const char* text;
        const char* message;
    };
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
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            ParseHostScript(c.text, 48000);
            ADD_FAILURE() << "accepted";
        } catch (const ScriptError& error) {
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
        }
    }
}

TEST(HostTool, BadLoadsAndInputsGiveTheirExitCodes)
{
    const std::string dir = ::testing::TempDir();
    const std::string notPlugin = dir + "/not-a-plugin.so";
    std::ofstream(notPlugin) << "text";
    const std::string badScript = dir + "/bad-script.txt";
    std::ofstream(badScript) << "10 note-on 17 60 100\n";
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
        {"/usr/lib/x86_64-linux-gnu/libz.so.1", 2, "neither VSTPluginMain nor main"},
        {"--script " + badScript + " " + kars, 3, "script line 1: bad channel"},
        {"--in " + dir + "/missing.wav " + kars, 3, "cannot open"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        const HostRun run = RunHostTool(c.arguments);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
}

}  // namespace
