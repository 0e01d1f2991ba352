// The integer array, the element pickers of integer and float arrays, and
// the converters of an integer array into a wave memory block.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <optional>
#include <vector>

#include "catalogue/ConnectorTypes.h"
#include "components/values/InstIntArrays.h"
#include "core/MemBlock.h"
#include "tests/components/bench/ComponentBench.h"

namespace {

using Ints = std::vector<int32_t>;
using Floats = std::vector<float>;

// Edits an integer array through its trigger inputs and checks the list, its size and which
// outputs fire; the pickers and converters are created inside their own tests on the same bench. A
// value and an index wait at inputs 0 and 1 until a trigger at another input uses them. Tests
// therefore set both sources, fire one trigger, and compare the returned id and the recorded
// outputs with what the edit should have changed.
class IntArray : public ::testing::Test {
public:
    void SetUp() override {
        bench.KeepTriggerIds();
        array = bench.Create<CInstIntArray>(336);
        value = bench.Feed(array, 0, ConnectorType::Int);
        index = bench.Feed(array, 1, ConnectorType::Int);
        set = bench.Feed(array, 2, ConnectorType::Trigger);
        clear = bench.Feed(array, 3, ConnectorType::Trigger);
        // Input 4 is passed over on purpose: linking an array there replaces the list at once,
        // which has a test of its own.
        insert = bench.Feed(array, 5, ConnectorType::Trigger);
        remove = bench.Feed(array, 6, ConnectorType::Trigger);
        outputs = bench.Watch(array, {0, 1, 2});
    }

    // Writes item by item through the set trigger, each index being one past the current end when
    // the list starts empty. It does not shorten a longer list, so callers clear the array first.
    // The recorder is cleared even when there are no items.
    void Fill(const Ints& items) {
        for (size_t i = 0; i < items.size(); ++i) {
            value->intValue = items[i];
            index->intValue = static_cast<int32_t>(i);
            set->Fire();
        }
        outputs->Clear();
    }

