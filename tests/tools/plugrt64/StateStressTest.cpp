// Saving state while a host automates: effGetChunk every 50 blocks on the
// audio thread, setParameter and getParameter on another thread, run under
// ThreadSanitizer for the stress label.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "base/RunMode.h"
#include "platform/win/RunLoop.h"
#include "plugin/PluginEntry.h"
#include "support/ProcessState.h"
#include "tools/plugrt64/PluginFixture.h"

namespace {

constexpr int32_t kStateFrames = 16;
// The count is a multiple of kBlocksPerChunk: blocks 0, 50 and so on to 99950 save a chunk, which
// makes 2000. At 16 frames and 48 kHz the run covers about 33 seconds of audio.
constexpr int kBlocks = 100000;
constexpr int kBlocksPerChunk = 50;

TEST(StateStress, ChunksSavedWhileAnotherThreadAutomates) {
    ManualMode manual;
    TemporaryFolder folder;
    TestHost host;
    CurrentTestHost = &host;
    WriteFileBytes(folder.Path("runtime.bin"), Bytes{'r', 'u', 'n'});
    PluginShape shape = LowPassShape(2);
    shape.programNames = {"one"};
    SetPluginLibraryPath(
        PackPlugin(folder, folder.Path("runtime.bin").string(), {{"main.tks", PluginBuilder(shape).Stream()}}).c_str());
    AEffect* effect = PluginMain(&TestHostCallback);
    ASSERT_NE(effect, nullptr);
    effect->dispatcher(effect, effSetSampleRate, 0, 0, nullptr, 48000.0f);
    // Rate and block size are set while the effect is off; switching the mains on comes last,
    // before the first block.
    effect->dispatcher(effect, effSetBlockSize, 0, kStateFrames, nullptr, 0.0f);
    effect->dispatcher(effect, effMainsChanged, 0, 1, nullptr, 0.0f);

    std::atomic<bool> rendering{true};
    std::atomic<uint64_t> automated{0};
    std::thread automation([&] {
        uint32_t step = 0;
        float echo = 0.0f;
        while (rendering.load()) {
            // Writes go to one parameter and reads to the other, swapping at each step: step 5
            // sets parameter 1 to 0.05 and reads parameter 0. The values run from 0.00 to 1.00 and
            // start over.
            const auto index = static_cast<int32_t>(step % 2);
            effect->setParameter(effect, index, static_cast<float>(step % 101) / 100.0f);
            echo += effect->getParameter(effect, 1 - index);
            ++step;
        }
        automated = step + (echo < 0.0f ? 1 : 0);
    });

    bool finite = true;
    size_t chunks = 0;
    {
        std::vector<float> left(kStateFrames), right(kStateFrames);
        float* outputs[] = {left.data(), right.data()};
        for (int block = 0; block < kBlocks; ++block) {
            effect->processReplacing(effect, nullptr, outputs, kStateFrames);
            // Only the first and last sample of the left channel are looked at, and one bad block
            // keeps the flag false to the end.
            finite = finite && std::isfinite(left[0]) && std::isfinite(left[kStateFrames - 1]);
            if (block % kBlocksPerChunk != 0)
                continue;
            void* data = nullptr;
            const auto size = effect->dispatcher(effect, effGetChunk, 0, 0, &data, 0.0f);
            // What a host does with it: a copy made before the next call.
            if (size > 0 && data != nullptr) {
                const Bytes saved(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
                chunks += saved.empty() ? 0 : 1;
            }
        }
    }
    // The thread has to be stopped and joined before effClose, since it calls into the effect
    // until it sees the flag. It stores automated as its last act, so the join also makes that
    // count complete.
    rendering = false;
    automation.join();
    EXPECT_TRUE(finite);
    EXPECT_EQ(chunks, static_cast<size_t>(kBlocks / kBlocksPerChunk));
    EXPECT_GT(automated.load(), 0u);
    effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
    ResetPluginStartupForTests();
    CurrentTestHost = nullptr;
    ResetProcessState();
}

}  // namespace
