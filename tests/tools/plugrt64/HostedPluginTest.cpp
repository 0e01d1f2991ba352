#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/PrivateDisplay.h"
#include "support/PluginRuntime.h"
#include "tools/plugrt64/PluginFixture.h"
#include "tools/tessark-host/HostToolRunner.h"

namespace {

// Our plug-in as a host sees it: packed by tessark-pack, driven by tessark-host.
class HostedPluginTest : public ::testing::Test {
protected:
    std::string Tool(const std::string& relative) const { return BinaryPath(relative).string(); }

    std::string PackFixture(const PluginShape& shape, const std::string& name) {
        const std::string stream = m_folder.Path(name + ".tks").string();
        WriteFileBytes(stream, PluginBuilder(shape).Stream());
        return Pack(stream, name);
    }
    std::string Pack(const std::string& stream, const std::string& name) {
        const std::string out = m_folder.Path(name + ".so").string();
        EXPECT_EQ(RunCommand(Tool("tools/tessark-pack/tessark-pack") + " --runtime " + PluginRuntime() +
                             " --stream " + stream + " --out " + out),
                  0);
        return out;
    }
    std::string Demo() {
        const std::string stream = m_folder.Path("demo.tks").string();
        EXPECT_EQ(RunCommand(Tool("tools/tessark-demo-schematic/tessark-demo-schematic") + " --out " + stream +
                             " > /dev/null"),
                  0);
        return Pack(stream, "TessarkDemo");
    }

    TemporaryFolder m_folder;
};

#ifndef TESSARK_XVFB_TESTS
TEST_F(HostedPluginTest, ListShowsPinsNamesAndAbilities) {
    PluginShape shape;
    shape.effectName = "Hosted Fixture";
    const HostRun run = RunHostTool("--list " + PackFixture(shape, "fixture"));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    for (const char* text : {"inputs: 2\n", "outputs: 2\n", "unique id: 0x546b4678 'TkFx'", "effect name: Hosted Fixture",
                             "vendor: Tessark", "programs: 1\n", "receiveVstEvents: 1", "receiveVstMidiEvent: 1",
                             "sendVstEvents: 1", "receiveVstTimeInfo: 1"})
        EXPECT_NE(run.out.find(text), std::string::npos) << text << "\n"
                                                         << run.out;
    PluginShape noMidi;
    noMidi.midiInput = false;
    const HostRun without = RunHostTool("--list " + PackFixture(noMidi, "nomidi"));
    ASSERT_EQ(without.exitCode, 0) << without.err;
    EXPECT_NE(without.out.find("receiveVstMidiEvent: -1"), std::string::npos) << without.out;
}

// The delay component's input is a preset float whose stored value is pulled
// as an Int when the plug-in starts.
TEST_F(HostedPluginTest, ListShowsTheInitialDelayOfTheDelayComponent) {
    PluginShape shape;
    shape.storedFirstFloat = 256.0f;
    shape.delayFromFirstFloat = true;
    const HostRun run = RunHostTool("--list " + PackFixture(shape, "delayed"));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("initial delay: 256\n"), std::string::npos) << run.out;
    const HostRun plain = RunHostTool("--list " + PackFixture(PluginShape{}, "plain"));
    ASSERT_EQ(plain.exitCode, 0) << plain.err;
    EXPECT_NE(plain.out.find("initial delay: 0\n"), std::string::npos) << plain.out;
}

