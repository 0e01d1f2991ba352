/*
 * Draws value graphs and gradient fills into a view while a draw request passes through. Each
 * L2R_Draw pulls its inputs, turns its area into pixels, checks that the results can be drawn, and
 * finally calls PassDrawOn. Missing or unusable input skips only the component's own drawing, so
 * the rest of the chain still gets the request. The helpers above the classes do the shared work
 * of placing points, building paths and filling below a graph.
 */
#include "components/graphics/InstDrawGraphs.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "components/graphics/ViewDrawing.h"
#include "core/ConnectorIn.h"
#include "core/PointArray.h"
#include "platform/gdiplus/Brush.h"
#include "platform/gdiplus/GraphicsPath.h"

namespace {

using Gdiplus::Graphics;
using Gdiplus::PointF;
using Gdiplus::RectF;

// Alpha 30 of 255, already in the top byte so that it can be combined with a colour whose own
// alpha is masked out.
constexpr Gdiplus::ARGB kFadedAlpha = 0x1E000000;
// The logarithmic axis puts a fraction of 1/1024 (ten halvings) at the left edge and 1 at the
// right.
constexpr int kOctavesAcross = 10;

// Tells an input left open from one that delivers 0 or false.
bool IsLinked(const CInst& component, int input) {
    return component.m_inputs[input]->GetLinkCount() > 0;
}

// Unipolar values run from the bottom edge (0) to the top (1); bipolar from
// the bottom (-1) through the middle (0) to the top (1).
float ValueY(float value, const RectF& area, bool bipolar) {
    // With Y 100, height 200 and value 0.5, bipolar gives 150 and unipolar 200. Values are not
    // clamped, so one outside the range lands outside the area.
    return bipolar ? area.Y + (1 - value) * area.Height / 2 : area.Y + (1 - value) * area.Height;
}

// A single point that fails the test drops the whole graph, not just that point.
bool AllDrawable(const std::vector<PointF>& points) {
    return std::all_of(points.begin(), points.end(),
                       [](const PointF& p) { return IsDrawablePixel(p.X) && IsDrawablePixel(p.Y); });
}

// Appends to whatever the path already holds, which lets FillUnderGraph put its edges before and
// after the graph.
void AddLineOrCurve(Gdiplus::GraphicsPath& path, const std::vector<PointF>& points, bool curve) {
    const int count = static_cast<int>(points.size());
    if (curve)
        path.AddCurve(points.data(), count);
    else
        path.AddLines(points.data(), count);
}

// Spreads the values over the full width by index. With five values and a width of 400, the second
// has fraction 0.25: linear puts it at 100, logarithmic at (1 - 2/10) * 400 = 320.
std::vector<PointF> GraphPoints(const std::vector<float>& values, const RectF& area, bool bipolar,
                                bool logarithmic) {
    const size_t n = values.size();
    std::vector<PointF> points(n);
    for (size_t i = 0; i < n; ++i) {
        float across = 0.0f;
        // The first point stays at the left edge. This keeps log2 away from 0, and a single value
        // away from a division by zero.
        if (i > 0) {
            const double fraction = static_cast<double>(i) / static_cast<double>(n - 1);
            across = static_cast<float>(logarithmic ? 1.0 + std::log2(fraction) / kOctavesAcross : fraction);
        }
        points[i] = {area.X + across * area.Width, ValueY(values[i], area, bipolar)};
    }
    return points;
}

// The region between the graph and its baseline, closed by vertical edges.
void FillUnderGraph(Graphics& graphics, const std::vector<PointF>& points, bool curve, float left, float baseline,
                    int mode, Gdiplus::ARGB colour) {
    Gdiplus::GraphicsPath region;
    // Starts on the baseline and rises to the first point; after the graph the path drops from the
    // last point, and closing the figure runs back along the baseline.
    region.AddLine(left, baseline, points.front().X, points.front().Y);
    AddLineOrCurve(region, points, curve);
    region.AddLine(points.back().X, points.back().Y, points.back().X, baseline);
    region.CloseFigure();
    if (mode == 1) {
        graphics.FillPath(Gdiplus::SolidBrush(colour), region);
        return;
    }
    // Any mode but 1 gets a gradient, from the full colour on the outline to the same colour at
    // low alpha: 0xFF3366CC fades to 0x1E3366CC.
    Gdiplus::PathGradientBrush brush(region);
    // The call takes the count by address, so it needs a variable; one colour serves the whole
    // outline.
    int count = 1;
    brush.SetSurroundColors(&colour, &count);
    brush.SetCenterColor((colour & 0x00FFFFFF) | kFadedAlpha);
    brush.SetFocusScales(1.0f, 0.2f);
    brush.SetCenterPoint({left, baseline});
    graphics.FillPath(brush, region);
}

CString LowerCase(CString text) {
    text.MakeLower();
    return text;
}

// One pixel more on each side, so that a brush built on the result reaches past the edges of the
// shape it fills: {10, 10, 100, 50} becomes {9, 9, 102, 52}.
RectF Enlarged(const RectF& rect) {
    return {rect.X - 1, rect.Y - 1, rect.Width + 2, rect.Height + 2};
}

}  // namespace

