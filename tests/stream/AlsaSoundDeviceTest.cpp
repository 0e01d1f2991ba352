// The looping-ring device over real ALSA PCMs that need no sound card: a
// `file` PCM over `null` for output and one with an input file for capture,
// defined by an .asoundrc in a temporary HOME. ALSA reads its configuration
// once per process, so ctest runs each test in a process of its own.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "base/RunMode.h"
#include "catalogue/CreationTable.h"
#include "core/InstCustom.h"
#include "engine/AudioDevices.h"
#include "engine/Synth.h"
#include "platform/audio/SoundBuffers.h"
#include "platform/mfc/Array.h"
#include "stream/InstStreamDirectSound.h"
#include "stream/devices/DirectSoundLayer.h"
#include "support/ProcessState.h"
#include "tests/support/ShellCommand.h"
#include "tests/support/TemporaryFolder.h"

namespace {

// Reads a whole file as 16-bit samples after skipBytes. A missing file, or one shorter than the
// skip, gives an empty vector, and an odd last byte is dropped: 49 bytes with a skip of 44 give 2
// samples.
std::vector<int16_t> ReadSamples(const std::filesystem::path& path, size_t skipBytes = 0) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() < skipBytes) return {};
    std::vector<int16_t> samples((bytes.size() - skipBytes) / 2);
    // An empty vector may have a null data pointer, which memcpy must not be given even for a
    // length of 0.
    if (!samples.empty())
        std::memcpy(samples.data(), bytes.data() + skipBytes, samples.size() * 2);
    return samples;
}

class AlsaDevice : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp leaves out the test body, but TearDown still runs, so it must cope with
        // a fixture that was never set up.
        if (!IsAlsaLibraryAvailable(nullptr)) GTEST_SKIP() << "libasound is not installed";
        m_out = m_folder.Path() / "out.raw";
        m_in = m_folder.Path() / "in.raw";
        std::ofstream rc(m_folder.Path() / ".asoundrc");
        // Both PCMs pass their data to null, which needs no hardware; the file plugin adds the
        // copy to m_out or the samples from m_in. The hint sections are what gets them into ALSA's
        // device list, under the descriptions the tests search for.
        rc << "pcm.tk_out {\n type file\n slave.pcm \"null\"\n file \"" << m_out.string()
           << "\"\n format \"raw\"\n hint { show on description \"Tessark test output\" }\n}\n"
           << "pcm.tk_in {\n type file\n slave.pcm \"null\"\n file \"/dev/null\"\n infile \"" << m_in.string()
           << "\"\n format \"raw\"\n hint { show on description \"Tessark test input\" }\n}\n";
        // Closing flushes the text to disk before ALSA can read it.
        rc.close();
        // The capture PCM opens only with its input file in place.
        std::ofstream(m_in, std::ios::binary) << std::string(4096, '\0');
        // HOME has to point at the folder before the first PCM is listed or opened, because the
        // configuration read then stays for the rest of the process.
        setenv("HOME", m_folder.Path().c_str(), 1);
        ResetProcessState();
        SetSoundDevices(nullptr);
        ResetDirectSoundDevices();
    }
    void TearDown() override {
        // The devices are reset while m_folder still exists, as members are destroyed only after
        // TearDown.
        ResetDirectSoundDevices();
        ResetProcessState();
    }

    TemporaryFolder m_folder;
    std::filesystem::path m_out;
    std::filesystem::path m_in;
};

// The fixture itself: aplay through tk_out writes the WAV's samples, so a
// broken PCM definition is told apart from a fault of ours.
TEST_F(AlsaDevice, TheFixturePcmWritesWhatItIsGiven) {
    if (!HasTool("sox") || !HasTool("aplay")) GTEST_SKIP() << "sox or aplay missing";
    const std::string wav = (m_folder.Path() / "tone.wav").string();
    // A quarter of a second at 48000 Hz in stereo is 12000 frames, or 24000 samples, to compare
    // below.
    ASSERT_EQ(std::system(("sox -n -r 48000 -c 2 -b 16 '" + wav + "' synth 0.25 sine 440 vol 0.5").c_str()), 0);
    ASSERT_EQ(std::system(("aplay -q -D tk_out '" + wav + "'").c_str()), 0);
    const std::vector<int16_t> written = ReadSamples(m_out);
    // 44 bytes is the length of a plain PCM WAV header; the raw output file has none.
    const std::vector<int16_t> source = ReadSamples(wav, 44);
    ASSERT_EQ(written.size(), source.size());
    EXPECT_EQ(written, source);
}

TEST_F(AlsaDevice, TheTestPcmsAreListedByTheirDescriptions) {
    CStringArray outputs;
    std::vector<int32_t> ids;
    DirectSoundGetOutputDevices(outputs, ids);
    bool found = false;
    for (INT_PTR i = 0; i < outputs.GetSize(); ++i) {
        found |= outputs[i] == "Tessark test output";
        // The null PCM beneath both test devices must not be offered to the user.
        EXPECT_NE(outputs[i], "null");
        if (outputs[i] == "Tessark test output") {
            // Names and ids run in parallel: ids[i] belongs to outputs[i] and leads back to the
            // PCM name ALSA opens.
            EXPECT_EQ(CDirectSound::GetDeviceId(ids[i]), "tk_out");
        }
    }
    EXPECT_TRUE(found);
    CStringArray inputs;
    ids.clear();
    DirectSoundGetInputDevices(inputs, ids);
    found = false;
    for (INT_PTR i = 0; i < inputs.GetSize(); ++i) found |= inputs[i] == "Tessark test input";
    EXPECT_TRUE(found);
}

