// View chains drawn straight into bitmaps: the view base's relays, what each
// drawing component pulls and passes on, and the pixels it paints.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <vector>

#include "catalogue/ConnectorTypes.h"
#include "components/generic/InstViewBase.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "core/InstCustom.h"
#include "platform/gdiplus/Pen.h"
#include "support/PixelProbe.h"
#include "support/TemporaryFolder.h"
#include "tests/components/bench/ComponentBench.h"
#include "tests/components/graphics/ViewDoubles.h"

// Wires drawing components on a test bench, sends a draw request in at the top and judges the
// result by the pixels in a bitmap and by what probes further down recorded. Pens, colours, areas
// and values are fed as sources to a component's other inputs, while the request itself runs from
// view input to view output. Geometry is given in grid units, and the zoom is the number of pixels
// per unit. Two helpers for the scene double come first: one prints a colour as hex, the other
// hands a picture to an external script for a verdict.
std::string Hex(Gdiplus::ARGB colour) {
    // Eight digits and the terminating null fill the buffer exactly. Zero padding keeps the alpha
    // byte in place, so 0x00FF0000 prints as 00FF0000.
    char text[9];
    std::snprintf(text, sizeof text, "%08X", colour);
    return text;
}

// Saves the picture and the figures to a temporary folder, runs the Python script on both paths
// and turns its exit status into the answer. An empty string means agreement, so each failure path
// has to return some text.
std::string ViewScene::AskModel(const std::string& command, const std::string& figures) {
    TemporaryFolder folder;
    std::vector<uint8_t> png;
    if (!m_bitmap.SavePng(png))
        return "no PNG";
    WriteFileBytes(folder.Path("picture.png"), png);
    // The stream is a temporary, closed at the end of this statement, so the figures are
    // completely written before the script opens them.
    std::ofstream(folder.Path("figures.txt")) << figures;
    std::string output;
    const int status = CaptureCommand("/usr/bin/python3 " + SourcePath("tests/oracles/draw_model.py").string() + " " +
                                          command + " " + folder.Path("figures.txt").string() + " " +
                                          folder.Path("picture.png").string(),
                                      output);
    // The status is appended to the output so that a script that fails without printing anything
    // still gives a non-empty answer.
    return status == 0 ? std::string() : output + "(status " + std::to_string(status) + ")";
}

