// The window's value readouts: the fade-in by animation ticks, the number
// rows, the plot's range for any samples, the part of a long text that is
// drawn, and readouts whose connector or link an edit takes away.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "catalogue/ConnectorTypes.h"
#include "catalogue/CreationTable.h"
#include "core/GraphFixture.h"
#include "editor/LinkHandle.h"
#include "editor/SchematicWnd.h"
#include "editor/window/ReadoutValues.h"
#include "engine/DrawingHelpers.h"
#include "engine/RunMode.h"
#include "platform/gdiplus/Gdiplus.h"
#include "platform/win/RunLoop.h"
#include "platform/win/WindowBackend.h"
#include "platform/win/WindowInput.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// A component whose pins the editor may add and delete.
class DynamicPins : public ProbeInst {
public:
    explicit DynamicPins(CInstCustom* parent) : ProbeInst(parent) {}
    Gdiplus::RectF GetBoundsRect(float zoom) override { return {m_x * zoom, m_y * zoom, 8 * zoom, 6 * zoom}; }
};

// A component whose output carries a bitmap of its own.
class PictureSource : public DynamicPins {
public:
    explicit PictureSource(CInstCustom* parent) : DynamicPins(parent) {}
    Gdiplus::Bitmap* R2L_GetBitmap(uint32_t, int, int) override { return picture.get(); }
    std::unique_ptr<Gdiplus::Bitmap> picture;
};

class ReadoutsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetProcessState();
        RegisterAllCreators();
        RunMode.store(0);
        SetWindowBackend(&m_backend);
        synth.m_viewedModule = synth.GetTopModule();
        synth.m_rootModule = synth.GetTopModule();
        window = std::make_unique<CSchematicWnd>();
        window->BindEngine(&synth);
        synth.m_schematicWindow = window.get();
        ASSERT_TRUE(window->CreateEx(0, "readouts", CSchematicWnd::kChildVisibleStyle, 0, 0, 400, 300, 0x7e570002));
    }
    void TearDown() override {
        window.reset();
        synth.m_schematicWindow = nullptr;
        SetWindowBackend(nullptr);
        ResetProcessState();
    }

    DynamicPins& AddDynamic(int type) {
        auto* component = new DynamicPins(synth.GetTopModule());
        component->m_x = 10;
        component->m_y = 10;
        synth.GetTopModule()->GetContents().AddInst(component);
        component->AddInput(type);
        component->AddInput(type);
        component->AddOutput(type);
        return *component;
    }

    // Animation ticks of the manual clock, with the paints they post.
    void Tick(int ticks) {
        m_manual.Advance(static_cast<uint64_t>(ticks) * CSchematicWnd::kAnimationPeriod);
        m_manual.Loop().RunPendingTasks();
    }

    HeadlessWindowBackend m_backend;
    ManualMode m_manual;
    CSynth synth;
    std::unique_ptr<CSchematicWnd> window;
};

TEST(ReadoutValues, AlphaByPhase) {
    struct Case {
        float phase;
        float alpha;
    };
    const Case cases[] = {{0.0f, 0.0f}, {0.25f, 0.0f}, {0.35f, 0.5f}, {0.4f, 1.0f}, {3.0f, 1.0f}};
    for (const Case& c : cases)
        EXPECT_NEAR(CSchematicWnd::ReadoutAlpha(c.phase), c.alpha, 1e-5) << c.phase;
}

