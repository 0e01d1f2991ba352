// libvlc's audio callback on one thread against the block preparation on
// another, as the audio thread runs it: under ThreadSanitizer no race, and
// every frame read is one that was written whole (left and right agree).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "components/x86only/media/VlcAudioStreamIn.h"
#include "engine/SyncEvent.h"
#include "tests/components/bench/ComponentBench.h"

namespace {

using Audio = CInstVlcAudioStreamIn;

TEST(MediaAudioStress, CallbackAgainstBlockPreparation) {
    ComponentBench bench;
    auto* component = bench.Create<Audio>(603);
    ASSERT_NE(component, nullptr);
    component->Ring().Resize(Audio::kMinRingFrames);
    constexpr int kPackets = 3000;
    constexpr unsigned kFrames = 441;
    std::atomic<bool> done{false};
    std::thread producer([&] {
        int16_t next = 1;
        for (int packet = 0; packet < kPackets; ++packet) {
            uint8_t* buffer = nullptr;
            Audio::PrerenderCallback(component, &buffer, kFrames * 4);
            auto* samples = reinterpret_cast<int16_t*>(buffer);
            for (unsigned i = 0; i < kFrames; ++i) {
                samples[2 * i] = next;
                samples[2 * i + 1] = static_cast<int16_t>(-next);
                next = static_cast<int16_t>(next % 30000 + 1);
            }
            Audio::PostrenderCallback(component, buffer, 2, 44100, kFrames, 16, kFrames * 4, 0);
            if (packet % 8 == 0)
                std::this_thread::yield();
        }
        done.store(true);
    });
    int mismatches = 0;
    int64_t heard = 0;
    while (!done.load()) {
        component->OnBlockStart(256);
        const float* left = component->CodeBuffer();
        const float* right = left + Audio::kCodeFrames;
        for (int i = 0; i < 256; ++i) {
            mismatches += left[i] != -right[i];
            heard += left[i] != 0.0f;
        }
    }
    producer.join();
    DispatchSyncEvents();
    EXPECT_EQ(mismatches, 0);
    EXPECT_GT(heard, 0);
}

}  // namespace
