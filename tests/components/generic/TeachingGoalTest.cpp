// The teaching goal (1071) with the engine's goal list and goal-progress
// component (1072).
#include <gtest/gtest.h>

#include <climits>
#include <ctime>
#include <memory>
#include <vector>

#include "components/generic/InstAllTeachingGoal.h"
#include "components/generic/InstGoalProgress.h"
#include "engine/EngineServices.h"
#include "platform/mfc/Archive.h"
#include "tests/components/generic/GenericBench.h"

namespace {

using namespace generic_test;

constexpr int kTrigger = ConnectorType::Trigger;

class TeachingGoal : public ::testing::Test {
protected:
    void SetUp() override {
        m_progress = m_bench.Create<CInstGoalProgress>(1072);
        ASSERT_NE(m_progress, nullptr);
        m_updates = m_bench.Watch(m_progress, {0});
        m_goal = m_bench.Create<CInstAllTeachingGoal>(1071);
        ASSERT_NE(m_goal, nullptr);
        m_updates->Clear();
    }

    bool Listed(CInstAllTeachingGoal* goal) {
        const std::list<ITeachingGoal*>& goals = m_bench.Engine().m_teachingGoals;
        return std::find(goals.begin(), goals.end(), goal) != goals.end();
    }
    CString Report() { return m_bench.PullString(m_progress, 2); }

