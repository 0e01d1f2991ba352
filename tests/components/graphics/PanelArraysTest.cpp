// Panel-edited float arrays: the custom graph's set and resize, the drawn
// array's strokes, resizes and sets, and their stored arrays.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "catalogue/ConnectorTypes.h"
#include "components/graphics/InstPanelArrays.h"
#include "engine/Synth.h"
#include "platform/mfc/Exceptions.h"
#include "tests/components/bench/ComponentBench.h"

namespace {

// Drives two components that hold float arrays, one set value by value and one drawn with a pen. A
// bench source holds the value of an input pin, and nothing happens until a trigger is sent to one
// of the component's pins, so the helpers fill the sources first and fire afterwards. A recorder
// on output 0 counts the changes announced, and GetValues shows the array itself. The last test
// feeds hand-made stored records to both components.
struct CustomGraph : ::testing::Test {
    ComponentBench bench;
    CInstCustomGraph* graph = bench.Create<CInstCustomGraph>(CInstCustomGraph::kId);
    BenchSource* size = bench.Feed(graph, 0, ConnectorType::Int);
    BenchSource* index = bench.Feed(graph, 1, ConnectorType::Int);
    BenchSource* value = bench.Feed(graph, 2, ConnectorType::Float);
    TriggerRecorder* changes = bench.Watch(graph, {0});

    void Resize(int32_t to) {
        size->intValue = to;
        graph->L2R_TriggerId(bench.NewTriggerId(), 0);
    }
    // Pin 3 has no source; it is the trigger that makes the graph take the index and value.
    // Changing the two sources alone leaves the array as it is.
    void Set(int32_t at, float to) {
        index->intValue = at;
        value->floatValue = to;
        graph->L2R_TriggerId(bench.NewTriggerId(), 3);
    }
};

TEST_F(CustomGraph, SettingValuesTriggersOnlyOnChange) {
    Resize(4);
    // A resize announces a change too, so the recorder is emptied before the first case is
    // counted.
    changes->Clear();
    struct Case {
        int32_t index;
        float value;
        size_t triggers;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The cases build on each other. The second 0.5 at index 2 finds that value already stored and
    // stays silent; 4 is one past the last index and -1 is before the first. NaN never compares
    // equal to itself, so storing it twice counts as a change both times.
    const Case cases[] = {{2, 0.5f, 1}, {2, 0.5f, 0}, {4, 1.0f, 0}, {-1, 1.0f, 0}, {1, nan, 1}, {1, nan, 1}};
    for (const Case& c : cases) {
        Set(c.index, c.value);
        EXPECT_EQ(changes->arrivals.size(), c.triggers) << c.index;
        changes->Clear();
    }
    EXPECT_EQ(graph->GetValues()[2], 0.5f);
    EXPECT_EQ(graph->GetValues().size(), 4u);
}

TEST_F(CustomGraph, ResizingKeepsValuesAndIgnoresSizesBelowOne) {
    Resize(4);
    Set(3, 7.0f);
    changes->Clear();
    Resize(6);
    // The 7 stays at index 3, and the added places 4 and 5 start as zero.
    EXPECT_EQ(graph->GetValues(), (std::vector<float>{0, 0, 0, 7, 0, 0}));
    EXPECT_EQ(changes->arrivals.size(), 1u);
    // 0 and -3 are below one, and 6 is the size the array already has, so none of them sends a
    // trigger.
    for (int32_t ignored : {0, -3, 6}) {
        changes->Clear();
        Resize(ignored);
        EXPECT_EQ(graph->GetValues().size(), 6u);
        EXPECT_TRUE(changes->arrivals.empty());
    }
}

TEST_F(CustomGraph, NothingIsSetWhileTheEngineIsNotReady) {
    Resize(2);
    // A set that arrives while m_ready is false is dropped: index 0 still holds 0 after the flag
    // is back.
    bench.Engine().m_ready = false;
    Set(0, 1.0f);
    bench.Engine().m_ready = true;
    EXPECT_EQ(graph->GetValues()[0], 0.0f);
}

TEST_F(CustomGraph, InitAfterLoadAnnouncesTheStoredArray) {
    Resize(3);
    Set(1, 2.5f);
    const std::vector<uint8_t> stored = bench.SaveData(graph);
    auto* loaded = bench.LoadData<CInstCustomGraph>(CInstCustomGraph::kId, stored, 156);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->GetValues(), (std::vector<float>{0, 2.5f, 0}));
    // The recorder has to be attached before the pending inits run, or the single announcement
    // would go by unseen.
    TriggerRecorder* announced = bench.Watch(loaded, {0});
    bench.RunPendingInits();
    EXPECT_EQ(announced->arrivals.size(), 1u);
}

// Pins 1 to 3 describe the pen and pin 4 applies them; pin 5 carries a whole array and is its own
// trigger. The array starts empty, so tests that draw call Resize first.
struct DrawnArray : ::testing::Test {
    ComponentBench bench;
    CInstFloatArrayDraw* array = bench.Create<CInstFloatArrayDraw>(CInstFloatArrayDraw::kId);
    BenchSource* size = bench.Feed(array, 0, ConnectorType::Int);
    BenchSource* index = bench.Feed(array, 1, ConnectorType::Int);
    BenchSource* value = bench.Feed(array, 2, ConnectorType::Float);
    BenchSource* pen = bench.Feed(array, 3, ConnectorType::Boolean);
    BenchSource* source = bench.Feed(array, 5, ConnectorType::FloatArray);
    TriggerRecorder* changes = bench.Watch(array, {0});

