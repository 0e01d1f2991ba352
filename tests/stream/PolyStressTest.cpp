// The GUI thread fires the poly impulse while the audio thread renders.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "stream/InstStreamPolyImpulse.h"
#include "tests/stream/PolyRig.h"

namespace {

using namespace polytest;

// Runs a chain of impulse, pass-through section, sum and host output from two threads at once. The
// program is built before the audio thread starts; from then on this thread fires 10000 triggers
// while the other calls Process and counts samples equal to 1. Atomics carry the stop request and
// the counts between them. At the end at least one impulse must have been heard, and neither the
// engine nor the impulse may still list a sound process.
TEST(PolyStress, ImpulsesFromTheGuiThreadWhileBlocksRender) {
    Rig rig;
    rig.m_engine.AddHostAudioInput(0);
    rig.m_engine.AddHostAudioOutput(0);
    auto* impulse = dynamic_cast<CInstStreamPolyImpulse*>(rig.Create(kImpulse));
    TestStream* section = rig.AddTest({ConnectorType::Poly}, {ConnectorType::Poly});
    section->UseCode("polytest:through", "movaps xmm0,in0;movaps out0,xmm0;");
    CInst* endPoint = rig.Create(kSum);
    rig.Link(impulse, 0, section, 0);
    rig.Link(section, 0, endPoint, 0);
    rig.Link(endPoint, 0, rig.HostOutput(), 0);
    rig.m_engine.RegenerateStreams(false);
    ASSERT_TRUE(rig.IsProgramReady());

    constexpr int kFrames = 64;
    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0};
    std::atomic<int> impulses{0};
    std::thread audio([&] {
        std::vector<float> in(kFrames, 0.0f), out(kFrames, 0.0f);
        float* inputs[1] = {in.data()};
        float* outputs[1] = {out.data()};
        while (!stop.load()) {
            rig.m_engine.Process(inputs, outputs, 0, kFrames, true);
            ++blocks;
            for (float sample : out) {
                if (sample == 1.0f)
                    ++impulses;
            }
        }
    });
    for (int i = 0; i < 10000; ++i) {
        impulse->L2R_TriggerId(impulse->NewTriggerId(), 0);
        if (i % 16 == 0)
            std::this_thread::yield();
    }
    // Let the last voice sound before the audio thread stops.
    const int seen = blocks.load();
    // Two more blocks are needed: the one running when seen was read may have begun before the
    // last trigger, but the next one starts after it.
    while (blocks.load() < seen + 2)
        std::this_thread::yield();
    stop.store(true);
    audio.join();

    EXPECT_GT(impulses.load(), 0);
    {
        StreamLockGuard streamLock;
        EXPECT_TRUE(rig.m_engine.m_soundProcesses.empty());
        EXPECT_TRUE(impulse->GetProcesses().empty());
    }
}

}  // namespace