// An input-to-output schematic: what tk_in reads comes back in tk_out's file
// exactly, from a block boundary on.
TEST_F(AlsaDevice, TheInputPassesThroughToTheOutputFile) {
    if (!HasTool("sox")) GTEST_SKIP() << "sox missing";
    // Replaces the silence from SetUp with 4 seconds of tone, 192000 stereo frames, before any
    // device opens the file.
    ASSERT_EQ(std::system(("sox -n -r 48000 -c 2 -b 16 -e signed -t raw '" + m_in.string() +
                           "' synth 4 sine 1000 vol 0.5")
                              .c_str()),
              0);
    const std::vector<int16_t> source = ReadSamples(m_in);
    // CreateInstById below relies on the creators registered here.
    RegisterAllCreators();
    {
        CSynth engine;
        engine.SetSampleRate(48000, true);
        CInstCustom* top = engine.GetTopModule();
        auto create = [&](short id) {
            CInst* component = CreateInstById(id, &engine, top, 50, 10);
            top->GetContents().AddInst(component);
            return component;
        };
        auto* input = static_cast<CInstStreamDirectSoundIn*>(create(552));
        auto* output = static_cast<CInstStreamDirectSoundOut*>(create(169));
        top->LinkInsts(input, output, 0, 0);
        top->LinkInsts(input, output, 1, 1);
        // Selects by description, since the position in the list depends on which other PCMs the
        // machine has. With no match nothing is selected, and the check of the device state below
        // fails.
        auto choose = [](CInstOptionSelector* selector, const char* name) {
            for (int i = 0; i < selector->GetOptionCount(); ++i)
                if (selector->GetOptions()[i] == name) selector->SelectOption(i, true);
        };
        choose(input, "Tessark test input");
        choose(output, "Tessark test output");
        ASSERT_EQ(AudioDeviceState.load(), kAudioDeviceDirectSound);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        // The device stops and the engine goes out of scope before the output file is read, so
        // nothing is still writing to it.
        StopDirectSound(engine, true);
    }
    const std::vector<int16_t> written = ReadSamples(m_out);
    // Skips the silence written before the first input arrived. first counts samples, not frames,
    // and both channels are interleaved.
    size_t first = 0;
    while (first < written.size() && written[first] == 0) ++first;
    ASSERT_LT(first + 2 * 4096, written.size()) << "too little reached the output";
    // Rounds down to the 256-frame block that holds the first non-zero sample. With first = 1030
    // that is frame 515, block 2, which starts at sample 1024. Rounding down also keeps any zero
    // samples the tone itself has at the start of the block.
    const size_t block = first / 2 / 256;
    bool aligned = false;
    // The input may be ahead of the output by whole blocks, so up to 64 shifts are tried. Each
    // compares 8192 samples, 16 blocks, for exact equality; the check on first above keeps the
    // range inside written.
    for (size_t shift = 0; shift < 64 && !aligned; ++shift) {
        const size_t from = (block + shift) * 512;
        if (from + 2 * 4096 > source.size()) break;
        aligned = std::equal(written.begin() + block * 512, written.begin() + block * 512 + 2 * 4096,
                             source.begin() + from);
    }
    EXPECT_TRUE(aligned) << "no whole-block shift of the input matches";
}

// A configuration without any PCM: empty lists, and the components say so.
TEST_F(AlsaDevice, NoDevicesMeansEmptyLists) {
    const std::filesystem::path empty = m_folder.Path() / "empty.conf";
    std::ofstream(empty) << "\n";
    // This replaces ALSA's main configuration file. The standard one is what pulls in .asoundrc,
    // so the fixture's two PCMs disappear as well.
    setenv("ALSA_CONFIG_PATH", empty.c_str(), 1);
    CStringArray names;
    std::vector<int32_t> ids;
    DirectSoundGetOutputDevices(names, ids);
    DirectSoundGetInputDevices(names, ids);
    EXPECT_EQ(names.GetSize(), 0);
    EXPECT_TRUE(ids.empty());
    RegisterAllCreators();
    CSynth engine;
    // Owned by the test and not added to the module's contents, so the unique_ptr is its only
    // owner.
    std::unique_ptr<CInst> output(CreateInstById(169, &engine, engine.GetTopModule(), 0, 0));
    auto* selector = static_cast<CInstStreamDirectSoundOut*>(output.get());
    EXPECT_EQ(selector->GetOptionCount(), 0);
    EXPECT_EQ(selector->GetEmptyListText(), "<no devices>");
    EXPECT_FALSE(DirectSoundOpen(-1, -1, 44100));
    // The component goes while its engine still exists and before the environment is put back.
    output.reset();
    unsetenv("ALSA_CONFIG_PATH");
}

}  // namespace
