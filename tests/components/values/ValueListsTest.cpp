// Queues and stacks of floats, integers and texts.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <deque>
#include <random>
#include <string>
#include <vector>

#include "catalogue/ConnectorTypes.h"
#include "components/values/InstValueLists.h"
#include "tests/components/bench/ComponentBench.h"
#include "tests/components/values/TextListHelpers.h"

namespace {

using Ints = std::vector<int32_t>;
using Pins = std::vector<int>;
using Bytes = std::vector<uint8_t>;

// Input numbers shared by all six members. On the output side 0 is the head, 1 the count and 2 the
// whole contents.
enum ListInput : int { kListValue = 0,
                       kPush = 1,
                       kPop = 2,
                       kListClear = 3,
                       kListLoad = 4 };

// One row per component under test. Queue and stack differ only in which end a push goes to, so
// the tests run the same steps on every row and branch on these fields where the results differ.
struct Member {
    int id;
    int elementType;
    int arrayType;
    bool stack;
    // True when a push reads its value with the id of the trigger that caused it, false when it
    // reads with a different id.
    bool pullsWithIncomingId;
};

// Some tests pick rows by index: 3 is the integer stack and 4 the text queue. A new row belongs at
// the end, or those indexes must move too.
const Member kMembers[] = {
    {559, ConnectorType::Float, ConnectorType::FloatArray, false, true},
    {238, ConnectorType::Float, ConnectorType::FloatArray, true, false},
    {587, ConnectorType::Int, ConnectorType::IntArray, false, false},
    {588, ConnectorType::Int, ConnectorType::IntArray, true, false},
    {589, ConnectorType::String, ConnectorType::StringArray, false, false},
    {590, ConnectorType::String, ConnectorType::StringArray, true, false},
};

// A member with sources on its value and load inputs and a recorder on its
// outputs; values are small integers in the member's element type.
class ListBench {
public:
    // A new member, or one made otherwise (a load).
    ListBench(ComponentBench& bench, const Member& member, CInst* made = nullptr)
        : m_bench(bench),
          m_member(member),
          list(made ? made : bench.Create(member.id)),
          value(bench.Feed(list, kListValue, member.elementType)),
          outputs(bench.Watch(list, {0, 1, 2})) {}

    // Fills all three forms of the value so that callers need not know the element type. The value
    // has to be set before the trigger, because the component reads it from the source while it
    // handles the push.
    void Push(int32_t v) {
        value->floatValue = static_cast<float>(v);
        value->intValue = v;
        value->stringValue = CString(std::string_view(std::to_string(v)));
        Fire(kPush);
    }

    // Calls the input directly with a new id, so it works on inputs that have no link.
    void Fire(int input) { list->L2R_TriggerId(m_bench.NewTriggerId(), input); }

    // Sets the array of a source linked to the load input.
    void SetArray(BenchSource* source, const Ints& values) const {
        // All three arrays are filled, as with a single value, so one call suits every member. The
        // component sees them only when the load input is triggered or linked afterwards.
        source->floatArray = std::vector<float>(values.begin(), values.end());
        source->intArray = values;
        std::vector<CString> texts;
        for (const int32_t v : values)
            texts.emplace_back(std::string_view(std::to_string(v)));
        source->stringArray = texts;
    }

    // Output 0 as an integer.
    int32_t Head() {
        // Float and integer members both answer an integer pull, so only texts need converting.
        if (m_member.elementType != ConnectorType::String)
            return m_bench.PullInt(list, 0);
        const std::string text = m_bench.PullString(list, 0).Bytes();
        // An empty text counts as 0, which gives an empty text list the same head as an empty
        // number list. A stored empty text looks the same here, so a test about those must pull
        // the string itself.
        return text.empty() ? 0 : std::stoi(text);
    }

    int32_t Count() { return m_bench.PullInt(list, 1); }