namespace {

using namespace ConnectorType;
using Gdiplus::ARGB;
using Gdiplus::RectF;

// Opaque, and different from the ink in red, green and blue alike. The tests compare pixels with
// it exactly, so even a faint blend at an edge counts as drawn.
constexpr ARGB kChainBackground = 0xFF204060;
constexpr ARGB kInk = 0xFFFFC000;
constexpr float kChainNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kChainInfinity = std::numeric_limits<float>::infinity();

// Every drawing component with the index of its area input (-1: none first).
struct Drawer {
    int id;
    const char* className;
};
// Drives the tests for class names and for missing inputs; an entry added here is covered by both
// without further code.
const Drawer kDrawers[] = {
    {62, "CInstDrawLine"},
    {219, "CInstViewDrawRect"},
    {218, "CInstViewFillRect"},
    {98, "CInstDrawRRect"},
    {53, "CInstDrawFRRect"},
    {221, "CInstDrawEllipse"},
    {220, "CInstDrawFEllipse"},
    {109, "CInstDrawArc"},
    {96, "CInstDrawText"},
    {106, "CInstDrawBitmap"},
    {172, "CInstDrawBitmapArea"},
    {372, "CInstDrawBitmapRC"},
    {618, "CInstDrawGraphDots"},
    {230, "CInstDrawGraphLines"},
    {241, "CInstDrawPALines"},
    {446, "CInstFillLinearGradRect"},
    {447, "CInstFillRadialGradRect"},
};

// Holds the bench and the builders for common sources. GoogleTest makes a new fixture for each
// test, but components built in a loop inside one test share its bench.
class ViewChains : public ::testing::Test {
protected:
    // The probe is built directly rather than through the bench, because it is a test double with
    // id 0 and no engine.
    ViewProbe* AddProbe() {
        auto* probe = new ViewProbe(&bench.Root());
        bench.Root().GetContents().AddInst(probe);
        return probe;
    }
    // A pen source: thickness in grid units, colour.
    CInst* Pen(float thickness, ARGB colour) {
        // Input 0 takes the colour and input 1 the thickness. At zoom 8 a thickness of 0.25 comes
        // out as 2 pixels.
        CInst* pen = bench.Create(214);
        bench.Feed(pen, 0, Colour)->colour = colour;
        bench.Feed(pen, 1, Float)->floatValue = thickness;
        return pen;
    }
    BenchSource* FeedArea(CInst* target, int input, RectF area) {
        BenchSource* source = bench.Feed(target, input, Area);
        source->area = area;
        return source;
    }
    // A 100 x 50 bitmap painted by the bitmap maker through two fill
    // components: blue, with a red top-left quarter.
    CInst* PaintedBitmap() {
        // The figures match at 8 pixels per unit: 12.5 x 6.25 units cover the whole 100 x 50
        // pixels, and 6.25 x 3.125 units cover 50 x 25, the top-left quarter.
        CInst* create = bench.Create(282);
        bench.Feed(create, 0, Int)->intValue = 100;
        bench.Feed(create, 1, Int)->intValue = 50;
        bench.Feed(create, 2, Float)->floatValue = 8.0f;
        CInst* body = bench.Create(218);
        FeedArea(body, 1, RectF{0, 0, 12.5f, 6.25f});
        bench.Feed(body, 2, Colour)->colour = 0xFF0000FF;
        CInst* corner = bench.Create(218);
        FeedArea(corner, 1, RectF{0, 0, 6.25f, 3.125f});
        bench.Feed(corner, 2, Colour)->colour = 0xFFFF0000;
        // Output 1 of the maker leads into the view chain, while output 0 later hands out the
        // finished bitmap. The corner hangs below the body because a component paints before it
        // passes the request on; the other way round, blue would cover the red.
        bench.Join(create, 1, body, 0);
        bench.Join(body, 0, corner, 0);
        // The trigger comes last, since the painting runs through the chain and needs its sources
        // and links in place.
        create->L2R_TriggerId(bench.NewTriggerId(), 3);
        return create;
    }
    // Sends one request into the view input, pin 0, under a new trigger id and without an update
    // rectangle. x and y are pixel offsets that are subtracted from the scaled geometry.
    void Draw(CInst* first, ViewScene& scene, float zoom, float x, float y) {
        first->L2R_Draw(bench.NewTriggerId(), scene.Graphics(), zoom, x, y, 0, nullptr);
    }

