// Pens, fonts, text measurement and point arrays.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "catalogue/ConnectorTypes.h"
#include "components/graphics/InstPenFont.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "core/PointArray.h"
#include "editor/SchematicWnd.h"
#include "engine/Synth.h"
#include "platform/gdiplus/Font.h"
#include "platform/gdiplus/Pen.h"
#include "platform/mfc/Codepage.h"
#include "tests/components/bench/ComponentBench.h"

namespace {

using ConnectorType::Area;
using ConnectorType::Colour;
using ConnectorType::Float;
using ConnectorType::FloatArray;
using ConnectorType::String;
using Gdiplus::RectF;

// Pulls pens, fonts, text rectangles and point arrays from the outputs of components made by
// number, with bench sources on their inputs. A pull carries a trigger id, and the text
// measurement answers a repeated id with its earlier result, so the tests take a new id whenever
// changed inputs should be read. Measuring also depends on the schematic window that the engine
// points to, which the second fixture opens and closes.
constexpr float kInfinity = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

class PensAndFonts : public ::testing::Test {
protected:
    // Goes through output 0, as a linked component would, and takes a new id each time so that
    // inputs changed since the last pull are read.
    Gdiplus::Pen* PullPen(CInst* pen, double scale) {
        return pen->m_outputs[0]->R2L_GetPen(bench.NewTriggerId(), scale);
    }
    Gdiplus::Font* PullFont(CInst* font, double scale) {
        return font->m_outputs[0]->R2L_GetFont(bench.NewTriggerId(), scale);
    }

