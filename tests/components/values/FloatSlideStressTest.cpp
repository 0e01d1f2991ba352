// A slide glides while an audio thread renders blocks: its ticks drive a
// component that takes the global stream lock on every trigger, a second
// thread keeps sending it targets, and the GUI thread adds and deletes
// components that hear every block as buffered inputs and stream end
// points. No call reaches a deleted listener, and no lock is taken against
// the order (the ThreadSanitizer run checks inversions).
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "base/StreamLock.h"
#include "catalogue/ConnectorTypes.h"
#include "core/ConnectorIn.h"
#include "core/InstCustom.h"
#include "platform/win/RunLoop.h"
#include "tests/components/bench/ComponentBench.h"
#include "tests/engine/BlockRig.h"

namespace {

// Pulls its float input under the global stream lock on every trigger, as
// components that compute over arrays do.
class StreamLockedReader : public CInst {
public:
    explicit StreamLockedReader(CInstCustom* parent) : CInst(0, nullptr, parent, 0, 0) {
        m_inputs.push_back(std::make_unique<CConnectorIn>(this, 0, 0, 0));
        m_inputs.back()->SetType(ConnectorType::Float);
    }

    void L2R_TriggerId(uint32_t id, int) override {
        StreamLockGuard streamLock;
        const float value = m_inputs[0]->GetFloat(id);
        if (value < 0.0f || value > 1.0f) ++outOfRange;
        ++reads;
    }

    std::atomic<int> reads{0};
    std::atomic<int> outOfRange{0};
};

TEST(FloatSlideStress, GlidesWhileBlocksRenderAndBlockListenersComeAndGo) {
    constexpr int kGuiRounds = 3000;
    ComponentBench bench;
    CSynth& engine = bench.Engine();
    blockrig::SwappableOutput output(&engine);
    blockrig::LiveRegistry registry;

    CInst* slide = bench.Create(328);
    BenchSource* target = bench.Feed(slide, 0, ConnectorType::Float);
    bench.Feed(slide, 1, ConnectorType::Int)->intValue = 10;
    bench.Feed(slide, 2, ConnectorType::Float)->floatValue = 0.05f;
    auto* reader = new StreamLockedReader(&bench.Root());
    bench.Root().GetContents().AddInst(reader);
    bench.Join(slide, 0, reader, 0);
    slide->OnInit();

    // Round r of the GUI thread and target r of the target thread run at
    // the same time; the next round waits for that target.
    std::atomic<int> guiRounds{0};
    std::atomic<int> targetsSent{0};
    std::atomic<bool> done{false};
    std::atomic<int> rendered{0};
    std::thread audio([&] {
        for (; !done; ++rendered)
            engine.Process(nullptr, nullptr, 0, 64, true);
    });
    std::thread targets([&] {
        std::mt19937 random(11);
        for (int k = 0; k < kGuiRounds; ++k) {
            while (guiRounds < k)
                std::this_thread::yield();
            target->floatValue = static_cast<float>(random() % 101) / 100.0f;
            target->Fire();
            targetsSent = k + 1;
        }
    });

    std::mt19937 random(7);
    std::vector<std::unique_ptr<blockrig::BlockListener>> listeners;
    int made = 0;
    RunLoop& gui = GuiRunLoop();
    for (int round = 0; round < kGuiRounds; ++round) {
        guiRounds = round;
        gui.Advance(10);
        if (listeners.size() < 40 && random() % 2 == 0) {
            listeners.push_back(std::make_unique<blockrig::BlockListener>(&engine, registry));
            ++made;
        } else if (!listeners.empty()) {
            listeners.erase(listeners.begin() + static_cast<long>(random() % listeners.size()));
        }
        while (targetsSent <= round)
            std::this_thread::yield();
    }
    done = true;
    audio.join();
    targets.join();
    gui.Advance(1000);
    listeners.clear();

    EXPECT_GT(made, 100);
    EXPECT_GT(rendered.load(), 0);
    EXPECT_EQ(registry.CallsToTheDead(), 0);
    // A tick skips while the tick lock is busy, by design; on a loaded
    // machine many do, so only ask that the slide ran.
    EXPECT_GT(reader->reads.load(), 0);
    EXPECT_EQ(reader->outOfRange.load(), 0);
    EXPECT_TRUE(engine.m_bufferedInputs.empty());
    EXPECT_TRUE(engine.m_streamEndPoints.empty());
}

}  // namespace