    ComponentBench bench;
};

TEST_F(ViewChains, EveryIdCreatesItsViewClass) {
    for (const Drawer& d : kDrawers) {
        CInst* component = bench.Create(d.id);
        // Stops the test on a null component, as the lines below dereference it.
        ASSERT_NE(component, nullptr) << d.id;
        EXPECT_EQ(component->GetRuntimeClassName(), d.className) << d.id;
        EXPECT_NE(dynamic_cast<CInstViewBase*>(component), nullptr) << d.id;
        EXPECT_EQ(component->m_inputs[0]->GetType(), View) << d.id;
        EXPECT_EQ(component->m_outputs[0]->GetType(), View) << d.id;
    }
}

// A component that handles nothing itself relays down through output 0 to
// every link, and up through input 0; without links it does nothing.
TEST_F(ViewChains, ViewBaseRelaysUnchangedBothWays) {
    // Made as the plain base class, so no drawing override can answer in its place and what is
    // seen is the base's own relaying.
    auto* relay = new CInstViewBase(62, &bench.Engine(), &bench.Root(), 0, 0);
    bench.Root().GetContents().AddInst(relay);
    ViewScene scene(4, 4, kChainBackground);
    const RectF update{1, 2, 3, 4};
    // Nothing is joined yet. These calls must get by without a link in either direction, and the
    // three queries must answer null.
    relay->L2R_Draw(7, scene.Graphics(), 8, 1.5f, 2.5f, 0, &update);
    relay->R2L_Redraw(8, 0);
    EXPECT_EQ(relay->R2L_GetViewArea(9, 0), nullptr);
    EXPECT_EQ(relay->R2L_GetViewTarget(9, 0), nullptr);
    EXPECT_EQ(relay->R2L_GetWndArea(9, &update, 8, 0), nullptr);

    ViewProbe* above = AddProbe();
    ViewProbe* below[] = {AddProbe(), AddProbe()};
    bench.Join(above, 0, relay, 0);
    bench.Join(relay, 0, below[0], 0);
    bench.Join(relay, 0, below[1], 0);
    // Arrives at pin 3 on purpose. The probes must see pin 0, because the pin handed on is the
    // receiver's own input and not the one the request came in by.
    relay->L2R_Draw(7, scene.Graphics(), 16, 1.5f, -2.25f, 3, &update);
    for (ViewProbe* probe : below) {
        ASSERT_EQ(probe->draws.size(), 1u);
        const ViewProbe::Draw& d = probe->draws[0];
        EXPECT_EQ(d.id, 7u);
        EXPECT_EQ(d.zoom, 16.0f);
        EXPECT_EQ(d.x, 1.5f);
        EXPECT_EQ(d.y, -2.25f);
        EXPECT_EQ(d.pin, 0);
        // Compares addresses, not contents: the caller's own rectangle has to travel down, not a
        // copy of it.
        EXPECT_EQ(d.update, &update);
    }
    // A redraw from the output side reaches what feeds input 0, with its id.
    below[0]->m_inputs[0]->R2L_Redraw(11);
    EXPECT_EQ(above->redraws, (std::vector<std::pair<uint32_t, int>>{{11, 0}}));
    // The draw went only downwards; the probe above got the redraw and nothing else.
    EXPECT_TRUE(above->draws.empty());
}

// Draws one horizontal line at two zooms and measures its ends and thickness from the pixels. The
// 0.25 unit pen should give 0.25 x 8 = 2 and 0.25 x 16 = 4 pixels.
TEST_F(ViewChains, LinePixelsAndPenWidthsFollowTheZoom) {
    struct Case {
        float zoom;
        int expectedWidth;
    };
    for (const Case& c : {Case{8, 2}, Case{16, 4}}) {
        ViewScene scene(64, 64, kChainBackground);
        CInst* line = bench.Create(62);
        // Zero height makes the line horizontal, from x = 1 to x = 4 at y = 2. With the offset of
        // 4 that is pixels 4 to 28 at zoom 8 and 12 to 60 at zoom 16, both inside the 64 pixel
        // scene.
        FeedArea(line, 1, RectF{1, 2, 3, 0});
        CInst* pen = Pen(0.25f, kInk);
        bench.Join(pen, 0, line, 2);
        Draw(line, scene, c.zoom, 4, 0);
        PixelProbe pixels(scene.Bitmap());
        // The line runs along y = 2 x zoom from x = zoom - 4 to 4 x zoom - 4.
        const int row = static_cast<int>(2 * c.zoom);
        // Both start outside the bitmap, so a line that was never drawn fails the two checks on
        // its ends instead of passing by chance.
        int left = 64, right = -1;
        for (int x = 0; x < 64; ++x) {
            // The stroke lies astride its y position, so the row above is looked at as well as the
            // row itself.
            if (pixels.At(x, row) != kChainBackground || pixels.At(x, row - 1) != kChainBackground) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
        EXPECT_NEAR(left, c.zoom - 4, 1) << c.zoom;
        // right is the last inked pixel, whereas the expected end is the first one past it, hence
        // the + 1.
        EXPECT_NEAR(right + 1, 4 * c.zoom - 4, 1) << c.zoom;
        // Halfway between 1 and 4 units, less the offset: column 16 at zoom 8 and 36 at zoom 16.
        // Measuring there keeps the line's ends out of the count.
        const int middle = static_cast<int>(2.5f * c.zoom - 4);
        int inked = 0;
        for (int y = 0; y < 64; ++y)
            inked += pixels.At(middle, y) != kChainBackground ? 1 : 0;
        EXPECT_NEAR(inked, c.expectedWidth, 1) << c.zoom;
        // Drawing must leave the pen's own width at 0.25. A pen can feed several components, and a
        // zoomed width left behind would thicken the next stroke.
        EXPECT_FLOAT_EQ(pen->m_outputs[0]->R2L_GetPen(bench.NewTriggerId(), 1.0)->GetWidth(), 0.25f);
    }
}

// Nothing linked but the view: nothing drawn, the request passed on as it came.
TEST_F(ViewChains, MissingInputsDrawNothingButPassTheRequestOn) {
    for (const Drawer& d : kDrawers) {
        ViewScene scene(32, 32, kChainBackground);
        CInst* component = bench.Create(d.id);
        ViewProbe* below = AddProbe();
        bench.Join(component, 0, below, 0);
        const RectF update{0, 0, 5, 5};
        component->L2R_Draw(21, scene.Graphics(), 8, 0.5f, 0.25f, 0, &update);
        ASSERT_EQ(below->draws.size(), 1u) << d.id;
        EXPECT_EQ(below->draws[0].id, 21u) << d.id;
        EXPECT_EQ(below->draws[0].x, 0.5f) << d.id;
        EXPECT_EQ(below->draws[0].y, 0.25f) << d.id;
        EXPECT_EQ(below->draws[0].update, &update) << d.id;
        EXPECT_EQ(PixelProbe(scene.Bitmap()).CountOther(kChainBackground, 0, 0, 32, 32), 0) << d.id;
    }
}

// The rectangle outline and the line graph take requests only at their view input.
TEST_F(ViewChains, RequestsAtOtherInputsAreDropped) {
    // The line graph has its values at input 1, which moves its area to input 2 and its pen to
    // input 3; the outline has them at 1 and 2.
    for (int id : {219, 230}) {
        ViewScene scene(32, 32, kChainBackground);
        CInst* component = bench.Create(id);
        ViewProbe* below = AddProbe();
        bench.Join(component, 0, below, 0);
        FeedArea(component, id == 219 ? 1 : 2, RectF{0, 0, 2, 2});
        if (id == 230)
            bench.Feed(component, 1, FloatArray)->floatArray = std::vector<float>{0, 1};
        bench.Join(Pen(0.25f, kInk), 0, component, id == 219 ? 2 : 3);
        // Everything needed for drawing is linked, so the blank picture and the silent probe can
        // only come from the wrong pin, 2.
        component->L2R_Draw(5, scene.Graphics(), 8, 0, 0, 2, nullptr);
        EXPECT_TRUE(below->draws.empty()) << id;
        EXPECT_EQ(PixelProbe(scene.Bitmap()).CountOther(kChainBackground, 0, 0, 32, 32), 0) << id;
        // The same component with the same links now draws at pin 0. The count of exactly one also
        // confirms that the earlier request never got below.
        component->L2R_Draw(6, scene.Graphics(), 8, 0, 0, 0, nullptr);
        EXPECT_EQ(below->draws.size(), 1u) << id;
        EXPECT_GT(PixelProbe(scene.Bitmap()).CountOther(kChainBackground, 0, 0, 32, 32), 0) << id;
    }
}

// Areas, pen widths, graph values and angles that are not numbers, or lie
// beyond any screen, draw nothing; the components below still draw.
TEST_F(ViewChains, GeometryBeyondAnyScreenDrawsNothing) {
    // One row of bad input. Fields that a component does not use stay 0 or empty, and the wiring
    // below picks the ones that apply to its id.
    struct Case {
        const char* name;
        int id;
        RectF area;
        float penWidth;
        std::vector<float> values;
        float angle;
    };
    // A harmless area, pixels 8 to 24 at zoom 8. Cases that use it have their bad figure
    // elsewhere, and they would leave visible ink in the checked region if that figure were let
    // through.
    const RectF fine{1, 1, 2, 2};
    const Case cases[] = {
        {"line, NaN area", 62, {kChainNaN, 1, 2, 2}, 0.25f, {}, 0},
        {"line, huge area", 62, {1, 1, 1e30f, 2}, 0.25f, {}, 0},
        {"rect, infinite area", 219, {1, 1, kChainInfinity, 2}, 0.25f, {}, 0},
        {"rect, huge pen", 219, fine, 1e30f, {}, 0},
        {"fill, NaN area", 218, {1, kChainNaN, 2, 2}, 0, {}, 0},
        {"fill, huge offset", 218, {-1e30f, 1, 2, 2}, 0, {}, 0},
        {"round fill, huge area", 53, {1, 1, 2, 1e30f}, 0, {}, 0},
        {"round outline, huge pen", 98, fine, 1e9f, {}, 0},
        {"ellipse fill, NaN area", 220, {1, 1, kChainNaN, 2}, 0, {}, 0},
        {"ellipse outline, huge pen", 221, fine, 1e7f, {}, 0},
        {"arc, NaN angle", 109, fine, 0.25f, {}, kChainNaN},
        {"text, huge area", 96, {1e30f, 1, 2, 2}, 0, {}, 0},
        {"dots, NaN value", 618, fine, 0, {0, kChainNaN, 1}, 0},
        {"dots, huge value", 618, fine, 0, {0, 1e30f}, 0},
        {"graph, infinite value", 230, fine, 0.25f, {0, kChainInfinity}, 0},
        {"graph, NaN area", 230, {1, 1, 2, kChainNaN}, 0.25f, {0, 1}, 0},
        {"linear gradient, NaN angle", 446, fine, 0, {}, kChainNaN},
        {"radial gradient, NaN area", 447, {kChainNaN, 1, 2, 2}, 0, {}, 0},
    };
    for (const Case& c : cases) {
        ViewScene scene(48, 48, kChainBackground);
        CInst* component = bench.Create(c.id);
        // Dots and graph take their values at input 1, so their area and their colour or pen sit
        // one input further on than in the other components.
        const bool graph = c.id == 618 || c.id == 230;
        FeedArea(component, graph ? 2 : 1, c.area);
        if (graph)
            bench.Feed(component, 1, FloatArray)->floatArray = c.values;
        const int colourOrPen = graph ? 3 : 2;
        // Outlines, arc, line and graph pull a pen, the two gradients get colours at inputs 3 and
        // 4, and the rest take a plain colour. A new case with another id needs its place here.
        switch (c.id) {
            case 62:
            case 219:
            case 98:
            case 221:
            case 109:
            case 230:
                bench.Join(Pen(c.penWidth, kInk), 0, component, colourOrPen);
                break;
            case 446:
            case 447:
                bench.Feed(component, 3, Colour)->colour = kInk;
                bench.Feed(component, 4, Colour)->colour = kInk;
                break;
            default:
                bench.Feed(component, colourOrPen, Colour)->colour = kInk;
        }
        // Only the first of the two angles carries the case's value; the second is an ordinary 90.
        if (c.id == 109) {
            bench.Feed(component, 3, Float)->floatValue = c.angle;
            bench.Feed(component, 4, Float)->floatValue = 90;
        }
        if (c.id == 96)
            bench.Feed(component, 3, String)->stringValue = "Text";
        if (c.id == 618)
            bench.Feed(component, 4, Float)->floatValue = 0.5f;
        if (c.id == 446)
            bench.Feed(component, 5, Float)->floatValue = c.angle;
        // Below it, a fill that must still draw.
        CInst* below = bench.Create(218);
        bench.Join(component, 0, below, 0);
        // One unit at (4, 4) fills pixels 32 to 40 in both directions at zoom 8, which puts the
        // probe at (36, 36) in its middle.
        FeedArea(below, 1, RectF{4, 4, 1, 1});
        bench.Feed(below, 2, Colour)->colour = 0xFF00FF00;
        Draw(component, scene, 8, 0, 0);
        const PixelProbe pixels(scene.Bitmap());
        EXPECT_EQ(pixels.At(36, 36), 0xFF00FF00u) << c.name;
        // Looks at rows 0 to 31 only, since the green square below starts at row 32.
        EXPECT_EQ(pixels.CountOther(kChainBackground, 0, 0, 48, 32), 0) << c.name;
    }
}

// One painted bitmap serves four checks: natural size, alpha, a stretched part and a colour
// matrix. The split at pixel (50, 25) between red and blue shows whether position and scale are
// right.
TEST_F(ViewChains, BitmapsAtTheirSizeStretchedFadedAndThroughMatrices) {
    CInst* source = PaintedBitmap();
    for (const float zoom : {8.0f, 16.0f}) {
        ViewScene scene(240, 140, kChainBackground);
        CInst* draw = bench.Create(106);
        bench.Join(source, 0, draw, 2);
        Draw(draw, scene, zoom, 0, 0);
        const PixelProbe pixels(scene.Bitmap());
        // The bitmap was made at 8 pixels per unit, so it grows with zoom / 8: 100 x 50 at zoom 8,
        // 200 x 100 at zoom 16. The 240 x 140 scene leaves a margin to probe just outside both.
        const int w = static_cast<int>(100 * zoom / 8), h = static_cast<int>(50 * zoom / 8);
        EXPECT_EQ(pixels.At(1, 1), 0xFFFF0000u) << zoom;
        EXPECT_EQ(pixels.At(w - 2, h - 2), 0xFF0000FFu) << zoom;
        EXPECT_EQ(pixels.At(w + 1, h / 2), kChainBackground) << zoom;
        EXPECT_EQ(pixels.At(w / 2, h + 1), kChainBackground) << zoom;
    }
    // Alpha: 128 draws about half over the background; unlinked or 255 opaque.
    struct Alpha {
        bool linked;
        int alpha;
        int blue;  // of the blue part over a black background
    };
    for (const Alpha& a : {Alpha{false, 0, 255}, Alpha{true, 255, 255}, Alpha{true, 128, 128}}) {
        // Over black the blue channel is the alpha itself: 255 x 128 / 255 = 128.
        ViewScene scene(120, 60, 0xFF000000);
        CInst* draw = bench.Create(106);
        bench.Join(source, 0, draw, 2);
        if (a.linked)
            bench.Feed(draw, 3, Int)->intValue = a.alpha;
        Draw(draw, scene, 8, 0, 0);
        // (80, 40) lies right of and below the red quarter, so it reads the blue part.
        const int blue = static_cast<int>(PixelProbe(scene.Bitmap()).At(80, 40) & 0xFF);
        EXPECT_NEAR(blue, a.blue, 2) << a.alpha;
    }
    // A 20 x 20 part from (10, 10): half corner colour, half body, stretched.
    {
        ViewScene scene(120, 60, kChainBackground);
        CInst* draw = bench.Create(172);
        bench.Join(source, 0, draw, 1);
        // The source part is in bitmap pixels, the target below in grid units. The part spans x 40
        // to 60 and y 15 to 35, so the colour split at (50, 25) falls in its centre.
        FeedArea(draw, 2, RectF{40, 15, 20, 20});
        // 5 units at zoom 8 give pixels 8 to 48, twice the size of the part. Pixel (10, 10) thus
        // shows source (41, 16), which is red, and (46, 46) shows (59, 34), which is blue; 6 and
        // 49 lie just outside.
        FeedArea(draw, 3, RectF{1, 1, 5, 5});
        Draw(draw, scene, 8, 0, 0);
        const PixelProbe pixels(scene.Bitmap());
        EXPECT_EQ(pixels.At(10, 10), 0xFFFF0000u);
        EXPECT_EQ(pixels.At(46, 46), 0xFF0000FFu);
        EXPECT_EQ(pixels.At(6, 20), kChainBackground);
        EXPECT_EQ(pixels.At(49, 20), kChainBackground);
    }
    // Through a matrix that swaps red and blue.
    {
        ViewScene scene(120, 60, kChainBackground);
        CInst* draw = bench.Create(372);
        bench.Join(source, 0, draw, 2);
        CInst* matrix = bench.CreateAsLoaded(373);
        // Five rows of five, a row for each incoming channel and a column for each outgoing one.
        // The 1 in the third column of the first row sends red to blue, and the third row sends
        // blue to red.
        bench.Feed(matrix, 0, String)->stringValue = "0,0,1,0,0, 0,1,0,0,0, 1,0,0,0,0, 0,0,0,1,0, 0,0,0,0,1";
        // The matrix component was created as if loaded from a file, so its initialisation is
        // still pending; the string is set first and the inits are run before anything draws
        // through it.
        bench.RunPendingInits();
        bench.Join(matrix, 0, draw, 3);
        Draw(draw, scene, 8, 3, 3);  // no area: the offsets do not move it
        const PixelProbe pixels(scene.Bitmap());
        EXPECT_EQ(pixels.At(1, 1), 0xFF0000FFu);
        EXPECT_EQ(pixels.At(90, 40), 0xFFFF0000u);
    }
}

}  // namespace
