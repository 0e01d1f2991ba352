// A float-array input with three linked array sources, pulled on the GUI
// thread while the audio thread pulls it under the stream lock (as a timed
// event does inside a block) and a value thread triggers the sources. No
// thread may hold the value lock while a source takes the stream lock, and
// no pull may read a combination another thread is rewriting.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "base/StreamLock.h"
#include "core/ConnectorIn.h"
#include "tests/components/generic/GenericBench.h"

namespace {

using namespace generic_test;

constexpr int kFixedFloatArrayAdd = 360;
// 100,000 rounds on the GUI thread in all, in shards that each stay well
// under the time limit under ThreadSanitizer.
constexpr int kShards = 10;
constexpr int kGuiRoundsPerShard = 100000 / kShards;

struct ThreeSourceInput {
    ThreeSourceInput() {
        consumer = bench.Create(kFixedFloatArrayAdd);
        for (int i = 0; i < 3; ++i) {
            CInst* add = bench.Create(kFixedFloatArrayAdd);
            BenchSource* a = bench.Feed(add, 0, FA);
            BenchSource* b = bench.Feed(add, 1, FA);
            a->floatArray = std::vector<float>{1.0f, 2.0f, static_cast<float>(i)};
            b->floatArray = std::vector<float>{10.0f, 20.0f};
            triggers.push_back(a);
            bench.Link(add, 0, consumer, 0);
        }
        input = consumer->m_inputs[0].get();
    }
    // Each source adds {11, 22, i}; the input sums the three.
    static bool IsTheSum(const std::vector<float>* values) {
        return values != nullptr && *values == std::vector<float>{33.0f, 66.0f, 3.0f};
    }

    ComponentBench bench;
    CInst* consumer = nullptr;
    CConnectorIn* input = nullptr;
    std::vector<BenchSource*> triggers;
};

class ArrayPullThreads : public ::testing::TestWithParam<int> {};

TEST_P(ArrayPullThreads, ThreeLinkedArraySourcesPulledByThreeThreads) {
    ThreeSourceInput rig;
    ASSERT_EQ(rig.input->GetLinkCount(), 3);
    ASSERT_TRUE(ThreeSourceInput::IsTheSum(rig.input->GetFloatArray(rig.bench.NewTriggerId())));

    std::atomic<bool> stop{false};
    std::atomic<int> wrongOnAudio{0};
    std::thread audio([&] {
        while (!stop.load()) {
            StreamLockGuard lock;
            if (!ThreeSourceInput::IsTheSum(rig.input->GetFloatArray(rig.bench.NewTriggerId())))
                ++wrongOnAudio;
        }
    });
    std::thread values([&] {
        size_t next = 0;
        while (!stop.load()) {
            // A value thread sends under the stream lock, as device threads do.
            StreamLockGuard lock;
            rig.triggers[next]->Fire();
            next = (next + 1) % rig.triggers.size();
        }
    });
    int wrongOnGui = 0;
    for (int round = 0; round < kGuiRoundsPerShard; ++round) {
        if (!ThreeSourceInput::IsTheSum(rig.input->GetFloatArray(rig.bench.NewTriggerId())))
            ++wrongOnGui;
    }
    stop.store(true);
    audio.join();
    values.join();
    EXPECT_EQ(wrongOnGui, 0);
    EXPECT_EQ(wrongOnAudio.load(), 0);
}

INSTANTIATE_TEST_SUITE_P(Shards, ArrayPullThreads, ::testing::Range(0, kShards));

}  // namespace
