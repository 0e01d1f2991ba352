#include "editor/toolbox/Button.h"

#include <algorithm>

#include "engine/DrawingHelpers.h"
#include "platform/gdiplus/Brush.h"
#include "platform/gdiplus/Graphics.h"
#include "platform/gdiplus/GraphicsPath.h"
#include "platform/gdiplus/Pen.h"

using Gdiplus::PointF;
using Gdiplus::RectF;

namespace {

bool Store(bool& field, bool value) {
    if (field == value)
        return false;
    field = value;
    return true;
}

RectF Moved(const RectF& rect, const PointF& offset) {
    return RectF(rect.X + offset.X, rect.Y + offset.Y, rect.Width, rect.Height);
}

}  // namespace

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
    const RectF r = ScaleRect(Moved(GetRect(), offset), zoom, true);
    const auto alpha = [](int value) { return static_cast<Gdiplus::ARGB>(value) << 24; };
    g.FillRectangle(Gdiplus::SolidBrush(alpha(ButtonFillAlpha(hot, checked, pressed)) | 0x00FFFFFF), r);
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

CGOIcon::CGOIcon(const RectF& rect, Gdiplus::ARGB outline) : CGraphicsObj(rect, outline) {
}

bool CGOIcon::SetFillColour(Gdiplus::ARGB colour) {
    if (m_fillColour == colour)
        return false;
    m_fillColour = colour;
    return true;
}

void CGOIcon::DrawPolygon(Gdiplus::Graphics& g, const PointF* fractions, int count, const PointF& offset) {
    const RectF r = Moved(GetRect(), offset);
    if (r.Width <= 0.0f || r.Height <= 0.0f)
        return;
    std::vector<PointF> points;
    for (int i = 0; i < count; ++i)
        points.emplace_back(r.X + fractions[i].X * r.Width, r.Y + fractions[i].Y * r.Height);
    Gdiplus::GraphicsPath path;
    path.AddPolygon(points.data(), count);
    if ((m_fillColour >> 24) != 0)
        g.FillPath(Gdiplus::SolidBrush(m_fillColour), path);
    g.DrawPath(Gdiplus::Pen(GetColour(), 1.0f), path);
}

void CGOFavouriteIcon::OnDraw(Gdiplus::Graphics& g, float, const PointF& offset) {
    static const PointF kStar[] = {
        {0.50f, 0.00f},
        {0.62f, 0.36f},
        {1.00f, 0.38f},
        {0.69f, 0.61f},
        {0.80f, 0.98f},
        {0.50f, 0.76f},
        {0.20f, 0.98f},
        {0.31f, 0.61f},
        {0.00f, 0.38f},
        {0.38f, 0.36f},
    };
    DrawPolygon(g, kStar, 10, offset);
}

void CGOTagIcon::OnDraw(Gdiplus::Graphics& g, float, const PointF& offset) {
    static const PointF kLabel[] = {
        {0.00f, 0.10f},
        {0.55f, 0.10f},
        {1.00f, 0.55f},
        {0.55f, 1.00f},
        {0.00f, 0.55f},
    };
    DrawPolygon(g, kLabel, 5, offset);
    const RectF r = Moved(GetRect(), offset);
    g.FillEllipse(Gdiplus::SolidBrush(GetColour()),
                  RectF(r.X + r.Width * 0.15f, r.Y + r.Height * 0.25f, r.Width * 0.2f, r.Height * 0.2f));
}
