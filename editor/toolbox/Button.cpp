/*
 * Draws toolbox buttons and two vector icons, a star and a tag. The button setters store state
 * flags and report whether the value changed; OnDraw later turns the hot, checked and pressed
 * flags into a translucent background, then draws the content over it. The icons take their place
 * from PlacedRect, build a path in the resulting rectangle, fill it and then outline it. Buttons
 * and icons share one placement order: the offset is added first, the zoom applied after.
 */
#include "editor/toolbox/Button.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "drawing/DrawingHelpers.h"
#include "platform/gdiplus/Brush.h"
#include "platform/gdiplus/Graphics.h"
#include "platform/gdiplus/GraphicsPath.h"
#include "platform/gdiplus/Pen.h"

using Gdiplus::PointF;
using Gdiplus::RectF;

namespace {

// Returns true only when the value differs, so a caller can tell a real change from a repeated
// set.
bool Store(bool& field, bool value) {
    if (field == value)
        return false;
    field = value;
    return true;
}

RectF ButtonMoved(const RectF& rect, const PointF& offset) {
    return RectF(rect.X + offset.X, rect.Y + offset.Y, rect.Width, rect.Height);
}

}  // namespace

// The hot state adds 40 to whatever the other two give: checked and hot is 100 + 40 = 140. The
// largest sum, 160, still fits an alpha byte.
int ButtonFillAlpha(bool hot, bool checked, bool pressed) {
    const int base = pressed ? (checked ? 120 : 20) : (checked ? 100 : 0);
    return base + (hot ? 40 : 0);
}

int ButtonOutlineAlpha(bool hot, bool checked, bool pressed) {
    const int base = pressed ? (checked ? 50 : 10) : (checked ? 40 : 0);
    return base + (hot ? 20 : 0);
}

CGOButton::CGOButton(const RectF& rect, bool visible) : CGraphicsObj(rect) {
    SetVisible(visible);
}

bool CGOButton::SetHot(bool hot) {
    return Store(m_hot, hot);
}

bool CGOButton::SetChecked(bool checked) {
    return Store(m_checked, checked);
}

bool CGOButton::SetPressed(bool pressed) {
    return Store(m_pressed, pressed);
}

bool CGOButton::SetDisabled(bool disabled) {
    return Store(m_disabled, disabled);
}

// The rectangle is set again even when the flag stays the same, and after the flag is stored; the
// result speaks for the flag alone.
bool CGOButton::SetFramed(bool framed) {
    const bool changed = Store(m_framed, framed);
    SetRect(GetRect());
    return changed;
}

void CGOButton::DrawBackground(Gdiplus::Graphics& g, float zoom, const PointF& offset) {
    const bool hot = IsHot();
    const bool checked = IsChecked();
    const bool pressed = IsPressed();
    if (!hot && !checked && !pressed)
        return;
    const RectF r = ScaleRect(ButtonMoved(GetRect(), offset), zoom, true);
    // The cast to unsigned comes before the shift, because an alpha of 128 or more would run into
    // the sign bit of an int.
    const auto alpha = [](int value) { return static_cast<Gdiplus::ARGB>(value) << 24; };
    g.FillRectangle(Gdiplus::SolidBrush(alpha(ButtonFillAlpha(hot, checked, pressed)) | 0x00FFFFFF), r);
    // No colour bits are added to the alpha, so the outline is black over the white fill. Its
    // width is a twentieth of the height, at least 1: height 40 gives 2.
    Gdiplus::Pen pen(alpha(ButtonOutlineAlpha(hot, checked, pressed)), std::max(r.Height / 20.0f, 1.0f));
    g.DrawRectangle(pen, r);
}

void CGOButton::DrawContent(Gdiplus::Graphics&, float, const PointF&) {
}

void CGOButton::OnDraw(Gdiplus::Graphics& g, float zoom, const PointF& offset) {
    if (IsFramed())
        DrawBackground(g, zoom, offset);
    DrawContent(g, zoom, offset);
}

namespace {

// Meets the endless lines through a-b and c-d; t is the fraction of the way from a to b. The lines
// must not be parallel, as the denominator is then zero.
PointF Crossing(const PointF& a, const PointF& b, const PointF& c, const PointF& d) {
    const float denominator = (b.X - a.X) * (d.Y - c.Y) - (b.Y - a.Y) * (d.X - c.X);
    const float t = ((c.X - a.X) * (d.Y - c.Y) - (c.Y - a.Y) * (d.X - c.X)) / denominator;
    return PointF(a.X + t * (b.X - a.X), a.Y + t * (b.Y - a.Y));
}

std::unique_ptr<Gdiplus::Pen> IconPen(Gdiplus::ARGB colour, const RectF& r) {
    auto pen = std::make_unique<Gdiplus::Pen>(colour, std::max(r.Height / 12.0f, 1.0f));
    // Round joins keep the sharp star tips from growing long mitred spikes.
    pen->SetLineJoin(Gdiplus::LineJoinRound);
    return pen;
}

}  // namespace