    ComponentBench bench;
};

TEST_F(PensAndFonts, PenWidthColourAndDash) {
    struct Case {
        bool linked;
        float thickness;
        double scale;
        float width;
    };
    // The width is the thickness times the scale, so 1.5 at scale 10 gives 15. Without a link, or
    // with a negative, NaN or infinite thickness, 0.2 takes its place before scaling: minus
    // infinity at scale 5 gives 0.2 x 5 = 1.
    const Case cases[] = {
        {false, 0, 1.0, 0.2f},
        {false, 0, 10.0, 2.0f},
        {true, 1.5f, 10.0, 15.0f},
        {true, -3, 1.0, 0.2f},
        {true, kNaN, 1.0, 0.2f},
        {true, kInfinity, 1.0, 0.2f},
        {true, -kInfinity, 5.0, 1.0f},
        {true, 0.25f, 1.0, 0.25f},
    };
    for (const Case& c : cases) {
        // Each case gets a new pen, so the unlinked cases really have nothing on pin 1.
        CInst* pen = bench.Create(214);
        if (c.linked)
            bench.Feed(pen, 1, Float)->floatValue = c.thickness;
        const Gdiplus::Pen* made = PullPen(pen, c.scale);
        ASSERT_NE(made, nullptr);
        EXPECT_FLOAT_EQ(made->GetWidth(), c.width) << c.thickness << " x " << c.scale;
        // Nothing is linked to the colour pin here, and the pen is then opaque black. The top byte
        // of the colour is its alpha.
        EXPECT_EQ(made->GetColor(), 0xFF000000u);
        EXPECT_EQ(made->GetUnit(), Gdiplus::UnitWorld);
    }
    CInst* pen = bench.Create(214);
    bench.Feed(pen, 0, Colour)->colour = 0x80112233;
    BenchSource* dash = bench.Feed(pen, 2, String);
    // A style is named by its whole word in either case, or by a digit. "dashed" and " dash" show
    // that neither a longer word nor a leading space is accepted, and "5" names no style; all of
    // these give a solid pen.
    const struct {
        const char* text;
        Gdiplus::DashStyle style;
    } dashes[] = {{"", Gdiplus::DashStyleSolid}, {"dash", Gdiplus::DashStyleDash}, {"Dash", Gdiplus::DashStyleDash}, {"DASH", Gdiplus::DashStyleDash}, {"1", Gdiplus::DashStyleDash}, {"dot", Gdiplus::DashStyleDot}, {"DashDot", Gdiplus::DashStyleDashDot}, {"4", Gdiplus::DashStyleDashDotDot}, {"dashdotdot", Gdiplus::DashStyleDashDotDot}, {"5", Gdiplus::DashStyleSolid}, {"dashed", Gdiplus::DashStyleSolid}, {" dash", Gdiplus::DashStyleSolid}};
    // One pen serves all the texts, so "5" after "dashdotdot" also checks that an unknown text
    // brings the pen back to solid instead of keeping the last style.
    for (const auto& d : dashes) {
        dash->stringValue = d.text;
        const Gdiplus::Pen* made = PullPen(pen, 1.0);
        EXPECT_EQ(made->GetDashStyle(), d.style) << d.text;
        EXPECT_EQ(made->GetColor(), 0x80112233u);
    }
}

TEST_F(PensAndFonts, FontStyleTexts) {
    // The styles are bits: bold 1, italic 2, underline 4, strikeout 8. "bold italic" is 1 + 2 = 3,
    // and "bold,bold" stays 1 because a bit is set, not added. A number is taken as the bits
    // themselves, and an unknown word adds none.
    const struct {
        const char* text;
        int style;
    } cases[] = {{"", 0}, {"0", 0}, {"bold italic", 3}, {"StrikeOut", 8}, {"3", 3}, {"12", 12}, {"Underline", 4}, {"ITALIC", 2}, {"plain", 0}, {"bold,bold", 1}};
    for (const auto& c : cases)
        EXPECT_EQ(FontStyleFromText(c.text), c.style) << c.text;
}

TEST_F(PensAndFonts, FontFamiliesResolveThroughFallbacks) {
    // Tahoma may be absent on the machine running the test, so the expected family is decided
    // here; Arial is what remains when no name in the list is found.
    const bool tahoma = Gdiplus::IsFontFamilyInstalled(u"Tahoma");
    struct Case {
        const char* name;
        const char* fallbacks;
        const char* family;
    };
    // The name is tried first, then the fallbacks from left to right. They are split at commas,
    // and the spaces and line breaks around each are dropped, so ",\r\nLiberation Mono " still
    // finds its family.
    const Case cases[] = {
        {"Arial", "", "Arial"},
        {"Liberation Serif", "", "Liberation Serif"},
        {"No Such Face 1", "No Such Face 2, Tahoma", tahoma ? "Tahoma" : "Arial"},
        {"No Such Face 1", "No Such Face 2,\r\nLiberation Mono ", "Liberation Mono"},
        {"No Such Face 3", "", "Arial"},
        {"liberation serif", "", "Arial"},  // names compare exactly
    };
    for (const Case& c : cases) {
        CInst* font = bench.Create(215);
        bench.Feed(font, 0, String)->stringValue = c.name;
        bench.Feed(font, 3, String)->stringValue = c.fallbacks;
        const Gdiplus::Font* made = PullFont(font, 1.0);
        ASSERT_NE(made, nullptr);
        // The family is checked twice, as the component reports it and as the font it made carries
        // it, so the two cannot drift apart.
        EXPECT_STREQ(static_cast<CInstFont*>(font)->GetFamilyInUse().GetString(), c.family) << c.name;
        EXPECT_EQ(Utf16ToCp1252(made->GetFamilyName()), c.family) << c.name;
        EXPECT_EQ(made->GetUnit(), Gdiplus::UnitPixel);
    }
    // An empty name keeps the family in use.
    CInst* font = bench.Create(215);
    BenchSource* name = bench.Feed(font, 0, String);
    name->stringValue = "Liberation Mono";
    // This pull makes Liberation Mono the family in use; without it the empty name below would
    // have nothing to keep.
    PullFont(font, 1.0);
    name->stringValue = "";
    EXPECT_EQ(Utf16ToCp1252(PullFont(font, 1.0)->GetFamilyName()), "Liberation Mono");
}

TEST_F(PensAndFonts, FontSizesAndStyles) {
    struct Case {
        bool linked;
        float size;
        double scale;
        float emSize;
    };
    // The size is a factor on the scale: 2 at scale 8 gives 16 pixels, and an unlinked size counts
    // as 1. NaN and infinity also count as 1, hence 4 at scale 4, while large finite sizes are cut
    // to kMaxFontPixels.
    const Case cases[] = {
        {false, 0, 8.0, 8.0f},
        {true, 2, 8.0, 16.0f},
        {true, -2, 1.0, 1.0f},
        {true, kNaN, 4.0, 4.0f},
        {true, kInfinity, 4.0, 4.0f},
        {true, 1e30f, 1.0, kMaxFontPixels},
        {true, 20000, 1.0, kMaxFontPixels},
    };
    for (const Case& c : cases) {
        CInst* font = bench.Create(215);
        if (c.linked)
            bench.Feed(font, 1, Float)->floatValue = c.size;
        bench.Feed(font, 2, String)->stringValue = "bold";
        const Gdiplus::Font* made = PullFont(font, c.scale);
        EXPECT_FLOAT_EQ(made->GetSize(), c.emSize) << c.size << " x " << c.scale;
        EXPECT_EQ(made->GetStyle(), Gdiplus::FontStyleBold);
    }
}

class MeasureText : public PensAndFonts {
protected:
    RectF* Pull(CInst* measure, uint32_t id) { return measure->m_outputs[0]->R2L_GetArea(id); }
    // The fixture owns the window and the engine only gets a plain pointer. Opening again destroys
    // the earlier window, so the test closes first and the engine does not point to it meanwhile.
    void OpenWindow() {
        m_window = std::make_unique<CSchematicWnd>();
        bench.Engine().m_schematicWindow = m_window.get();
    }
    // Only the engine's pointer is cleared; the window object lives on until the next OpenWindow
    // or the end of the fixture.
    void CloseWindow() { bench.Engine().m_schematicWindow = nullptr; }
    // m_window belongs to the derived class and is destroyed before the bench in the base class,
    // so the engine must let go of it here.
    void TearDown() override { CloseWindow(); }