TEST_F(HostedPluginTest, DemoRendersAndRoundTripsItsChunk) {
    const std::string plugin = Demo();
    const HostRun list = RunHostTool("--list " + plugin);
    ASSERT_EQ(list.exitCode, 0) << list.err;
    EXPECT_NE(list.out.find("unique id: 0x546b446d 'TkDm'"), std::string::npos) << list.out;
    EXPECT_NE(list.out.find("effect name: Tessark Demo"), std::string::npos) << list.out;

    const HostRun chunk = RunHostTool("--chunk-roundtrip " + plugin);
    ASSERT_EQ(chunk.exitCode, 0) << chunk.err;
    EXPECT_NE(chunk.out.find("equal"), std::string::npos) << chunk.out;

    const std::string script = SourcePath("demo/demo-script.txt").string();
    const std::string wav = m_folder.Path("demo.wav").string();
    const HostRun render =
        RunHostTool("--seconds 1 --block 512 --script " + script + " --out " + wav + " " + plugin);
    ASSERT_EQ(render.exitCode, 0) << render.err;
    EXPECT_EQ(render.err.find("Sanitizer"), std::string::npos) << render.err;
    EXPECT_NE(render.out.find("plugin: Tessark Demo"), std::string::npos) << render.out;
    // The script's first note, at 0.5 s, sounds from its frame.
    EXPECT_NE(render.out.find("first non-silent frame 24000\n"), std::string::npos) << render.out;
}

// A chunk written by the independent writer reaches the demo's one parameter.
TEST_F(HostedPluginTest, DemoTakesAChunkFromTheIndependentWriter) {
    const std::string plugin = Demo();
    const std::string chunk = m_folder.Path("single.bin").string();
    ASSERT_EQ(RunCommand("/usr/bin/python3 " + SourcePath("tests/oracles/preset_chunk.py").string() + " single " +
                         chunk + " 0.375"),
              0);
    const HostRun before = RunHostTool("--list " + plugin);
    ASSERT_EQ(before.exitCode, 0) << before.err;
    EXPECT_EQ(before.out.find("value 0.375 "), std::string::npos) << before.out;
    const HostRun run = RunHostTool("--load-chunk " + chunk + " --list " + plugin);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("  0: name "), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("value 0.375 "), std::string::npos) << run.out;
}

// A float, a float array "Gain" of four elements and a text preset: the
// array's elements are host parameters after the float, the bank chunk comes
// back byte for byte, and a host change reaches only the element it names.
class PresetArrayPluginTest : public HostedPluginTest {
protected:
    std::string Plugin() {
        PluginShape shape;
        shape.presetArray = {0.5f, 0.75f, 0.125f, 1.0f};
        shape.presetArrayName = "Gain";
        shape.presetText = "C:\\temp\tTab";
        return PackFixture(shape, "arrays");
    }
    // The bank chunk's records, as the independent reader prints them.
    std::string DumpChunk(const std::string& path) {
        std::string out;
        EXPECT_EQ(CaptureCommand("/usr/bin/python3 " + SourcePath("tests/oracles/preset_chunk.py").string() + " dump " +
                                     path + " bank 2>&1",
                                 out),
                  0)
            << out;
        return out;
    }
};

TEST_F(PresetArrayPluginTest, ListNamesTheElementsAfterTheFloat) {
    const HostRun run = RunHostTool("--list " + Plugin());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("parameters: 5\n"), std::string::npos) << run.out;
    for (const char* text : {"  0: name \"\" ", "  1: name \"Gain-1\"", "  2: name \"Gain-2\"", "  3: name \"Gain-3\"", "  4: name \"Gain-4\""})
        EXPECT_NE(run.out.find(text), std::string::npos) << text << "\n"
                                                         << run.out;
    EXPECT_NE(run.out.find("  2: name \"Gain-2\" label \"\" display \"\" value 0.75 "), std::string::npos) << run.out;
}

TEST_F(PresetArrayPluginTest, ChunkRoundTripsAndTheIndependentReaderParsesIt) {
    const std::string plugin = Plugin();
    const HostRun run = RunHostTool("--chunk-roundtrip " + plugin);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("equal"), std::string::npos) << run.out;

    const std::string chunk = m_folder.Path("bank.bin").string();
    const HostRun saved = RunHostTool("--save-chunk " + chunk + " " + plugin);
    ASSERT_EQ(saved.exitCode, 0) << saved.err;
    const std::string records = DumpChunk(chunk);
    EXPECT_NE(records.find("record 1: [[0.5, 0.75, 0.125, 1.0]]\n"), std::string::npos) << records;
    EXPECT_NE(records.find("record 2: ['C:\\\\temp\\tTab']\n"), std::string::npos) << records;
}

