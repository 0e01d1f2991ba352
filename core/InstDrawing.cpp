// A component's symbol, its pins and its label, and a link's arrow.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "base/Preferences.h"
#include "catalogue/InOutSymbol.h"
#include "catalogue/PrimitiveSymbol.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "core/Inst.h"
#include "core/Link.h"
#include "core/LinkCurve.h"
#include "core/SymbolSwitches.h"
#include "drawing/BitmapResources.h"
#include "drawing/LabelBox.h"
#include "platform/gdiplus/Brush.h"
#include "platform/gdiplus/GraphicsPath.h"
#include "platform/gdiplus/Pen.h"

using namespace Gdiplus;

// Read once for each symbol drawn, in relaxed order, because no other data depends on the switch.
std::atomic<bool> SymbolShadowSwitch{true};
std::atomic<bool> SymbolLabelSwitch{true};

// The order is the stacking: shadows lie at the bottom, then the symbol, the hatched outline, the
// pins and the label. A zoom of zero or one that is not finite draws nothing.
void CInst::Draw(Graphics& graphics, float x, float y, float zoom) {
    if (!m_symbol || zoom == 0.0f || !std::isfinite(zoom))
        return;
    DrawSymbolAt(graphics, x, y, zoom);
    m_symbol->Draw(graphics, zoom, x, y, false);
    const bool superseded = HasTag("sup");
    if (superseded || HasError()) {
        // The outline is two grid units narrower than the symbol: a width of 12 at zoom 10 gives
        // 100 pixels. A superseded component with an error gets the superseded hatch.
        const RectF outline{x * zoom, y * zoom, (m_symbol->GetWidth() - 2) * zoom, m_symbol->GetHeight() * zoom};
        DrawHatchedOutline(graphics, superseded ? kSupersededHatch : kErrorHatch, outline, zoom);
    }
    DrawPins(graphics, x, y, zoom, false);
    // Position and width go over in grid units with the zoom beside them, unlike the outline,
    // which is scaled beforehand. The label sits 1.5 units above the symbol's origin.
    DrawLabelBox(graphics, m_label, PointF{x + m_symbol->GetOriginX(), y + m_symbol->GetOriginY() - 1.5f},
                 m_symbol->GetWidth(), zoom);
}

// Used for both passes, so that shadow and pin keep the same places. Inputs come last and cover
// outputs where they overlap.
void CInst::DrawPins(Graphics& graphics, float x, float y, float zoom, bool shadow) {
    for (const auto& output : m_outputs)
        output->Draw(graphics, zoom, x, y, shadow);
    for (const auto& input : m_inputs)
        input->Draw(graphics, zoom, x, y, shadow);
}

void CInst::DrawSymbolAt(Graphics& graphics, float x, float y, float zoom) {
    if (!SymbolShadowSwitch.load(std::memory_order_relaxed) || !m_symbol)
        return;
    m_symbol->Draw(graphics, zoom, x, y, true);
    DrawPins(graphics, x, y, zoom, true);
}

void CConnectorBase::Draw(Graphics& graphics, float zoom, float x, float y, bool shadow) {
    // The pin's place is relative to the component and still in grid units; a pin without a type
    // symbol is left out.
    if (m_typeSymbol)
        m_typeSymbol->Draw(graphics, zoom, x + m_x, y + m_y, shadow);
}

// ---------------------------------------------------------------------------
// Links.

