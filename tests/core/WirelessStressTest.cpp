// The editor relinks wireless pairs on one thread while the audio thread
// sends triggers and MIDI through them and both pull a mixed array.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "WirelessFixture.h"
#include "base/StreamLock.h"
#include "engine/MidiMessage.h"

namespace {

namespace Type = ConnectorType;

// Answers its array without counting: both threads pull it.
class ArrayFeed : public ProbeInst {
public:
    using ProbeInst::ProbeInst;
    // Both threads get a pointer to this one vector, so it must not be resized or refilled while
    // the audio thread runs.
    std::vector<float> values = {1, 2, 3};
    std::vector<float>* R2L_GetFloatArray(uint32_t, int) override { return &values; }
};

// Counts what arrives; only the audio thread sends.
class Counter : public ProbeInst {
public:
    using ProbeInst::ProbeInst;
    // Atomic because the test thread sums the counters in its loop condition while the audio
    // thread is still counting.
    std::atomic<int> arrivals{0};
    void L2R_TriggerId(uint32_t, int) override { ++arrivals; }
    void L2R_Midi(uint32_t, const MidiMessage&, int) override { ++arrivals; }
};

TEST_F(WirelessTest, RelinkingWhileTheAudioThreadRelaysThroughThePair) {
    CInstCustom& R = AddModule(Module(), "R");
    CInstWirelessOut& out = AddOut(R, "s", Type::View);
    std::vector<CInstWirelessIn*> inputs;
    std::vector<Counter*> counters;
    for (int i = 0; i < 3; ++i) {
        CInstCustom& S = AddModule(R);
        CInstWirelessIn& in = AddIn(S, "s", Type::View);
        Counter& counter = AddProbe<Counter>(S);
        counter.AddInput(Type::View);
        S.LinkPins(in.m_outputs[0].get(), counter.m_inputs.back().get());
        inputs.push_back(&in);
        counters.push_back(&counter);
    }
    CInstWirelessIn* mixed = nullptr;
    {
        CInstCustom& S = AddModule(R);
        mixed = &AddIn(S, "arr", Type::FloatArray);
        // Two sources with the same label feed the single array input, so each pull has two arrays
        // to mix.
        for (int i = 0; i < 2; ++i) {
            CInstWirelessOut& source = AddOut(R, "arr", Type::FloatArray);
            ArrayFeed& feed = AddProbe<ArrayFeed>(R);
            feed.AddOutput(Type::FloatArray);
            R.LinkPins(&feed.Out(0), source.m_inputs[0].get());
            source.Relink();
        }
    }
    out.Relink();

    std::atomic<bool> stop{false};
    std::atomic<int> rounds{0};
    std::thread audio([&] {
        const MidiMessage note(0x90, 0, 60, 100);
        while (!stop.load()) {
            // Taken anew in each round and released at the end of the loop body, which gives the
            // editing thread a chance between rounds.
            StreamLockGuard lock;
            const uint32_t id = out.NewTriggerId();
            out.L2R_TriggerId(id, 0);
            out.L2R_Midi(id, note, 0);
            mixed->R2L_GetFloatArray(id, 0);
            ++rounds;
        }
    });
    const auto totalArrivals = [&] {
        int total = 0;
        for (Counter* counter : counters)
            total += counter->arrivals.load();
        return total;
    };
    // On a loaded machine the audio thread's rounds can all fall while the
    // pair is unlinked; go on until one got through, within a deadline.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Three conditions keep the loop going: fewer than 2000 edits, fewer than 500 audio rounds, or
    // no arrival yet. The deadline limits only the wait for an arrival, not the other two.
    for (int i = 0; i < 2000 || rounds.load() < 500 ||
                    (totalArrivals() == 0 && std::chrono::steady_clock::now() < deadline);
         ++i) {
        switch (i % 6) {
            case 0:
                out.Relink();
                break;
            case 1:
                // Follows the full relink of step 0, so there are normally three targets and the
                // first moves to the last place, index 2. The null covers an empty list.
                out.MoveTarget(out.m_targets.empty() ? nullptr : out.m_targets.front(), 2);
                break;
            case 2:
                // The next step replugs the same input, so it is back before UnlinkAll and the
                // relink that starts the next cycle.
                inputs[1]->OnUnplug();
                break;
            case 3:
                inputs[1]->OnReplug();
                break;
            case 4:
                out.UnlinkAll();
                break;
            default:
                mixed->R2L_GetFloatArray(out.NewTriggerId(), 0);
                break;
        }
        if (i % 64 == 0)
            std::this_thread::yield();
    }
    stop.store(true);
    audio.join();
    // The loop may have stopped at any of the six steps, perhaps unlinked; one more relink gives a
    // known state, with all three inputs as targets.
    out.Relink();
    EXPECT_EQ(out.m_targets.size(), 3u);
    EXPECT_GT(totalArrivals(), 0);
}

}  // namespace