TEST_F(PresetArrayPluginTest, AHostChangeOfParameterTwoChangesTheSecondElementOnly) {
    const std::string script = m_folder.Path("param.txt").string();
    const std::string text = "0 param 2 0.25\n";
    WriteFileBytes(script, Bytes(text.begin(), text.end()));
    const std::string chunk = m_folder.Path("after.bin").string();
    const HostRun run =
        RunHostTool("--frames 1024 --block 512 --script " + script + " --save-chunk " + chunk + " " + Plugin());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string records = DumpChunk(chunk);
    EXPECT_NE(records.find("record 1: [[0.5, 0.25, 0.125, 1.0]]\n"), std::string::npos) << records;
}

// The host's tempo reaches a host parameter through the tempo component: a
// tempo change at 1 s automates the float once, in the first block that
// carries the new tempo, and the unchanged tempo of the other blocks sends
// nothing.
TEST_F(HostedPluginTest, ATempoChangeAutomatesTheFloatItFeedsOnce) {
    PluginShape shape;
    shape.tempoToFirstFloat = true;
    const std::string plugin = PackFixture(shape, "tempo");
    const std::string script = m_folder.Path("tempo.txt").string();
    const std::string trace = m_folder.Path("tempo-trace.txt").string();
    const std::string text = "1s tempo 140\n";
    WriteFileBytes(script, Bytes(text.begin(), text.end()));
    const HostRun run = RunHostTool("--rate 44100 --seconds 2 --block 512 --bpm 120 --script " + script +
                                    " --trace " + trace + " " + plugin);
    ASSERT_EQ(run.exitCode, 0) << run.err;

    const Bytes bytes = ReadFileBytes(trace);
    std::istringstream lines(std::string(bytes.begin(), bytes.end()));
    std::vector<std::string> automations;
    // A block's line comes before the commands applied ahead of it.
    std::string line, block, tempoBlock, automatedBlock;
    while (std::getline(lines, line)) {
        if (line.rfind("block ", 0) == 0) {
            block = line;
        } else if (line == "tempo 140") {
            tempoBlock = block;
        } else if (line.rfind("automate ", 0) == 0) {
            automations.push_back(line);
            automatedBlock = block;
        }
    }
    ASSERT_EQ(automations.size(), 1u) << std::string(bytes.begin(), bytes.end()).substr(0, 4000);
    EXPECT_EQ(automations[0], "automate 0 140");
    // 1 s at 44100 Hz lies in the block from frame 44032.
    EXPECT_EQ(tempoBlock, "block 44032 512");
    EXPECT_EQ(automatedBlock, tempoBlock);
}