void CInstDrawGraphDots::L2R_Draw(uint32_t id, Graphics& graphics, float zoom, float x, float y, int,
                                  const RectF* update) {
    const std::vector<float>* values = m_inputs[1]->GetFloatArray(id);
    // Two values at least, because the spacing divides by the count less one.
    if (values != nullptr && values->size() >= 2) {
        const std::optional<RectF> area = PixelArea(*this, 2, id, {zoom, x, y});
        const Gdiplus::ARGB* colour = area ? m_inputs[3]->GetColor(id, 0) : nullptr;
        if (colour != nullptr) {
            // The radius is in view units: radius 3 at zoom 2 gives a diameter of 12 pixels.
            const float diameter = 2 * m_inputs[4]->GetFloat(id) * zoom;
            const bool bipolar = IsLinked(*this, 5) ? m_inputs[5]->GetBoolean(id) : true;
            std::vector<PointF> centres(values->size());
            const float last = static_cast<float>(values->size() - 1);
            for (size_t i = 0; i < values->size(); ++i)
                centres[i] = {area->X + static_cast<float>(i) / last * area->Width,
                              ValueY((*values)[i], *area, bipolar)};
            if (IsDrawablePixel(diameter) && AllDrawable(centres)) {
                const Gdiplus::SolidBrush brush(*colour);
                const float radius = diameter / 2;
                for (const PointF& centre : centres)
                    graphics.FillEllipse(brush, {centre.X - radius, centre.Y - radius, diameter, diameter});
            }
        }
    }
    PassDrawOn(*this, id, graphics, zoom, x, y, update);
}

void CInstDrawGraphLines::L2R_Draw(uint32_t id, Graphics& graphics, float zoom, float x, float y, int pin,
                                   const RectF* update) {
    // Leaves before PassDrawOn, so a request at another pin is not passed on either.
    if (pin != 0)
        return;
    const std::vector<float>* values = m_inputs[1]->GetFloatArray(id);
    const std::optional<RectF> area =
        values != nullptr && !values->empty() ? PixelArea(*this, 2, id, {zoom, x, y}) : std::nullopt;
    const Gdiplus::Pen* pen = area ? m_inputs[3]->R2L_GetPen(id, 1.0) : nullptr;
    // The line settings go on a copy scaled to the zoom, which leaves the pulled pen as its owner
    // set it.
    std::unique_ptr<Gdiplus::Pen> copy = pen ? ZoomedPenCopy(*pen, zoom) : nullptr;
    if (copy) {
        copy->SetLineJoin(Gdiplus::LineJoinRound);
        const bool bipolar = m_inputs[4]->GetBoolean(id);
        const bool logarithmic = m_inputs[5]->GetBoolean(id);
        const bool curve = m_inputs[6]->GetBoolean(id);
        const int32_t fill = m_inputs[7]->GetInt(id);
        const std::vector<PointF> points = GraphPoints(*values, *area, bipolar, logarithmic);
        if (AllDrawable(points)) {
            // The baseline is where ValueY puts 0: the middle of the area when bipolar, else the
            // bottom.
            const float baseline = bipolar ? area->Y + area->Height / 2 : area->Y + area->Height;
            // Filled first, so that the line lies on top. Any other fill code draws the line
            // alone.
            if (fill == 1 || fill == 2)
                FillUnderGraph(graphics, points, curve, area->X, baseline, fill, pen->GetColor());
            Gdiplus::GraphicsPath line;
            AddLineOrCurve(line, points, curve);
            graphics.DrawPath(*copy, line);
        }
    }
    PassDrawOn(*this, id, graphics, zoom, x, y, update);
}

