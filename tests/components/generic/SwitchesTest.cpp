// The any-type value switches: the last-triggered switch (repeated ids on
// either input, the first pull, the loop guard with renewed ids), the
// selector (its trigger rules and one capture per pull id) and the sampling
// switch, with their retired ids.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "components/generic/InstAllSwitches.h"
#include "tests/components/generic/AnyTypeValueBench.h"

namespace {

using namespace anytype_test;

class AnyTypeSwitches : public ::testing::Test {
protected:
    ComponentBench bench;
};

// ---------------------------------------------------------------------------
// Last-triggered switch

TEST_F(AnyTypeSwitches, LastTriggeredInputWins) {
    Wired wired = WireUp(bench, bench.Create(1054), {F, F});
    EXPECT_EQ(PinTypes(wired.component), (std::vector<int>{F, F, F}));
    wired.in[0]->floatValue = 1.0f;
    wired.in[1]->floatValue = 2.0f;
    TriggerRecorder* out = bench.Watch(wired.component, {0});
    wired.in[1]->Fire();
    EXPECT_EQ(bench.PullFloat(wired.component, 0), 2.0f);
    EXPECT_EQ(out->arrivals.size(), 1u);
    // Held until the next trigger.
    wired.in[1]->floatValue = 5.0f;
    EXPECT_EQ(bench.PullFloat(wired.component, 0), 2.0f);
    wired.in[0]->Fire();
    EXPECT_EQ(bench.PullFloat(wired.component, 0), 1.0f);
    EXPECT_EQ(out->arrivals.size(), 2u);
}

// The same id switches when it reaches the other input, and is dropped when
// it reaches the selected one again.
TEST_F(AnyTypeSwitches, RepeatedIdsSwitchOnlyToTheOtherInput) {
    bench.KeepTriggerIds();
    Wired wired = WireUp(bench, bench.Create(1054), {I, I});
    wired.in[0]->intValue = 10;
    wired.in[1]->intValue = 20;
    TriggerRecorder* out = bench.Watch(wired.component, {0});
    const uint32_t id = bench.NewTriggerId();
    wired.in[0]->FireWith(id);
    wired.in[1]->FireWith(id);
    EXPECT_EQ(out->Ids(), (std::vector<uint32_t>{id, id}));
    EXPECT_EQ(bench.PullInt(wired.component, 0), 20);

    out->Clear();
    const uint32_t other = bench.NewTriggerId();
    wired.in[0]->FireWith(other);
    wired.in[0]->FireWith(other);
    EXPECT_EQ(out->Ids(), (std::vector<uint32_t>{other}));
    EXPECT_EQ(bench.PullInt(wired.component, 0), 10);
}

// Before any trigger the first pull latches the selected input: input 0 after
// creation, the stored one after a load.
TEST_F(AnyTypeSwitches, FirstPullLatchesTheSelectedInput) {
    Wired created = WireUp(bench, bench.Create(1054), {S, S});
    created.in[0]->stringValue = "zero";
    created.in[1]->stringValue = "one";
    EXPECT_EQ(bench.PullString(created.component, 0), CString("zero"));
    EXPECT_EQ(created.in[1]->GetPullCount(), 0);

    created.in[1]->Fire();
    auto* loaded = bench.RoundTrip(dynamic_cast<CInstAllLSwitch*>(created.component), 156);
    EXPECT_EQ(loaded->GetSelectedInput(), 1);
    EXPECT_EQ(PinTypes(loaded), (std::vector<int>{S, S, S}));
    BenchSource* zero = bench.Feed(loaded, 0, S);
    BenchSource* one = bench.Feed(loaded, 1, S);
    zero->stringValue = "a";
    one->stringValue = "b";
    EXPECT_EQ(bench.PullString(loaded, 0), CString("b"));
    EXPECT_EQ(bench.PullString(loaded, 0), CString("b"));
    EXPECT_EQ(one->GetPullCount(), 1);
    EXPECT_EQ(zero->GetPullCount(), 0);
}

// With renewed ids, a trigger that comes back through a loop while the switch
// sends is dropped; without the guard it would come back for ever.
TEST_F(AnyTypeSwitches, LoopIsCutOnTheFirstReturnWithRenewedIds) {
    bench.RenewTriggerIds();
    Wired wired = WireUp(bench, bench.Create(1054), {F, F});
    TriggerRecorder* out = bench.Watch(wired.component, {0});
    bench.Join(wired.component, 0, wired.component, 0);
    wired.in[1]->floatValue = 7;
    wired.in[1]->Fire();
    EXPECT_EQ(out->arrivals.size(), 1u);
    EXPECT_EQ(dynamic_cast<CInstAllLSwitch*>(wired.component)->GetSelectedInput(), 1);
    EXPECT_EQ(bench.PullFloat(wired.component, 0), 7.0f);
}

// A value pull that comes back around a loop finds the holder of the kind
// being latched instead of latching again.
TEST_F(AnyTypeSwitches, PullLoopEnds) {
    for (const int type : {F, S, FA, A}) {
        for (const int id : {1054, 1057}) {
            CInst* component = bench.Create(id);
            component->SetInputType(0, type);
            bench.Join(component, 0, component, 0);
            // The pull that comes back finds the holder empty, and so does the first.
            if (type == F) {
                EXPECT_EQ(bench.PullFloat(component, 0), 0.0f) << id;
            } else if (type == S) {
                EXPECT_EQ(bench.PullString(component, 0), "") << id;
            } else if (type == FA) {
                const std::vector<float>* values = bench.PullFloatArray(component, 0);
                EXPECT_TRUE(values == nullptr || values->empty()) << id;
            } else {
                const Gdiplus::RectF* area = component->m_outputs[0]->R2L_GetArea(bench.NewTriggerId());
                ASSERT_NE(area, nullptr) << id;
                EXPECT_EQ(*area, (Gdiplus::RectF{0, 0, 0, 0})) << id;
            }
            bench.PullEveryOutput(component);
        }
    }
}

TEST_F(AnyTypeSwitches, EveryKindLatches) {
    struct Case {
        int type;
        std::function<void(BenchSource&)> set;
        std::function<void(CInst*)> check;
    };
    const Case cases[] = {
        {B, [](BenchSource& s) { s.boolValue = true; }, [&](CInst* c) { EXPECT_TRUE(bench.PullBoolean(c, 0)); }},
        {C, [](BenchSource& s) { s.colour.reset(); },
         [&](CInst* c) { EXPECT_EQ(*c->m_outputs[0]->GetColor(bench.NewTriggerId(), 0), 0xFF000000u); }},
        {A, [](BenchSource& s) { s.area = Gdiplus::RectF{1, 2, 3, 4}; },
         [&](CInst* c) {
             EXPECT_EQ(*c->m_outputs[0]->R2L_GetArea(bench.NewTriggerId()), (Gdiplus::RectF{1, 2, 3, 4}));
         }},
        {IA, [](BenchSource& s) { s.intArray.reset(); },
         [&](CInst* c) {
             const std::vector<int32_t>* values = c->m_outputs[0]->GetIntArray(bench.NewTriggerId());
             ASSERT_NE(values, nullptr);
             EXPECT_TRUE(values->empty());
         }},
        {SA, [](BenchSource& s) { s.stringArray = std::vector<CString>{"p", "q"}; },
         [&](CInst* c) {
             EXPECT_EQ(*c->m_outputs[0]->GetStringArray(bench.NewTriggerId()), (std::vector<CString>{"p", "q"}));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        Wired wired = WireUp(bench, bench.Create(1054), {c.type, c.type});
        c.set(*wired.in[1]);
        wired.in[1]->Fire();
        c.check(wired.component);
        // Pulls of another type, or of a missing output, answer nothing.
        const uint32_t id = bench.NewTriggerId();
        EXPECT_EQ(wired.component->R2L_GetInt(id, 0), 0);
        EXPECT_EQ(wired.component->R2L_GetFloatArray(id, 1), nullptr);
    }
}

// A retype does not clear the holder, but a pull of the new type answers
// nothing from the old kind until the next latch.
TEST_F(AnyTypeSwitches, RetypeKeepsTheHolderUntilTheNextLatch) {
    Wired wired = WireUp(bench, bench.Create(1054), {I, I});
    wired.in[0]->intValue = 4;
    wired.in[0]->Fire();
    auto* lswitch = dynamic_cast<CInstAllLSwitch*>(wired.component);
    lswitch->SetInputType(0, F);
    EXPECT_EQ(PinTypes(lswitch), (std::vector<int>{F, F, F}));
    EXPECT_EQ(lswitch->GetHolder().GetKind(), AllValueHolder::kInt);
    EXPECT_EQ(bench.PullFloat(lswitch, 0), 0.0f);
    wired.in[0]->Fire();
    EXPECT_EQ(lswitch->GetHolder().GetKind(), AllValueHolder::kFloat);
}

// ---------------------------------------------------------------------------
// Selector

TEST_F(AnyTypeSwitches, SelectorTriggers) {
    bench.KeepTriggerIds();
    Wired wired = WireUp(bench, bench.Create(1057), {I, I, B});
    EXPECT_EQ(PinTypes(wired.component), (std::vector<int>{I, I, B, I}));
    BenchSource* selector = wired.in[2];
    TriggerRecorder* out = bench.Watch(wired.component, {0});

    wired.in[1]->Fire();
    EXPECT_TRUE(out->arrivals.empty());
    const uint32_t passes = wired.in[0]->Fire();
    EXPECT_EQ(out->Ids(), (std::vector<uint32_t>{passes}));

    out->Clear();
    selector->boolValue = true;
    const uint32_t turned = selector->Fire();
    EXPECT_EQ(out->Ids(), (std::vector<uint32_t>{turned}));
    selector->Fire();
    EXPECT_EQ(out->Ids(), (std::vector<uint32_t>{turned}));
    // No repeated-id guard at the value inputs.
    out->Clear();
    const uint32_t id = wired.in[1]->Fire();
    wired.in[1]->FireWith(id);
    EXPECT_EQ(out->Ids(), (std::vector<uint32_t>{id, id}));
    EXPECT_TRUE(dynamic_cast<CInstAllSelect*>(wired.component)->GetLastSelectorState());
}

// One capture per pull id; a new id after the selector changed answers the
// other input.
TEST_F(AnyTypeSwitches, SelectorCapturesOncePerPullId) {
    Wired wired = WireUp(bench, bench.Create(1057), {F, F, B});
    wired.in[0]->floatValue = 1;
    wired.in[1]->floatValue = 2;
    const uint32_t id = bench.NewTriggerId();
    EXPECT_EQ(wired.component->m_outputs[0]->GetFloat(id), 1.0f);
    EXPECT_EQ(wired.component->m_outputs[0]->GetFloat(id), 1.0f);
    for (BenchSource* source : {wired.in[0], wired.in[2]})
        EXPECT_EQ(source->GetPullCount(id), 1);
    EXPECT_EQ(wired.in[1]->GetPullCount(), 0);

    wired.in[2]->boolValue = true;
    EXPECT_EQ(wired.component->m_outputs[0]->GetFloat(id), 1.0f);
    EXPECT_EQ(bench.PullFloat(wired.component, 0), 2.0f);
}

// ---------------------------------------------------------------------------
// Sampling switch

TEST_F(AnyTypeSwitches, SamplesOnlyOnTheTriggerInput) {
    bench.KeepTriggerIds();
    Wired wired = WireUp(bench, bench.Create(1053), {I, Tr});
    EXPECT_EQ(PinTypes(wired.component), (std::vector<int>{I, Tr, I}));
    TriggerRecorder* out = bench.Watch(wired.component, {0});
    BenchSource* value = wired.in[0];
    value->intValue = 5;
    const uint32_t id = wired.in[1]->Fire();
    EXPECT_EQ(out->Ids(), (std::vector<uint32_t>{id}));
    EXPECT_EQ(bench.PullInt(wired.component, 0), 5);

    value->intValue = 6;
    value->Fire();
    EXPECT_EQ(out->arrivals.size(), 1u);
    EXPECT_EQ(bench.PullInt(wired.component, 0), 5);
    EXPECT_EQ(value->GetPullCount(), 1);

    // Every arrival samples, a repeated id too.
    wired.in[1]->FireWith(id);
    EXPECT_EQ(out->Ids(), (std::vector<uint32_t>{id, id}));
    EXPECT_EQ(bench.PullInt(wired.component, 0), 6);
}

// Retired ids: their value inputs fixed, saved under the generic id; only the
// listed inputs may be fixed by the user.
TEST_F(AnyTypeSwitches, RetiredIds) {
    struct Case {
        int id;
        int genericId;
        std::vector<int> types;
        std::vector<int32_t> fixedInputs;
    };
    const Case cases[] = {
        {93, 1054, {I, I, I}, {0}},
        {97, 1054, {F, F, F}, {0}},
        {125, 1054, {S, S, S}, {0}},
        {404, 1054, {C, C, C}, {0}},
        {450, 1054, {FA, FA, FA}, {0}},
        {1016, 1054, {IA, IA, IA}, {0}},
        {1017, 1054, {SA, SA, SA}, {0}},
        {94, 1057, {S, S, B, S}, {0, 1}},
        {101, 1057, {F, F, B, F}, {0, 1}},
        {293, 1057, {I, I, B, I}, {0, 1}},
        {90, 1053, {I, Tr, I}, {0}},
        {100, 1053, {F, Tr, F}, {0}},
        {104, 1053, {S, Tr, S}, {0}},
        {129, 1053, {A, Tr, A}, {0}},
        {496, 1053, {FA, Tr, FA}, {0}},
        {497, 1053, {IA, Tr, IA}, {0}},
        {498, 1053, {SA, Tr, SA}, {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        auto* created = bench.Create<CInstAllBase>(c.id);
        ASSERT_NE(created, nullptr);
        EXPECT_EQ(created->GetPrimitiveId(), c.genericId);
        EXPECT_EQ(created->GetFixedInputs(), c.fixedInputs);
        // An old record holds no type data: the value switches' byte, or the
        // sampled value (an empty text's length, a zero, or no area yet).
        std::vector<uint8_t> record = {0};
        if (c.genericId == 1053 && c.types[0] != S)
            record = c.types[0] == A ? std::vector<uint8_t>{} : Int32s({0});
        uint64_t bytesLeft = 1;
        auto* loaded = bench.LoadData<CInstAllBase>(c.id, record, 127, &bytesLeft);
        ASSERT_NE(loaded, nullptr);
        EXPECT_EQ(bytesLeft, 0u);
        EXPECT_EQ(PinTypes(loaded), c.types);
    }
    auto* select = bench.Create(94);
    EXPECT_TRUE(select->IsInputTypeSettable(0) && select->IsInputTypeSettable(1));
    EXPECT_FALSE(select->IsInputTypeSettable(2));
    select->SetInputType(2, F);
    EXPECT_EQ(select->m_inputs[2]->GetType(), B);
    auto* tswitch = bench.Create(1053);
    EXPECT_TRUE(tswitch->IsInputTypeSettable(0));
    EXPECT_FALSE(tswitch->IsInputTypeSettable(1));
    auto* lswitch = bench.Create(1054);
    EXPECT_TRUE(lswitch->IsInputTypeSettable(1));
    for (CInst* component : {select, tswitch, lswitch})
        EXPECT_FALSE(component->IsOutputTypeSettable(0));
}

}  // namespace