// Outer tips and inner notches alternate clockwise from the top, so the outline never crosses
// itself and the middle gets filled. In a 100 by 100 rectangle at the origin, the upper right
// notch lies at about (62.2, 37.5) and its mirror image at (37.8, 37.5).
std::vector<PointF> FavouriteStarPoints(const RectF& r) {
    const PointF top(r.X + r.Width / 2.0f, r.Y);
    const PointF right(r.X + r.Width, r.Y + 0.375f * r.Height);
    const PointF lowerRight(r.X + 0.825f * r.Width, r.Y + r.Height);
    const PointF lowerLeft(r.X + 0.175f * r.Width, r.Y + r.Height);
    const PointF left(r.X, r.Y + 0.375f * r.Height);
    const float centre = r.X + r.Width / 2.0f;
    const auto mirrored = [centre](const PointF& p) { return PointF(2.0f * centre - p.X, p.Y); };
    const PointF upperRightInner = Crossing(top, lowerRight, left, right);
    const PointF rightInner = Crossing(top, lowerRight, lowerLeft, right);
    const PointF bottomInner = Crossing(lowerLeft, right, lowerRight, left);
    return {top, upperRightInner, right, rightInner, lowerRight, PointF(centre, bottomInner.Y),
            lowerLeft, mirrored(rightInner), left, mirrored(upperRightInner)};
}

CGOIcon::CGOIcon(const RectF& rect, Gdiplus::ARGB outline) : CGraphicsObj(rect, outline) {
}

bool CGOIcon::SetFillColour(Gdiplus::ARGB colour) {
    if (m_fillColour == colour)
        return false;
    m_fillColour = colour;
    return true;
}

RectF CGOIcon::PlacedRect(float zoom, const PointF& offset) const {
    return ScaleRect(ButtonMoved(GetRect(), offset), zoom, true);
}

void CGOFavouriteIcon::OnDraw(Gdiplus::Graphics& g, float zoom, const PointF& offset) {
    const RectF r = PlacedRect(zoom, offset);
    const std::vector<PointF> points = FavouriteStarPoints(r);
    Gdiplus::GraphicsPath star;
    star.AddPolygon(points.data(), static_cast<int>(points.size()));
    // A colour with zero alpha switches its part off, here the fill and below the outline.
    if ((GetFillColour() >> 24) != 0)
        g.FillPath(Gdiplus::SolidBrush(GetFillColour()), star);
    if ((GetColour() >> 24) != 0)
        g.DrawPath(*IconPen(GetColour(), r), star);
}

void CGOTagIcon::OnDraw(Gdiplus::Graphics& g, float zoom, const PointF& offset) {
    const RectF r = PlacedRect(zoom, offset);
    const PointF corners[] = {
        {r.X + 0.55f * r.Width, r.Y},
        {r.X + r.Width, r.Y + 0.45f * r.Height},
        {r.X + 0.45f * r.Width, r.Y + r.Height},
        {r.X, r.Y + r.Height},
        {r.X, r.Y + 0.55f * r.Height},
    };
    Gdiplus::GraphicsPath tag;
    tag.AddPolygon(corners, 5);
    Gdiplus::GraphicsPath hole;
    hole.AddEllipse(RectF(r.X + 0.18f * r.Width, r.Y + 0.64f * r.Height, 0.18f * r.Width, 0.18f * r.Height));
    if ((GetFillColour() >> 24) != 0) {
        Gdiplus::Region saved;
        g.GetClip(saved);
        // Cutting the hole out of the clip lets the background show through it. The old clip must
        // return before the outline is drawn, or the inner half of the hole's ring would be lost.
        g.SetClip(hole, Gdiplus::CombineModeExclude);
        g.FillPath(Gdiplus::SolidBrush(GetFillColour()), tag);
        g.SetClip(saved);
    }
    if ((GetColour() >> 24) != 0) {
        const std::unique_ptr<Gdiplus::Pen> pen = IconPen(GetColour(), r);
        g.DrawPath(*pen, tag);
        g.DrawPath(*pen, hole);
    }
}