void CInstDrawPALines::L2R_Draw(uint32_t id, Graphics& graphics, float zoom, float x, float y, int,
                                const RectF* update) {
    const std::optional<RectF> area = PixelArea(*this, 1, id, {zoom, x, y});
    const Gdiplus::Pen* pen = area ? m_inputs[3]->R2L_GetPen(id, 1.0) : nullptr;
    const PointArray* record = area ? m_inputs[2]->R2L_GetPointArray(id) : nullptr;
    // The record's count, but never past the end of either array.
    size_t count = 0;
    // A record that claims 8 points with 6 x values and 10 y values gives 6. A missing array or a
    // count of 0 or less leaves nothing to draw.
    if (record != nullptr && record->x != nullptr && record->y != nullptr && record->count > 0)
        count = std::min({static_cast<size_t>(record->count), record->x->size(), record->y->size()});
    if (pen != nullptr && count > 0) {
        const bool bipolar = m_inputs[4]->GetBoolean(id);
        const bool curve = m_inputs[5]->GetBoolean(id);
        std::vector<PointF> points(count);
        for (size_t i = 0; i < count; ++i) {
            const float xv = (*record->x)[i];
            const float yv = (*record->y)[i];
            // Bipolar x runs from -1 at the left edge to 1 at the right, so with a width of 200, x
            // = 0 lies 100 pixels in.
            points[i] = bipolar ? PointF{area->X + (1 + xv) * area->Width / 2, ValueY(yv, *area, true)}
                                : PointF{area->X + xv * area->Width, ValueY(yv, *area, false)};
        }
        const std::unique_ptr<Gdiplus::Pen> copy = ZoomedPenCopy(*pen, zoom);
        if (copy && AllDrawable(points)) {
            Gdiplus::GraphicsPath path;
            AddLineOrCurve(path, points, curve);
            graphics.DrawPath(*copy, path);
        }
    }
    PassDrawOn(*this, id, graphics, zoom, x, y, update);
}

void CInstFillLinearGradRect::L2R_Draw(uint32_t id, Graphics& graphics, float zoom, float x, float y, int,
                                       const RectF* update) {
    if (const std::optional<RectF> area = PixelArea(*this, 1, id, {zoom, x, y})) {
        const CString shape = LowerCase(m_inputs[2]->GetString(id));
        const Gdiplus::ARGB* start = m_inputs[3]->GetColor(id, 0);
        const Gdiplus::ARGB* end = m_inputs[4]->GetColor(id, 0);
        const float angle = m_inputs[5]->GetFloat(id);
        // An angle that is infinite or not a number never reaches the brush.
        if (start != nullptr && end != nullptr && std::isfinite(angle)) {
            const Gdiplus::LinearGradientBrush brush(Enlarged(*area), *start, *end, angle, false);
            // Find gives the position, so 0 is a match as well: "Ellipse" is lower-cased and found
            // at 0. Any other text, even an empty one, gives the rectangle.
            if (shape.Find("ell") >= 0)
                graphics.FillEllipse(brush, *area);
            else
                graphics.FillRectangle(brush, *area);
        }
    }
    PassDrawOn(*this, id, graphics, zoom, x, y, update);
}

void CInstFillRadialGradRect::L2R_Draw(uint32_t id, Graphics& graphics, float zoom, float x, float y, int,
                                       const RectF* update) {
    const ViewScale scale{zoom, x, y};
    if (const std::optional<RectF> area = PixelArea(*this, 1, id, scale)) {
        const CString shape = LowerCase(m_inputs[2]->GetString(id));
        const Gdiplus::ARGB* centreColour = m_inputs[3]->GetColor(id, 0);
        const Gdiplus::ARGB* surroundColour = m_inputs[4]->GetColor(id, 0);
        // The centre is given in view coordinates, not relative to the area.
        const PointF centre = scale.Point(m_inputs[5]->GetFloat(id), m_inputs[6]->GetFloat(id));
        // One linked coordinate is enough to set the centre, and the other is then taken as its
        // input delivers it. With neither linked the brush keeps its own centre.
        const bool centreSet = IsLinked(*this, 5) || IsLinked(*this, 6);
        const float focusX = m_inputs[7]->GetFloat(id);
        const float focusY = m_inputs[8]->GetFloat(id);
        // An unset centre is not tested, since it is not used.
        const bool drawable = (!centreSet || (IsDrawablePixel(centre.X) && IsDrawablePixel(centre.Y))) &&
                              std::isfinite(focusX) && std::isfinite(focusY);
        if (centreColour != nullptr && surroundColour != nullptr && drawable) {
            // The default is the reverse of the linear fill: without "rect" in the text the shape
            // is an ellipse.
            const bool rectangle = shape.Find("rect") >= 0;
            Gdiplus::GraphicsPath path;
            if (rectangle)
                path.AddRectangle(Enlarged(*area));
            else
                path.AddEllipse(Enlarged(*area));
            path.CloseFigure();
            Gdiplus::PathGradientBrush brush(path);
            Gdiplus::ARGB surround = *surroundColour;
            int count = 1;
            brush.SetSurroundColors(&surround, &count);
            brush.SetCenterColor(*centreColour);
            brush.SetFocusScales(focusX, focusY);
            if (centreSet)
                brush.SetCenterPoint(centre);
            // Fills the area itself; the enlarged path only shapes the brush.
            if (rectangle)
                graphics.FillRectangle(brush, *area);
            else
                graphics.FillEllipse(brush, *area);
        }
    }
    PassDrawOn(*this, id, graphics, zoom, x, y, update);
}
