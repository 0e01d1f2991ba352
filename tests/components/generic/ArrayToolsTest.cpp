// The any-type array tools: joining (the array built by a trigger and its
// reuse rule), lengths, sorting once per pull id in a total order (NaN-laden
// float arrays included), and the retired ids.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "components/generic/InstAllArrayTools.h"
#include "components/generic/ValueOrder.h"
#include "tests/components/generic/AnyTypeValueBench.h"

namespace {

using namespace anytype_test;

// The tests wire append, length and sort components to bench sources, then pull their outputs or
// fire their sources. A pull runs from the output back to the sources, a trigger from a source on
// to the recorders. The id passed along decides whether append and sort answer with an array they
// already hold or build a new one, so some tests first choose whether the bench keeps or renews
// trigger ids. Counting the pulls at a source shows which of the two happened. The last tests load
// components under retired ids and check how much of the stored type data is read.
const float kArrayNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kArrayInf = std::numeric_limits<float>::infinity();

constexpr int kAppend = 1171;
constexpr int kLength = 1172;
constexpr int kSort = 1169;

class ArrayTools : public ::testing::Test {
protected:
    ComponentBench bench;
};

// ---------------------------------------------------------------------------
// Append

TEST_F(ArrayTools, AppendJoinsInOrder) {
    Wired floats = WireUp(bench, bench.Create(kAppend), {FA, FA});
    // The list holds the input types first and the output type last, so an append shows three
    // entries.
    EXPECT_EQ(PinTypes(floats.component), (std::vector<int>{FA, FA, FA}));
    floats.in[0]->floatArray = std::vector<float>{1, 2};
    floats.in[1]->floatArray = std::vector<float>{3};
    EXPECT_EQ(*floats.component->m_outputs[0]->GetFloatArray(bench.NewTriggerId()), (std::vector<float>{1, 2, 3}));

    auto* texts = bench.Create(kAppend);
    // Only input 0 gets a link here. The type is set by hand first, and the second input stays
    // unlinked.
    texts->SetInputType(0, SA);
    BenchSource* only = bench.Feed(texts, 0, SA);
    only->stringArray = std::vector<CString>{"a", "b"};
    const std::vector<CString>* copy = texts->m_outputs[0]->GetStringArray(bench.NewTriggerId());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(*copy, *only->stringArray);
    // Even with a single array to join, the answer is the component's own copy: equal content at
    // another address.
    EXPECT_NE(copy, &*only->stringArray);

    Wired ints = WireUp(bench, bench.Create(kAppend), {IA, IA});
    // Input 0 is linked but its source is given no array. The join skips it and still answers {7}.
    ints.in[1]->intArray = std::vector<int32_t>{7};
    EXPECT_EQ(*ints.component->m_outputs[0]->GetIntArray(bench.NewTriggerId()), (std::vector<int32_t>{7}));
    // A pull of another array type, or through a missing output, answers none.
    EXPECT_EQ(ints.component->R2L_GetFloatArray(bench.NewTriggerId(), 0), nullptr);
    EXPECT_EQ(ints.component->R2L_GetIntArray(bench.NewTriggerId(), 1), nullptr);
    // Undecided inputs join nothing.
    EXPECT_EQ(bench.Create(kAppend)->R2L_GetFloatArray(bench.NewTriggerId(), 0), nullptr);
}

// A trigger joins once per id and sends; a pull with the trigger's id, or
// with a new id outside a fan-out, answers that array, even after the
// inputs changed.
TEST_F(ArrayTools, AppendReusesTheTriggersArray) {
    // The reuse rule has to hold in both id modes, so the whole scenario runs once with kept ids
    // and once with renewed ones.
    for (const bool renew : {false, true}) {
        SCOPED_TRACE(renew);
        if (renew)
            bench.RenewTriggerIds();
        else
            bench.KeepTriggerIds();
        Wired wired = WireUp(bench, bench.Create(kAppend), {IA, IA});
        TriggerRecorder* out = bench.Watch(wired.component, {0});
        BenchSource* first = wired.in[0];
        first->intArray = std::vector<int32_t>{1};
        std::vector<int32_t> seen;
        // The recorder pulls while the trigger is still arriving, using the trigger's own id, as a
        // listener would. What it sees is the array joined for that trigger.
        out->onArrival = [&](uint32_t id, int) { seen = *wired.component->m_outputs[0]->GetIntArray(id); };
        const uint32_t id = first->Fire();
        // A repeated id is known only while ids are kept: a renewed id
        // becomes the last trigger id.
        if (!renew)
            first->FireWith(id);
        // With kept ids the source fired twice, but the repeated id was dropped, so one arrival is
        // right in both modes.
        EXPECT_EQ(out->arrivals.size(), 1u);
        // The single pull was made for the join. The recorder's own pull was answered from the
        // joined array without asking the source again.
        EXPECT_EQ(first->GetPullCount(), 1);
        EXPECT_EQ(seen, (std::vector<int32_t>{1}));

        // The source changes after the trigger. Both pulls below still answer {1}, and the pull
        // count stays at 1, which shows that the source was not asked.
        first->intArray = std::vector<int32_t>{1, 2};
        EXPECT_EQ(*wired.component->m_outputs[0]->GetIntArray(id), (std::vector<int32_t>{1}));
        EXPECT_EQ(*wired.component->m_outputs[0]->GetIntArray(bench.NewTriggerId()), (std::vector<int32_t>{1}));
        EXPECT_EQ(first->GetPullCount(), 1);
        // The next trigger joins again.
        first->Fire();
        EXPECT_EQ(seen, (std::vector<int32_t>{1, 2}));
    }
}

// Inside a fan-out (an output sending over two links) a new pull id joins anew.
TEST_F(ArrayTools, AppendRejoinsInsideAFanOut) {
    Wired wired = WireUp(bench, bench.Create(kAppend), {FA, FA});
    wired.in[0]->floatArray = std::vector<float>{1};
    BenchSource* trigger = bench.AddSource(Tr);
    TriggerRecorder* listeners = bench.AddRecorder(2);
    // Two links from the same output make the fan-out. The append is not linked to this trigger;
    // it is only pulled while the trigger is being sent.
    bench.Join(trigger, 0, listeners, 0);
    bench.Join(trigger, 0, listeners, 1);
    // This pull leaves the append holding {1}, so there is an old array it could wrongly reuse
    // below.
    wired.component->m_outputs[0]->GetFloatArray(bench.NewTriggerId());
    wired.in[0]->floatArray = std::vector<float>{2};
    std::vector<float> seen;
    listeners->onArrival = [&](uint32_t, int) {
        // The new id is taken inside the callback, while the fan-out is running. Reusing the held
        // array would leave {1} here instead of {2}.
        seen = *wired.component->m_outputs[0]->GetFloatArray(bench.NewTriggerId());
    };
    trigger->Fire();
    EXPECT_EQ(seen, (std::vector<float>{2}));
}

// ---------------------------------------------------------------------------
// Length

TEST_F(ArrayTools, LengthOfTextsAndArrays) {
    auto* unlinked = bench.Create(kLength);
    // The input type is undecided without a link, but the output is an int from the start, and the
    // length is 0.
    EXPECT_EQ(PinTypes(unlinked), (std::vector<int>{T, I}));
    EXPECT_EQ(bench.PullInt(unlinked, 0), 0);

    Wired text = WireUp(bench, bench.Create(kLength), {S});
    // The explicit size of 3 keeps the zero character at the end. Counting up to the first zero
    // would give 2, so this shows that the stored length is used.
    text.in[0]->stringValue = CString(std::string("ab\0", 3));
    EXPECT_EQ(bench.PullInt(text.component, 0), 3);
    text.in[0]->stringValue = "abc";
    EXPECT_EQ(bench.PullInt(text.component, 0), 3);

    Wired ints = WireUp(bench, bench.Create(kLength), {IA});
    ints.in[0]->intArray = std::vector<int32_t>{1, 2, 3, 4, 5};
    EXPECT_EQ(bench.PullInt(ints.component, 0), 5);
    // Computed on every pull, whatever the output index.
    EXPECT_EQ(ints.component->R2L_GetInt(bench.NewTriggerId(), 3), 5);
    // A linked source that delivers no array counts as length 0.
    ints.in[0]->intArray.reset();
    EXPECT_EQ(bench.PullInt(ints.component, 0), 0);

    Wired texts = WireUp(bench, bench.Create(kLength), {SA});
    // Elements are counted, not characters: two empty texts give 2.
    texts.in[0]->stringArray = std::vector<CString>{"", ""};
    EXPECT_EQ(bench.PullInt(texts.component, 0), 2);

    // Every trigger passes with its id, a repeated one too.
    bench.KeepTriggerIds();
    TriggerRecorder* out = bench.Watch(texts.component, {0});
    const uint32_t id = texts.in[0]->Fire();
    texts.in[0]->FireWith(id);
    EXPECT_EQ(out->Ids(), (std::vector<uint32_t>{id, id}));
}

// ---------------------------------------------------------------------------
// Sort

TEST_F(ArrayTools, SortsAscending) {
    Wired ints = WireUp(bench, bench.Create(kSort), {IA});
    ints.in[0]->intArray = std::vector<int32_t>{3, -1, 2};
    EXPECT_EQ(*ints.component->m_outputs[0]->GetIntArray(bench.NewTriggerId()), (std::vector<int32_t>{-1, 2, 3}));

    Wired texts = WireUp(bench, bench.Create(kSort), {SA});
    // Texts sort by character code, not by alphabet: "B" is 0x42, "a" is 0x61 and "b" is 0x62, so
    // the capital comes first.
    texts.in[0]->stringArray = std::vector<CString>{"b", "B", "a"};
    EXPECT_EQ(*texts.component->m_outputs[0]->GetStringArray(bench.NewTriggerId()),
              (std::vector<CString>{"B", "a", "b"}));

    Wired floats = WireUp(bench, bench.Create(kSort), {FA});
    floats.in[0]->floatArray = std::vector<float>{kArrayNaN, 2, -kArrayInf, kArrayNaN, -0.0f, kArrayInf, 1};
    const std::vector<float> sorted = *floats.component->m_outputs[0]->GetFloatArray(bench.NewTriggerId());
    ASSERT_EQ(sorted.size(), 7u);
    // Only the first five values can be compared this way, because NaN is unequal even to itself.
    // The two NaN at the end are checked separately below. The comparison also treats -0.0 and 0.0
    // as equal, so it does not check the sign of the zero.
    EXPECT_EQ(std::vector<float>(sorted.begin(), sorted.begin() + 5), (std::vector<float>{-kArrayInf, -0.0f, 1, 2, kArrayInf}));
    EXPECT_TRUE(std::isnan(sorted[5]) && std::isnan(sorted[6]));

    // No array delivered: an empty one.
    floats.in[0]->floatArray.reset();
    const std::vector<float>* none = floats.component->m_outputs[0]->GetFloatArray(bench.NewTriggerId());
    // A missing array of the right type gives an empty result, whereas a pull of another array
    // type, tested below, gives null.
    ASSERT_NE(none, nullptr);
    EXPECT_TRUE(none->empty());
    EXPECT_EQ(floats.component->R2L_GetIntArray(bench.NewTriggerId(), 0), nullptr);
}

TEST_F(ArrayTools, SortsOncePerPullId) {
    // Ids are kept so that the id used for both pulls, and the repeated trigger id further down,
    // stay the same.
    bench.KeepTriggerIds();
    Wired wired = WireUp(bench, bench.Create(kSort), {FA});
    wired.in[0]->floatArray = std::vector<float>{2, 1};
    const uint32_t id = bench.NewTriggerId();
    const std::vector<float>* first = wired.component->m_outputs[0]->GetFloatArray(id);
    // The new value must stay unseen under the old id: the second pull returns the same pointer,
    // still holding {1, 2}, and the source has been pulled once.
    wired.in[0]->floatArray = std::vector<float>{9};
    EXPECT_EQ(wired.component->m_outputs[0]->GetFloatArray(id), first);
    EXPECT_EQ(*first, (std::vector<float>{1, 2}));
    EXPECT_EQ(wired.in[0]->GetPullCount(), 1);
    // Triggers pass once per id and sort nothing.
    TriggerRecorder* out = bench.Watch(wired.component, {0});
    const uint32_t trigger = wired.in[0]->Fire();
    wired.in[0]->FireWith(trigger);
    EXPECT_EQ(out->Ids(), (std::vector<uint32_t>{trigger}));
    // The count has not moved since the pull above, so neither trigger fetched or sorted the
    // array.
    EXPECT_EQ(wired.in[0]->GetPullCount(), 1);
}

// Sorting NaN-laden arrays of every length up to past the insertion-sort
// threshold: the numbers ascending, every NaN after them, nothing read or
// written outside the array (checked by the sanitizers).
TEST_F(ArrayTools, SortsArraysFullOfNaN) {
    // A fixed seed gives the same arrays on every run, so a failing length and index can be
    // reproduced.
    std::mt19937 random(2024);
    for (int length = 1; length <= 40; ++length) {
        for (int round = 0; round < 20; ++round) {
            std::vector<float> values(length);
            for (float& value : values) {
                // Picks 0 and 1 make about half of the values NaN. The others lie between -3 and
                // 3, a range small enough to give many duplicates, and some of those from pick 3
                // are replaced by -0.0. The remainder is cast to int before 3 is subtracted, since
                // an unsigned 0 - 3 would wrap to a huge number.
                const unsigned pick = random() % 4;
                value = pick < 2 ? kArrayNaN : static_cast<float>(static_cast<int>(random() % 7) - 3);
                if (pick == 3 && random() % 2)
                    value = -0.0f;
            }
            std::vector<float> sorted = values;
            SortFloats(sorted);
            // The numbers are counted in the unsorted values, so the expected border does not
            // depend on the sort being tested.
            const auto numbers = std::count_if(values.begin(), values.end(), [](float v) { return !std::isnan(v); });
            for (int i = 0; i < length; ++i) {
                // An index must hold NaN exactly from the border on. With 5 values of which 3 are
                // NaN, indexes 0 and 1 are numbers and 2 to 4 are NaN. A lost or doubled NaN would
                // shift the border and fail.
                ASSERT_EQ(std::isnan(sorted[i]), i >= numbers) << length << " " << i;
                if (i > 0 && i < numbers) {
                    ASSERT_LE(sorted[i - 1], sorted[i]) << length << " " << i;
                }
            }
        }
    }
}

TEST_F(ArrayTools, OrdersAreTotal) {
    EXPECT_LT(CompareOrdinal("B", "a"), 0);
    // When one text is the start of the other, the shorter comes first. The explicit size of 2
    // keeps the zero character, which would otherwise be cut off and make the two equal.
    EXPECT_LT(CompareOrdinal("a", CString(std::string("a\0", 2))), 0);
    // Characters compare as unsigned values: 0x80 is 128 and follows 127. As a signed char it
    // would be -128 and come first.
    EXPECT_GT(CompareOrdinal("\x80", "\x7f"), 0);
    EXPECT_EQ(CompareOrdinal("", ""), 0);
    // A value must not sort before itself, NaN included, or a standard sort given this order could
    // run outside the array. The order instead puts NaN behind every number, infinity included,
    // and treats all NaN as equal.
    EXPECT_FALSE(FloatSortsBefore(kArrayNaN, kArrayNaN));
    EXPECT_FALSE(FloatSortsBefore(kArrayNaN, 1));
    EXPECT_TRUE(FloatSortsBefore(kArrayInf, kArrayNaN));
    // The two zeros tie in both directions, so their order relative to each other is left open.
    EXPECT_FALSE(FloatSortsBefore(-0.0f, 0.0f));
    EXPECT_FALSE(FloatSortsBefore(0.0f, -0.0f));
}

// ---------------------------------------------------------------------------
// Retired ids and stored data

TEST_F(ArrayTools, RetiredIds) {
    struct Case {
        int id;
        int genericId;
        std::vector<int> types;
    };
    // Each row gives a retired id, the generic id it turns into and the pin types it brings along,
    // inputs first and the output last.
    const Case cases[] = {
        {1010, kAppend, {FA, FA, FA}},
        {1011, kAppend, {SA, SA, SA}},
        {1012, kAppend, {IA, IA, IA}},
        {434, kLength, {S, I}},
        {147, kSort, {FA, FA}},
        {277, kSort, {SA, SA}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        auto* loaded = bench.LoadData<CInstAllBase>(c.id, {}, 151);
        ASSERT_NE(loaded, nullptr);
        EXPECT_EQ(SavedPrimitiveId(loaded), c.genericId);
        EXPECT_EQ(PinTypes(loaded), c.types);
        // Only input 0 is recorded as fixed. The other pins take their types from it, and the user
        // may still change it, while the output cannot be set directly.
        EXPECT_EQ(loaded->GetFixedInputs(), (std::vector<int32_t>{0}));
        EXPECT_TRUE(loaded->IsInputTypeSettable(0));
        EXPECT_FALSE(loaded->IsOutputTypeSettable(0));
    }
    // A sort made from 147 reads no type data, whatever the version.
    const std::vector<uint8_t> undecided = TypeData({T}, {T});
    uint64_t bytesLeft = 0;
    auto* sort = bench.LoadData<CInstAllBase>(147, undecided, 156, &bytesLeft);
    EXPECT_EQ(bytesLeft, undecided.size());
    EXPECT_EQ(PinTypes(sort), (std::vector<int>{FA, FA}));
    EXPECT_EQ(sort->GetFixedInputs(), (std::vector<int32_t>{0}));
    // The generic sort, the append and the length read it (from 152 for the
    // latter two).
    for (const int id : {kSort, kAppend, kLength}) {
        // The record has to match the pins of each component: append has two inputs, and the
        // output of length is an int whatever its input is.
        const std::vector<uint8_t> record = id == kAppend ? TypeData({IA, IA}, {IA}) : TypeData({IA}, {id == kSort ? IA : I});
        auto* current = bench.LoadData<CInstAllBase>(id, record, 156, &bytesLeft);
        EXPECT_EQ(bytesLeft, 0u) << id;
        EXPECT_EQ(current->m_inputs[0]->GetType(), IA) << id;
        if (id != kSort) {
            // At version 151 the same record is left unread, so all its bytes remain and the input
            // stays undecided.
            auto* old = bench.LoadData<CInstAllBase>(id, record, 151, &bytesLeft);
            EXPECT_EQ(bytesLeft, record.size()) << id;
            EXPECT_EQ(old->m_inputs[0]->GetType(), T) << id;
        }
    }
    // Saved under the generic id with the full type data.
    auto* append = bench.LoadData<CInstAllBase>(1011, {}, 120);
    EXPECT_EQ(bench.SaveData(append), (std::vector<uint8_t>{
                                          2,
                                          0,
                                          0,
                                          0,
                                          SA,
                                          0,
                                          0,
                                          0,
                                          SA,
                                          0,
                                          0,
                                          0,
                                          1,
                                          0,
                                          0,
                                          0,
                                          SA,
                                          0,
                                          0,
                                          0,
                                          1,
                                          0,
                                          0,
                                          0,
                                          0,
                                          0,
                                          0,
                                          0,
                                          0,
                                          0,
                                          0,
                                          0,
                                      }));
}

}  // namespace