// The host runs the plug-in's GUI timers by render time between blocks: a
// 10 ms ticker automates about once per 10 ms block however fast the render
// runs, each automation before the block after its tick. With the editor
// open the render keeps real time, and the host never offers the clock.
TEST_F(HostedPluginTest, GuiTimersRunByRenderTimeBetweenBlocks) {
    PluginShape shape;
    shape.tickCountToFirstFloat = true;
    const std::string plugin = PackFixture(shape, "ticks");
    const std::string trace = m_folder.Path("ticks-trace.txt").string();
    const HostRun run = RunHostTool("--rate 48000 --seconds 2 --block 480 --trace " + trace + " " + plugin);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const Bytes bytes = ReadFileBytes(trace);
    std::istringstream lines(std::string(bytes.begin(), bytes.end()));
    std::string line;
    int blocks = 0, automations = 0, blocksWithoutTick = 0;
    bool tickSinceBlock = true, ended = false;
    std::vector<std::string> clockLines;
    while (std::getline(lines, line)) {
        if (line.find("effVendorSpecific") != std::string::npos) {
            clockLines.push_back(line);
            ended = line.find(" -1 ") != std::string::npos;
        } else if (line.rfind("block ", 0) == 0) {
            // The ticker's first tick may come after the first or the second block.
            if (!tickSinceBlock && blocks > 1)
                ++blocksWithoutTick;
            tickSinceBlock = false;
            ++blocks;
        } else if (line.rfind("automate 0 ", 0) == 0 && blocks > 0 && !ended) {
            // Before the render and after it, the ticker runs in real time.
            ++automations;
            tickSinceBlock = true;
        }
    }
    EXPECT_EQ(blocks, 200);
    // The start, an advance after each block, the end.
    ASSERT_EQ(clockLines.size(), 202u);
    EXPECT_EQ(clockLines[0], "dispatch effVendorSpecific 1416319555 0 0 -> 1");
    EXPECT_EQ(clockLines[1], "dispatch effVendorSpecific 1416319555 10 0 -> 1");
    EXPECT_EQ(clockLines[200], "dispatch effVendorSpecific 1416319555 2000 0 -> 1");
    EXPECT_EQ(clockLines.back(), "dispatch effVendorSpecific 1416319555 -1 0 -> 1");
    EXPECT_GE(automations, 199);
    EXPECT_LE(automations, 200);
    EXPECT_EQ(blocksWithoutTick, 0);
}

// Notes, controllers, pitch bend and system real-time messages spread over
// blocks of 512 frames, some at a block's first frame, some at its last.
constexpr const char* kMidiThroughScript =
    "0 note-on 1 60 100\n"
    "0 cc 2 7 64\n"
    "100 raw f8\n"
    "511 pitch-bend 3 8192\n"
    "512 raw fa\n"
    "600 note-on 16 72 1\n"
    "600 raw f8\n"
    "1100 pitch-bend 3 0\n"
    "1100 pitch-bend 3 16383\n"
    "1500 cc 1 64 127\n"
    "2000 raw f8\n"
    "2047 note-off 1 60 0\n"
    "2100 raw fc\n"
    "3000 note-off 16 72 64\n";

// MIDI from the host into the schematic and out of its MIDI output: each
// message reaches the host in the block that carried it in.
class MidiThroughTest : public HostedPluginTest {
protected:
    std::string Plugin(int through, const std::string& name) {
        PluginShape shape;
        shape.monoInputs = 1;
        shape.monoOutputs = 1;
        shape.streamOutputs = 0;
        shape.presetManager = false;
        shape.presetFloats = 0;
        shape.midiOutput = true;
        shape.midiThrough = through;
        shape.passAudio = true;
        return PackFixture(shape, name);
    }
    // Renders the script with a trace; returns the checker's verdict.
    HostRun RenderAndCheck(const std::string& plugin, const std::string& expect, const std::string& options = "") {
        const std::string script = m_folder.Path("through.txt").string();
        const std::string trace = m_folder.Path("through-trace.txt").string();
        WriteFileBytes(script, Bytes(kMidiThroughScript, kMidiThroughScript + std::strlen(kMidiThroughScript)));
        const HostRun run =
            RunHostTool("--frames 4096 --block 512 " + options + " --script " + script + " --trace " + trace + " " + plugin);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.err.find("Sanitizer"), std::string::npos) << run.err;
        m_check.first = CaptureCommand("/usr/bin/python3 " + SourcePath("tests/oracles/midi_through.py").string() + " " +
                                           trace + " --expect " + expect + " 2>&1",
                                       m_check.second);
        return run;
    }

    std::pair<int, std::string> m_check;
};

TEST_F(MidiThroughTest, EveryMessageComesBackInItsBlock) {
    const HostRun run = RenderAndCheck(Plugin(0, "through"), "all");
    EXPECT_EQ(m_check.first, 0) << m_check.second;
    EXPECT_NE(m_check.second.find("14 in, 14 out"), std::string::npos) << m_check.second;
    EXPECT_NE(run.out.find("midi: in 14, out 14"), std::string::npos) << run.out;
}

