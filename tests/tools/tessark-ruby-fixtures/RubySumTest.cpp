// The Ruby component end to end: schematics made by our own graph code,
// packed with the plug-in run time, rendered through the host. Preset floats
// A and B feed a Ruby component that outputs their sum, times a DSP
// constant 1, to the plug-in's output.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/vst/Vst.h"
#include "support/TemporaryFolder.h"
#include "tests/tools/tessark-demo-schematic/DemoPlugin.h"

namespace {

constexpr const char* kScript = "0.5s param 0 0.25\n1.0s param 1 0.5\n";

class RubySum : public ::testing::Test {
protected:
    void SetUp() override {
        std::string output;
        ASSERT_EQ(RunCollecting(m_folder,
                                Tool("tools/tessark-ruby-fixtures/tessark-ruby-fixtures") + " --out " +
                                    m_folder.Path("").string(),
                                output),
                  0)
            << output;
        std::ofstream(m_folder.Path("changes.txt")) << kScript;
    }

    // Packs a stream the tool wrote; the plug-in's path.
    std::string Pack(const std::string& stream, const std::string& plugin) {
        std::string output;
        const std::string path = m_folder.Path(plugin).string();
        EXPECT_EQ(RunCollecting(m_folder,
                                Tool("tools/tessark-pack/tessark-pack") + " --runtime " + PluginRuntime() +
                                    " --stream " + m_folder.Path(stream).string() + " --out " + path,
                                output),
                  0)
            << output;
        return path;
    }

    // Renders 1.5 s at 48 kHz in blocks of 512 with the changes; the WAV's path.
    std::string Render(const std::string& plugin, const std::string& name, bool offline) {
        const std::string wav = m_folder.Path(name + ".wav").string();
        std::string output;
        EXPECT_EQ(RunCollecting(m_folder,
                                Tool("tools/tessark-host/tessark-host") + (offline ? " --offline" : "") +
                                    " --rate 48000 --block 512 --seconds 1.5 --script " +
                                    m_folder.Path("changes.txt").string() + " --out " + wav + " --out-format f32 " +
                                    plugin,
                                output),
                  0)
            << output;
        EXPECT_EQ(output.find("Sanitizer"), std::string::npos) << output;
        EXPECT_EQ(output.find("runtime error"), std::string::npos) << output;
        EXPECT_NE(output.find("frames: 72000"), std::string::npos) << output;
        return wav;
    }

    std::string Report(const std::string& wav) {
        std::string output;
        EXPECT_EQ(RunCollecting(m_folder,
                                "/usr/bin/python3 " + SourcePath("scripts/ruby-sum-report.py").string() + " 512 " +
                                    m_folder.Path("changes.txt").string() + " " + wav,
                                output),
                  0)
            << output;
        return output;
    }

