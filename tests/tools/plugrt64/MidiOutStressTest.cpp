// MIDI sent to the host from the GUI thread, through the plug-in's MIDI
// output, while the audio thread renders blocks: run under ThreadSanitizer
// for the stress label.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "base/RunMode.h"
#include "engine/MidiMessage.h"
#include "platform/win/RunLoop.h"
#include "plugin/PluginEntry.h"
#include "plugin/VstSynth.h"
#include "support/ProcessState.h"
#include "tools/plugrt64/PluginFixture.h"

namespace {

constexpr int32_t kFrames = 32;
constexpr uint32_t kMessages = 20000;
// Fewer than a block holds, so nothing is dropped for lack of room.
constexpr uint32_t kBatch = 256;

std::vector<uint8_t> Numbered(uint32_t n) {
    return {static_cast<uint8_t>(0x90 | ((n >> 14) & 0x0F)), static_cast<uint8_t>(n & 0x7F),
            static_cast<uint8_t>((n >> 7) & 0x7F)};
}

// Every message reaches the host once, in the order sent, whichever block
// takes it.
TEST(MidiOutStress, GuiThreadSendsToTheHostWhileBlocksRender) {
    static_assert(kBatch < VstSynth::kMidiOutCapacity);
    ManualMode manual;
    TemporaryFolder folder;
    TestHost host;
    CurrentTestHost = &host;
    WriteFileBytes(folder.Path("runtime.bin"), Bytes{'r', 'u', 'n'});
    PluginShape shape;
    shape.monoInputs = 1;
    shape.midiInput = false;
    shape.streamOutputs = 0;
    shape.presetManager = false;
    shape.presetFloats = 0;
    shape.midiOutput = true;
    shape.passAudio = true;
    SetPluginLibraryPath(
        PackPlugin(folder, folder.Path("runtime.bin").string(), {{"main.tks", PluginBuilder(shape).Stream()}}).c_str());
    AEffect* effect = PluginMain(&TestHostCallback);
    ASSERT_NE(effect, nullptr);
    effect->dispatcher(effect, effSetSampleRate, 0, 0, nullptr, 48000.0f);
    effect->dispatcher(effect, effSetBlockSize, 0, kFrames, nullptr, 0.0f);
    effect->dispatcher(effect, effMainsChanged, 0, 1, nullptr, 0.0f);
    auto* plugin = dynamic_cast<VstSynth*>(static_cast<AudioEffect*>(effect->object));
    ASSERT_NE(plugin, nullptr);
    std::vector<CInst*> outputs;
    plugin->GetSynth()->GetTopModule()->GetContents().CollectInstsByTypeId(outputs, CSynth::kHostMidiOutputPrimitiveId);
    ASSERT_EQ(outputs.size(), 1u);
    CInst& midiOutput = *outputs[0];

    std::atomic<bool> rendering{true};
    std::atomic<uint64_t> blocks{0};
    std::thread audio([&] {
        std::vector<float> input(kFrames, 0.25f), output(kFrames);
        float* inputs[] = {input.data()};
        float* outputs[] = {output.data()};
        while (rendering.load()) {
            effect->processReplacing(effect, inputs, outputs, kFrames);
            blocks.fetch_add(1);
        }
    });
    auto waitBlocks = [&](uint64_t count) {
        const uint64_t until = blocks.load() + count;
        while (blocks.load() < until)
            std::this_thread::yield();
    };

    std::vector<std::vector<uint8_t>> sent;
    for (uint32_t n = 0; n < kMessages; ++n) {
        const std::vector<uint8_t> bytes = Numbered(n);
        midiOutput.L2R_Midi(n + 1, MidiMessage::ConstructFromStatus(bytes[0], bytes[1], bytes[2]), 0);
        sent.push_back(bytes);
        // Two blocks later the queue has been emptied at least once.
        if ((n + 1) % kBatch == 0)
            waitBlocks(2);
    }
    waitBlocks(2);
    rendering = false;
    audio.join();

    EXPECT_EQ(host.midiOut.size(), sent.size());
    EXPECT_TRUE(host.midiOut == sent);
    effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
    ResetPluginStartupForTests();
    CurrentTestHost = nullptr;
    ResetProcessState();
}

}  // namespace