    std::unique_ptr<CSchematicWnd> m_window;
};

TEST_F(MeasureText, MeasuresOncePerIdAndOnlyWithAWindow) {
    CInst* measure = bench.Create(1015);
    BenchSource* text = bench.Feed(measure, 0, String);
    BenchSource* layout = bench.Feed(measure, 1, Area);
    text->stringValue = "Wide text";
    layout->area = RectF{0, 0, 400, 100};

    // Without a window: nothing measured, the area stays as it was.
    EXPECT_EQ(*Pull(measure, bench.NewTriggerId()), (RectF{0, 0, 0, 0}));
    // The text is not even pulled when there is no window.
    EXPECT_EQ(text->GetPullCount(), 0);

    OpenWindow();
    const uint32_t id = bench.NewTriggerId();
    // Copied, because Pull returns a pointer and a later pull may change the rectangle behind it.
    const RectF measured = *Pull(measure, id);
    EXPECT_GT(measured.Width, 0.0f);
    EXPECT_GT(measured.Height, 0.0f);
    // Centred by default in the layout rectangle.
    EXPECT_NEAR(measured.X + measured.Width / 2, 200.0f, 1.0f);
    EXPECT_NEAR(measured.Y + measured.Height / 2, 50.0f, 1.0f);
    text->stringValue = "Other";
    // The same id gives the first result although the text has changed, and the pull count stays
    // at 1.
    EXPECT_EQ(*Pull(measure, id), measured);
    EXPECT_EQ(text->GetPullCount(), 1);

    // A bigger font measures a bigger box.
    CInst* font = bench.Create(215);
    bench.Feed(font, 1, Float)->floatValue = 3;
    bench.Join(font, 0, measure, 2);
    text->stringValue = "Wide text";
    const RectF bigger = *Pull(measure, bench.NewTriggerId());
    EXPECT_GT(bigger.Height, measured.Height);

    CloseWindow();
    // Losing the window keeps the last area, unlike an empty text or a missing layout.
    EXPECT_EQ(*Pull(measure, bench.NewTriggerId()), bigger);

    OpenWindow();
    text->stringValue = "";
    // The area held the bigger rectangle until now, so this shows that an empty text clears it.
    // The missing layout area below has the same effect.
    EXPECT_EQ(*Pull(measure, bench.NewTriggerId()), (RectF{0, 0, 0, 0}));
    text->stringValue = "x";
    layout->area.reset();
    EXPECT_EQ(*Pull(measure, bench.NewTriggerId()), (RectF{0, 0, 0, 0}));
}

TEST_F(MeasureText, TriggersPassOnceAnId) {
    CInst* measure = bench.Create(1015);
    BenchSource* text = bench.Feed(measure, 0, String);
    TriggerRecorder* out = bench.Watch(measure, {0});
    // Three firings carry only two different ids. The repeat is stopped, which leaves two
    // arrivals.
    const uint32_t id = text->Fire();
    text->FireWith(id);
    text->Fire();
    EXPECT_EQ(out->arrivals.size(), 2u);
}

TEST(GraphToPointArray, PairsTheShorterLength) {
    ComponentBench bench;
    CInst* pair = bench.Create(242);
    BenchSource* x = bench.Feed(pair, 0, FloatArray);
    BenchSource* y = bench.Feed(pair, 1, FloatArray);
    auto pull = [&] { return pair->m_outputs[0]->R2L_GetPointArray(bench.NewTriggerId()); };
    // The output stays null until both arrays are there; x alone is not enough.
    EXPECT_EQ(pull(), nullptr);
    x->floatArray = std::vector<float>{1, 2, 3};
    EXPECT_EQ(pull(), nullptr);
    y->floatArray = std::vector<float>{4, 5};
    const PointArray* points = pull();
    ASSERT_NE(points, nullptr);
    // The count is the smaller of 3 and 2, but x keeps all three values. A reader has to go by the
    // count and not by the length of either array.
    EXPECT_EQ(points->count, 2);
    EXPECT_EQ(*points->x, (std::vector<float>{1, 2, 3}));
    EXPECT_EQ(*points->y, (std::vector<float>{4, 5}));
    // Copies: a later change upstream does not reach the record.
    (*x->floatArray)[0] = 9;
    EXPECT_EQ((*points->x)[0], 1);
    // Neither input asks for a trigger when it is linked.
    EXPECT_FALSE(pair->TriggerOnLink(0));
    EXPECT_FALSE(pair->TriggerOnLink(1));
}

}  // namespace
