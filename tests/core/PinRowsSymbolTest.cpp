// Symbols that components draw themselves: the title bar of the symbols whose
// height follows their pins, the multiplexer's and selector's selection
// lines, the matrix's routes, the index tabs, the bus tags and the wireless
// marks.
#include <gtest/gtest.h>

#include "GraphFixture.h"
#include "catalogue/CreationTable.h"
#include "ArchiveBytes.h"
#include "components/generic/InstAllArrayBuilder.h"
#include "components/generic/InstBusEnd.h"
#include "components/generic/SymbolGeometry.h"
#include "components/midi/InstModMatrix.h"
#include "components/system/InstSelector.h"
#include "core/InstCustom.h"
#include "core/InstWireless.h"
#include "core/SymbolSwitches.h"
#include "core/WirelessMark.h"
#include "platform/gdiplus/Graphics.h"
#include "support/PixelProbe.h"

namespace {

using namespace Gdiplus;

constexpr ARGB kRowsWhite = 0xffffffff;
constexpr ARGB kTab = 0xff808080;
constexpr ARGB kRowsSheet = 0xffd7d7d7;

class PinRowsSymbol : public GraphTest {
protected:
    static void SetUpTestSuite() { RegisterAllCreators(); }
    void TearDown() override {
        SymbolShadowSwitch = true;
        GraphTest::TearDown();
    }
    CInst& Create(short id) {
        CInst* component = CreateInstById(id, &synth, &Module(), 2, 2);
        EXPECT_NE(component, nullptr) << id;
        Module().GetContents().AddInst(component);
        return *component;
    }
    static std::unique_ptr<PixelProbe> Render(CInst& component, ARGB background = kRowsWhite) {
        Bitmap bitmap(140, 120, PixelFormat32bppARGB);
        Graphics graphics(bitmap);
        graphics.Clear(background);
        component.DrawAt(graphics, 10, 0);
        return std::make_unique<PixelProbe>(bitmap);
    }
};

TEST_F(PinRowsSymbol, MultiplexerLineRunsToTheSelectedOutput) {
    SymbolShadowSwitch = false;
    CInst& mux = Create(149);
    // From (2, 7) to (8, 5) grid units while output 0 is selected: its middle
    // at pixel (50, 60), in the data's colour (Template until linked).
    const auto drawn = Render(mux);
    EXPECT_EQ(drawn->At(50, 60), mux.GetOutputConnector(0)->GetColour(0));
    EXPECT_NE(drawn->At(50, 70), mux.GetOutputConnector(0)->GetColour(0));
}

TEST_F(PinRowsSymbol, TitleBarAcrossTheTop) {
    SymbolShadowSwitch = false;
    // Multiplexer, selector, matrix, trigger-to-index, bus group and end,
    // array builder and splitter; and the de-zipper, which draws its
    // catalogue symbol rather than a module's body.
    for (const short id : {149, 137, 541, 1085, 134, 200, 1059, 1063, 535}) {
        const auto drawn = Render(Create(id), kRowsSheet);
        // The bar spans (2, 2) .. (2 + width, 3.5): probed near its left end,
        // clear of a centred title, and in the body below it.
        EXPECT_EQ(drawn->At(25, 27), kRowsWhite) << id;
        EXPECT_NE(drawn->At(25, 40), kRowsWhite) << id;
    }
}

TEST_F(PinRowsSymbol, SelectorLineRunsFromTheSelectedItemToTheOutput) {
    SymbolShadowSwitch = false;
    auto& selector = static_cast<CInstSelector&>(Create(137));
    for (int i = 0; i < 3; ++i) {
        ProbeInst& item = Add();
        item.AddOutput(ConnectorType::Float);
        Join(item.Out(0), *selector.GetInputConnector(static_cast<short>(i + 1)));
    }
    ProbeInst& index = Add();
    index.AddOutput(ConnectorType::Int);
    index.intValue = 1;
    Join(index.Out(0), *selector.GetInputConnector(0));
    selector.OnInit();
    ASSERT_EQ(selector.GetSelectedItem(), 1);
    // From item 1's input (2, 9) to the output (8, 5): at x 3.5 the line is
    // at y 8; a line to the item's row on the right would pass y 7 there.
    const ARGB line = selector.GetOutputConnector(0)->GetColour(0);
    const auto drawn = Render(selector);
    EXPECT_EQ(drawn->At(35, 80), line);
    EXPECT_NE(drawn->At(35, 70), line);
}

TEST_F(PinRowsSymbol, MatrixDrawsALineForEachRoute) {
    SymbolShadowSwitch = false;
    auto& matrix = static_cast<CInstModMatrix&>(Create(541));
    matrix.GetInputConnector(3);
    matrix.GetOutputConnector(2);
    ASSERT_GE(matrix.GetSourceCount(), 2);
    ASSERT_GE(matrix.GetOutputRouteCount(), 2);
    const ARGB line = matrix.GetOutputConnector(0)->GetColour(0);
    // Source 1 (input 2, at (2, 9)) to output 0 (at (8, 5)): y 8 at x 3.5;
    // counted from the routing input instead it would start at (2, 7).
    matrix.ParseRoutes("1,0");
    auto drawn = Render(matrix);
    EXPECT_EQ(drawn->At(35, 80), line);
    EXPECT_NE(drawn->At(35, 65), line);
    matrix.ParseRoutes("");
    drawn = Render(matrix);
    EXPECT_NE(drawn->At(35, 80), line);
}

TEST_F(PinRowsSymbol, TriggerToIndexTabsEveryInputButTheFreeOne) {
    SymbolShadowSwitch = false;
    CInst& column = Create(1085);
    ASSERT_EQ(column.GetInputCount(), 1);
    EXPECT_NE(Render(column)->At(31, 45), kTab) << "the free input alone has no tab";
    // Inputs 0 .. 3, input 3 free: tabs 0, 1 and 2 from (2, 4.2 + 2i), 1.6 high.
    column.GetInputConnector(2);
    ASSERT_EQ(column.GetInputCount(), 4);
    const auto drawn = Render(column);
    for (const int y : {45, 65, 85})
        EXPECT_EQ(drawn->At(31, y), kTab) << y;
    EXPECT_NE(drawn->At(31, 105), kTab);
}

TEST_F(PinRowsSymbol, WirelessMarkShapes) {
    struct Case {
        RectF outer;
        bool mirrored;
        RectF inner;
        RectF dot;
        float outerStart;
        float innerStart;
    };
    const Case cases[] = {
        // The output's mark right of its symbol, the input's left of it.
        {{5.5f, 0.25f, 1, 1.5f}, false, {5.6f, 0.55f, 0.5f, 0.9f}, {5.59f, 0.865f, 0.27f, 0.27f}, 280, 275},
        {{-0.5f, 0.25f, 1, 1.5f}, true, {-0.1f, 0.55f, 0.5f, 0.9f}, {0.14f, 0.865f, 0.27f, 0.27f}, 100, 95},
        // Scaled by a zoom of 8.
        {{44, 2, 8, 12}, false, {44.8f, 4.4f, 4, 7.2f}, {44.72f, 6.92f, 2.16f, 2.16f}, 280, 275},
    };
    for (const Case& c : cases) {
        const WirelessMarkShape mark = GetWirelessMark(c.outer, c.mirrored);
        SCOPED_TRACE(c.outer.X);
        for (const auto& [got, want] : {std::pair{mark.inner, c.inner}, std::pair{mark.dot, c.dot}}) {
            EXPECT_NEAR(got.X, want.X, 1e-4f);
            EXPECT_NEAR(got.Y, want.Y, 1e-4f);
            EXPECT_NEAR(got.Width, want.Width, 1e-4f);
            EXPECT_NEAR(got.Height, want.Height, 1e-4f);
        }
        EXPECT_EQ(mark.outerStart, c.outerStart);
        EXPECT_EQ(mark.innerStart, c.innerStart);
    }
}

TEST_F(PinRowsSymbol, WirelessMarkTurnsGreenOnceLinked) {
    SymbolShadowSwitch = false;
    constexpr ARGB kGrey = 0xff8c8c8c;
    constexpr ARGB kGreen = 0xff96ff96;
    auto& out = static_cast<CInstWirelessOut&>(Create(401));
    // The output reaches inputs inside the modules of its own.
    CInstCustom& inner = static_cast<CInstCustom&>(Create(1));
    CInst* in = CreateInstById(402, &synth, &inner, 2, 2);
    ASSERT_NE(in, nullptr);
    inner.GetContents().AddInst(in);
    out.SetLabel("w");
    in->SetLabel("w");
    out.SetInputType(0, ConnectorType::Float);
    in->SetOutputType(0, ConnectorType::Float);
    // The dots' centres: output (2 + 5.725, 2 + 1), input (2 + 0.275, 2 + 1).
    EXPECT_EQ(Render(out)->At(77, 30), kGrey);
    EXPECT_EQ(Render(*in)->At(22, 30), kGrey);
    out.Relink();
    ASSERT_EQ(out.m_targets.size(), 1u);
    EXPECT_EQ(Render(out)->At(77, 30), kGreen);
    EXPECT_EQ(Render(*in)->At(22, 30), kGreen);
}

// Pins 0..n of the variable side with the free pin after them.
template <typename Array>
class GrownArray : public Array {
public:
    GrownArray(short id, CSynth* synth, CInstCustom* parent) : Array(id, synth, parent, 2, 2) {}
    using Array::GrowTo;
};

TEST_F(PinRowsSymbol, ArrayTabsNumberEveryPinButTheFreeOne) {
    SymbolShadowSwitch = false;
    GrownArray<CInstAllArrayBuilder> builder(1059, &synth, &Module());
    GrownArray<CInstAllArraySplit> splitter(1063, &synth, &Module());
    struct Case {
        CInst* array;
        int tabX;  // beside the number, clear of the pins
    };
    // Tab k spans (2, 4.2 + 2k) .. (5, 5.8 + 2k) for the builder, (5, ..) .. (8, ..) for the splitter.
    for (const Case c : {Case{&builder, 31}, Case{&splitter, 68}}) {
        // Fresh: only the free pin, no tab.
        EXPECT_NE(Render(*c.array)->At(c.tabX, 45), kTab) << c.array->GetPrimitiveId();
    }
    builder.GrowTo(1);
    splitter.GrowTo(1);
    for (const Case c : {Case{&builder, 31}, Case{&splitter, 68}}) {
        const auto drawn = Render(*c.array);
        EXPECT_EQ(drawn->At(c.tabX, 45), kTab) << c.array->GetPrimitiveId();
        EXPECT_EQ(drawn->At(c.tabX, 65), kTab) << c.array->GetPrimitiveId();
        // The free pin's row stays bare.
        EXPECT_NE(drawn->At(c.tabX, 85), kTab) << c.array->GetPrimitiveId();
    }
}

TEST_F(PinRowsSymbol, BusEndTagsEveryOutputEvenWithoutAName) {
    SymbolShadowSwitch = false;
    auto& end = static_cast<CInstBusEnd&>(Create(200));
    // Two stored outputs, width 6.
    LoadBytes(StoreBytes([](CArchive& ar) { ar << uint8_t{2} << 6.0f; }),
              [&](CArchive& ar) { end.LoadBinData(ar, 156); });
    ASSERT_EQ(end.GetOutputCount(), 2);
    ASSERT_GT(end.GetWidth(), 2.0f);
    // Output 0 has no name yet: its tag reads "*n/a" in a grey box whose
    // square right end is probed clear of the text and of the pin.
    const RectF tag = GetBusTagRect(BusSide::End, 2, 2, end.GetWidth(), 0, 10);
    const auto drawn = Render(end);
    const int probeX = static_cast<int>(tag.X + tag.Width) - 8;
    const int probeY = static_cast<int>(tag.Y) + 2;
    EXPECT_EQ(drawn->At(probeX, probeY), kTab);
    EXPECT_NE(drawn->At(probeX, static_cast<int>(tag.Y + tag.Height) + 3), kTab) << "below the tag";
}

}  // namespace