    TemporaryFolder m_folder;
};

// Offline, hand-overs wait: from each change's block on every sample is the
// sum, and two renders are the same file.
TEST_F(RubySum, OfflineRendersTheSumFromEachChangesBlockAndRepeatsExactly) {
    const std::string plugin = Pack("ruby-sum.tks", "RubySum.so");
    const std::string first = Render(plugin, "first", true);
    const std::string second = Render(plugin, "second", true);
    const std::string report = Report(first);
    for (const char* line : {"frames 0-23552: 0.0 in 23552 of 23552 ok", "frames 23552-47616: 0.25 in 24064 of 24064 ok",
                             "frames 47616-72000: 0.75 in 24384 of 24384 ok", "\nOK\n"})
        EXPECT_NE(report.find(line), std::string::npos) << line << "\n"
                                                        << report;
    EXPECT_EQ(RunCommand("cmp -s " + first + " " + second), 0) << "two renders differ";
}

// In real time a second component whose event loops for ever does not hold
// up the audio: every block renders and the host closes the plug-in.
TEST_F(RubySum, RealTimeRenderCompletesBesideAScriptThatLoopsForEver) {
    const std::string plugin = Pack("ruby-sum-looping.tks", "RubySumLooping.so");
    const std::string wav = Render(plugin, "looping", false);
    const Bytes bytes = ReadFileBytes(wav);
    // The header and 72000 float samples.
    EXPECT_GE(bytes.size(), 72000u * 4u);
}

// A packed plug-in loaded into this process, driven through its entry
// point by a host that renders offline (hand-overs wait for their items).
class LoadedPlugin {
public:
    explicit LoadedPlugin(const std::string& path) {
        m_library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (m_library == nullptr) {
            ADD_FAILURE() << dlerror();
            return;
        }
        using Entry = AEffect* (*)(audioMasterCallback);
        auto entry = reinterpret_cast<Entry>(dlsym(m_library, "VSTPluginMain"));
        m_effect = entry != nullptr ? entry(&Callback) : nullptr;
        if (m_effect == nullptr) {
            ADD_FAILURE() << path << " gave no effect";
            return;
        }
        Dispatch(effOpen);
        Dispatch(effSetSampleRate, 0, 0, nullptr, 48000.0f);
        Dispatch(effSetBlockSize, 0, 512);
        Dispatch(effMainsChanged, 0, 1);
        // The engine learns that it renders offline from its first block.
        Render();
    }
    ~LoadedPlugin() {
        if (m_effect != nullptr) {
            Dispatch(effMainsChanged, 0, 0);
            Dispatch(effClose);
        }
        // The run time pins itself: the code stays mapped.
        if (m_library != nullptr)
            dlclose(m_library);
    }
    bool Loaded() const { return m_effect != nullptr; }

    // Sets A and B, renders a block and answers its last sample.
    float Sum(float a, float b) {
        m_effect->setParameter(m_effect, 0, a);
        m_effect->setParameter(m_effect, 1, b);
        return Render();
    }
    float Parameter(int index) { return m_effect->getParameter(m_effect, index); }

private:
    float Render() {
        std::vector<float> out(512, -1.0f);
        float* outputs[] = {out.data()};
        m_effect->processReplacing(m_effect, nullptr, outputs, 512);
        return out.back();
    }
    intptr_t Dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr, float opt = 0) {
        return m_effect->dispatcher(m_effect, opcode, index, value, ptr, opt);
    }
    static intptr_t Callback(AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
        static const VstTimeInfo time = [] {
            VstTimeInfo info{};
            info.sampleRate = 48000;
            info.tempo = 120;
            info.flags = kVstTempoValid;
            return info;
        }();
        switch (opcode) {
            case audioMasterVersion:
                return 2400;
            case audioMasterGetCurrentProcessLevel:
                return kVstProcessLevelOffline;
            case audioMasterGetTime:
                return reinterpret_cast<intptr_t>(const_cast<VstTimeInfo*>(&time));
            default:
                return 0;
        }
    }

    void* m_library = nullptr;
    AEffect* m_effect = nullptr;
};

// Two exported plug-ins in one host are two copies of our library over one
// libruby, which holds one interpreter: the copy that starts second finds it
// taken and runs none of its scripts (its looping component never runs),
// while the rest of it renders and the first copy's scripts go on.
TEST_F(RubySum, ASecondPluginInTheProcessRunsNoScriptsAndTheFirstGoesOn) {
    const std::string sum = Pack("ruby-sum.tks", "RubySum.so");
    const std::string looping = Pack("ruby-sum-looping.tks", "RubySumLooping.so");
    LoadedPlugin first(sum);
    ASSERT_TRUE(first.Loaded());
    EXPECT_EQ(first.Sum(0.25f, 0.5f), 0.75f);
    {
        LoadedPlugin second(looping);
        ASSERT_TRUE(second.Loaded());
        EXPECT_EQ(second.Sum(0.25f, 0.5f), 0.0f) << "the second copy ran a script";
        EXPECT_EQ(second.Parameter(0), 0.25f);
        EXPECT_EQ(second.Parameter(1), 0.5f);
        EXPECT_EQ(first.Sum(0.5f, 0.125f), 0.625f);
    }
    EXPECT_EQ(first.Sum(0.0f, 1.0f), 1.0f);
}

}  // namespace
