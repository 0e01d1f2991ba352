// tessark-host against the plug-ins Debian packages: they prove the binary
// layout of our declarations and the host's timing from the outside.
#include "HostToolRunner.h"

#include <algorithm>
#include <filesystem>
#include <vector>

namespace {

namespace fs = std::filesystem;

const char* const kDpfDirectory = "/usr/lib/vst";
const char* const kLspDirectory = "/usr/lib/vst/lsp-plugins";

std::vector<std::string> DpfPlugins() {
    std::vector<std::string> plugins;
    // A missing folder gives an empty list, which the callers treat as not installed; iterating
    // over it would throw.
    if (!fs::is_directory(kDpfDirectory))
        return plugins;
    for (const auto& entry : fs::recursive_directory_iterator(kDpfDirectory)) {
        const std::string path = entry.path().string();
        // The search is recursive and the LSP folder lies below this one, so its plug-ins have to
        // be filtered out by path.
        if (entry.path().extension() == ".so" && path.find("lsp-plugins") == std::string::npos)
            plugins.push_back(path);
    }
    // Directory order is unspecified; sorting makes runs visit the plug-ins in the same order.
    std::sort(plugins.begin(), plugins.end());
    return plugins;
}

std::string LspPlugin(const char* name) {
    return std::string(kLspDirectory) + "/" + name + ".so";
}

bool HaveLsp() {
    // One plug-in stands for the whole package.
    return fs::exists(LspPlugin("compressor-mono"));
}

// A failed run: skipped when the plug-in's own code tripped the sanitizer.
#define EXPECT_HOST_OK(run, plugin)                                               \
    do {                                                                          \
        if ((run).SanitizerInside(plugin))                                        \
            GTEST_SKIP() << (plugin) << " trips the sanitizer in its own code:\n" \
                         << (run).err;                                            \
        ASSERT_EQ((run).exitCode, 0) << (run).out << (run).err;                   \
    } while (0)

// The rest of the line after "name:" at the start of a line.
std::string Field(const std::string& text, const std::string& name) {
    // The colon is part of the key, so "channel 1" does not match a line for channel 10.
    const std::string key = name + ":";
    size_t at = 0;
    while (at < text.size()) {
        // The last line may lack a newline; the end of the text then serves as its end.
        const size_t end = std::min(text.find('\n', at), text.size());
        if (text.compare(at, key.size(), key) == 0) {
            size_t value = at + key.size();
            while (value < end && text[value] == ' ')
                ++value;
            return text.substr(value, end - value);
        }
        at = end + 1;
    }
    // Tells an absent line from one whose value is empty, which returns "".
    return "<missing>";
}

// Gives -1 both when the channel line is missing and when the host reports "none", so callers can
// test for sound with one comparison.
long FirstLoudFrame(const std::string& out) {
    const std::string channel = Field(out, "channel 1");
    const std::string key = "first non-silent frame ";
    const size_t at = channel.find(key);
    if (at == std::string::npos || channel.compare(at + key.size(), 4, "none") == 0)
        return -1;
    return std::stol(channel.substr(at + key.size()));
}

TEST(VstPeer, ListsEveryDpfPluginThroughMain) {
    const std::vector<std::string> plugins = DpfPlugins();
    if (plugins.empty())
        GTEST_SKIP() << "dpf-plugins-vst is not installed";
    for (const std::string& plugin : plugins) {
        SCOPED_TRACE(plugin);
        const HostRun run = RunHostTool("--list " + plugin);
        // The loop goes on by hand here, since EXPECT_HOST_OK would skip the whole test and leave
        // the remaining plug-ins unlisted.
        if (run.SanitizerInside(plugin)) {
            std::cout << "skipped " << plugin << ": it trips the sanitizer in its own code\n";
            continue;
        }
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(Field(run.out, "entry"), "main");
        EXPECT_EQ(Field(run.out, "magic"), "VstP");
        EXPECT_NE(Field(run.out, "effect name"), "");
        EXPECT_NE(Field(run.out, "vst version"), "<missing>");
    }
}

TEST(VstPeer, ListsAnLspPluginThroughVstPluginMain) {
    if (!HaveLsp())
        GTEST_SKIP() << "lsp-plugins-vst is not installed";
    const std::string plugin = LspPlugin("compressor-mono");
    const HostRun run = RunHostTool("--list " + plugin);
    EXPECT_HOST_OK(run, plugin);
    EXPECT_EQ(Field(run.out, "entry"), "VSTPluginMain");
    EXPECT_EQ(Field(run.out, "effect name"), "Compressor Mono");
    EXPECT_EQ(Field(run.out, "inputs"), "1");
    EXPECT_NE(Field(run.out, "flags").find("ProgramChunks"), std::string::npos);
}

// A note 1000 frames later must sound exactly 1000 frames later, whatever
// the block size: the host's deltas and the plug-in's split agree.
TEST(VstPeer, SynthNoteMovesByItsDelta) {
    std::vector<std::string> synths;
    for (const std::string& plugin : DpfPlugins()) {
        const HostRun run = RunHostTool("--list " + plugin);
        // Only instruments without audio inputs are kept. A plug-in whose listing fails is left
        // out rather than failing this test.
        if (run.exitCode == 0 && Field(run.out, "flags").find("IsSynth") != std::string::npos &&
            Field(run.out, "inputs") == "0")
            synths.push_back(plugin);
    }
    if (synths.empty())
        GTEST_SKIP() << "no synth among the installed plug-ins";
    const std::string dir = ::testing::TempDir();
    const std::string early = dir + "/peer-note-100.txt";
    const std::string late = dir + "/peer-note-1100.txt";
    std::ofstream(early) << "100 note-on 1 60 100\n";
    std::ofstream(late) << "# the same note, 1000 frames on\n1100 note-on 1 60 100\n";
    for (const std::string& plugin : synths) {
        // The two sizes split the notes differently. With 64, frame 100 is delta 36 in its block
        // and frame 1100 is delta 12 (1100 - 17 * 64). With 512, the deltas are 100 and 76. A host
        // that mishandled deltas would not keep the distance at 1000.
        for (int block : {64, 512}) {
            SCOPED_TRACE(plugin + " block " + std::to_string(block));
            const std::string common = "--frames 4800 --block " + std::to_string(block) + " --script ";
            const HostRun first = RunHostTool(common + early + " " + plugin);
            const HostRun second = RunHostTool(common + late + " " + plugin);
            EXPECT_HOST_OK(first, plugin);
            EXPECT_HOST_OK(second, plugin);
            const long earlyFrame = FirstLoudFrame(first.out);
            // Sound before frame 100 would precede the note, and the -1 for silence fails here
            // too.
            ASSERT_GE(earlyFrame, 100) << first.out;
            // The comparison is relative because each synth may take its own time to become
            // audible after the note.
            EXPECT_EQ(FirstLoudFrame(second.out), earlyFrame + 1000) << second.out;
        }
    }
}

TEST(VstPeer, EffectRendersASine) {
    const std::string plugin = std::string(kDpfDirectory) + "/3BandEQ-vst.so";
    if (!fs::exists(plugin))
        GTEST_SKIP() << "dpf-plugins-vst is not installed";
    if (std::system("command -v sox >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "sox is not installed";
    const std::string dir = ::testing::TempDir();
    const std::string sine = dir + "/peer-sine.wav";
    const std::string out = dir + "/peer-effect-out.wav";
    // One second at 48000 gives the 48000 frames expected below.
    ASSERT_EQ(std::system(("sox -n -r 48000 " + sine + " synth 1 sine 440").c_str()), 0);
    const HostRun run = RunHostTool("--in " + sine + " --out " + out + " --out-format s16 " + plugin);
    EXPECT_HOST_OK(run, plugin);
    EXPECT_NE(run.out.find("frames: 48000"), std::string::npos) << run.out;

    const std::string statPath = dir + "/peer-stat.txt";
    // The stat effect writes its figures to standard error, hence the redirection of stream 2.
    ASSERT_EQ(std::system(("sox " + out + " -n stat 2>" + statPath).c_str()), 0);
    const std::string stat = ReadText(statPath);
    EXPECT_EQ(Field(stat, "Length (seconds)"), "1.000000") << stat;
    // Field compares the name literally, so the run of spaces has to match what sox prints.
    const std::string rms = Field(stat, "RMS     amplitude");
    ASSERT_NE(rms, "<missing>") << stat;
    // A full-scale sine has an RMS of about 0.707. The low bound only asks for a clear signal and
    // leaves room for the effect's own gain.
    EXPECT_GT(std::stod(rms), 0.1) << stat;
}

TEST(VstPeer, LspChunkSurvivesARoundTrip) {
    if (!HaveLsp())
        GTEST_SKIP() << "lsp-plugins-vst is not installed";
    const std::string plugin = LspPlugin("compressor-mono");
    // The round trip needs no audio, so nothing is rendered.
    const HostRun run = RunHostTool("--chunk-roundtrip --frames 0 " + plugin);
    EXPECT_HOST_OK(run, plugin);
    const std::string roundTrip = Field(run.out, "chunk round trip");
    // The size is left open, as it is the plug-in's own business; only the equality matters.
    EXPECT_NE(roundTrip.find(" bytes, equal"), std::string::npos) << run.out;
}

// Two runs write the same trace byte for byte, and it shows the traffic.
TEST(VstPeer, TraceRepeatsExactly) {
    const std::string plugin = std::string(kDpfDirectory) + "/Nekobi-vst.so";
    if (!fs::exists(plugin))
        GTEST_SKIP() << "dpf-plugins-vst is not installed";
    const std::string dir = ::testing::TempDir();
    const std::string script = dir + "/peer-trace-script.txt";
    // Frame 300 falls into the second block of 256 at delta 44, while the trace line is expected
    // to show the absolute frame 300. Note 48 and velocity 100 appear there in hex as 30 and 64.
    std::ofstream(script) << "0 param 2 0.3\n300 note-on 1 48 100\n1000 note-off 1 48 0\n1500 transport stop\n";
    std::string traces[2];
    // Each run gets its own trace file, so the second cannot overwrite the first before they are
    // compared.
    for (int i = 0; i < 2; ++i) {
        const std::string trace = dir + "/peer-trace-" + std::to_string(i) + ".txt";
        const HostRun run = RunHostTool("--frames 2048 --block 256 --script " + script + " --trace " + trace + " " + plugin);
        EXPECT_HOST_OK(run, plugin);
        traces[i] = ReadText(trace);
    }
    EXPECT_EQ(traces[0], traces[1]);
    for (const char* line : {"dispatch effOpen 0 0 0 -> ", "setParameter 2 0.3\n", "block 256 256\n",
                             "midi in 300 90 30 64\n", "dispatch effProcessEvents ", "transport stop\n",
                             "dispatch effClose "})
        EXPECT_NE(traces[0].find(line), std::string::npos) << line;
    // Stack and library addresses on 64-bit Linux commonly begin with 0x7f. With address
    // randomization off they could be equal in both runs, and the comparison above would not
    // notice them.
    EXPECT_EQ(traces[0].find("0x7f"), std::string::npos) << "a pointer in the trace";
}

}  // namespace
