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

#include "base/RunMode.h"
#include "catalogue/ConnectorTypes.h"
#include "catalogue/CreationTable.h"
#include "catalogue/InOutSymbol.h"
#include "core/GraphFixture.h"
#include "drawing/DrawingHelpers.h"
#include "editor/LinkHandle.h"
#include "editor/SchematicWnd.h"
#include "editor/window/ReadoutValues.h"
#include "platform/gdiplus/Gdiplus.h"
#include "platform/win/RunLoop.h"
#include "platform/win/WindowBackend.h"
#include "platform/win/WindowInput.h"
#include "support/ProcessState.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// A component whose pins the editor may add and delete.
class ReadoutPins : public ProbeInst {
public:
    explicit ReadoutPins(CInstCustom* parent) : ProbeInst(parent) {}
    Gdiplus::RectF GetBoundsRect(float zoom) override { return {m_x * zoom, m_y * zoom, 8 * zoom, 6 * zoom}; }
};

// A component whose output carries a bitmap of its own.
class PictureSource : public ReadoutPins {
public:
    explicit PictureSource(CInstCustom* parent) : ReadoutPins(parent) {}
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

    ReadoutPins& AddDynamic(int type) {
        auto* component = new ReadoutPins(synth.GetTopModule());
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

// The box keeps to its area's edge facing the anchor and, across, goes to the
// end away from it: centred on a connector, below or above a hovered link.
TEST(ReadoutValues, BoxPlacement) {
    const Gdiplus::RectF area{100, 100, 160, 96};
    struct Case {
        const char* name;
        Gdiplus::PointF anchor;
        float width;
        float height;
        Gdiplus::RectF box;
    };
    const Case cases[] = {
        {"anchor left, at the middle", {90, 148}, 80, 40, {100, 128, 80, 40}},
        {"anchor right, at the middle", {270, 148}, 80, 40, {180, 128, 80, 40}},
        {"anchor above the middle", {90, 132}, 80, 40, {100, 156, 80, 40}},
        {"anchor below the middle", {270, 164}, 80, 40, {180, 100, 80, 40}},
        {"within half a unit is the middle", {90, 151}, 80, 40, {100, 128, 80, 40}},
        {"never beyond the area", {270, 148}, 300, 200, {100, 100, 160, 96}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Gdiplus::RectF box = PlaceReadoutBox(area, c.width, c.height, c.anchor, 8);
        EXPECT_EQ(box.X, c.box.X);
        EXPECT_EQ(box.Y, c.box.Y);
        EXPECT_EQ(box.Width, c.box.Width);
        EXPECT_EQ(box.Height, c.box.Height);
    }
}

// The pointer ends with its head's tip 1.25 z from the box (a connector) or on
// the anchor (a link); the head is three pen widths long and wide.
TEST(ReadoutValues, Pointers) {
    const float z = 8;
    const Gdiplus::RectF box{100, 100, 80, 40};
    struct Case {
        const char* name;
        bool curved;
        Gdiplus::PointF anchor;
        Gdiplus::PointF start;
        Gdiplus::PointF tip;
    };
    const Case cases[] = {
        {"connector on the left", false, {80, 120}, {100, 120}, {90, 120}},
        {"connector on the right", false, {200, 110}, {180, 110}, {190, 110}},
        {"connector below the box's side", false, {80, 170}, {100, 136}, {90, 136}},
        {"link on the left", true, {70, 90}, {100, 120}, {70, 90}},
        {"link on the right", true, {210, 150}, {180, 120}, {210, 150}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ReadoutPointer pointer =
            c.curved ? CurvedReadoutPointer(box, c.anchor, z) : StraightReadoutPointer(box, c.anchor, z);
        EXPECT_EQ(pointer.shaft[0].X, c.start.X);
        EXPECT_EQ(pointer.shaft[0].Y, c.start.Y);
        EXPECT_NEAR(pointer.head[0].X, c.tip.X, 1e-4);
        EXPECT_NEAR(pointer.head[0].Y, c.tip.Y, 1e-4);
        if (c.curved) {
            EXPECT_EQ(std::fabs(pointer.shaft[1].X - c.start.X), 2 * z) << "leaves the box 2 z outwards";
        }
        const Gdiplus::PointF base{(pointer.head[1].X + pointer.head[2].X) / 2,
                                   (pointer.head[1].Y + pointer.head[2].Y) / 2};
        EXPECT_NEAR(std::hypot(base.X - pointer.head[0].X, base.Y - pointer.head[0].Y), 3 * 0.2f * z, 1e-4);
        EXPECT_NEAR(std::hypot(pointer.head[1].X - pointer.head[2].X, pointer.head[1].Y - pointer.head[2].Y),
                    3 * 0.2f * z, 1e-4);
        EXPECT_NEAR(pointer.shaft[3].X, base.X, 1e-4) << "the shaft ends at the head";
        EXPECT_NEAR(pointer.shaft[3].Y, base.Y, 1e-4);
    }
}

TEST_F(ReadoutsTest, PhaseGrowsByTicksWhileActive) {
    ReadoutPins& component = AddDynamic(ConnectorType::Float);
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
    ReadoutPins& component = AddDynamic(ConnectorType::Float);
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
        ReadoutPins& component = AddDynamic(c.type);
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
    ReadoutPins& full = AddDynamic(ConnectorType::String);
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
    ReadoutPins& source = AddDynamic(ConnectorType::Float);
    ReadoutPins& target = AddDynamic(ConnectorType::Float);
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

// A link's box goes to the end of its area away from the link, on the
// pointer's side, and its curved pointer ends on the point of the link.
TEST_F(ReadoutsTest, LinkReadoutBoxLeavesTheLinkUncovered) {
    const float z = 8.0f;
    ReadoutPins& source = AddDynamic(ConnectorType::Float);
    ReadoutPins& target = AddDynamic(ConnectorType::Float);
    source.m_x = 5;
    target.m_x = 40;
    CLink* link = synth.GetTopModule()->LinkPins(&source.Out(0), &target.In(0));
    ASSERT_NE(link, nullptr);
    const Gdiplus::PointF on{20 * z, 20 * z};
    const Gdiplus::ARGB box = source.Out(0).GetColour(0.75f);
    struct Case {
        const char* name;
        Gdiplus::PointF side;
    };
    for (const Case& c : {Case{"pointer below", {0, 1}}, Case{"pointer above", {0, -1}}}) {
        SCOPED_TRACE(c.name);
        window->StartLinkReadout(link, on, c.side);
        Gdiplus::Bitmap bitmap(500, 400, Gdiplus::PixelFormat32bppARGB);
        {
            Gdiplus::Graphics graphics(bitmap);
            window->ShowValueReadout(graphics, 1.0f);
        }
        // The box's columns, right of where its pointer leaves it.
        int top = 400, bottom = -1;
        for (int y = 0; y < 400; ++y)
            for (int x = static_cast<int>(on.X + 2 * z) + 2; x < 500; ++x) {
                Gdiplus::ARGB colour = 0;
                bitmap.GetPixel(x, y, &colour);
                bool near = true;
                for (int shift = 0; shift < 32; shift += 8)
                    near = near && std::abs(static_cast<int>((colour >> shift) & 0xFF) -
                                            static_cast<int>((box >> shift) & 0xFF)) <= 3;
                if (!near)
                    continue;
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        ASSERT_GE(bottom, 0);
        // The area is 12 units high, moved 2 units towards the pointer.
        if (c.side.Y > 0) {
            EXPECT_GT(static_cast<float>(top), on.Y + z) << "below the link";
            EXPECT_NEAR(static_cast<float>(bottom + 1), on.Y + 8 * z, 2);
        } else {
            EXPECT_LT(static_cast<float>(bottom + 1), on.Y - z) << "above the link";
            EXPECT_NEAR(static_cast<float>(top), on.Y - 8 * z, 2);
        }
        Gdiplus::ARGB tip = 0;
        bitmap.GetPixel(static_cast<int>(on.X), static_cast<int>(on.Y + c.side.Y), &tip);
        EXPECT_NE(tip >> 24, 0u) << "the pointer reaches the link";
    }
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

// The pixels of a value readout at zoom 8, drawn over white: the box beside
// the pin on the pin's side, its pointer, the header row shaded with the
// trigger count in the frame colour, and the type symbol 1.375 units inside
// the edge facing the pin, vertically centred.
TEST_F(ReadoutsTest, ValueReadoutPixels) {
    const float z = window->GetModifier().GetZoom();
    ASSERT_EQ(z, 8.0f);
    ReadoutPins& component = AddDynamic(ConnectorType::Float);
    component.m_x = 30;
    component.m_y = 20;
    for (int i = 0; i < 7; ++i) {
        component.Out(0).SendTrigger(0);
        component.In(0).SendTrigger(0);
    }
    constexpr Gdiplus::ARGB kPaper = 0xFFFFFFFF;
    const auto over = [](Gdiplus::ARGB colour, Gdiplus::ARGB under) {
        const float alpha = static_cast<float>(colour >> 24) / 255.0f;
        Gdiplus::ARGB out = 0xFF000000;
        for (int shift = 0; shift < 24; shift += 8) {
            const float top = static_cast<float>((colour >> shift) & 0xFF);
            const float bottom = static_cast<float>((under >> shift) & 0xFF);
            out |= static_cast<Gdiplus::ARGB>(std::lround(top * alpha + bottom * (1 - alpha))) << shift;
        }
        return out;
    };
    const auto near = [](Gdiplus::ARGB a, Gdiplus::ARGB b, int tolerance) {
        for (int shift = 0; shift < 32; shift += 8)
            if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > tolerance)
                return false;
        return true;
    };
    const auto channel = [](Gdiplus::ARGB colour, int shift) { return static_cast<int>((colour >> shift) & 0xFF); };
    struct Case {
        const char* name;
        CConnectorBase* pin;
        bool anchorLeft;
    };
    const Case cases[] = {{"output", &component.Out(0), true}, {"input", &component.In(0), false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window->StartConnectorReadout(c.pin, false);
        Gdiplus::Bitmap bitmap(500, 400, Gdiplus::PixelFormat32bppARGB);
        {
            Gdiplus::Graphics graphics(bitmap);
            graphics.Clear(kPaper);
            window->ShowValueReadout(graphics, 1.0f);
        }
        const auto pixel = [&](float x, float y) {
            Gdiplus::ARGB colour = 0;
            bitmap.GetPixel(static_cast<int>(x), static_cast<int>(y), &colour);
            return colour;
        };
        const Gdiplus::PointF pin{c.pin->GetPosition().X * z, c.pin->GetPosition().Y * z};
        // The box's colour over the paper, and its span away from the pointer's row.
        const Gdiplus::ARGB box = over(c.pin->GetColour(0.75f), kPaper);
        int left = 500, top = 400, right = -1, bottom = -1;
        for (int y = 0; y < 400; ++y)
            for (int x = 0; x < 500; ++x) {
                if (!near(pixel(static_cast<float>(x), static_cast<float>(y)), box, 1))
                    continue;
                top = std::min(top, y);
                bottom = std::max(bottom, y);
                if (std::fabs(static_cast<float>(y) - pin.Y) < 0.4f * z)
                    continue;
                left = std::min(left, x);
                right = std::max(right, x);
            }
        ASSERT_GE(right, 0);
        // The box's edge facing the pin lies on its area's edge, 4 units off.
        const float facing = c.anchorLeft ? static_cast<float>(left) : static_cast<float>(right + 1);
        EXPECT_NEAR(facing, c.anchorLeft ? pin.X + 4 * z : pin.X - 4 * z, 2);
        EXPECT_NEAR((top + bottom + 1) / 2.0f, pin.Y, 2) << "centred on the pin";
        EXPECT_LT(static_cast<float>(bottom + 1 - top), 12 * z);

        // The pointer: ink from the box to 1.25 z before it, at the pin's
        // height, and none beyond or beside it.
        const float outwards = c.anchorLeft ? -1.0f : 1.0f;
        const float beside = c.anchorLeft ? facing : facing - 1;
        EXPECT_NE(pixel(beside + outwards * 0.4f * z, pin.Y), kPaper) << "the shaft";
        EXPECT_NE(pixel(beside + outwards * 0.9f * z, pin.Y), kPaper) << "the head";
        EXPECT_EQ(pixel(beside + outwards * 1.6f * z, pin.Y), kPaper) << "nothing beyond the tip";
        EXPECT_EQ(pixel(beside + outwards * 0.4f * z, pin.Y - 0.75f * z), kPaper) << "a thin pointer";

        // The header row below the top margin: the shade over the box where no
        // ink is, the count's ink towards the frame colour (yellow).
        const Gdiplus::ARGB background = c.pin->GetColour(0.75f);
        const Gdiplus::ARGB shade = over(GetLuminance(background) > 0.5f ? 0x1E000000 : 0x1EFFFFFF, box);
        const float symbolSide = 2.75f * z;
        const float margin = 0.33f * z;
        const float rowLeft = c.anchorLeft ? left + margin + symbolSide : left + margin;
        const float rowRight = c.anchorLeft ? right + 1 - margin : right + 1 - margin - symbolSide;
        const float rowY = top + margin + 1.5f;
        EXPECT_TRUE(near(pixel(rowRight - 2, rowY), shade, 2))
            << std::hex << pixel(rowRight - 2, rowY) << " " << shade;
        EXPECT_TRUE(near(pixel(rowRight - 2, bottom - margin - 1.5f), box, 1)) << "no shade below the header";
        const float besideRow = c.anchorLeft ? rowLeft - 2 : rowRight + 2;
        EXPECT_TRUE(near(pixel(besideRow, rowY), box, 1)) << "no shade over the symbol's column";
        // Ink: far from the shade; the count's and the bars' ink is yellower.
        const auto yellowInk = [&](Gdiplus::ARGB p) {
            const int r = channel(p, 16) - channel(shade, 16);
            const int g = channel(p, 8) - channel(shade, 8);
            const int b = channel(p, 0) - channel(shade, 0);
            return std::abs(r) + std::abs(g) + std::abs(b) > 90 && r + g - 2 * b > 0;
        };
        int countInk = 0;
        int barInk = 0;
        for (float y = top + margin; y < top + margin + z; y += 1) {
            for (float x = rowLeft + 1.25f * z; x < rowLeft + 3 * z; x += 1)
                countInk += yellowInk(pixel(x, y)) ? 1 : 0;
            for (float x = rowLeft; x < rowLeft + z; x += 1)
                barInk += yellowInk(pixel(x, y)) ? 1 : 0;
        }
        EXPECT_GT(countInk, 4) << "the count's ink";
        EXPECT_GT(barInk, 3) << "the icon's bars";

        // The type symbol: drawn alone at its place over the box colour, every
        // pixel it inks is the same in the readout.
        Gdiplus::Bitmap alone(500, 400, Gdiplus::PixelFormat32bppARGB);
        {
            Gdiplus::Graphics graphics(alone);
            graphics.Clear(box);
            // 1.375 units inside the box's edge at the area's edge, at the pin's height.
            const float x = c.anchorLeft ? pin.X + 4 * z + 1.375f * z : pin.X - 4 * z - 1.375f * z;
            c.pin->GetTypeSymbol()->Draw(graphics, z, x / z, pin.Y / z, false);
        }
        int symbolInk = 0;
        int differing = 0;
        for (int y = top; y <= bottom; ++y)
            for (int x = left; x <= right; ++x) {
                Gdiplus::ARGB expected = 0;
                alone.GetPixel(x, y, &expected);
                if (expected == box)
                    continue;
                ++symbolInk;
                differing += near(pixel(static_cast<float>(x), static_cast<float>(y)), expected, 3) ? 0 : 1;
            }
        EXPECT_GT(symbolInk, 10);
        EXPECT_LE(differing, symbolInk / 20) << "of " << symbolInk;
    }
}

}  // namespace
