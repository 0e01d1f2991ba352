/*
 * Checks the fixed table of connector types: which ids have a symbol, their names, the kinds they
 * belong to, the list offered for selection, and their highlight colours. The shape tests then
 * look at the drawing of a type as rows of data, without a graphics surface. The last part draws
 * one symbol built from recording shapes, whose log shows what was drawn, in which order, colour
 * and place. The background flag links the two halves: it marks the shapes that shadow mode turns
 * into shadows.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "GraphicsTestSupport.h"
#include "catalogue/ConnectorTypes.h"
#include "catalogue/InOutSymbol.h"

namespace {

TEST(ConnectorTypes, SymbolLookup) {
    // -1, 52 and 1000 lie outside the table; the other six are gaps inside it. Callers must expect
    // null for both.
    for (int id : {-1, 52, 10, 11, 19, 22, 26, 40, 1000})
        EXPECT_EQ(GetConnectorTypeSymbol(id), nullptr) << id;
    // Id 0 is a real symbol with an empty name and no colour, so a null check does not filter it
    // out.
    CInOutSymbol* none = GetConnectorTypeSymbol(0);
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->GetName(), "");
    EXPECT_EQ(none->GetColour(), 0u);
    CInOutSymbol* value = GetConnectorTypeSymbol(51);
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->GetId(), 51);
    EXPECT_EQ(GetConnectorTypeSymbol(51), value) << "one shared symbol per type";
}

TEST(ConnectorTypes, Names) {
    // Names are no keys: 2 and 49 are both "Float", 15 and 50 both "Boolean". An empty name does
    // not tell id 0 from an id without a symbol.
    struct Case {
        int id;
        const char* name;
    } cases[] = {
        {1, "String"},
        {2, "Float"},
        {15, "Boolean"},
        {49, "Float"},
        {50, "Boolean"},
        {51, "Value"},
        {41, "Invisible"},
        {18, "StringFormat"},
        {19, ""},
        {-1, ""},
        {52, ""},
        {0, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetConnectorTypeName(c.id), c.name) << c.id;
}

TEST(ConnectorTypes, TableHasFortySixSymbols) {
    const ConnectorTypeTable& table = GetConnectorTypeTable();
    // 52 slots less these six gaps give the 46 symbols.
    EXPECT_EQ(std::count(table.begin(), table.end(), nullptr), 6);
    for (int id = 0; id < kConnectorTypeCount; ++id) {
        if (table[id]) {
            EXPECT_EQ(table[id]->GetId(), id);
        }
    }
}

TEST(ConnectorTypes, Kinds) {
    // Kinds -1 and 16 and types -1, 64 and 1000 are out of range and must answer false rather than
    // fail.
    struct Case {
        int type;
        int kind;
        bool member;
    } cases[] = {
        {34, 0, true},
        {34, 4, true},
        {34, 1, false},
        {34, 2, false},
        {34, 3, false},
        {45, 11, true},
        {45, 2, true},
        {2, 16, false},
        {2, -1, false},
        {49, 14, false},
        {2, 14, true},
        {2, 15, true},
        {39, 6, true},
        {5, 7, true},
        {39, 7, false},
        {44, 10, true},
        {46, 12, true},
        {39, 12, false},
        {37, 13, true},
        {36, 13, true},
        {-1, 0, false},
        {64, 0, false},
        {1000, 0, false},
        {9, 14, true},
        {51, 14, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsConnectorTypeOfKind(c.type, c.kind), c.member) << c.type << " in " << c.kind;
    EXPECT_TRUE(IsConnectorTypeOfKind(ConnectorType::MonoInt, ConnectorTypeKind::MonoFamily));
}

// The sets are compared whole, so a type that joins or leaves a kind by mistake fails here even if
// the single cases above miss it.
TEST(ConnectorTypes, KindSetsAsTheTableSays) {
    auto members = [](int kind) {
        std::vector<int> ids;
        for (int id = 0; id < kConnectorTypeCount; ++id) {
            if (IsConnectorTypeOfKind(id, kind))
                ids.push_back(id);
        }
        return ids;
    };
    EXPECT_EQ(members(0), (std::vector<int>{5, 6, 25, 28, 31, 34, 39, 44, 45, 46, 47, 48}));
    EXPECT_EQ(members(10), (std::vector<int>{5, 6, 25, 28, 31, 39, 44}));
    // Two kind numbers with the same members; a change to one has to be made to the other as well.
    EXPECT_EQ(members(11), members(2));
    EXPECT_EQ(members(12), (std::vector<int>{5, 6, 25, 28, 31, 34, 46, 47, 48}));
    EXPECT_EQ(members(15), (std::vector<int>{1, 2, 3, 9, 15, 23, 24, 33}));
}

TEST(ConnectorTypes, SelectableList) {
    const std::vector<int32_t> ids = GetSelectableConnectorTypes();
    // The 46 symbols less the seven excluded below.
    ASSERT_EQ(ids.size(), 39u);
    // The list has an order of its own, not that of the ids: it starts with 20 and ends with 30.
    EXPECT_EQ(ids.front(), 20);
    EXPECT_EQ(ids.back(), 30);
    for (int excluded : {0, 34, 37, 38, 41, 49, 50})
        EXPECT_EQ(std::count(ids.begin(), ids.end(), excluded), 0) << excluded;
    for (int32_t id : ids)
        EXPECT_NE(GetConnectorTypeSymbol(id), nullptr) << id;
}

// A light colour moves towards opaque white: at 0.5 the alpha 0x80 and blue 0x80 of View both
// become 0xbf. A dark one moves three quarters of the way to opaque black at full amount: green
// 0xc0 falls to 0x30 and alpha rises from 0x80 to 0xdf. Zero, negative and NaN amounts leave the
// colour as it is.
TEST(ConnectorTypes, HighlightColour) {
    struct Case {
        int type;
        float amount;
        Gdiplus::ARGB expected;
    } cases[] = {
        {2, 1.0f, 0xdf003000},  // Float darkens
        {5, 1.0f, 0xffffffff},  // Poly is light
        {7, 0.5f, 0xbfffffbf},  // View (0x80ffff80) is light
        {7, 5.0f, 0xffffffff},  // amounts above 1 act as 1
        {2, 0.0f, 0x8000c000},
        {2, -1.0f, 0x8000c000},
        {2, std::nanf(""), 0x8000c000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetConnectorTypeSymbol(c.type)->GetHighlightColour(c.amount), c.expected)
            << c.type << " at " << c.amount;
}

// Shapes of the types as data.
TEST(ConnectorTypeShapes, MemoryTypesInShadowMode) {
    auto rows = GetConnectorTypeShapeRows(ConnectorType::Mem);
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_TRUE(std::all_of(rows.begin(), rows.end(), [](const SymbolShapeRow& r) { return r.background; }));
    EXPECT_EQ(rows[0].kind, SymbolShapeKind::FilledRect);
    EXPECT_EQ(rows[0].colour, 0xff000000u);
    EXPECT_EQ(rows[1].colour, 0xff808080u);
    EXPECT_FLOAT_EQ(rows[1].penWidth, 0.3f);

    auto mono = GetConnectorTypeShapeRows(ConnectorType::MemMono);
    // One more than the five rows of Mem. The extra row is a foreground shape, so it keeps its
    // white in shadow mode.
    ASSERT_EQ(mono.size(), 6u);
    EXPECT_FALSE(mono.back().background);
    EXPECT_EQ(mono.back().kind, SymbolShapeKind::FilledEllipse);
    EXPECT_EQ(mono.back().colour, 0xffffffffu);

    EXPECT_EQ(GetConnectorTypeShapeRows(ConnectorType::MemArray).size(), 8u);
    EXPECT_EQ(GetConnectorTypeShapeRows(ConnectorType::MemStereo).size(), 7u);
}

TEST(ConnectorTypeShapes, BadgesAndGlyphs) {
    auto floatRows = GetConnectorTypeShapeRows(ConnectorType::Float);
    ASSERT_EQ(floatRows.size(), 5u);  // disc fill and rim, three strokes of F
    EXPECT_EQ(floatRows[0].colour, 0xff004000u);
    EXPECT_EQ(floatRows[1].colour, 0xff80c080u);
    EXPECT_TRUE(floatRows[0].background && floatRows[1].background);
    EXPECT_FALSE(floatRows[2].background);
    EXPECT_EQ(floatRows[2].kind, SymbolShapeKind::Line);
    EXPECT_FLOAT_EQ(floatRows[2].penWidth, 0.2f);

    EXPECT_EQ(GetConnectorTypeShapeRows(ConnectorType::FloatArray).size(), 9u + 3u);
    auto stream = GetConnectorTypeShapeRows(ConnectorType::StreamDouble);
    ASSERT_EQ(stream.size(), 4u);
    EXPECT_EQ(stream[0].kind, SymbolShapeKind::FilledDoubleBadgePath);
    EXPECT_EQ(stream[2].colour, 0xff747474u);
    auto bus = GetConnectorTypeShapeRows(ConnectorType::Bus);
    EXPECT_EQ(bus.back().colour, 0xffd2d2d2u);

    // An empty result can mean a symbol that draws nothing, as for 0 and Invisible, or an id
    // without a symbol, as for 10.
    EXPECT_TRUE(GetConnectorTypeShapeRows(0).empty());
    EXPECT_TRUE(GetConnectorTypeShapeRows(ConnectorType::Invisible).empty());
    EXPECT_TRUE(GetConnectorTypeShapeRows(10).empty());
    EXPECT_EQ(GetConnectorTypeShapeRows(ConnectorType::Template).size(), 2u);
    EXPECT_EQ(GetConnectorTypeShapeRows(ConnectorType::GreyFloat).size(), 2u);
}

// Drawing of a symbol, with recording shapes standing in for the real ones.
class InOutSymbolDrawing : public ::testing::Test {
protected:
    // The raw pointers are taken before the move, since the unique_ptrs are empty afterwards. The
    // symbol then owns both shapes.
    InOutSymbolDrawing() : symbol(35, "Mem", 0x80000000) {
        auto badge = std::make_unique<RecordingObj>(&log, Gdiplus::RectF{-0.9f, -0.5f, 1.8f, 1.0f}, 0xff000000);
        auto glyph = std::make_unique<RecordingObj>(&log, Gdiplus::RectF{-0.2f, -0.2f, 0.4f, 0.4f}, 0xffffffff);
        badgeObj = badge.get();
        glyphObj = glyph.get();
        symbol.AddShape(std::move(badge), true);
        symbol.AddShape(std::move(glyph), false);
    }

    // The shapes write here through a raw pointer, so it has to live as long as the symbol is
    // drawn.
    std::vector<DrawCall> log;
    CInOutSymbol symbol;
    // Used for identity checks alone; they do not own the shapes.
    const CGraphicsObj* badgeObj;
    const CGraphicsObj* glyphObj;
};

TEST_F(InOutSymbolDrawing, ShadowModeShadowsOnlyBackground) {
    symbol.Draw(UnusedGraphics(), 2.0f, 5.0f, 7.0f, true);
    // Two calls, not three: in shadow mode the background shape appears as its shadow alone and is
    // not drawn again in its own colour.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].object, badgeObj);
    // Half of alpha 0xff on a fixed grey, moved by the default offset of 0.4, hence x 5.4 below.
    EXPECT_EQ(log[0].colour, 0x7f808080u);
    EXPECT_FLOAT_EQ(log[0].position.X, 5.4f);
    EXPECT_EQ(log[1].object, glyphObj);
    EXPECT_EQ(log[1].colour, 0xffffffffu);
    EXPECT_FLOAT_EQ(log[1].position.X, 5.0f);
}

TEST_F(InOutSymbolDrawing, DrawInRect) {
    // A rectangle with no width or a negative height draws nothing, so no zero or negative zoom
    // reaches the shapes.
    symbol.DrawInRect(UnusedGraphics(), {0, 0, 0, 10}, false);
    symbol.DrawInRect(UnusedGraphics(), {0, 0, 10, -1}, false);
    EXPECT_TRUE(log.empty());
    symbol.DrawInRect(UnusedGraphics(), {10, 20, 20, 10}, false);
    ASSERT_EQ(log.size(), 2u);
    // Half the shorter side: one unit spans 5 pixels.
    EXPECT_FLOAT_EQ(log[0].zoom, 5.0f);
    // Shapes get their position in units before zoom. The rectangle's centre is (20, 25), so x
    // arrives as 20 / 5 = 4 and is multiplied back here.
    EXPECT_FLOAT_EQ(log[0].position.X * log[0].zoom, 20.0f);
    EXPECT_FLOAT_EQ(log[0].position.Y * log[0].zoom, 25.0f);
}

}  // namespace