namespace {

// The top byte is the opacity, so this is black at 100 of 255, and the two below are about half
// opaque.
constexpr ARGB kPreviewColour = 0x64000000;
constexpr ARGB kOverloadColour = 0x80ff0000;
constexpr ARGB kTickColour = 0x80000000;
constexpr float kDefaultCurvature = 0.5f;

PointF Scaled(const PointF& p, float factor) {
    return {p.X * factor, p.Y * factor};
}

float Distance(const PointF& a, const PointF& b) {
    return std::hypot(a.X - b.X, a.Y - b.Y);
}

// Angle of the direction from `from` to `to`: the arc cosine of its x part,
// negated when its y part is negative. A zero direction points along +x.
float DirectionAngle(const PointF& from, const PointF& to) {
    const float length = Distance(from, to);
    // Written as a negation so that a NaN length also ends here.
    if (!(length > 0.0f))
        return 0.0f;
    // Rounding can push the quotient slightly past 1, where the arc cosine gives NaN. From (0, 0)
    // to (0, -5) the x part is 0, and the result is minus a quarter turn.
    const float ux = std::clamp((to.X - from.X) / length, -1.0f, 1.0f);
    const float angle = std::acos(ux);
    return to.Y - from.Y < 0.0f ? -angle : angle;
}

int IndexOf(const std::vector<CLink*>& links, const CLink* link) {
    const auto found = std::find(links.begin(), links.end(), link);
    // A link missing from the list counts as the first, which means no ticks.
    return found == links.end() ? 0 : static_cast<int>(found - links.begin());
}

// A stored curvature that is not a number (or is infinite) would throw the
// spline out; such a value draws with the default.
float LinkTension(bool straight) {
    // With tension 0 the spline runs in straight pieces through its bends.
    if (straight)
        return 0.0f;
    const float curvature = GetPreferences().m_linkCurvature;
    return std::isfinite(curvature) ? curvature : kDefaultCurvature;
}

// The ends must already be in the target scale; only the bends, stored in grid units, are
// multiplied here.
std::vector<PointF> CurvePoints(const PointF& start, const CLinkPointList& bends, const PointF& end, float scale) {
    std::vector<PointF> points;
    points.reserve(static_cast<size_t>(bends.GetPointCount()) + 2);
    points.push_back(start);
    for (int i = 0; i < bends.GetPointCount(); ++i)
        points.push_back({bends.GetX(i) * scale, bends.GetY(i) * scale});
    points.push_back(end);
    return points;
}

}  // namespace

// Adds the whole curve or a run of its segments. A negative segment count means the whole and
// overrides the offset.
void AddLinkCurve(GraphicsPath& path, const std::vector<PointF>& points, float tension, int offset, int segments) {
    const int count = static_cast<int>(points.size());
    if (count < 2)
        return;
    if (segments < 0) {
        offset = 0;
        segments = count - 1;
    }
    // A run outside the curve adds nothing. Four points have three segments, so offset 1 with 2
    // segments fits, while offset 2 with 2 does not.
    if (offset < 0 || segments == 0 || offset + segments > count - 1)
        return;
    // Through two points the spline is the line between them.
    if (count == 2) {
        path.AddLine(points[0].X, points[0].Y, points[1].X, points[1].Y);
        return;
    }
    if (offset == 0 && segments == count - 1)
        path.AddCurve(points.data(), count, tension);
    else
        path.AddCurve(points.data(), count, offset, segments, tension);
}

// Gives the unclipped points in pixels, an empty list when a pin is missing, and just the two ends
// when the link has no bends.
std::vector<PointF> GetLinkCurvePoints(const CLink& link, float zoom) {
    if (!link.m_source || !link.m_target)
        return {};
    const PointF start = Scaled(link.m_source->GetPosition(), zoom);
    const PointF end = Scaled(link.m_target->GetPosition(), zoom);
    if (!link.m_points)
        return {start, end};
    return CurvePoints(start, *link.m_points, end, zoom);
}

float GetLinkTension(const CLink& link) {
    return LinkTension((link.m_flags & CLink::kStraight) != 0);
}

