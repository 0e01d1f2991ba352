// Areas to and from floats, the union of two areas, and grid units and
// pixels (8 pixels a grid unit).
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "catalogue/ConnectorTypes.h"
#include "catalogue/CreationTable.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "tests/components/bench/ComponentBench.h"

namespace {

using ConnectorType::Area;
using ConnectorType::Float;
using Gdiplus::RectF;

// Checks components that convert or join areas by creating each from its id, linking sources to
// its inputs and then pulling an output or firing an input. Values are pulled on demand, so a
// source's record can be set after the link is made. Fire starts a trigger and returns its id, and
// FireWith repeats that id to show whether a component filters it. The tests cover both kinds: 130
// and 54 pass on every arrival, while the union and the grid conversions pass on each id once.
class AreaConversions : public ::testing::Test {
protected:
    // Pulls through output 0 with a new id. The pointer may lead to a source's own record, as the
    // union shows, so read it before that source changes.
    RectF* PullArea(CInst* component) { return component->m_outputs[0]->R2L_GetArea(bench.NewTriggerId()); }

    ComponentBench bench;
};

TEST_F(AreaConversions, EveryIdCreatesItsClass) {
    struct Case {
        int id;
        const char* className;
        // The value m_lastTriggerId has right after creation, before any trigger: -1 for three of
        // the classes and -2 for the four grid conversions.
        int32_t lastTriggerId;
    };
    const Case cases[] = {
        {130, "CInstAreaToFloat", -1},
        {133, "CInstAreaUnion", -1},
        {54, "CInstFloatToArea", -1},
        {422, "CInstGridToPixel", -2},
        {424, "CInstPixelToGrid", -2},
        {423, "CInstGridToPixelArea", -2},
        {425, "CInstPixelToGridArea", -2},
    };
    for (const Case& c : cases) {
        ASSERT_NE(GetFactoryEntry(c.id), nullptr) << c.id;
        CInst* component = bench.Create(c.id);
        ASSERT_NE(component, nullptr) << c.id;
        EXPECT_EQ(component->GetRuntimeClassName(), c.className) << c.id;
        EXPECT_EQ(component->m_lastTriggerId, c.lastTriggerId) << c.id;
    }
}

TEST_F(AreaConversions, AreaToFloatKeepsTheLastAreaAfterItsLinkGoes) {
    CInst* split = bench.Create(130);
    BenchSource* area = bench.AddSource(Area);
    CLink* link = bench.Join(area, 0, split, 0);
    // Set after the link and without firing, so the four pulls below are what brings the area into
    // the component.
    area->area = RectF{1, 2, 3, 4};
    const std::vector<float> expected{1, 2, 3, 4};
    std::vector<float> values;
    for (int pin = 0; pin < 4; ++pin)
        values.push_back(bench.PullFloat(split, pin));
    EXPECT_EQ(values, expected);
    // Only pins 0 to 3 exist as parts of the area; a pin past them answers 0.
    EXPECT_EQ(split->R2L_GetFloat(bench.NewTriggerId(), 4), 0.0f);

    bench.Unlink(link);
    // With nothing left to pull from, the values must come from what the component kept from the
    // earlier pulls.
    values.clear();
    for (int pin = 0; pin < 4; ++pin)
        values.push_back(bench.PullFloat(split, pin));
    EXPECT_EQ(values, expected);
}

TEST_F(AreaConversions, AreaToFloatSendsOnEveryOutputOnEveryArrival) {
    CInst* split = bench.Create(130);
    BenchSource* area = bench.Feed(split, 0, Area);
    TriggerRecorder* out = bench.Watch(split, {0, 1, 2, 3});
    const uint32_t id = area->Fire();
    // The same id a second time is not filtered: all four outputs send again in order, which makes
    // eight arrivals under one id.
    area->FireWith(id);
    EXPECT_EQ(out->Pins(), (std::vector<int>{0, 1, 2, 3, 0, 1, 2, 3}));
    EXPECT_EQ(out->Ids(), std::vector<uint32_t>(8, id));
}

TEST_F(AreaConversions, UnionHoldsBothOrAnswersTheOnlyAreaUnchanged) {
    struct Case {
        std::optional<RectF> first;
        std::optional<RectF> second;
        std::optional<RectF> expected;
        int answeredBy;  // 0 or 1: that input's own record; -1 the union's
    };
    // The union runs from the smaller origin to the larger X + Width and Y + Height. A negative
    // height is not turned round: in the third case the bottoms are 5 + 1 = 6 and 8 - 4 = 4 and
    // the tops 5 and 8, which gives Y 5 and height 1.
    const Case cases[] = {
        {RectF{0, 0, 10, 10}, RectF{5, 5, 10, 2}, RectF{0, 0, 15, 10}, -1},
        {RectF{0, 0, 10, 10}, RectF{2, 2, 3, 3}, RectF{0, 0, 10, 10}, -1},
        {RectF{5, 5, 1, 1}, RectF{-1, 8, 2, -4}, RectF{-1, 5, 7, 1}, -1},
        {RectF{0, 0, 10, 10}, std::nullopt, RectF{0, 0, 10, 10}, 0},
        {std::nullopt, RectF{1, 2, 3, 4}, RectF{1, 2, 3, 4}, 1},
        {std::nullopt, std::nullopt, std::nullopt, -1},
    };
    for (const Case& c : cases) {
        CInst* join = bench.Create(133);
        BenchSource* inputs[] = {bench.Feed(join, 0, Area), bench.Feed(join, 1, Area)};
        inputs[0]->area = c.first;
        inputs[1]->area = c.second;
        const RectF* answer = PullArea(join);
        ASSERT_EQ(answer != nullptr, c.expected.has_value());
        if (!answer) continue;
        EXPECT_EQ(*answer, *c.expected);
        // With a single area the union hands on the input's own pointer, not a copy, so the
        // addresses are compared as well as the values.
        if (c.answeredBy >= 0) {
            EXPECT_EQ(answer, &*inputs[c.answeredBy]->area);
        }
    }
}

TEST_F(AreaConversions, FloatsToAreaAnswersARecordEvenUnlinked) {
    CInst* make = bench.Create(54);
    const RectF* unlinked = PullArea(make);
    // Unlike the union, this component answers a record of zeros when nothing is linked, never
    // null.
    ASSERT_NE(unlinked, nullptr);
    EXPECT_EQ(*unlinked, RectF{});
    // Pins 0 to 3 become X, Y, width and height; four different values would reveal a swapped
    // pair.
    for (int pin = 0; pin < 4; ++pin)
        bench.Feed(make, pin, Float)->floatValue = static_cast<float>(pin + 1) * 1.5f;
    EXPECT_EQ(*PullArea(make), (RectF{1.5f, 3, 4.5f, 6}));
    // Every arrival passes on.
    BenchSource* x = bench.AddSource(Float);
    bench.Join(x, 0, make, 0);
    TriggerRecorder* out = bench.Watch(make, {0});
    const uint32_t id = x->Fire();
    x->FireWith(id);
    EXPECT_EQ(out->arrivals.size(), 2u);
}

TEST_F(AreaConversions, GridUnitsAndPixels) {
    struct Case {
        int id;
        float length;
        float expected;
    };
    // Lengths are multiplied or divided by 8, and a negative one is converted like any other.
    // Exact comparison works because 8 is a power of two.
    for (const Case& c : {Case{422, 2.5f, 20}, Case{424, 20, 2.5f}, Case{422, -1, -8}}) {
        CInst* convert = bench.Create(c.id);
        bench.Feed(convert, 0, Float)->floatValue = c.length;
        EXPECT_EQ(bench.PullFloat(convert, 0), c.expected) << c.id;
    }
    struct AreaCase {
        int id;
        std::optional<RectF> area;
        RectF expected;
    };
    // Origin and size are both converted. A source without an area gives a zero rectangle and not
    // null, and an unlinked input, checked at the end, does the same.
    const AreaCase areas[] = {
        {423, RectF{1, 2, 3, 4}, RectF{8, 16, 24, 32}},
        {425, RectF{8, 16, 24, 32}, RectF{1, 2, 3, 4}},
        {423, std::nullopt, RectF{}},
        {425, std::nullopt, RectF{}},
    };
    for (const AreaCase& c : areas) {
        CInst* convert = bench.Create(c.id);
        bench.Feed(convert, 0, Area)->area = c.area;
        const RectF* answer = PullArea(convert);
        ASSERT_NE(answer, nullptr) << c.id;
        EXPECT_EQ(*answer, c.expected) << c.id;
    }
    CInst* unlinked = bench.Create(423);
    EXPECT_EQ(*PullArea(unlinked), RectF{});
}

TEST_F(AreaConversions, UnionAndConversionsPassEachIdOnOnce) {
    for (const int id : {133, 422, 423, 424, 425}) {
        CInst* component = bench.Create(id);
        // 422 and 424 convert single lengths and take a Float; the other three take an Area on
        // input 0.
        BenchSource* input = bench.Feed(component, 0, id == 422 || id == 424 ? Float : Area);
        TriggerRecorder* out = bench.Watch(component, {0});
        const uint32_t trigger = input->Fire();
        // The repeated id must stop at the component, so the recorder sees it once.
        input->FireWith(trigger);
        EXPECT_EQ(out->Ids(), std::vector<uint32_t>{trigger}) << id;
    }
}

}  // namespace
