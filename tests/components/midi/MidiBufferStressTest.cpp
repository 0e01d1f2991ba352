// The MIDI buffer filled on an audio thread while the GUI thread releases it,
// its output looped back into its input: for the thread sanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "catalogue/ConnectorTypes.h"
#include "components/midi/InstMidiBuffer.h"
#include "tests/components/bench/ComponentBench.h"
#include "tests/components/midi/MidiTestMessages.h"

namespace {

constexpr int kBuffer = 339;
constexpr uint32_t kMessages = 3000;

// Message n as a note-on whose channel and data bytes spell n.
MidiMessage Numbered(uint32_t n) {
    return MidiMessage(0x90, static_cast<uint8_t>(1 + (n >> 14)), static_cast<uint8_t>(n & 0x7F),
                       static_cast<uint8_t>((n >> 7) & 0x7F));
}

uint32_t NumberOf(const MidiMessage& message) {
    return (static_cast<uint32_t>(message.channel - 1) << 14) | (static_cast<uint32_t>(message.data2) << 7) |
           message.data1;
}

// Every message that came in comes out of each later release exactly once:
// the loop hands each one back for the next release, and the audio thread's
// new ones join them.
TEST(MidiBufferStress, AudioThreadAppendsWhileTheGuiThreadReleasesALoopedBuffer) {
    ComponentBench bench;
    auto* buffer = bench.Create<CInstMidiBuffer>(kBuffer);
    BenchSource* midi = bench.Feed(buffer, 0, ConnectorType::Midi);
    BenchSource* release = bench.Feed(buffer, 1, ConnectorType::Trigger);
    MidiRecorder* out = bench.WatchMidi(buffer);
    bench.Join(buffer, 0, buffer, 0);

    std::atomic<uint32_t> sent{0};
    std::atomic<int> releases{0};
    std::thread audio([&] {
        for (uint32_t n = 0; n < kMessages; ++n) {
            // Half way, wait for a release: on a loaded machine this thread
            // could otherwise send everything before the other one ran.
            while (n == kMessages / 2 && releases.load() == 0)
                std::this_thread::yield();
            midi->SendMidiNow(Numbered(n));
            sent.store(n + 1, std::memory_order_release);
            if (n % 64 == 0)
                std::this_thread::yield();
        }
    });

    std::vector<uint8_t> previous(kMessages, 0);
    std::string fault;
    bool done = false;
    while (!done && fault.empty()) {
        // The last release starts after the audio thread has sent everything.
        done = sent.load(std::memory_order_acquire) == kMessages;
        const uint32_t sentBefore = sent.load(std::memory_order_acquire);
        out->Clear();
        release->Fire();
        ++releases;
        std::vector<uint8_t> seen(kMessages, 0);
        for (const MidiRecorder::Arrival& arrival : out->arrivals) {
            const uint32_t n = NumberOf(arrival.message);
            if (n >= kMessages || seen[n] != 0) {
                fault = "message " + std::to_string(n) + " repeated or unknown";
                break;
            }
            seen[n] = 1;
        }
        for (uint32_t n = 0; n < kMessages && fault.empty(); ++n) {
            if (seen[n] < previous[n] || (n < sentBefore && seen[n] == 0))
                fault = "message " + std::to_string(n) + " lost";
        }
        if (!fault.empty())
            fault += " in release " + std::to_string(releases.load());
        previous = seen;
    }
    audio.join();
    EXPECT_EQ(fault, "");
    EXPECT_EQ(out->arrivals.size(), kMessages);
    EXPECT_GT(releases.load(), 1);
}

}  // namespace