// Works out everything CLink::Draw needs without drawing. The result is complete only when the
// function returns true; on false it may be untouched or half filled.
bool CLink::GetDrawGeometry(float z, bool preview, const PointF& endOverride, float level,
                            LinkDrawGeometry& g) const {
    if (!m_target || !m_source)
        return false;
    g = LinkDrawGeometry{};
    g.start = Scaled(m_source->GetPosition(), z);
    g.end = Scaled(m_target->GetPosition(), z);
    // The override is taken as pixels and not scaled. Both coordinates have to be above zero,
    // otherwise the target pin's position stays.
    if (preview && endOverride.X > 0.0f && endOverride.Y > 0.0f)
        g.end = endOverride;
    // Coinciding ends have no direction for the arrow or the ticks.
    if (g.start == g.end)
        return false;

    // For a link without bends, the neighbour of each end is simply the other end.
    g.after = g.end;
    g.before = g.start;
    g.curved = m_points != nullptr;
    g.tension = LinkTension((m_flags & kStraight) != 0);
    if (g.curved) {
        // The directions come from the curve flattened at 1/100 of a grid
        // unit, whatever the zoom.
        const std::vector<PointF> hundredths = CurvePoints(Scaled(g.start, 100 / z), *m_points, Scaled(g.end, 100 / z), 100);
        GraphicsPath path;
        path.AddCurve(hundredths.data(), static_cast<int>(hundredths.size()), g.tension);
        path.Flatten(nullptr, 1.0f);
        const std::vector<PointF> flat = path.GetPoints();
        const int m = static_cast<int>(flat.size());
        if (m > 1) {
            // The second flattened point gives the direction in which the curve leaves the source.
            // The factor undoes the scaling: at zoom 20, pixel 40 became 200, and 200 times 0.2 is
            // 40 again.
            g.after = Scaled(flat[1], z / 100);
            g.before = Scaled(flat[static_cast<size_t>(m - 2)], z / 100);
        }
        if (m > 0) {
            // Walks back from the end to the first point at least two grid units away, so that a
            // tiny last segment does not decide the arrow's direction. A curve that stays nearer
            // than that uses its start point.
            g.before = Scaled(flat[0], z / 100);
            for (int i = m - 2; i >= 0; --i) {
                const PointF candidate = Scaled(flat[static_cast<size_t>(i)], z / 100);
                if (Distance(candidate, g.end) >= 2 * z) {
                    g.before = candidate;
                    break;
                }
            }
        }
    }

    const float length = Distance(g.before, g.end);
    const PointF d = length > 0.0f ? PointF{(g.end.X - g.before.X) / length, (g.end.Y - g.before.Y) / length}
                                   : PointF{1.0f, 0.0f};
    const PointF u = Scaled(d, 0.85f * z);
    // The arrow covers 2.04 to 1.19 grid units before the pin, since 2.4 and 1.4 are multiplied by
    // 0.85. At zoom 10 it runs from 20.4 to 11.9 pixels before the end.
    g.arrowFrom = {g.end.X - 2.4f * u.X, g.end.Y - 2.4f * u.Y};
    g.arrowTo = {g.end.X - 1.4f * u.X, g.end.Y - 1.4f * u.Y};

    const bool triggerOverload = (m_flags & kTriggerOverload) != 0;
    const bool pullOverload = (m_flags & kPullOverload) != 0;
    g.lineWidth = 0.3f * z;
    if (preview) {
        g.colour = kPreviewColour;
        g.dashStyle = DashStyleDash;
        g.lineWidth = 0.25f * z;
    } else {
        g.colour = triggerOverload || pullOverload ? kOverloadColour : m_source->GetColour(level);
        // The pattern tells the overloads apart although they share a colour: dashes for trigger,
        // dots for pull, both mixed for the two together. A preview shows neither.
        g.dashStyle = triggerOverload && pullOverload ? DashStyleDashDot
                      : triggerOverload               ? DashStyleDash
                      : pullOverload                  ? DashStyleDot
                                                      : DashStyleSolid;
    }
    g.sourceGap = 1.2f * z;
    // Just above the 2.04 at which the arrow begins, so the line ends where the arrow takes over.
    g.targetGap = 2.05f * z;
    g.sourceTicks = IndexOf(m_source->m_links, this);
    g.targetTicks = IndexOf(m_target->m_links, this);
    // Both angles point from the pin into the link, so the ticks at either end run along the line
    // and away from the pin.
    g.sourceAngle = DirectionAngle(g.start, g.after);
    g.targetAngle = DirectionAngle(g.end, g.before);
    return true;
}