    ComponentBench bench;
    CInstIntArray* array = nullptr;
    BenchSource* value = nullptr;
    BenchSource* index = nullptr;
    BenchSource* set = nullptr;
    BenchSource* clear = nullptr;
    BenchSource* insert = nullptr;
    BenchSource* remove = nullptr;
    TriggerRecorder* outputs = nullptr;
};

TEST_F(IntArray, TriggersEditTheListAndSayWhatChanged) {
    struct Case {
        const char* name;
        Ints before;
        // Names the source to fire as a pointer to a fixture member. This needs the fixture's
        // members to be public, since a derived test class may not form &IntArray::set from a
        // protected one.
        BenchSource* IntArray::*trigger;
        int32_t index;
        Ints after;
        std::vector<int> pins;
    };
    // A set or insert past the end fills the gap with zeros: inserting 7 at index 5 of {5, 6} adds
    // three zeros before it. The count itself is a valid index for insert, which then appends, but
    // not for remove. Refused edits fire nothing. Output 2, the size, stays quiet when a set
    // inside the list keeps the count.
    const Case cases[] = {
        {"set past the end", {}, &IntArray::set, 3, {0, 0, 0, 7}, {0, 1, 2}},
        {"set inside", {5, 6}, &IntArray::set, 1, {5, 7}, {0, 1}},
        {"set negative", {5, 6}, &IntArray::set, -1, {5, 6}, {}},
        {"insert at the front", {5, 6}, &IntArray::insert, 0, {7, 5, 6}, {0, 1, 2}},
        {"insert past the end", {5, 6}, &IntArray::insert, 5, {5, 6, 0, 0, 0, 7}, {0, 1, 2}},
        {"insert at the end", {5, 6}, &IntArray::insert, 2, {5, 6, 7}, {0, 1, 2}},
        {"insert negative", {5, 6}, &IntArray::insert, -2, {5, 6}, {}},
        {"remove", {5, 6, 8}, &IntArray::remove, 1, {5, 8}, {0, 1, 2}},
        {"remove at the count", {5, 6}, &IntArray::remove, 2, {5, 6}, {}},
        {"remove negative", {5, 6}, &IntArray::remove, -1, {5, 6}, {}},
        {"clear", {5, 6}, &IntArray::clear, 0, {}, {0, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes what the row before left behind. The arrivals this causes are dropped by Fill,
        // also for rows that start from an empty list.
        clear->Fire();
        Fill(c.before);
        value->intValue = 7;
        index->intValue = c.index;
        const uint32_t id = (this->*c.trigger)->Fire();
        EXPECT_EQ(array->GetItems(), c.after);
        EXPECT_EQ(outputs->Pins(), c.pins);
        for (const uint32_t sent : outputs->Ids())
            EXPECT_EQ(sent, id);
        EXPECT_EQ(bench.PullInt(array, 2), static_cast<int32_t>(c.after.size()));
    }
    // The value and index inputs wait for a trigger.
    outputs->Clear();
    value->Fire();
    index->Fire();
    EXPECT_TRUE(outputs->arrivals.empty());
}

TEST_F(IntArray, ReplaceCopiesTheLinkedArrayAtOnce) {
    BenchSource* replacement = bench.AddSource(ConnectorType::IntArray);
    // Given to the source before linking, because the array copies it during the link, without any
    // trigger.
    replacement->intArray = Ints{4, -9};
    bench.Link(replacement, 0, array, 4);
    EXPECT_EQ(array->GetItems(), (Ints{4, -9}));
    EXPECT_EQ(outputs->Pins(), (std::vector<int>{0, 1, 2}));
    // Linking the other inputs takes nothing.
    outputs->Clear();
    BenchSource* other = bench.AddSource(ConnectorType::Int);
    bench.Link(other, 0, array, 0);
    bench.Link(other, 0, array, 1);
    EXPECT_TRUE(outputs->arrivals.empty());

    // The source now has no array at all, as opposed to an empty one. The component takes this as
    // an empty list and still reports the change on its three outputs.
    replacement->intArray.reset();
    replacement->Fire();
    EXPECT_TRUE(array->GetItems().empty());
    EXPECT_EQ(outputs->Pins(), (std::vector<int>{0, 1, 2}));
}

TEST_F(IntArray, AnswersItsListSizeAndText) {
    EXPECT_EQ(bench.PullString(array, 0), "");
    Fill({3, -12, 0});
    // Every item is followed by a line break, the last one included.
    EXPECT_EQ(bench.PullString(array, 0), "3\r\n-12\r\n0\r\n");
    const uint32_t id = bench.NewTriggerId();
    // The answer is the address of the component's own list and not of a copy, so a later edit
    // shows through the same pointer.
    EXPECT_EQ(array->R2L_GetIntArray(id, 0), &array->GetItems());
    EXPECT_EQ(array->R2L_GetInt(id, 2), 3);
    // Asking the list output for an integer gives 0, not the count or the first item.
    EXPECT_EQ(array->R2L_GetInt(id, 0), 0);
}

// ---------------------------------------------------------------------------
// Element pickers

TEST_F(IntArray, GetAtTakesTheElementOnlyOnItsTrigger) {
    auto* getAt = bench.Create<CInstIntGetAt>(337);
    BenchSource* items = bench.Feed(getAt, 0, ConnectorType::IntArray);
    BenchSource* at = bench.Feed(getAt, 1, ConnectorType::Int);
    BenchSource* trigger = bench.Feed(getAt, 2, ConnectorType::Trigger);
    TriggerRecorder* sent = bench.Watch(getAt, {0, 1});
    items->intArray = Ints{10, 20, 30};
    struct Case {
        BenchSource* source;
        int32_t index;
        int32_t expected;
        bool fires;
    };
    // The rows build on each other, since the picker keeps its element between them: after 20 is
    // taken, a new index or a trigger from the array input leaves 20 in place until input 2 fires.
    // An index outside the array, -1 or 3 of three items, gives 0 and still fires.
    const Case cases[] = {
        {trigger, 1, 20, true},
        {at, 2, 20, false},
        {items, 2, 20, false},
        {trigger, 2, 30, true},
        {trigger, -1, 0, true},
        {trigger, 3, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        sent->Clear();
        at->intValue = c.index;
        const uint32_t id = c.source->Fire();
        EXPECT_EQ(bench.PullInt(getAt, 0), c.expected);
        // Both outputs carry the trigger's id, output 0 before output 1.
        EXPECT_EQ(sent->arrivals, c.fires ? (std::vector<TriggerRecorder::Arrival>{{id, 0}, {id, 1}})
                                          : std::vector<TriggerRecorder::Arrival>{});
    }
    items->intArray.reset();
    at->intValue = 0;
    trigger->Fire();
    EXPECT_EQ(bench.PullInt(getAt, 0), 0);
}

TEST_F(IntArray, FloatGetAtPicksAFloatElement) {
    auto* getAt = bench.Create<CInstFloatGetAt>(348);
    BenchSource* items = bench.Feed(getAt, 0, ConnectorType::FloatArray);
    BenchSource* at = bench.Feed(getAt, 1, ConnectorType::Int);
    BenchSource* trigger = bench.Feed(getAt, 2, ConnectorType::Trigger);
    items->floatArray = Floats{0.5f, -2.25f};
    at->intValue = 1;
    trigger->Fire();
    EXPECT_EQ(bench.PullFloat(getAt, 0), -2.25f);
    // The stored value is the float's bits.
    const std::vector<uint8_t> saved = bench.SaveData(getAt);
    ASSERT_EQ(saved.size(), 4u);
    // Puts the four bytes together with the lowest first. For -2.25 the bits are 0xC0100000, so
    // the bytes are 00, 00, 10, C0.
    EXPECT_EQ(saved[0] | saved[1] << 8 | saved[2] << 16 | saved[3] << 24, std::bit_cast<int32_t>(-2.25f));
    at->intValue = 2;
    trigger->Fire();
    EXPECT_EQ(bench.PullFloat(getAt, 0), 0.0f);
}

// ---------------------------------------------------------------------------
// Converters into wave memory

TEST_F(IntArray, ConvertersMakeMonoBlocksOfFloatsOrOfTheBits) {
    struct Case {
        int id;
        Floats expected;
    };
    // The first id converts each number to a float of the same value, the second keeps the 32 bits
    // and lets them be read as a float. The integer 1 thus becomes 1.0 in one and a tiny denormal
    // in the other.
    const Case cases[] = {
        {458, {1.0f, -2.0f, 3.0f}},
        {490, {std::bit_cast<float>(1), std::bit_cast<float>(-2), std::bit_cast<float>(3)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        auto* converter = bench.CreateAsLoaded<CInstIntArrayToMem>(c.id);
        ASSERT_NE(converter, nullptr);
        BenchSource* items = bench.AddSource(ConnectorType::IntArray);
        bench.Join(items, 0, converter, 0);
        TriggerRecorder* output = bench.Watch(converter, {0});
        items->intArray = Ints{1, -2, 3};
        // The input is set and joined before the pending initialisation runs, as that is when the
        // first block gets built. No trigger is fired, yet the output sends once.
        bench.RunPendingInits();
        const MemBlock* block = bench.PullMem(converter, 0);
        ASSERT_NE(block, nullptr);
        // The size counts the bytes in use, three floats of 4 bytes, and is smaller than the
        // capacity of the buffer behind it.
        EXPECT_EQ(block->m_size, 12);
        EXPECT_EQ(block->m_channels, 1);
        EXPECT_EQ(converter->GetBuffer().GetCapacity(), 16u);
        // Compares bits instead of floats, because the bits of -2 read as a float are a NaN, which
        // is not equal even to itself.
        for (size_t i = 0; i < 3; ++i)
            EXPECT_EQ(std::bit_cast<int32_t>(block->GetFloats()[i]), std::bit_cast<int32_t>(c.expected[i]));
        EXPECT_EQ(output->arrivals.size(), 1u);

        // An empty array and a missing one both take the block away. The output must still fire,
        // or whatever is linked there would go on using the earlier block.
        for (const std::optional<Ints>& input : {std::optional<Ints>(Ints{}), std::optional<Ints>()}) {
            output->Clear();
            items->intArray = input;
            items->Fire();
            EXPECT_EQ(bench.PullMem(converter, 0), nullptr);
            EXPECT_EQ(output->arrivals.size(), 1u);
        }
    }
}

TEST_F(IntArray, ConverterRebuildsWhenItsInputIsLinked) {
    auto* converter = bench.Create<CInstIntArrayToFloatMem>(458);
    BenchSource* items = bench.AddSource(ConnectorType::IntArray);
    items->intArray = Ints{8};
    // The array is already in the source, so linking alone has to produce the block; nothing is
    // fired before it is pulled.
    bench.Link(items, 0, converter, 0);
    const MemBlock* block = bench.PullMem(converter, 0);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->GetFloats()[0], 8.0f);
}

}  // namespace
