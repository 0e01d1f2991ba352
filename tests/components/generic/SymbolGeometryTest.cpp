// The geometry the symbol drawing will use: bounds that follow the pin
// count, bus tags with their shortened texts, index tabs and the
// multiplexer's selection line.
#include <gtest/gtest.h>

#include <string>

#include "catalogue/ConnectorTypes.h"
#include "components/generic/InstBusEnd.h"
#include "components/generic/InstBusGroup.h"
#include "components/generic/SymbolGeometry.h"
#include "core/ConnectorOut.h"
#include "tests/components/bench/ComponentBench.h"

namespace {

void ExpectRect(const Gdiplus::RectF& got, const Gdiplus::RectF& want) {
    EXPECT_FLOAT_EQ(got.X, want.X);
    EXPECT_FLOAT_EQ(got.Y, want.Y);
    EXPECT_FLOAT_EQ(got.Width, want.Width);
    EXPECT_FLOAT_EQ(got.Height, want.Height);
}

TEST(SymbolGeometry, BoundsFollowThePinRows) {
    ComponentBench bench;
    struct Case {
        int id;
        int grownOutputs;
        Gdiplus::RectF bounds;  // at zoom 2, the component at (0, 0)
    };
    // Multiplexer: at least 3 rows; builder: no minimum; bus group: at least 2.
    const Case cases[] = {
        {149, 0, {-2, 0, 16, 14}},
        {149, 5, {-2, 0, 16, 30}},
        {1059, 0, {-2, 0, 16, 10}},
        {1063, 3, {-2, 0, 16, 22}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        CInst* component = bench.Create(c.id);
        if (c.grownOutputs > 0)
            component->GetOutputConnector(static_cast<short>(c.grownOutputs - 1));
        ExpectRect(component->GetBoundsRect(2.0f), c.bounds);
    }
    auto* group = bench.Create<CInstBusGroup>(134);
    ExpectRect(group->GetBoundsRect(1.0f), {-1, 0, 8, 5});
    group->SetSize(11.5f, 0.0f);
    EXPECT_FLOAT_EQ(group->GetWidth(), 9.5f);
    EXPECT_EQ(group->m_outputs[0]->m_x, 9);
    ExpectRect(group->GetBoundsRect(1.0f), {-1, 0, 11.5f, 5});
    group->SetSize(3.0f, 0.0f);
    EXPECT_FLOAT_EQ(group->GetWidth(), 6.0f);
    auto* end = bench.Create<CInstBusEnd>(200);
    ExpectRect(end->GetBoundsRect(1.0f), {-1, 0, 8, 7});
}

TEST(SymbolGeometry, IndexTabsWidenByOneStepPerDigit) {
    struct Case {
        int index;
        float width;
    };
    const Case cases[] = {{0, 3.0f}, {1, 3.0f}, {9, 3.0f}, {10, 3.4f}, {99, 3.4f}, {100, 3.8f}, {255, 3.8f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        EXPECT_FLOAT_EQ(GetIndexTabWidth(c.index), c.width);
    }
    // The builder's tabs start at the left edge, the splitter's end at x + 6.
    ExpectRect(GetIndexTabRect(ArraySide::Builder, 10, 20, 10, 2.0f), {20, 2 * 42.2f, 6.8f, 3.2f});
    ExpectRect(GetIndexTabRect(ArraySide::Splitter, 10, 20, 10, 2.0f), {2 * 12.6f, 2 * 42.2f, 6.8f, 3.2f});
    ExpectRect(GetIndexTabTextRect(ArraySide::Builder, 10, 20, 0, 1.0f), {11.3f, 22.3f, 1.5f, 1.6f});
    ExpectRect(GetIndexTabTextRect(ArraySide::Splitter, 10, 20, 0, 1.0f), {13.2f, 22.3f, 1.5f, 1.6f});
}

TEST(SymbolGeometry, BusTagsAndTheirTexts) {
    ExpectRect(GetBusTagRect(BusSide::Group, 10, 20, 6, 1, 2.0f), {21.4f, 48.4f, 8.6f, 3.2f});
    ExpectRect(GetBusTagRect(BusSide::End, 10, 20, 6, 0, 2.0f), {22.4f, 44.4f, 8.2f, 3.2f});
    EXPECT_EQ(GetBusTagText("left", true), "left");
    EXPECT_EQ(GetBusTagText("left", false), "*n/a");

    // Ten pixels a letter, one a dot: the limit is the tag's width less 0.65 zoom.
    const auto measure = [](const CString& text) {
        float width = 0.0f;
        for (int i = 0; i < text.GetLength(); ++i)
            width += text[i] == '.' ? 1.0f : 10.0f;
        return width;
    };
    struct Case {
        const char* text;
        float tagWidth;
        const char* shown;
    };
    const Case cases[] = {
        {"abc", 36.0f, "abc"},       // 30 < 36 - 0.65
        {"abcdef", 30.0f, "ab..."},  // "abc..." (33) is not narrower than 29.35
        {"abcdef", 10.0f, "..."},    // not even "a..." fits
        {"abcd", 40.0f, "abc..."},   // every shorter start fits: all but the last letter
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ShortenTagText(c.text, c.tagWidth, 1.0f, measure), c.shown);
    }
}

TEST(SymbolGeometry, TheSelectionLineRunsFromTheDataInputToTheSelectedOutput) {
    const SelectionLine line = GetSelectionLine(10, 20, 2, 2.0f);
    EXPECT_FLOAT_EQ(line.from.X, 20.0f);
    EXPECT_FLOAT_EQ(line.from.Y, 50.0f);
    EXPECT_FLOAT_EQ(line.to.X, 32.0f);
    EXPECT_FLOAT_EQ(line.to.Y, 54.0f);
}

}  // namespace