void CLink::Draw(Graphics& graphics, float z, bool preview, const PointF& endOverride, float level) {
    LinkDrawGeometry g;
    if (!GetDrawGeometry(z, preview, endOverride, level, g))
        return;

    Pen line(g.colour, g.lineWidth);
    line.SetDashStyle(static_cast<DashStyle>(g.dashStyle));

    GraphicsPath curve;
    // Built from the ends in the geometry, not from the pins, so that a preview follows its
    // overridden end.
    const std::vector<PointF> points =
        g.curved ? CurvePoints(g.start, *m_points, g.end, z) : std::vector<PointF>{g.start, g.end};
    AddLinkCurve(curve, points, g.tension);

    // The line stops short of both pins: the clip loses a circle around each.
    // Each circle is cut as a hole in a rectangle around the whole line and
    // intersected with the clip: the drawing layer drops dashed strokes under
    // a clip that excludes a path.
    Region saved;
    graphics.GetClip(saved);
    RectF around;
    curve.GetBounds(around);
    // The rectangle has to contain the larger circle and the full pen width, or its own edge would
    // cut the line.
    const float margin = g.targetGap + g.lineWidth + 1;
    around = {around.X - margin, around.Y - margin, around.Width + 2 * margin, around.Height + 2 * margin};
    auto cutHole = [&](const PointF& centre, float radius) {
        // Under the alternate rule a point inside both shapes counts as outside, which makes the
        // circle a hole.
        GraphicsPath holed(FillModeAlternate);
        holed.AddRectangle(around);
        holed.AddEllipse(RectF{centre.X - radius, centre.Y - radius, 2 * radius, 2 * radius});
        graphics.SetClip(holed, CombineModeIntersect);
    };
    cutHole(g.start, g.sourceGap);
    cutHole(g.end, g.targetGap);
    graphics.DrawPath(line, curve);
    // The old clip returns before the arrow is drawn, because the arrow lies inside the target's
    // hole and would vanish.
    graphics.SetClip(saved, CombineModeReplace);

    const float w = 0.5f * z;
    Pen arrow(g.colour, w);
    // The cap grows with the pen width, so the arrowhead follows the zoom.
    arrow.SetEndCap(LineCapArrowAnchor);
    graphics.DrawLine(arrow, g.arrowFrom.X, g.arrowFrom.Y, g.arrowTo.X, g.arrowTo.Y);

    // Ticks: how many links stand before this one at each pin.
    const Pen tick(kTickColour, w);
    const float tickLength = z / 3;
    // One step is a tick and the space after it. At zoom 30 the step is 13, and the ticks cover 1
    // to 10 and 14 to 23 pixels beyond the gap.
    const float step = z / 10 + z / 3;
    auto drawTicks = [&](const PointF& origin, float angle, int count, float gap) {
        const PointF r{std::cos(angle), std::sin(angle)};
        for (int k = 0; k < count; ++k) {
            const float from = step * static_cast<float>(k) + 1 + gap;
            const float to = step * static_cast<float>(k) + gap + tickLength;
            graphics.DrawLine(tick, origin.X + r.X * from, origin.Y + r.Y * from, origin.X + r.X * to,
                              origin.Y + r.Y * to);
        }
    };
    drawTicks(g.start, g.sourceAngle, g.sourceTicks, 1.2f * z);
    // The ticks at the target start a little outside the hole of 2.05, clear of the arrow. The
    // first link of a pin has a count of 0 and gets none.
    drawTicks(g.end, g.targetAngle, g.targetTicks, 2.2f * z);
}
