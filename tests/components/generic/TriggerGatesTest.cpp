// The trigger blocker and the trigger switch: values pass unchanged (the
// source's own pointers, with the zoom or extra argument), triggers are
// blocked or gated by the switch input, and the retired ids.
#include <gtest/gtest.h>

#include <vector>

#include "components/generic/InstAllTriggerGates.h"
#include "tests/components/generic/AnyTypeValueBench.h"

namespace {

using namespace anytype_test;

constexpr int kBlocker = 1056;
constexpr int kSwitch = 1060;

class TriggerGates : public ::testing::Test {
protected:
    ComponentBench bench;
};

TEST_F(TriggerGates, BlockerPassesValuesButNoTrigger) {
    Wired wired = WireUp(bench, bench.Create(kBlocker), {F});
    EXPECT_EQ(PinTypes(wired.component), (std::vector<int>{F, F}));
    TriggerRecorder* out = bench.Watch(wired.component, {0});
    wired.in[0]->floatValue = 2.5f;
    wired.in[0]->Fire();
    EXPECT_TRUE(out->arrivals.empty());
    EXPECT_EQ(bench.PullFloat(wired.component, 0), 2.5f);
    // The pull id reaches the source unchanged.
    const uint32_t id = bench.NewTriggerId();
    wired.component->m_outputs[0]->GetFloat(id);
    EXPECT_EQ(wired.in[0]->GetPullCount(id), 1);
}

// A false or unlinked switch stops triggers; pulls pass either way. A true
// switch passes the same id, on every arrival.
TEST_F(TriggerGates, SwitchGatesTriggers) {
    bench.RenewTriggerIds();
    Wired wired = WireUp(bench, bench.Create(kSwitch), {I, B});
    EXPECT_EQ(PinTypes(wired.component), (std::vector<int>{I, B, I}));
    TriggerRecorder* out = bench.Watch(wired.component, {0});
    BenchSource* value = wired.in[0];
    BenchSource* gate = wired.in[1];
    value->intValue = 12;

    value->Fire();
    EXPECT_TRUE(out->arrivals.empty());
    EXPECT_EQ(bench.PullInt(wired.component, 0), 12);

    gate->boolValue = true;
    const uint32_t id = value->Fire();
    value->FireWith(id);
    EXPECT_EQ(out->Ids(), (std::vector<uint32_t>{id, id}));
    // The switch reads its state with the trigger id; its own triggers do nothing.
    EXPECT_EQ(gate->GetPullCount(id), 2);
    gate->Fire();
    EXPECT_EQ(out->arrivals.size(), 2u);

    auto* unlinked = bench.Create(kSwitch);
    unlinked->SetInputType(0, Tr);
    TriggerRecorder* unlinkedOut = bench.Watch(unlinked, {0});
    BenchSource* trigger = bench.Feed(unlinked, 0, Tr);
    trigger->Fire();
    EXPECT_TRUE(unlinkedOut->arrivals.empty());
}

// Every pull answers only through an output of the pulled type.
TEST_F(TriggerGates, PullOfAnotherTypeAnswersNothing) {
    for (const int id : {kBlocker, kSwitch}) {
        Wired wired = WireUp(bench, bench.Create(id), {I});
        wired.in[0]->intValue = 3;
        const uint32_t pull = bench.NewTriggerId();
        EXPECT_EQ(wired.component->R2L_GetFloat(pull, 0), 0.0f) << id;
        EXPECT_EQ(wired.component->R2L_GetInt(pull, 0), 3) << id;
        EXPECT_EQ(wired.component->R2L_GetInt(pull, 1), 0) << id;
        EXPECT_EQ(wired.component->R2L_GetString(pull, 0), CString()) << id;
        EXPECT_EQ(wired.component->R2L_GetIntArray(pull, 0), nullptr) << id;
    }
}

// Objects pass by the source's own pointer: areas, colours and arrays, and
// pens, fonts (with the zoom), bitmaps (with the extra argument) and string
// formats.
TEST_F(TriggerGates, ObjectsPassByPointer) {
    for (const int id : {kBlocker, kSwitch}) {
        SCOPED_TRACE(id);
        const uint32_t pull = bench.NewTriggerId();
        for (const int type : {A, C, FA, IA, SA}) {
            Wired wired = WireUp(bench, bench.Create(id), {type});
            BenchSource& source = *wired.in[0];
            source.area = Gdiplus::RectF{1, 2, 3, 4};
            source.colour = 0xFF102030;
            source.floatArray = std::vector<float>{1};
            source.intArray = std::vector<int32_t>{1};
            source.stringArray = std::vector<CString>{"a"};
            CInst& gate = *wired.component;
            switch (type) {
                case A:
                    EXPECT_EQ(gate.R2L_GetArea(pull, 0), &*source.area);
                    break;
                case C:
                    EXPECT_EQ(gate.R2L_GetColor(pull, 0, 0), &*source.colour);
                    break;
                case FA:
                    EXPECT_EQ(gate.R2L_GetFloatArray(pull, 0), &*source.floatArray);
                    break;
                case IA:
                    EXPECT_EQ(gate.R2L_GetIntArray(pull, 0), &*source.intArray);
                    break;
                default:
                    EXPECT_EQ(gate.R2L_GetStringArray(pull, 0), &*source.stringArray);
                    break;
            }
        }
        for (const int type : {Pe, Fo, Bm, SF}) {
            auto* gate = bench.Create(id);
            auto* source = PlaceIn(bench, new DrawingObjectSource(&bench.Root(), type));
            bench.Link(source, 0, gate, 0);
            EXPECT_EQ(gate->m_outputs[0]->GetType(), type);
            switch (type) {
                case Pe:
                    EXPECT_EQ(static_cast<void*>(gate->R2L_GetPen(pull, 1.5, 0)), source->Marker(0));
                    EXPECT_EQ(source->lastZoom, 1.5);
                    EXPECT_EQ(gate->R2L_GetFont(pull, 2.0, 0), nullptr);
                    break;
                case Fo:
                    EXPECT_EQ(static_cast<void*>(gate->R2L_GetFont(pull, 0.75, 0)), source->Marker(1));
                    EXPECT_EQ(source->lastZoom, 0.75);
                    break;
                case Bm:
                    EXPECT_EQ(static_cast<void*>(gate->R2L_GetBitmap(pull, 0, 7)), source->Marker(2));
                    EXPECT_EQ(source->lastExtra, 7);
                    break;
                default:
                    EXPECT_EQ(static_cast<void*>(gate->R2L_GetStringFormat(pull, 0)), source->Marker(3));
                    EXPECT_EQ(gate->R2L_GetPen(pull, 1.0, 0), nullptr);
                    break;
            }
        }
    }
}

// Retired ids fix input 0; the output resolves to its type and stays the
// user's to fix.
TEST_F(TriggerGates, RetiredIds) {
    struct Case {
        int id;
        int genericId;
        std::vector<int> types;
    };
    const Case cases[] = {
        {67, kBlocker, {F, F}},
        {561, kBlocker, {S, S}},
        {562, kBlocker, {I, I}},
        {563, kBlocker, {B, B}},
        {259, kSwitch, {Tr, B, Tr}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        auto* loaded = bench.LoadData<CInstAllBase>(c.id, {}, 127);
        ASSERT_NE(loaded, nullptr);
        EXPECT_EQ(SavedPrimitiveId(loaded), c.genericId);
        EXPECT_EQ(PinTypes(loaded), c.types);
        EXPECT_EQ(loaded->GetFixedInputs(), (std::vector<int32_t>{0}));
        EXPECT_TRUE(loaded->IsOutputTypeSettable(0));
    }
    auto* blocker = bench.LoadData<CInstAllBase>(563, {}, 127);
    TriggerRecorder* out = bench.Watch(blocker, {0});
    blocker->SetOutputType(0, I);
    EXPECT_EQ(PinTypes(blocker), (std::vector<int>{I, I}));
    EXPECT_EQ(blocker->GetFixedOutputs(), (std::vector<int32_t>{0}));
    // Fixing an output fires it, as the any-type base does.
    EXPECT_EQ(out->arrivals.size(), 1u);

    auto* gate = bench.Create(kSwitch);
    EXPECT_TRUE(gate->IsInputTypeSettable(0));
    EXPECT_FALSE(gate->IsInputTypeSettable(1));
    EXPECT_TRUE(bench.Create(kBlocker)->IsInputTypeSettable(0));
}

}  // namespace