// The filter's channel input is unlinked (0): only system messages pass.
TEST_F(MidiThroughTest, AChannelFilterAtZeroPassesOnlySystemMessages) {
    constexpr int kChannelFilter = 367;
    const HostRun run = RenderAndCheck(Plugin(kChannelFilter, "filtered"), "system");
    EXPECT_EQ(m_check.first, 0) << m_check.second;
    EXPECT_NE(m_check.second.find("14 in, 5 out"), std::string::npos) << m_check.second;
}

TEST_F(MidiThroughTest, AHostThatTakesNoMidiGetsNone) {
    const HostRun run = RenderAndCheck(Plugin(0, "refused"), "all", "--no-midi-out");
    EXPECT_NE(run.out.find("midi: in 14, out 0"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("not understood"), std::string::npos) << run.out;
}

#else
// The X11 backend under a virtual display: the editor is a child of the
// host's window, of the front panel's size, and goes at close.
TEST_F(HostedPluginTest, DemoEditorUnderXvfb) {
    const HostRun run = RunHostTool("--editor 300 " + Demo(), "TESSARK_WINDOW_BACKEND=x11 " + XvfbRun());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    for (const char* text : {"(400x240)", "editor children: 1\n", "child 1: 400x240 mapped", "editor children after close: 0"})
        EXPECT_NE(run.out.find(text), std::string::npos) << text << "\n"
                                                         << run.out;
}

// The editor's window under a real X server shows exactly what tessark-render
// paints of the same packed plug-in on the headless backend: the sheet colour
// and the grid of the shown module.
TEST_F(HostedPluginTest, DemoEditorScreenshotIsTheRenderedPanel) {
    const std::string plugin = Demo();
    const std::string shot = m_folder.Path("shot.png").string();
    const std::string rendered = m_folder.Path("rendered.png").string();
    const HostRun run = RunHostTool("--editor 300 --screenshot " + shot + " " + plugin,
                                    "TESSARK_WINDOW_BACKEND=x11 " + XvfbRun("1280x1024x24"));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    ASSERT_EQ(RunCommand(Tool("tools/tessark-render/tessark-render") + " " + plugin + " --run-mode 2 --out " + rendered),
              0);
    std::string output;
    const std::string compare =
        "import sys, numpy as np; from PIL import Image\n"
        "a = np.asarray(Image.open(sys.argv[1]).convert('RGB'))\n"
        "b = np.asarray(Image.open(sys.argv[2]).convert('RGB'))\n"
        "print(a.shape, b.shape, int((a != b).any(axis=2).sum()) if a.shape == b.shape else -1,\n"
        "      int((b == [0x2B, 0x34, 0x40]).all(axis=2).sum()), int((b == [0xE8, 0xEC, 0xF0]).all(axis=2).sum()))\n";
    WriteFileBytes(m_folder.Path("compare.py"), Bytes(compare.begin(), compare.end()));
    ASSERT_EQ(CaptureCommand("/usr/bin/python3 " + m_folder.Path("compare.py").string() + " " + shot + " " + rendered,
                             output),
              0)
        << output;
    // The demo panel's background, and the title's and label's ink.
    int differing = -1, background = 0, ink = 0;
    const size_t counts = output.rfind(')');
    ASSERT_NE(counts, std::string::npos) << output;
    ASSERT_EQ(std::sscanf(output.c_str() + counts + 1, "%d %d %d", &differing, &background, &ink), 3) << output;
    EXPECT_EQ(output.substr(0, output.find(')') + 1), "(240, 400, 3)") << output;
    EXPECT_EQ(differing, 0) << "pixels that differ: " << output;
    EXPECT_GT(background, 60000) << output;
    EXPECT_GT(ink, 20) << output;
}
#endif

}  // namespace
