// The any-type base: type-combination tables and pin choices, the choice of
// a row from links, fixed pins and the user's choices, and the entry points
// that retype.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "components/generic/InstAllAbs.h"
#include "components/generic/InstAllArithmetic.h"
#include "components/generic/InstAllSum.h"
#include "core/Link.h"
#include "tests/components/generic/GenericBench.h"

namespace {

using namespace generic_test;
using Rows = std::vector<std::vector<int>>;

// Copies each row into plain vectors, in table order, so that a whole table can be compared and
// printed at once. The order matters to the tests, because rows that score the same are decided by
// position.
Rows RowsOf(const TypeCombinations& table) {
    Rows rows;
    for (int row = 0; row < table.GetRowCount(); ++row)
        rows.emplace_back(table.GetRow(row).begin(), table.GetRow(row).end());
    return rows;
}

// The test framework builds this fixture anew for each test, so components, links and recorded
// triggers do not carry over from one test to the next.
class AnyTypeBase : public ::testing::Test {
protected:
    ComponentBench bench;
};

// The rows as numbered in the arithmetic family's table, and the numeric
// table as a selection of those numbers.
TEST_F(AnyTypeBase, TablesHoldTheFamilysRowsInOrder) {
    // Columns are input 0, input 1, output. Row indices in the later tests count from 0 in this
    // order, so {I, I, I} is row 4 and {F, IA, FA} is row 3.
    const Rows full = {
        {T, T, T}, {F, F, F}, {F, FA, FA}, {F, IA, FA}, {I, I, I}, {I, IA, IA}, {I, FA, FA}, {S, S, S}, {S, SA, SA}, {FA, FA, FA}, {FA, F, FA}, {FA, IA, FA}, {FA, I, FA}, {IA, IA, IA}, {IA, I, IA}, {IA, F, FA}, {IA, FA, FA}, {SA, SA, SA}, {SA, S, SA}};
    EXPECT_EQ(RowsOf(GetFullArithmeticTypes()), full);
    Rows numeric;
    // These numbers count from 1, hence the minus one below. The numbers left out, 8, 9, 18 and
    // 19, are the rows with strings or string arrays.
    for (const int number : {1, 2, 3, 4, 5, 6, 7, 10, 11, 12, 13, 14, 15, 16, 17})
        numeric.push_back(full[number - 1]);
    EXPECT_EQ(RowsOf(GetNumericArithmeticTypes()), numeric);
    EXPECT_EQ(RowsOf(GetFloatArithmeticTypes()), (Rows{{T, T, T}, {F, F, F}, {F, FA, FA}, {FA, FA, FA}, {FA, F, FA}}));

    struct Case {
        int id;
        const TypeCombinations* table;
    };
    const Case cases[] = {
        {1042, &GetFullArithmeticTypes()},
        {1043, &GetNumericArithmeticTypes()},
        {1044, &GetNumericArithmeticTypes()},
        {1045, &GetNumericArithmeticTypes()},
        {1170, &GetNumericArithmeticTypes()},
        {1046, &GetNumericArithmeticTypes()},
        {1047, &GetNumericArithmeticTypes()},
        {1194, &GetFloatArithmeticTypes()},
        {1199, &GetFloatArithmeticTypes()},
    };
    for (const Case& c : cases) {
        auto* component = bench.Create<CInstAllBase>(c.id);
        ASSERT_NE(component, nullptr) << c.id;
        // Compares addresses, not contents: the components must share one table object, and an
        // equal copy would fail here.
        EXPECT_EQ(&component->GetTypeCombinations(), c.table) << c.id;
    }
    // These two have a single input, so their rows have two columns: the input, then the output.
    EXPECT_EQ(RowsOf(bench.Create<CInstAllAbs>(1166)->GetTypeCombinations()),
              (Rows{{T, T}, {F, F}, {I, I}, {FA, FA}, {IA, IA}}));
    EXPECT_EQ(RowsOf(bench.Create<CInstAllSum>(1168)->GetTypeCombinations()), (Rows{{T, T}, {FA, F}, {IA, I}}));
}

// A pin's choices: the distinct types of its column, Template first, then by
// ascending id; an index outside the pins has none.
TEST_F(AnyTypeBase, ChoicesAreTheSortedTypesOfAColumn) {
    struct Case {
        int id;
        bool input;
        int pin;
        std::vector<int32_t> choices;
    };
    // Duplicates collapse: the 19 entries of column 0 in the full table leave seven choices. Input
    // 2 of 1042 and input 1 of 1168 would land on the output's column if the index were checked
    // only against the row length, so both must come back empty.
    const Case cases[] = {
        {1042, true, 0, {T, S, F, I, FA, IA, SA}},
        {1042, true, 1, {T, S, F, I, FA, IA, SA}},
        {1042, false, 0, {T, S, F, I, FA, IA, SA}},
        {1043, true, 0, {T, F, I, FA, IA}},
        {1043, false, 0, {T, F, I, FA, IA}},
        {1194, true, 1, {T, F, FA}},
        {1194, false, 0, {T, F, FA}},
        {1166, true, 0, {T, F, I, FA, IA}},
        {1168, true, 0, {T, FA, IA}},
        {1168, false, 0, {T, F, I}},
        {1042, true, 2, {}},
        {1042, true, -1, {}},
        {1042, false, 1, {}},
        {1168, true, 1, {}},
    };
    for (const Case& c : cases) {
        CInst* component = bench.Create(c.id);
        const std::vector<int32_t> choices =
            c.input ? component->GetInputTypeChoices(c.pin) : component->GetOutputTypeChoices(c.pin);
        EXPECT_EQ(choices, c.choices) << c.id << (c.input ? " input " : " output ") << c.pin;
    }
}

TEST_F(AnyTypeBase, WhatTheUserMayFix) {
    for (const int id : {1042, 1043, 1044, 1045, 1170, 1046, 1047, 1194, 1199, 1166, 1168}) {
        CInst* component = bench.Create(id);
        for (int pin = 0; pin < component->GetInputCount(); ++pin)
            EXPECT_TRUE(component->IsInputTypeSettable(pin)) << id;
        // The index one past the last input must be refused as well, not read beyond the pins.
        EXPECT_FALSE(component->IsInputTypeSettable(component->GetInputCount())) << id;
        EXPECT_FALSE(component->IsOutputTypeSettable(0)) << id;
    }
}

// With no link and no fixed pin, the all-Template row stays chosen. Pulling such an output is
// allowed and answers with zero, an empty string or a null array.
TEST_F(AnyTypeBase, NothingLinkedStaysUndecided) {
    auto* add = bench.Create<CInstAllAdd>(1042);
    EXPECT_EQ(PinTypes(add), (std::vector<int>{T, T, T}));
    EXPECT_EQ(add->GetInputCount(), 2);
    EXPECT_EQ(add->GetOutputCount(), 1);
    EXPECT_EQ(bench.PullFloat(add, 0), 0.0f);
    EXPECT_EQ(bench.PullInt(add, 0), 0);
    EXPECT_EQ(bench.PullString(add, 0), CString());
    // Arrays answer null here, not a pointer to an empty array, so whoever pulls one has to check
    // the pointer.
    EXPECT_EQ(add->m_outputs[0]->GetFloatArray(bench.NewTriggerId()), nullptr);
    EXPECT_EQ(add->m_outputs[0]->GetIntArray(bench.NewTriggerId()), nullptr);
    EXPECT_EQ(add->m_outputs[0]->GetStringArray(bench.NewTriggerId()), nullptr);
    EXPECT_EQ(add->R2L_GetFloat(bench.NewTriggerId(), 0), 0.0f);
}

// The scores behind the choice: a linked input weighs 3, a Template 1.
TEST_F(AnyTypeBase, LinkedFloatChoosesTheFirstBestRow) {
    // This component records each call of the type-change hook in typeChanges, which lets the
    // tests count retypings as well as look at the resulting pins.
    auto* add = Place<RecordingMaths>(bench);
    const std::vector<int> wanted = {F, T, T};
    const std::vector<int> weights = add->GetPositionWeights(wanted, -1);
    EXPECT_EQ(weights, (std::vector<int>{3, 1, 1}));
    const TypeCombinations& table = add->GetTypeCombinations();
    // A row earns a position's weight where its type equals the wanted one. Row 0 matches the two
    // open Templates, 1 + 1 = 2; rows 1 to 3 match only the linked Float, 3, and so beat it.
    EXPECT_EQ(table.Score(0, wanted, weights), 2);
    for (const int row : {1, 2, 3})
        EXPECT_EQ(table.Score(row, wanted, weights), 3) << row;
    EXPECT_EQ(add->ChooseTypeCombination(wanted, -1), 1);

    // The same choice through a real link: row 1 is taken with one hook call, and a type that came
    // from a link does not count as fixed.
    LinkSource(bench, add, 0, F);
    EXPECT_EQ(PinTypes(add), (std::vector<int>{F, F, F}));
    EXPECT_EQ(add->typeChanges.size(), 1u);
    EXPECT_TRUE(add->GetFixedInputs().empty());
}

// The user fixes the output: its position weighs 50, and of the two rows that
// score 53 the earlier wins. Output 0 then fires once with the fresh id that
// the type-change hook received.
TEST_F(AnyTypeBase, UserFixedOutputTakesPriority) {
    auto* add = Place<SettableOutputMaths>(bench);
    LinkSource(bench, add, 0, F);
    TriggerRecorder* out = bench.Watch(add, {0});
    // The link above has already called the hook once. Clearing leaves just the change made by
    // SetOutputType to be counted.
    add->typeChanges.clear();

    // Positions run over the inputs and then the outputs, so output 0 is position 2. Rows 2 and 3
    // both match Float and the float array output, 3 + 50, and miss on input 1.
    const std::vector<int> wanted = {F, T, FA};
    const std::vector<int> weights = add->GetPositionWeights(wanted, 2);
    EXPECT_EQ(weights, (std::vector<int>{3, 1, 50}));
    EXPECT_EQ(add->GetTypeCombinations().Score(2, wanted, weights), 53);
    EXPECT_EQ(add->GetTypeCombinations().Score(3, wanted, weights), 53);

    add->SetOutputType(0, FA);
    EXPECT_EQ(PinTypes(add), (std::vector<int>{F, FA, FA}));
    EXPECT_EQ(add->GetFixedOutputs(), (std::vector<int32_t>{0}));
    // Has to stop the test on failure, because the next line reads element 0.
    ASSERT_EQ(add->typeChanges.size(), 1u);
    EXPECT_EQ(out->Ids(), (std::vector<uint32_t>{add->typeChanges[0]}));

    // The real addition lets nobody fix its output.
    auto* real = bench.Create<CInstAllAdd>(1042);
    LinkSource(bench, real, 0, F);
    TriggerRecorder* realOut = bench.Watch(real, {0});
    // The call is dropped whole: no retyping, no fixed output and no trigger.
    real->SetOutputType(0, FA);
    EXPECT_EQ(PinTypes(real), (std::vector<int>{F, F, F}));
    EXPECT_TRUE(real->GetFixedOutputs().empty());
    EXPECT_TRUE(realOut->arrivals.empty());
}

TEST_F(AnyTypeBase, TemplateUnfixesAndForeignTypesAreRefused) {
    auto* add = Place<RecordingMaths>(bench);
    add->SetInputType(0, I);
    EXPECT_EQ(PinTypes(add), (std::vector<int>{I, I, I}));
    EXPECT_EQ(add->GetFixedInputs(), (std::vector<int32_t>{0}));
    EXPECT_EQ(add->typeChanges.size(), 1u);

    struct Refused {
        int pin;
        int type;
    };
    // Boolean and Trigger are not in the table, pins 2 and -1 do not exist, and type 0 is refused,
    // not taken for Template. A refused call must leave types, fixed pins and the hook count as
    // they were.
    const Refused refused[] = {{0, ConnectorType::Boolean}, {1, ConnectorType::Trigger}, {2, F}, {-1, F}, {0, 0}};
    for (const Refused& r : refused) {
        add->SetInputType(r.pin, r.type);
        EXPECT_EQ(PinTypes(add), (std::vector<int>{I, I, I})) << r.pin << " " << r.type;
        EXPECT_EQ(add->GetFixedInputs(), (std::vector<int32_t>{0}));
    }
    EXPECT_EQ(add->typeChanges.size(), 1u);

    // Template is the one choice that releases a pin. With nothing else linked or fixed, row 0
    // wins again, which is a second type change.
    add->SetInputType(0, T);
    EXPECT_EQ(PinTypes(add), (std::vector<int>{T, T, T}));
    EXPECT_TRUE(add->GetFixedInputs().empty());
    EXPECT_EQ(add->typeChanges.size(), 2u);

    // The float table has no integers.
    auto* atan2 = bench.Create<CInstAllAtan2>(1194);
    atan2->SetInputType(0, I);
    EXPECT_EQ(PinTypes(atan2), (std::vector<int>{T, T, T}));
    EXPECT_TRUE(atan2->GetFixedInputs().empty());
}

// Fixing input 1 to Int with input 0 fixed to String: no row has both, the
// pin just chosen wins and input 0 loses its fixed state.
TEST_F(AnyTypeBase, FixedInputOverriddenByThePriorityPinIsUnfixed) {
    auto* add = Place<RecordingMaths>(bench);
    add->SetInputType(0, S);
    EXPECT_EQ(PinTypes(add), (std::vector<int>{S, S, S}));
    // The first row with Int at input 1 is {I, I, I}. It gives input 0 another type than the one
    // fixed there, so that pin cannot stay in the fixed list.
    add->SetInputType(1, I);
    EXPECT_EQ(PinTypes(add), (std::vector<int>{I, I, I}));
    EXPECT_EQ(add->GetFixedInputs(), (std::vector<int32_t>{1}));

    // Where a row keeps both, both stay fixed.
    add->SetInputType(0, IA);
    EXPECT_EQ(PinTypes(add), (std::vector<int>{IA, I, IA}));
    // The list keeps the order in which pins were fixed, not the order of the pins: input 1 came
    // first.
    EXPECT_EQ(add->GetFixedInputs(), (std::vector<int32_t>{1, 0}));
}

TEST_F(AnyTypeBase, LinksRetypeOnlyPinsThatAreNotFixed) {
    auto* add = Place<RecordingMaths>(bench);
    BenchSource* source = LinkSource(bench, add, 0, I);
    EXPECT_EQ(PinTypes(add), (std::vector<int>{I, I, I}));
    // Both links now count, 3 + 3, and {I, IA, IA} is the only row that matches both.
    LinkSource(bench, add, 1, IA);
    EXPECT_EQ(PinTypes(add), (std::vector<int>{I, IA, IA}));
    EXPECT_EQ(add->typeChanges.size(), 2u);

    // Unlinked, input 0 is open again: the first row that keeps input 1 wins.
    bench.Unlink(source->m_outputs[0]->GetLinks().front());
    // Row 3, {F, IA, FA}, scores 3 for input 1. The all-Template row gets just 1 + 1 for the open
    // input and output, so input 0 becomes Float although nothing is linked to it.
    EXPECT_EQ(PinTypes(add), (std::vector<int>{F, IA, FA}));
    EXPECT_EQ(add->typeChanges.size(), 3u);

    // A fixed input ignores its links coming and going.
    add->SetInputType(0, F);
    EXPECT_EQ(PinTypes(add), (std::vector<int>{F, IA, FA}));
    // Taken after the fixing, so that the final check covers the link and unlink alone.
    const size_t changes = add->typeChanges.size();
    BenchSource* text = LinkSource(bench, add, 0, S);
    bench.Unlink(text->m_outputs[0]->GetLinks().front());
    EXPECT_EQ(PinTypes(add), (std::vector<int>{F, IA, FA}));
    EXPECT_EQ(add->GetFixedInputs(), (std::vector<int32_t>{0}));
    EXPECT_EQ(add->typeChanges.size(), changes);

    // A source type outside the choices counts as Template.
    auto* other = Place<RecordingMaths>(bench);
    LinkSource(bench, other, 0, ConnectorType::Boolean);
    EXPECT_EQ(PinTypes(other), (std::vector<int>{T, T, T}));
    // The row chosen is the one already in use, so the hook is not called.
    EXPECT_TRUE(other->typeChanges.empty());
}

// An output takes the type that the inputs linked to it expect.
TEST_F(AnyTypeBase, OutputLinksAskWhatTheTargetExpects) {
    auto* add = Place<RecordingMaths>(bench);
    auto* target = bench.Create<CInstAllAdd>(1042);
    // The target's input 1 must have its type before the link is made, since that is what the
    // output asks for. {I, I, I} is the only row with an Int output, so it also types both inputs
    // of the source component.
    target->SetInputType(1, I);
    CLink* link = bench.Link(add, 0, target, 1);
    EXPECT_EQ(PinTypes(add), (std::vector<int>{I, I, I}));
    EXPECT_EQ(add->typeChanges.size(), 1u);
    bench.Unlink(link);
    EXPECT_EQ(PinTypes(add), (std::vector<int>{T, T, T}));
    EXPECT_EQ(add->typeChanges.size(), 2u);
}

TEST_F(AnyTypeBase, TriggersPassOnOncePerId) {
    auto* add = bench.Create<CInstAllAdd>(1042);
    BenchSource* a = bench.Feed(add, 0, ConnectorType::Trigger);
    BenchSource* b = bench.Feed(add, 1, ConnectorType::Trigger);
    TriggerRecorder* out = bench.Watch(add, {0});
    // One event that reaches both inputs carries one id and must leave once: the repeat through b
    // is dropped, while b's own fresh id passes.
    const uint32_t id = a->Fire();
    b->FireWith(id);
    const uint32_t next = b->Fire();
    EXPECT_EQ(out->Ids(), (std::vector<uint32_t>{id, next}));

    for (const int componentId : {1166, 1168}) {
        CInst* unary = bench.Create(componentId);
        BenchSource* in = bench.Feed(unary, 0, ConnectorType::Trigger);
        TriggerRecorder* recorder = bench.Watch(unary, {0});
        const uint32_t first = in->Fire();
        // With a single input the same rule shows as a repeat on that one pin.
        in->FireWith(first);
        EXPECT_EQ(recorder->Ids(), (std::vector<uint32_t>{first})) << componentId;
    }
}

}  // namespace