    void Resize(int32_t to) {
        size->intValue = to;
        array->L2R_TriggerId(bench.NewTriggerId(), 0);
    }
    // The component remembers the last pen position between calls, so what a call writes depends
    // on the one before it. All three sources are set before the trigger, so that one stroke sees
    // one state of the pen.
    void Draw(bool down, int32_t at, float to) {
        pen->boolValue = down;
        index->intValue = at;
        value->floatValue = to;
        array->L2R_TriggerId(bench.NewTriggerId(), 4);
    }
};

TEST_F(DrawnArray, StrokesWriteFromThePreviousPositionTowardsTheNew) {
    struct Step {
        bool down;
        int32_t index;
        float value;
        std::vector<float> after;
        size_t triggers;
    };
    // A stroke includes its start and leaves out its end. From 1 at index 0 to 0 at index 4 the
    // value falls by 0.25 a step, giving 1, 0.75, 0.5, 0.25. Lifting the pen breaks the line: 99
    // becomes 7 and only that place is written. The last step runs from 7 down to 0, writes 7 to 1
    // and leaves the 1 at index 0.
    const std::vector<Step> forward = {
        {true, 0, 1.0f, {1, 0, 0, 0, 0, 0, 0, 0}, 1},
        {true, 4, 0.0f, {1, 0.75f, 0.5f, 0.25f, 0, 0, 0, 0}, 1},
        // Position 4 is written by the next step: here it was already 0.
        {true, 4, 0.0f, {1, 0.75f, 0.5f, 0.25f, 0, 0, 0, 0}, 0},
        {true, 4, 0.6f, {1, 0.75f, 0.5f, 0.25f, 0.6f, 0, 0, 0}, 1},
        // Pen up: nothing more is drawn until it comes down again.
        {false, 7, 9.0f, {1, 0.75f, 0.5f, 0.25f, 0.6f, 0, 0, 0}, 0},
        // Indexes beyond the ends are brought to them.
        {true, 99, 2.0f, {1, 0.75f, 0.5f, 0.25f, 0.6f, 0, 0, 2}, 1},
        {true, -5, 2.0f, {1, 2, 2, 2, 2, 2, 2, 2}, 1},
    };
    Resize(8);
    changes->Clear();
    for (size_t i = 0; i < forward.size(); ++i) {
        SCOPED_TRACE(i);
        const Step& step = forward[i];
        Draw(step.down, step.index, step.value);
        EXPECT_EQ(array->GetValues(), step.after);
        EXPECT_EQ(changes->arrivals.size(), step.triggers);
        changes->Clear();
    }
}

TEST_F(DrawnArray, AReverseStrokeLeavesTheNewPositionForTheNextStep) {
    Resize(8);
    Draw(true, 6, 1.0f);
    Draw(true, 2, 0.0f);
    // Four steps lie between index 6 and index 2, so the value drops by a quarter at each: 1,
    // 0.75, 0.5, 0.25.
    EXPECT_EQ(array->GetValues(), (std::vector<float>{0, 0, 0, 0.25f, 0.5f, 0.75f, 1, 0}));
}

TEST_F(DrawnArray, SizesAndSets) {
    struct Case {
        int32_t size;
        size_t length;
        size_t triggers;
    };
    // A negative size counts as 0; a size whose allocation fails leaves the array.
    const Case cases[] = {{8, 8, 1}, {8, 8, 0}, {3, 3, 1}, {-4, 0, 1}, {-4, 0, 0}, {2147483647, 0, 0}, {8, 8, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        changes->Clear();
        Resize(c.size);
        EXPECT_EQ(array->GetValues().size(), c.length);
        EXPECT_EQ(changes->arrivals.size(), c.triggers);
    }
    changes->Clear();
    // A shorter array overwrites only the front, a longer one is cut to the present 8 values, and
    // an empty one changes nothing. The length stays the same, and none of the three sets sends a
    // trigger on output 0.
    source->floatArray = std::vector<float>{1, 2, 3};
    array->L2R_TriggerId(bench.NewTriggerId(), 5);
    EXPECT_EQ(array->GetValues(), (std::vector<float>{1, 2, 3, 0, 0, 0, 0, 0}));
    source->floatArray = std::vector<float>(12, 5.0f);
    array->L2R_TriggerId(bench.NewTriggerId(), 5);
    EXPECT_EQ(array->GetValues(), std::vector<float>(8, 5.0f));
    source->floatArray = std::vector<float>{};
    array->L2R_TriggerId(bench.NewTriggerId(), 5);
    EXPECT_EQ(array->GetValues(), std::vector<float>(8, 5.0f));
    EXPECT_TRUE(changes->arrivals.empty());
}

TEST_F(DrawnArray, DrawingOnAnEmptyArrayWritesNothing) {
    Draw(true, 0, 1.0f);
    // The second stroke has a previous position to start from, so the path that draws a line meets
    // the empty array as well.
    Draw(true, 3, 2.0f);
    EXPECT_TRUE(array->GetValues().empty());
    EXPECT_TRUE(changes->arrivals.empty());
}

TEST(PanelArrayRecords, StoredCountsAreCheckedBeforeAnythingIsAllocated) {
    ComponentBench bench;
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        bool loads;
    };
    // A record is a four-byte count followed by four bytes for each float. Count and floats are
    // given separately so that they can disagree: record(2, 2) is a matching 12 bytes, while
    // record(0x7fffffff, 2) promises far more than its 8 bytes of data.
    auto record = [](int32_t count, size_t floats) {
        std::vector<uint8_t> bytes(4 + 4 * floats, 0);
        std::memcpy(bytes.data(), &count, 4);
        return bytes;
    };
    const Case cases[] = {
        {"two floats", record(2, 2), true},
        {"empty", record(0, 0), true},
        {"count beyond the bytes", record(0x7fffffff, 2), false},
        {"negative count", record(-1, 0), false},
        {"short count", {1, 0}, false},
    };
    for (int id : {CInstCustomGraph::kId, CInstFloatArrayDraw::kId}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + " " + std::to_string(id));
            bool loaded = false;
            try {
                loaded = bench.LoadData(id, c.bytes, 156) != nullptr;
            } catch (const CException&) {
                loaded = false;
            }
            EXPECT_EQ(loaded, c.loads);
        }
    }
}

}  // namespace