    ComponentBench m_bench;
    CInstGoalProgress* m_progress = nullptr;
    TriggerRecorder* m_updates = nullptr;
    CInstAllTeachingGoal* m_goal = nullptr;
};

TEST(GoalSeconds, WholeSecondsSinceTheStartOrNoneBefore1970) {
    struct Case {
        int64_t now;
        int64_t start;
        int32_t seconds;
    };
    for (const Case& c : {Case{1000, 875, 125}, Case{875, 1000, -125}, Case{-1, 0, 0}, Case{10, -1, 0},
                          Case{int64_t{1} << 40, 0, INT_MIN}}) {
        SCOPED_TRACE(c.now);
        EXPECT_EQ(ElapsedGoalSeconds(c.now, c.start), c.seconds);
    }
}

TEST_F(TeachingGoal, UnlinkedItWaitsForATriggerInTheEnginesList) {
    EXPECT_EQ(PinTypes(m_goal), std::vector<int>{kTrigger});
    EXPECT_TRUE(m_goal->IsInputTypeSettable(0));
    EXPECT_TRUE(Listed(m_goal));
    EXPECT_FALSE(m_goal->IsGoalReached());
    EXPECT_EQ(Report(), "Goal1");
}

TEST_F(TeachingGoal, OnlyTheFirstTriggerReachesTheGoal) {
    m_bench.Engine().GetServices()->m_resetTime = static_cast<int64_t>(std::time(nullptr)) - 125;
    BenchSource* source = LinkSource(m_bench, m_goal, 0, kTrigger);
    m_updates->Clear();
    source->Fire();
    ASSERT_TRUE(m_goal->IsGoalReached());
    // The clock may pass a second between the two readings.
    const int32_t seconds = m_goal->GetCompletionSeconds();
    EXPECT_TRUE(seconds == 125 || seconds == 126) << seconds;
    EXPECT_EQ(m_updates->arrivals.size(), 1u);
    EXPECT_EQ(m_bench.PullInt(m_progress, 1), 1);
    EXPECT_EQ(Report(), seconds == 125 ? "Goal1, Completed in 00:02:05" : "Goal1, Completed in 00:02:06");
    source->Fire();
    EXPECT_EQ(m_goal->GetCompletionSeconds(), seconds);
    EXPECT_EQ(m_updates->arrivals.size(), 1u);
}

TEST_F(TeachingGoal, RetypingOrRenamingAReachedGoalStartsItOver) {
    BenchSource* trigger = LinkSource(m_bench, m_goal, 0, kTrigger);
    trigger->Fire();
    ASSERT_TRUE(m_goal->IsGoalReached());
    // Relinked from a Trigger output to a Float output.
    m_bench.Unlink(m_goal->m_inputs[0]->m_links.front());
    LinkSource(m_bench, m_goal, 0, F);
    EXPECT_EQ(PinTypes(m_goal), std::vector<int>{F});
    EXPECT_FALSE(m_goal->IsGoalReached());
    EXPECT_EQ(m_goal->GetCompletionSeconds(), 0);
    EXPECT_EQ(m_bench.PullInt(m_progress, 1), 0);

    m_goal->L2R_TriggerId(m_bench.NewTriggerId(), 0);
    ASSERT_TRUE(m_goal->IsGoalReached());
    m_updates->Clear();
    m_goal->SetLabel("Intro");
    EXPECT_FALSE(m_goal->IsGoalReached());
    EXPECT_EQ(m_goal->GetLabel(), "Intro");
    EXPECT_EQ(m_updates->arrivals.size(), 1u);
    // An unreached goal only takes the label, and the report follows.
    m_goal->SetLabel("Outro");
    EXPECT_EQ(m_updates->arrivals.size(), 2u);
    EXPECT_EQ(Report(), "Outro");
}

TEST_F(TeachingGoal, CuttingTakesItOutOfTheCountAndUndoingPutsItBack) {
    auto* second = m_bench.Create<CInstAllTeachingGoal>(1071);
    EXPECT_EQ(m_bench.PullInt(m_progress, 0), 2);
    m_goal->Unplug();
    EXPECT_FALSE(Listed(m_goal));
    EXPECT_EQ(m_bench.PullInt(m_progress, 0), 1);
    m_goal->Replug();
    EXPECT_TRUE(Listed(m_goal));
    EXPECT_EQ(m_bench.PullInt(m_progress, 0), 2);
    // Inside a module that is cut: its goals leave with it.
    second->OnUnplug();
    EXPECT_FALSE(Listed(second));
    second->OnReplug();
    EXPECT_TRUE(Listed(second));
}

TEST_F(TeachingGoal, ADestroyedGoalLeavesTheEnginesList) {
    auto goal = std::make_unique<CInstAllTeachingGoal>(1071, &m_bench.Engine(), &m_bench.Root(), 0, 0);
    EXPECT_TRUE(Listed(goal.get()));
    EXPECT_EQ(m_bench.PullInt(m_progress, 0), 2);
    goal.reset();
    EXPECT_EQ(m_bench.Engine().m_teachingGoals.size(), 1u);
    EXPECT_EQ(m_bench.PullInt(m_progress, 0), 1);
    EXPECT_EQ(Report(), "Goal1");
}

TEST_F(TeachingGoal, StoredStateLoadsAtEveryVersion) {
    struct Case {
        short version;
        std::vector<uint8_t> record;
        bool reached;
        int32_t seconds;
    };
    // From 152: four counts with their entries (one Float input), then the
    // reached byte and the seconds; before: only those two.
    const std::vector<Case> cases{
        {156, {1, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 90, 0, 0, 0}, true, 90},
        {152, {1, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, false, 0},
        {150, {7, 90, 0, 0, 0}, true, 90},
        {120, {0, 0, 0, 0, 0}, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        uint64_t left = 0;
        auto* loaded = m_bench.LoadData<CInstAllTeachingGoal>(1071, c.record, c.version, &left);
        ASSERT_NE(loaded, nullptr);
        EXPECT_EQ(left, 0u);
        EXPECT_EQ(loaded->IsGoalReached(), c.reached);
        EXPECT_EQ(loaded->GetCompletionSeconds(), c.seconds);
        auto* again = m_bench.RoundTrip(loaded, 156);
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(again->IsGoalReached(), c.reached);
        EXPECT_EQ(again->GetCompletionSeconds(), c.seconds);
        EXPECT_EQ(PinTypes(again), PinTypes(loaded));
    }
}

}  // namespace