TEST(ReadoutValues, NumberRows) {
    struct Case {
        double value;
        const char* mantissa;
        const char* exponent;
        bool dim;
    };
    const Case cases[] = {
        {0.5, "0.50000", "+000", true},
        {12345.678, "1.23457", "+004", false},
        {0.001, "1.00000", "-003", false},
        {0.0, "0.00000", "+000", true},
        {-9999.5, "-9999.50000", "+000", true},
        {1e-300, "1.00000", "-300", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        CString mantissa;
        CString exponent;
        SplitReadoutNumber(c.value, mantissa, exponent);
        EXPECT_EQ(std::string(mantissa.GetString()), c.mantissa);
        EXPECT_EQ(std::string(exponent.GetString()), c.exponent);
        EXPECT_EQ(IsZeroExponent(exponent), c.dim);
    }
}

TEST(ReadoutValues, ColourRows) {
    ColourRow rows[4];
    ColourReadoutRows(0x80FF0000, rows);
    const char* expected[4][3] = {{"A:", "128", "(0x80)"}, {"R:", "255", "(0xFF)"}, {"G:", "0", "(0x00)"}, {"B:", "0", "(0x00)"}};
    for (int row = 0; row < 4; ++row) {
        EXPECT_EQ(std::string(rows[row].label.GetString()), expected[row][0]);
        EXPECT_EQ(std::string(rows[row].value.GetString()), expected[row][1]);
        EXPECT_EQ(std::string(rows[row].hex.GetString()), expected[row][2]);
    }
}

// Samples that are not finite or huge never give a range that is upside
// down or infinite, so every plotted height is a finite pixel.
TEST(ReadoutValuesMends, PlotRangeStaysFiniteAndInOrder) {
    struct Case {
        const char* name;
        std::vector<double> samples;
        bool finite;
        double low;
        double high;
    };
    const Case cases[] = {
        {"plain", {-1, 0.5, 2}, true, -1, 2},
        {"not-a-number skipped", {kNaN, 3, kNaN, 4}, true, 3, 4},
        {"infinities skipped", {kInfinity, -kInfinity, 1}, true, 1, 1},
        {"beyond 1e30 held", {-1e300, 5, 1e300}, true, -1e30, 1e30},
        {"above 1e30 only", {2e30, 3e30}, true, 1e30, 1e30},
        {"nothing finite", {kNaN, kInfinity}, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PlotRange range = FindPlotRange(c.samples.data(), 1, static_cast<int>(c.samples.size()));
        EXPECT_EQ(range.finite, c.finite);
        if (!c.finite)
            continue;
        EXPECT_EQ(range.low, c.low);
        EXPECT_EQ(range.high, c.high);
        EXPECT_LE(range.low, range.high);
        for (double v : c.samples) {
            const float y = PlotHeight(v, range, 10, 100, 8);
            EXPECT_TRUE(std::isfinite(y)) << v;
            EXPECT_GE(y, 10.0f);
            EXPECT_LE(y, 110.0f);
        }
    }
    const PlotRange flat = FindPlotRange(std::vector<double>{2, 2}.data(), 1, 2);
    EXPECT_EQ(PlotHeight(2, flat, 10, 100, 8), 60.0f) << "one value lies at half height";
    const PlotRange span{0, 1, true};
    EXPECT_EQ(PlotHeight(0, span, 10, 100, 8), 108.0f) << "the low end at the bottom, z/4 in";
    EXPECT_EQ(PlotHeight(1, span, 10, 100, 8), 12.0f);
}

TEST(ReadoutValuesMends, OnlyTheShowablePartOfALongTextIsKept) {
    const CString longText(std::string(5 * 1024 * 1024, 'x').c_str());
    EXPECT_EQ(ReadoutTextPart(longText).GetLength(), 4096);
    EXPECT_EQ(ReadoutTextPart("short"), CString("short"));
}

TEST_F(ReadoutsTest, PhaseGrowsByTicksWhileActive) {
    DynamicPins& component = AddDynamic(ConnectorType::Float);
    window->StartConnectorReadout(&component.Out(0), true);
    Tick(15);
    EXPECT_NEAR(window->GetConnectorReadout().phase, 0.30f, 1e-4);
    EXPECT_EQ(CSchematicWnd::ReadoutAlpha(window->GetConnectorReadout().phase), 0.0f);
    Tick(5);
    EXPECT_NEAR(CSchematicWnd::ReadoutAlpha(window->GetConnectorReadout().phase), 1.0f, 1e-4);
    const RECT area = window->GetConnectorReadoutRect();
    EXPECT_GT(area.right, area.left);
    window->EndReadouts();
    Tick(5);
    EXPECT_FALSE(window->GetConnectorReadout().active);
    EXPECT_EQ(window->GetConnectorReadout().phase, 0.0f);
}

// A readout of a pin that an edit, an undo or the component's removal takes
// away ends before the pin goes; ticks and paints after it touch nothing
// freed (the sanitizer would say).
TEST_F(ReadoutsTest, ReadoutsEndWithWhatTheyShow) {
    DynamicPins& component = AddDynamic(ConnectorType::Float);
    window->StartConnectorReadout(&component.In(1), true);
    Tick(25);
    window->DoConnectorCommand(&component, 1, "*Delete");
    EXPECT_EQ(component.GetInputCount(), 1);
    EXPECT_FALSE(window->GetConnectorReadout().active);
    EXPECT_EQ(window->GetConnectorReadout().connector, nullptr);
    Tick(5);
    window->RebuildBackBuffer();

    window->UndoLast();
    ASSERT_EQ(component.GetInputCount(), 2);
    window->StartConnectorReadout(&component.In(1), false);
    window->RedoLast();
    EXPECT_EQ(window->GetConnectorReadout().connector, nullptr);
    Tick(5);

    window->StartConnectorReadout(&component.Out(0), true);
    synth.UnregisterComponent(&component);
    EXPECT_EQ(window->GetConnectorReadout().connector, nullptr);
    synth.GetTopModule()->GetContents().RemoveInst(&component);
    delete &component;
    Tick(5);
    window->RebuildBackBuffer();
}

TEST_F(ReadoutsTest, EachKindDrawsItsBox) {
    struct Case {
        int type;
        bool drawn;
    };
    const Case cases[] = {
        {ConnectorType::Float, true},
        {ConnectorType::Trigger, true},
        {ConnectorType::Colour, true},
        {ConnectorType::Mono, true},
        {31, true},
        {47, true},
        {28, true},
        {ConnectorType::Bitmap, true},
        {ConnectorType::Font, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        DynamicPins& component = AddDynamic(c.type);
        window->StartConnectorReadout(&component.Out(0), false);
        Gdiplus::Bitmap bitmap(400, 300, Gdiplus::PixelFormat32bppPARGB);
        {
            Gdiplus::Graphics graphics(bitmap);
            window->ShowValueReadout(graphics, 1.0f);
        }
        int inked = 0;
        for (int y = 0; y < 300; y += 2)
            for (int x = 0; x < 400; x += 2) {
                Gdiplus::ARGB colour = 0;
                bitmap.GetPixel(x, y, &colour);
                inked += colour != 0 ? 1 : 0;
            }
        EXPECT_EQ(inked > 50, c.drawn) << inked;
    }
}

TEST_F(ReadoutsTest, LongStringValuesDrawAsTheirShowablePart) {
    DynamicPins& full = AddDynamic(ConnectorType::String);
    full.stringValue = CString(std::string(200000, 'w').c_str());
    const auto render = [&]() {
        window->StartConnectorReadout(&full.Out(0), false);
        Tick(25);
        Gdiplus::Bitmap bitmap(400, 300, Gdiplus::PixelFormat32bppPARGB);
        {
            Gdiplus::Graphics graphics(bitmap);
            window->ShowValueReadout(graphics, 1.0f);
        }
        std::vector<uint32_t> pixels;
        for (int y = 0; y < 300; y += 2)
            for (int x = 0; x < 400; x += 2) {
                Gdiplus::ARGB colour = 0;
                bitmap.GetPixel(x, y, &colour);
                pixels.push_back(colour);
            }
        return pixels;
    };
    const std::vector<uint32_t> whole = render();
    full.stringValue = full.stringValue.Left(4096);
    EXPECT_EQ(render(), whole);
    EXPECT_EQ(full.Out(0).GetValueText().GetLength(), 4096);
    EXPECT_GT(std::count_if(whole.begin(), whole.end(), [](uint32_t p) { return p != 0; }), 100)
        << "the box is drawn";
}

// Holding Ctrl over a link shows the delete marker where the pointer is on
// it; holding Shift over a bent link shows the dashed straight line instead
// of the readout.
TEST_F(ReadoutsTest, ModifiersOverALinkShowTheirMarkers) {
    const float z = 8.0f;
    DynamicPins& source = AddDynamic(ConnectorType::Float);
    DynamicPins& target = AddDynamic(ConnectorType::Float);
    source.m_x = 5;
    source.m_y = 5;
    target.m_x = 40;
    target.m_y = 5;
    CLink* link = synth.GetTopModule()->LinkPins(&source.Out(0), &target.In(0));
    ASSERT_NE(link, nullptr);
    std::vector<Gdiplus::PointF> bends{{24 * z, 30 * z}};
    CLinkHandle(link).SetBendPoints(bends, z);
    const Gdiplus::PointF on{20 * z, 20 * z};
    window->StartLinkReadout(link, on, {0, 1});
    // The keys are held without reaching the window: a key's move there
    // would end a readout the pointer is not on.
    const auto draw = [&](unsigned modifiers) {
        WindowInput held;
        held.modifiers = modifiers;
        UpdateKeyState(held);
        auto bitmap = std::make_unique<Gdiplus::Bitmap>(500, 400, Gdiplus::PixelFormat32bppPARGB);
        Gdiplus::Graphics graphics(*bitmap);
        window->DrawLinkReadout(graphics);
        return bitmap;
    };
    const auto pixel = [](Gdiplus::Bitmap& bitmap, float x, float y) {
        Gdiplus::ARGB colour = 0;
        bitmap.GetPixel(static_cast<int>(x), static_cast<int>(y), &colour);
        return colour;
    };
    // Along the straight line between the two pins, away from the bent curve.
    const auto straightInk = [&](Gdiplus::Bitmap& bitmap) {
        const Gdiplus::PointF from = source.Out(0).GetPosition();
        const Gdiplus::PointF to = target.In(0).GetPosition();
        int inked = 0;
        for (float x = 22 * z; x < 30 * z; x += 1) {
            const float y = (from.Y + (to.Y - from.Y) * (x / z - from.X) / (to.X - from.X)) * z;
            inked += pixel(bitmap, x, y) != 0 ? 1 : 0;
        }
        return inked;
    };
    const float diameter = 1.25f * z + 1;
    const Gdiplus::ARGB linkColour = CLinkHandle(link).GetColour(0.0f);
    std::unique_ptr<Gdiplus::Bitmap> plain = draw(0);
    EXPECT_EQ(straightInk(*plain), 0);
    EXPECT_EQ(pixel(*plain, on.X, on.Y - diameter / 2 + 1.5f), 0u);
    std::unique_ptr<Gdiplus::Bitmap> ctrl = draw(kInputControl);
    // The marker's circle in the link's colour, filled twice: more opaque than the colour.
    const Gdiplus::ARGB marker = pixel(*ctrl, on.X, on.Y - diameter / 2 + 1.5f);
    EXPECT_GT(marker >> 24, linkColour >> 24) << std::hex << marker << " " << linkColour;
    std::unique_ptr<Gdiplus::Bitmap> shift = draw(kInputShift);
    EXPECT_GT(straightInk(*shift), 20) << "the dashed straight line";
    EXPECT_EQ(pixel(*shift, on.X, on.Y - diameter / 2 + 1.5f), 0u);
    draw(0);
}

// A bitmap readout shows the picture whole, scaled to fit 15 x 7 grid units
// but never beyond z/8 a pixel; without a picture it says so in a small box.
TEST_F(ReadoutsTest, BitmapReadoutScalesThePictureToFit) {
    struct Case {
        int width;
        int height;
        int shownWidth;
        int shownHeight;
    };
    // At zoom 8: 15 x 7 grid units are 120 x 56 pixels; one pixel at most.
    const Case cases[] = {
        {64, 32, 64, 32},
        {16, 16, 16, 16},
        {400, 100, 120, 30},
        {50, 200, 14, 56},
        {0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        auto* component = new PictureSource(synth.GetTopModule());
        component->m_x = 10;
        component->m_y = 10;
        synth.GetTopModule()->GetContents().AddInst(component);
        component->AddOutput(ConnectorType::Bitmap);
        if (c.width > 0) {
            component->picture = std::make_unique<Gdiplus::Bitmap>(c.width, c.height, Gdiplus::PixelFormat32bppARGB);
            Gdiplus::Graphics fill(*component->picture);
            fill.Clear(0xFFFF0000);
        }
        window->StartConnectorReadout(&component->Out(0), false);
        Gdiplus::Bitmap bitmap(400, 300, Gdiplus::PixelFormat32bppPARGB);
        {
            Gdiplus::Graphics graphics(bitmap);
            window->ShowValueReadout(graphics, 1.0f);
        }
        // The red pixels span the shown picture (its outline covers the edge).
        int left = 400, top = 300, right = -1, bottom = -1, inked = 0;
        for (int y = 0; y < 300; ++y)
            for (int x = 0; x < 400; ++x) {
                Gdiplus::ARGB colour = 0;
                bitmap.GetPixel(x, y, &colour);
                inked += colour != 0 ? 1 : 0;
                if (colour != 0xFFFF0000)
                    continue;
                left = std::min(left, x);
                top = std::min(top, y);
                right = std::max(right, x);
                bottom = std::max(bottom, y);
            }
        EXPECT_GT(inked, 200) << "the box is drawn";
        if (c.width == 0) {
            EXPECT_EQ(right, -1) << "no picture";
            continue;
        }
        ASSERT_GE(right, 0);
        EXPECT_NEAR(right - left + 1, c.shownWidth, 2);
        EXPECT_NEAR(bottom - top + 1, c.shownHeight, 2);
    }
}

}  // namespace
