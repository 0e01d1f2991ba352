// A component's symbol drawing: pins, shadows, the hatched outlines, the
// label and fitting into a rectangle.
#include <gtest/gtest.h>

#include "GraphFixture.h"
#include "catalogue/PrimitiveSymbol.h"
#include "core/SymbolSwitches.h"
#include "platform/gdiplus/Graphics.h"
#include "support/PixelProbe.h"

namespace {

using namespace Gdiplus;

constexpr ARGB kWhite = 0xffffffff;
constexpr float kZoom = 10.0f;

// A component with its own catalogue-like entry: 11 x 4 at origin (-1, 0),
// placed at grid (2, 2), a Float output at offset (9, 1).
class DrawnInst : public ProbeInst {
public:
    DrawnInst(CInstCustom* parent, CPrimitiveSymbol* symbol) : ProbeInst(parent) {
        m_symbol = symbol;
        m_x = 2;
        m_y = 2;
    }
    ~DrawnInst() override { m_symbol = nullptr; }
    bool HasError() override { return error; }
    bool error = false;
};

class InstDrawingTest : public GraphTest {
protected:
    void SetUp() override {
        GraphTest::SetUp();
        symbol.SetBounds(-1, 0, 11, 4);
        component = std::make_unique<DrawnInst>(&Module(), &symbol);
        CConnectorOut* out = component->AddOutput(ConnectorType::Float);
        out->m_x = 9;
        out->m_y = 1;
    }
    void TearDown() override {
        SymbolShadowSwitch = true;
        GraphTest::TearDown();
    }

    std::unique_ptr<PixelProbe> Render(const std::function<void(Graphics&)>& draw) {
        Bitmap bitmap(160, 80, PixelFormat32bppARGB);
        Graphics graphics(bitmap);
        graphics.Clear(kWhite);
        draw(graphics);
        return std::make_unique<PixelProbe>(bitmap);
    }
    std::unique_ptr<PixelProbe> RenderComponent() {
        return Render([&](Graphics& g) { component->DrawAt(g, kZoom, 0); });
    }

    CPrimitiveSymbol symbol{7};
    std::unique_ptr<DrawnInst> component;
};

bool Near(ARGB a, ARGB b, int tolerance) {
    for (int shift = 0; shift < 32; shift += 8) {
        const int d = static_cast<int>((a >> shift) & 0xff) - static_cast<int>((b >> shift) & 0xff);
        if (d > tolerance || d < -tolerance)
            return false;
    }
    return true;
}

TEST_F(InstDrawingTest, PinBadgeAndItsShadow) {
    // The Float pin sits at grid (11, 3): pixels (110, 30), badge radius 9.
    const auto drawn = RenderComponent();
    EXPECT_EQ(drawn->At(115, 34), 0xff004000u) << "badge fill";
    EXPECT_TRUE(Near(drawn->At(119, 30), 0xff80c080, 0x30)) << std::hex << drawn->At(119, 30);
    EXPECT_TRUE(Near(drawn->At(109, 30), 0xffffffff, 0x30)) << "white glyph stem " << std::hex << drawn->At(109, 30);
    // The shadow lies 0.4 units down and right, grey under the badge's edge.
    const ARGB shadow = drawn->At(122, 36);
    EXPECT_NE(shadow, kWhite);
    EXPECT_EQ((shadow >> 16) & 0xff, shadow & 0xff) << "grey " << std::hex << shadow;
    SymbolShadowSwitch = false;
    EXPECT_EQ(RenderComponent()->At(122, 36), kWhite) << "no shadow with the switch off";
    // Only the badge, the pin's glyph, and its shadow: nothing else is ink.
    EXPECT_EQ(drawn->CountOther(kWhite, 0, 0, 95, 80), 0);
}

TEST_F(InstDrawingTest, NothingWithoutEntryOrZoomOrPinType) {
    EXPECT_EQ(Render([&](Graphics& g) { component->Draw(g, 2, 2, 0); })->CountOther(kWhite, 0, 0, 160, 80), 0);
    component->m_symbol = nullptr;
    EXPECT_EQ(RenderComponent()->CountOther(kWhite, 0, 0, 160, 80), 0) << "no entry";
    component->m_symbol = &symbol;
    component->Out(0).SetType(0);
    SymbolShadowSwitch = false;
    EXPECT_EQ(RenderComponent()->CountOther(kWhite, 0, 0, 160, 80), 0) << "a pin of no type";
}

TEST_F(InstDrawingTest, HatchedOutlinesOfSupersededAndFaultyComponents) {
    component->Out(0).SetType(0);
    SymbolShadowSwitch = false;
    // The outline runs round (x, y, W - 2, H) grid units: pixels 20..110 x 20..60.
    auto outlineColours = [&](ARGB first, ARGB second) {
        const auto drawn = RenderComponent();
        int matches = 0;
        for (int y = 22; y < 58; ++y) {
            const ARGB p = drawn->At(20, y);
            matches += Near(p, first, 0x40) || Near(p, second, 0x40) ? 1 : 0;
        }
        EXPECT_EQ(drawn->At(60, 40), kWhite) << "inside stays clear";
        return matches;
    };
    EXPECT_EQ(outlineColours(0xff000000, 0xff000000), 0) << "plain component";
    component->error = true;
    EXPECT_GT(outlineColours(0xffc81414, 0xffffffff), 20) << "error hatch";
    symbol.AddTag("sup");
    EXPECT_GT(outlineColours(0xff202020, 0xffe6c800), 20) << "superseded hatch wins";
}

TEST_F(InstDrawingTest, LabelAboveTheSymbol) {
    component->Out(0).SetType(0);
    SymbolShadowSwitch = false;
    EXPECT_EQ(RenderComponent()->CountOther(kWhite, 0, 0, 160, 80), 0);
    component->SetLabel("Osc");
    const auto drawn = RenderComponent();
    // The box stands 1.5 units above the symbol's top at 20 px.
    EXPECT_GT(drawn->CountOther(kWhite, 0, 0, 160, 20), 30);
    EXPECT_EQ(drawn->CountOther(kWhite, 0, 25, 160, 80), 0);
}

TEST_F(InstDrawingTest, FittedIntoARectangle) {
    SymbolShadowSwitch = false;
    // A new component at (0, 0) as the toolbox draws it. Bounds 11 x 4 fitted
    // 40 high: zoom 10, the symbol's corner on the target's.
    component->m_x = 0;
    component->m_y = 0;
    auto fitted = Render([&](Graphics& g) { component->DrawFitted(g, RectF{30, 20, 110, 40}); });
    // The pin at bounds offset (10, 1) => (30 + 100, 20 + 10).
    EXPECT_EQ(fitted->At(135, 34), 0xff004000u);
    // Empty bounds: nothing, and no division by zero.
    symbol.SetBounds(-1, 0, 11, 0);
    EXPECT_EQ(Render([&](Graphics& g) { component->DrawFitted(g, RectF{30, 20, 110, 40}); })
                  ->CountOther(kWhite, 0, 0, 160, 80),
              0);
}

}  // namespace
