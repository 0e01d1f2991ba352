// Chains of drawing components rendered at zoom 8 and 16 with several
// offsets, judged by tests/oracles/draw_model.py, which computes the geometry
// itself from grid units, zoom and offsets.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "catalogue/ConnectorTypes.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "tests/components/bench/ComponentBench.h"
#include "tests/components/graphics/ViewDoubles.h"

namespace {

using namespace ConnectorType;
using Gdiplus::ARGB;
using Gdiplus::RectF;

// Draws chains of components and has an outside model judge the pixels. A test adds components to
// a Chain and, beside each one, a text line describing the same figure in grid units.
// ExpectModelAgrees then draws the chain once for every placement into a new scene and passes the
// matching text to the model, whose empty answer means agreement. Components and lines must be
// kept in step, because the model knows only what the lines say. The background colour goes to
// both sides for the same reason.
constexpr ARGB kBackground = 0xFF204060;
// The path is written into the text figure, so the model works with this font file when it judges
// the drawn string.
const char* const kBoldSansFile = "/usr/share/fonts/truetype/liberation/LiberationSans-Bold.ttf";

struct ViewPlacement {
    float zoom;
    float x;
    float y;
};
// The placements cover no offset, an offset on one axis, fractional offsets of both signs, and
// double zoom with and without an offset.
const ViewPlacement kPlacements[] = {{8, 0, 0}, {8, 4, 0}, {8, -6.5f, 3.25f}, {16, 0, 0}, {16, 8, -12}};

std::string Text(const RectF& r) {
    std::ostringstream out;
    out << r.X << " " << r.Y << " " << r.Width << " " << r.Height;
    return out.str();
}

// Builds a chain of drawing components linked output 0 to input 0 in the
// order added, and the model's figure list beside it.
class Chain {
public:
    // Only a reference is kept, so the bench has to outlive the chain; the tests declare it first.
    explicit Chain(ComponentBench& bench) : m_bench(bench) {}

    // The first component is remembered as the entry point for Draw, and each later one is linked
    // behind its predecessor. The input that takes the area differs between components, so the
    // caller passes it: 1 for most, 2 for the dots and graphs.
    CInst* Add(int id, const RectF& area, int areaInput) {
        CInst* component = m_bench.Create(id);
        if (m_last)
            m_bench.Join(m_last, 0, component, 0);
        else
            m_first = component;
        m_last = component;
        m_bench.Feed(component, areaInput, Area)->area = area;
        return component;
    }
    // The connector type is written out in full because this method's own name hides it inside the
    // class. Float below needs the same.
    void Colour(CInst* component, int input, ARGB colour) { m_bench.Feed(component, input, ConnectorType::Colour)->colour = colour; }
    void Float(CInst* component, int input, float value) { m_bench.Feed(component, input, ConnectorType::Float)->floatValue = value; }
    void Bool(CInst* component, int input, bool value) { m_bench.Feed(component, input, Boolean)->boolValue = value; }
    // A pen is a component of its own, with colour on input 0 and thickness on input 1, linked to
    // the drawing component's pen input. It is not part of the drawing chain.
    void Pen(CInst* component, int input, float thickness, ARGB colour) {
        CInst* pen = m_bench.Create(214);
        Colour(pen, 0, colour);
        Float(pen, 1, thickness);
        m_bench.Join(pen, 0, component, input);
    }
    void Values(CInst* component, int input, const std::vector<float>& values) {
        m_bench.Feed(component, input, FloatArray)->floatArray = values;
    }