    // Returns a copy in output order, which later pushes and pops do not touch. A missing list
    // becomes the single value -99, so it can be told from an empty list; the tests store no
    // negative values.
    Ints Contents() {
        if (m_member.arrayType == ConnectorType::FloatArray) {
            const std::vector<float>* floats = m_bench.PullFloatArray(list, 2);
            return floats ? Ints(floats->begin(), floats->end()) : Ints{-99};
        }
        if (m_member.arrayType == ConnectorType::IntArray) {
            const std::vector<int32_t>* ints = m_bench.PullIntArray(list, 2);
            return ints ? *ints : Ints{-99};
        }
        const std::vector<CString>* texts = m_bench.PullStringArray(list, 2);
        if (!texts)
            return {-99};
        Ints values;
        for (const CString& text : *texts)
            values.push_back(std::stoi(text.Bytes()));
        return values;
    }

private:
    ComponentBench& m_bench;
    // Held by reference, so the row must outlive the bench; the rows of kMembers do.
    const Member& m_member;

public:
    // Must stay declared ahead of value and outputs: members are initialised in the order of
    // declaration, and both of those initialisers use it.
    CInst* list;
    BenchSource* value;
    TriggerRecorder* outputs;
};

class ValueLists : public ::testing::Test {
protected:
    ComponentBench bench;
};

// Push 1, 2, 3 and pop, in every member.
TEST_F(ValueLists, PushAndPop) {
    for (const Member& member : kMembers) {
        SCOPED_TRACE(member.id);
        ListBench l(bench, member);
        // An empty list answers 0 as its head and does not fail.
        EXPECT_EQ(l.Head(), 0);
        for (const int32_t v : {1, 2, 3})
            l.Push(v);
        // After 1, 2, 3 the queue shows the oldest and the stack the newest. One pop removes 1
        // from the queue or 3 from the stack, so 2 is the head of both and the later check needs
        // no branch.
        EXPECT_EQ(l.Head(), member.stack ? 3 : 1);
        EXPECT_EQ(l.Count(), 3);
        EXPECT_EQ(l.Contents(), member.stack ? (Ints{3, 2, 1}) : (Ints{1, 2, 3}));
        l.Fire(kPop);
        EXPECT_EQ(l.Head(), 2);
        EXPECT_EQ(l.Count(), 2);
        EXPECT_EQ(l.Contents(), member.stack ? (Ints{2, 1}) : (Ints{2, 3}));
        // Only output 2 answers the contents.
        EXPECT_EQ(l.list->R2L_GetIntArray(bench.NewTriggerId(), 1), nullptr);
        EXPECT_EQ(l.list->R2L_GetFloatArray(bench.NewTriggerId(), 0), nullptr);
        EXPECT_EQ(l.list->R2L_GetStringArray(bench.NewTriggerId(), 1), nullptr);
    }
}

// Runs every member under both id modes of the bench. With ids kept, the outputs carry the
// incoming id; with ids renewed, they carry another one, the same on all three outputs.
TEST_F(ValueLists, WhatSendsAndWithWhichId) {
    for (const bool keep : {true, false}) {
        if (keep)
            bench.KeepTriggerIds();
        else
            bench.RenewTriggerIds();
        for (const Member& member : kMembers) {
            SCOPED_TRACE(testing::Message() << member.id << " keep " << keep);
            ListBench l(bench, member);
            BenchSource* array = bench.Feed(l.list, kListLoad, member.arrayType);
            struct Step {
                int input;
                bool withArray;
                bool sends;
            };
            // The steps build on each other and cannot be reordered. Pop is silent on an empty
            // list and sends when it removes something, hence the two pops after one push. Clear
            // sends even when the list is already empty, and load sends only when there is an
            // array.
            const Step steps[] = {
                {kPop, false, false},
                {kListClear, false, true},
                {kListLoad, false, false},
                {kListValue, false, false},
                {kPush, false, true},
                {kPop, false, true},
                {kPop, false, false},
                {kListLoad, true, true},
                {kListClear, false, true},
            };
            for (const Step& step : steps) {
                SCOPED_TRACE(step.input);
                // Without a value these fields mean that the source has no list, so a load step
                // finds nothing although the link is there.
                array->floatArray.reset();
                array->intArray.reset();
                array->stringArray.reset();
                if (step.withArray)
                    l.SetArray(array, {5});
                // Pulls and arrivals are forgotten before each step, so that the checks see this
                // step alone.
                l.value->ClearPulls();
                l.outputs->Clear();
                const uint32_t id = bench.NewTriggerId();
                l.list->L2R_TriggerId(id, step.input);
                if (!step.sends) {
                    EXPECT_TRUE(l.outputs->arrivals.empty());
                    continue;
                }
                // A renewed id cannot be known in advance, so it is taken from the first arrival.
                // The next check then holds the other outputs to it, and to the order 0, 1, 2.
                const uint32_t sent = keep ? id : l.outputs->Ids()[0];
                EXPECT_EQ(l.outputs->arrivals, (std::vector<TriggerRecorder::Arrival>{{sent, 0}, {sent, 1}, {sent, 2}}));
                EXPECT_EQ(sent == id, keep);
                if (step.input == kPush) {
                    EXPECT_EQ(l.value->GetPullCount(), 1);
                    // The total above shows that the value is read once per push; this shows under
                    // which id. For members that read with another id the count is 0, even in the
                    // mode where the outputs keep the incoming id.
                    EXPECT_EQ(l.value->GetPullCount(id), member.pullsWithIncomingId ? 1 : 0);
                }
            }
            // The same id again acts again.
            const uint32_t id = bench.NewTriggerId();
            l.list->L2R_TriggerId(id, kPush);
            l.list->L2R_TriggerId(id, kPush);
            // The last step cleared the list, so 2 means that both pushes went in despite the
            // equal ids.
            EXPECT_EQ(l.Count(), 2);
        }
    }
}

// An empty text is an element like any other: it raises the count and appears in the contents, and
// is not taken for a missing value.
TEST_F(ValueLists, TextQueueKeepsEmptyTexts) {
    ListBench l(bench, kMembers[4]);
    // Set by hand, because Push would write a number as the text.
    l.value->stringValue = "";
    l.Fire(kPush);
    EXPECT_EQ(l.Count(), 1);
    EXPECT_EQ(bench.PullString(l.list, 0).Bytes(), "");
    EXPECT_EQ(ToStrings(bench.PullStringArray(l.list, 2)), Strings{""});
}

// Element 0 of a loaded array is the front of a queue and the top of a
// stack; the contents repeat the array.
TEST_F(ValueLists, LoadFromAnArray) {
    for (const Member& member : kMembers) {
        SCOPED_TRACE(member.id);
        ListBench l(bench, member);
        // An element that the load must replace; were the array appended, the count below would be
        // 4.
        l.Push(1);
        BenchSource* array = bench.AddSource(member.arrayType);
        // The array has to be there before the link is made, since linking already triggers the
        // load.
        l.SetArray(array, {7, 8, 9});
        l.outputs->Clear();
        CLink* link = bench.Link(array, 0, l.list, kListLoad);
        // Nothing was fired by hand since the outputs were cleared, so these arrivals come from
        // making the link.
        EXPECT_EQ(l.outputs->Pins(), (Pins{0, 1, 2}));
        EXPECT_EQ(l.Head(), 7);
        EXPECT_EQ(l.Count(), 3);
        EXPECT_EQ(l.Contents(), (Ints{7, 8, 9}));

        // Saved oldest first, loaded back alike.
        ListBench reloaded(bench, member, bench.RoundTrip(l.list, 156));
        EXPECT_EQ(reloaded.Head(), 7);
        EXPECT_EQ(reloaded.Contents(), (Ints{7, 8, 9}));

        // Both lists are emptied in step. Element 0 leaves first in queue and stack alike, so 7,
        // 8, 9 is right for every member, and the copy must have kept the same order through
        // saving.
        for (const int32_t expected : {7, 8, 9}) {
            EXPECT_EQ(l.Head(), expected);
            l.Fire(kPop);
            EXPECT_EQ(reloaded.Head(), expected);
            reloaded.Fire(kPop);
        }
        EXPECT_EQ(l.Count(), 0);
        EXPECT_EQ(reloaded.Count(), 0);

        // A trigger with nothing linked changes nothing.
        l.Push(4);
        bench.Unlink(link);
        l.outputs->Clear();
        l.Fire(kListLoad);
        EXPECT_TRUE(l.outputs->arrivals.empty());
        // The pops had emptied the list, so 4 is its only element and the load without a link has
        // left it there.
        EXPECT_EQ(l.Contents(), (Ints{4}));
    }
}

// The contents linked back into the load input keep the list as it is.
TEST_F(ValueLists, LoadOwnContents) {
    // A stack of 1, 2, 3 puts out 3, 2, 1, and after loading that it must still put out 3, 2, 1. A
    // load that pushed the array in its given order would turn the stack round.
    for (const Member& member : kMembers) {
        SCOPED_TRACE(member.id);
        ListBench l(bench, member);
        for (const int32_t v : {1, 2, 3})
            l.Push(v);
        const Ints before = l.Contents();
        // The link triggers a load whose source is the list being filled. If the list were emptied
        // before the incoming array had been read, nothing would be left to load.
        bench.Link(l.list, 2, l.list, kListLoad);
        EXPECT_EQ(l.Contents(), before);
        EXPECT_EQ(l.Head(), before.front());
    }
}

// A stack of 1, 2, 3 and the loaded array 7, 8, 9 in stored form.
TEST_F(ValueLists, StoredOldestFirst) {
    // Builds the expected record: the count, then the values, four bytes each, so three values
    // take 16 bytes. The integers are copied as they lie in memory, in the byte order of the
    // machine.
    auto record = [](const Ints& values) {
        Bytes bytes(4 * (values.size() + 1));
        const auto count = static_cast<int32_t>(values.size());
        std::memcpy(bytes.data(), &count, 4);
        std::memcpy(bytes.data() + 4, values.data(), 4 * values.size());
        return bytes;
    };
    ListBench pushed(bench, kMembers[3]);
    for (const int32_t v : {1, 2, 3})
        pushed.Push(v);
    EXPECT_EQ(bench.SaveData(pushed.list), record({1, 2, 3}));

    ListBench loaded(bench, kMembers[3]);
    BenchSource* array = bench.Feed(loaded.list, kListLoad, ConnectorType::IntArray);
    array->intArray = Ints{7, 8, 9};
    loaded.Fire(kListLoad);
    // A load makes 7 the top, and the top is stored last, so the array comes out reversed as 9, 8,
    // 7.
    EXPECT_EQ(bench.SaveData(loaded.list), record({9, 8, 7}));

    auto* stack = bench.LoadData<CInstIntStack>(588, record({1, 2, 3}), 156);
    ASSERT_NE(stack, nullptr);
    // Reading back follows the same rule: the last stored value, 3, is on top, and the contents
    // begin with it.
    EXPECT_EQ(bench.PullInt(stack, 0), 3);
    EXPECT_EQ(*bench.PullIntArray(stack, 2), (Ints{3, 2, 1}));
}

// The stack and the queue are given the same bytes at version 109. The stack takes none of them
// and stays empty, while the queue reads them all; from 110 on the stack reads them too.
TEST_F(ValueLists, FloatStackReadsFromVersion110) {
    const Bytes two{2, 0, 0, 0, 0, 0, 0x80, 0x3F, 0, 0, 0, 0x40};  // 1.0f, 2.0f
    // Receives how many bytes the load left unread, which separates a record that was skipped from
    // one that was read.
    uint64_t left = 0;
    CInst* stack = bench.LoadData(238, two, 109, &left);
    EXPECT_EQ(left, two.size());
    EXPECT_EQ(bench.PullInt(stack, 1), 0);
    stack = bench.LoadData(238, two, 110, &left);
    EXPECT_EQ(left, 0u);
    EXPECT_EQ(bench.PullFloat(stack, 0), 2.0f);
    CInst* queue = bench.LoadData(559, two, 109, &left);
    EXPECT_EQ(left, 0u);
    EXPECT_EQ(*bench.PullFloatArray(queue, 2), (std::vector<float>{1.0f, 2.0f}));
}

// Random actions against a double-ended queue, with the contents pulled at
// some steps only.
TEST_F(ValueLists, AgreeWithAModel) {
    for (const Member& member : kMembers) {
        SCOPED_TRACE(member.id);
        // Seeded with the member's id, so a failing run repeats with the same actions.
        std::mt19937 random(static_cast<unsigned>(member.id));
        ListBench l(bench, member);
        BenchSource* array = bench.Feed(l.list, kListLoad, member.arrayType);
        // Pushing to the front for a stack and to the back for a queue keeps the model in output
        // order. Popping is then at the front for both, and the contents compare without a
        // reversal.
        std::deque<int32_t> model;  // in output order
        for (int step = 0; step < 400; ++step) {
            // Of ten values five push, three pop and one loads; the last clears in one case out of
            // four and otherwise does nothing. Pushes outnumber pops, so the list grows between
            // loads and clears.
            const int action = static_cast<int>(random() % 10);
            if (action < 5) {
                const auto v = static_cast<int32_t>(random() % 100);
                l.Push(v);
                if (member.stack)
                    model.push_front(v);
                else
                    model.push_back(v);
            } else if (action < 8) {
                l.Fire(kPop);
                // The component takes a pop on an empty list without harm, but the deque does not,
                // so the model has to check.
                if (!model.empty())
                    model.pop_front();
            } else if (action == 8) {
                // Between no and three values. An empty array is still a list, so loading it
                // empties the component, unlike a load with no array.
                Ints values(random() % 4);
                for (int32_t& v : values)
                    v = static_cast<int32_t>(random() % 100);
                l.SetArray(array, values);
                l.Fire(kListLoad);
                model.assign(values.begin(), values.end());
            } else if (random() % 4 == 0) {
                l.Fire(kListClear);
                model.clear();
            }
            ASSERT_EQ(l.Count(), static_cast<int32_t>(model.size()));
            // The contents are left unread in about two steps of three, so several changes can
            // pile up before the next pull. An error in how they are gathered would not show if
            // every step read them.
            if (random() % 3 == 0) {
                ASSERT_EQ(l.Contents(), Ints(model.begin(), model.end()));
            }
            ASSERT_EQ(l.Head(), model.empty() ? 0 : model.front());
        }
    }
}

}  // namespace