    void Figure(const std::string& line) { m_figures += line + "\n"; }
    // Only the view line depends on the placement. The figures stay in grid units, and the model
    // applies zoom and offsets itself, so it does not repeat a mistake in the drawing code.
    std::string FiguresFor(const ViewPlacement& p) const {
        std::ostringstream out;
        out << "view " << p.zoom << " " << p.x << " " << p.y << "\nbackground " << Hex(kBackground) << "\n"
            << m_figures;
        return out.str();
    }
    // Only the first component is called; the links carry the call to the rest. At least one
    // component must have been added, since the pointer is null until then.
    void Draw(ViewScene& scene, const ViewPlacement& p) {
        m_first->L2R_Draw(m_bench.NewTriggerId(), scene.Graphics(), p.zoom, p.x, p.y, 0, nullptr);
    }

private:
    ComponentBench& m_bench;
    CInst* m_first = nullptr;
    CInst* m_last = nullptr;
    std::string m_figures;
};

// Every value gets a leading space, so the result can be appended directly to a figure line.
std::string Join(const std::vector<float>& values) {
    std::ostringstream out;
    for (float v : values)
        out << " " << v;
    return out.str();
}

void ExpectModelAgrees(Chain& chain, const char* command, int width, int height) {
    for (const ViewPlacement& p : kPlacements) {
        // Width and height are pixels at zoom 8. A view of 400 by 160 becomes 800 by 320 at zoom
        // 16, so both show the same 50 by 20 grid units.
        ViewScene scene(static_cast<int>(width * p.zoom / 8), static_cast<int>(height * p.zoom / 8), kBackground);
        chain.Draw(scene, p);
        EXPECT_EQ(scene.AskModel(command, chain.FiguresFor(p)), "") << "zoom " << p.zoom << " offsets " << p.x << ", "
                                                                    << p.y;
    }
}

TEST(DrawModel, ShapesAndText) {
    ComponentBench bench;
    Chain chain(bench);
    // The areas lie apart, so no figure covers another and each can be judged alone. The last one
    // has no height and makes the line exactly horizontal.
    const RectF fill{1, 1, 6, 4}, ellipse{9, 1, 8, 5}, rounded{19, 1, 8, 6}, line{1, 9, 10, 3}, outline{13, 9, 6, 4},
        ring{21, 9, 7, 5}, arc{30, 2, 8, 8}, text{30, 12, 16, 4}, flat{1, 16, 8, 0};
    CInst* c = chain.Add(218, fill, 1);
    chain.Colour(c, 2, 0xFFFF8000);
    chain.Figure("fill " + Text(fill) + " FFFF8000");
    c = chain.Add(220, ellipse, 1);
    chain.Colour(c, 2, 0xFF00C000);
    chain.Figure("fillellipse " + Text(ellipse) + " FF00C000");
    c = chain.Add(53, rounded, 1);  // corner unlinked: one grid unit
    chain.Colour(c, 2, 0xFFE0E0E0);
    chain.Figure("fillrrect " + Text(rounded) + " 1 FFE0E0E0");
    c = chain.Add(62, line, 1);
    chain.Pen(c, 2, 0.25f, 0xFFFFFF00);
    chain.Figure("line " + Text(line) + " 0.25 FFFFFF00");
    c = chain.Add(62, flat, 1);
    chain.Pen(c, 2, 0.25f, 0xFFFFFF00);
    chain.Figure("line " + Text(flat) + " 0.25 FFFFFF00");
    c = chain.Add(219, outline, 1);
    chain.Pen(c, 2, 0.25f, 0xFFFF00FF);
    chain.Figure("rect " + Text(outline) + " 0.25 FFFF00FF");
    c = chain.Add(221, ring, 1);
    chain.Pen(c, 2, 0.25f, 0xFF00FFFF);
    chain.Figure("ellipse " + Text(ring) + " 0.25 FF00FFFF");
    c = chain.Add(109, arc, 1);
    chain.Pen(c, 2, 0.25f, 0xFFFFFFFF);
    // The two angle inputs appear in the model's line in the same order, ahead of the pen's
    // thickness.
    chain.Float(c, 3, 30);
    chain.Float(c, 4, 120);
    chain.Figure("arc " + Text(arc) + " 30 120 0.25 FFFFFFFF");
    c = chain.Add(96, text, 1);
    chain.Colour(c, 2, 0xFFFFFFFF);
    bench.Feed(c, 3, String)->stringValue = "Hkg";
    chain.Figure("text " + Text(text) + " " + kBoldSansFile + " Hkg");
    ExpectModelAgrees(chain, "check", 400, 160);
}

TEST(DrawModel, GraphsAndGradients) {
    ComponentBench bench;
    Chain chain(bench);
    const RectF dots{0, 0, 10, 4}, diagonal{12, 1, 8, 6}, logArea{22, 1, 20, 6}, points{12, 9, 8, 6},
        linear{1, 10, 9, 5}, round{24, 9, 8, 6}, radial{34, 9, 8, 6}, square{44, 1, 8, 6}, centred{44, 9, 8, 6};
    // One value: no dots, and the chain goes on.
    CInst* c = chain.Add(618, RectF{12, 9, 8, 6}, 2);
    // No figure line is added for this component, so any dot it painted would be a difference. The
    // later figures prove that it still passes the draw call on.
    chain.Values(c, 1, {0.5f});
    chain.Colour(c, 3, 0xFFFF0000);
    chain.Float(c, 4, 1);
    c = chain.Add(618, dots, 2);
    chain.Values(c, 1, {1, 0, -1});
    chain.Colour(c, 3, 0xFFFF8000);
    chain.Float(c, 4, 0.5f);  // bipolar input unlinked: bipolar
    chain.Figure("dots " + Text(dots) + " 0.5 1 FFFF8000 1 0 -1");
    c = chain.Add(230, diagonal, 2);
    chain.Values(c, 1, {0, 1});
    chain.Pen(c, 3, 0.25f, 0xFF00C000);
    // In a graph line the second, third and fourth numbers after the thickness follow inputs 5, 6
    // and 7. Here only input 7 is set, which gives 0 0 0 1.
    bench.Feed(c, 7, Int)->intValue = 1;
    chain.Figure("graph " + Text(diagonal) + " 0.25 0 0 0 1 FF00C000 0 1");
    // The spikes sit at powers of two. On a logarithmic scale from 1 to 1024 they fall at 0, 0.8,
    // 0.9 and 1 of the width, while on a linear one index 256 would be at a quarter, so the two
    // scales cannot be confused.
    std::vector<float> logValues(1025);
    for (size_t i = 0; i < logValues.size(); ++i)
        logValues[i] = (i == 1 || i == 256 || i == 512 || i == 1024) ? 1.0f : 0.0f;
    c = chain.Add(230, logArea, 2);
    chain.Values(c, 1, logValues);
    chain.Pen(c, 3, 0.125f, 0xFFFFFFFF);
    chain.Bool(c, 5, true);
    chain.Figure("graph " + Text(logArea) + " 0.125 0 1 0 0 FFFFFFFF" + Join(logValues));
    c = chain.Add(241, points, 1);
    CInst* pair = bench.Create(242);
    bench.Feed(pair, 0, FloatArray)->floatArray = std::vector<float>{0, 0.5f, 1};
    // This array has one value more than the other. The extra 9 has no partner and is left out, so
    // the model is told of three points.
    bench.Feed(pair, 1, FloatArray)->floatArray = std::vector<float>{0, 0.5f, 0.25f, 9};
    bench.Join(pair, 0, c, 2);
    chain.Pen(c, 3, 0.25f, 0xFFFF00FF);
    chain.Figure("palines " + Text(points) + " 0.25 0 FFFF00FF 0 0 0.5 0.5 1 0.25");
    c = chain.Add(446, linear, 1);
    bench.Feed(c, 2, String)->stringValue = "Rectangle";
    chain.Colour(c, 3, 0xFFFF0000);
    chain.Colour(c, 4, 0xFF0000FF);
    chain.Float(c, 5, 30);
    chain.Figure("lineargrad " + Text(linear) + " 30 FFFF0000 FF0000FF rect");
    c = chain.Add(446, round, 1);
    // The angle input stays unlinked for this one, and the model's line expects 0 degrees.
    bench.Feed(c, 2, String)->stringValue = "Ellipse";
    chain.Colour(c, 3, 0xFFFFFFFF);
    chain.Colour(c, 4, 0xFF000000);
    chain.Figure("lineargrad " + Text(round) + " 0 FFFFFFFF FF000000 ellipse");
    c = chain.Add(447, radial, 1);
    // The shape input is left unlinked here, and the model's line expects an ellipse.
    chain.Colour(c, 3, 0xFFFFFF00);
    chain.Colour(c, 4, 0xFF0000FF);
    chain.Float(c, 7, 1);
    chain.Float(c, 8, 1);
    chain.Figure("radialgrad " + Text(radial) + " FFFFFF00 FF0000FF ellipse");
    c = chain.Add(447, square, 1);
    // This spelling must select the rectangle just as the full word does for the linear gradient.
    bench.Feed(c, 2, String)->stringValue = "RECT";
    chain.Colour(c, 3, 0xFFFFFFFF);
    chain.Colour(c, 4, 0xFF00C000);
    chain.Figure("radialgrad " + Text(square) + " FFFFFFFF FF00C000 rect");
    // Bipolar point arrays: (0, 0) is the middle of the area.
    c = chain.Add(241, centred, 1);
    CInst* signedPair = bench.Create(242);
    // The area starts at 44, 9 and measures 8 by 6, so the middle point 0, 0 lands at grid
    // position 48, 12.
    bench.Feed(signedPair, 0, FloatArray)->floatArray = std::vector<float>{-1, 0, 1};
    bench.Feed(signedPair, 1, FloatArray)->floatArray = std::vector<float>{1, 0, -0.5f};
    bench.Join(signedPair, 0, c, 2);
    chain.Pen(c, 3, 0.25f, 0xFF00FFFF);
    chain.Bool(c, 4, true);
    chain.Figure("palines " + Text(centred) + " 0.25 1 FF00FFFF -1 1 0 0 1 -0.5");
    ExpectModelAgrees(chain, "check", 440, 136);
}

// Filled round rectangles, ellipses and a filled cardinal-curve graph cover
// what cairo covers for the same figures.
TEST(DrawModel, FilledFiguresCoverWhatCairoCovers) {
    ComponentBench bench;
    Chain chain(bench);
    const RectF rounded{1, 1, 20, 12}, ellipse{23, 1, 24, 14}, curve{1, 16, 46, 12};
    CInst* c = chain.Add(53, rounded, 1);
    chain.Colour(c, 2, 0xFFE0E0E0);
    // Here the corner size is linked and is 4 grid units, where the earlier test relied on the
    // unlinked default of 1.
    chain.Float(c, 3, 4);
    chain.Figure("fillrrect " + Text(rounded) + " 4 FFE0E0E0");
    c = chain.Add(220, ellipse, 1);
    chain.Colour(c, 2, 0xFF00C000);
    chain.Figure("fillellipse " + Text(ellipse) + " FF00C000");
    const std::vector<float> values{0.1f, 0.8f, 0.3f, 0.9f, 0.5f, 0.2f, 0.6f};
    c = chain.Add(230, curve, 2);
    chain.Values(c, 1, values);
    chain.Pen(c, 3, 0.25f, 0xFFFF8000);
    // Inputs 6 and 7 are both set, which gives the last two 1s in the model's line.
    chain.Bool(c, 6, true);
    bench.Feed(c, 7, Int)->intValue = 1;
    chain.Figure("graph " + Text(curve) + " 0.25 0 0 1 1 FFFF8000" + Join(values));
    // The other command makes the model compare with cairo's coverage. The view is 50 by 30 grid
    // units, which leaves room for the curve's area ending at 28.
    ExpectModelAgrees(chain, "cairo", 400, 240);
}

}  // namespace
