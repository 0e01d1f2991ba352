/*
 * Draws the strip's buttons and the icons inside them. A button lays out its icon in SetRect; when
 * it is drawn, DrawContent turns the button's state into colours, or into an opacity and greyness,
 * on the icon and then has the icon draw itself at the given zoom and offset. The line icons are
 * stroked anew at each draw, while a connector symbol is rendered into a bitmap that is reused
 * until its pixel size changes.
 */
#include "editor/ConnectorStripButtons.h"

#include <algorithm>
#include <cmath>

#include "catalogue/ConnectorTypes.h"
#include "catalogue/InOutSymbol.h"
#include "drawing/DrawingHelpers.h"
#include "platform/crt/Arithmetic.h"
#include "platform/gdiplus/Brush.h"
#include "platform/gdiplus/Graphics.h"
#include "platform/gdiplus/GraphicsPath.h"
#include "platform/gdiplus/Pen.h"

using Gdiplus::ARGB;
using Gdiplus::PointF;
using Gdiplus::RectF;

namespace {

constexpr ARGB kOutlinePressed = 0xFF6E6E6E;
constexpr ARGB kOutline = 0xFF969696;
constexpr ARGB kMoveFill = 0xFFE1E1E1;
constexpr ARGB kDisabledAlpha = 0x96000000;

// The offset is added before the zoom is applied, so it is in the same unscaled units as the
// icon's rectangle.
RectF PlacedRect(const CGraphicsObj& icon, float zoom, const PointF& offset) {
    const RectF rect = icon.GetRect();
    return ScaleRect(RectF(rect.X + offset.X, rect.Y + offset.Y, rect.Width, rect.Height), zoom, true);
}

// A sixteenth of the height, but at least one pixel: an icon 32 high gets a pen of 2, and one of
// 16 or less gets 1.
float ThinPenWidth(const RectF& r) {
    return std::max(r.Height * 0.0625f, 1.0f);
}

// An icon of width c and height c / aspect centred in the button, c the
// largest that fits, cut to a share of it (less the frame) when framed.
RectF CentredIconRect(const CGOButton& button, const RectF& r, float aspect, float share) {
    // For a 20 by 20 button with a frame of 1, aspect 0.75 and share 0.6, c starts as min(20, 15)
    // = 15, becomes 0.6 * 15 - 2 = 7, and the height is 7 / 0.75 = 9.33. Rounding then gives a 7
    // by 9 icon. Without a frame the share has no effect and c stays 15.
    float c = std::min(r.Width, aspect * r.Height);
    if (button.IsFramed())
        c = share * c - 2.0f * button.GetFrameWidth();
    const float height = c / aspect;
    return RectF(std::round(r.X + (r.Width - c) / 2.0f), std::round(r.Y + (r.Height - height) / 2.0f), std::round(c),
                 std::round(height));
}

ARGB OutlineColour(const CGOButton& button) {
    const ARGB colour = button.IsPressed() || button.IsChecked() ? kOutlinePressed : kOutline;
    // Disabling swaps the alpha byte and keeps the grey, so a checked disabled button gets
    // 0x966E6E6E.
    return button.IsDisabled() ? (colour & 0x00FFFFFF) | kDisabledAlpha : colour;
}

// The general template has no body, so an icon type without its own specialisation below fails to
// compile in CGOIOModifierIconBtn::SetRect. The aspect is width over height; the share counts for
// framed buttons.
template <class Icon>
struct IconShape;
template <>
struct IconShape<CGOAddConnectorIcon> {
    static constexpr float aspect = 1.0f;
    static constexpr float share = 0.6f;
};
template <>
struct IconShape<CGORemoveConnectorIcon> {
    static constexpr float aspect = 1.0f;
    static constexpr float share = 0.5f;
};
template <>
struct IconShape<CGORenameConnectorIcon> {
    static constexpr float aspect = 0.75f;
    static constexpr float share = 0.6f;
};

}  // namespace

ConnectorIconLook ConnectorButtonLook(bool disabled, bool hot, bool checkedOrPressed) {
    // Disabled wins over the other states. Among the rest, hot removes the greyness, and checked
    // or pressed raises the opacity and removes the greyness even without hot.
    if (disabled)
        return {0.3f, 0.33f};
    if (!checkedOrPressed)
        return hot ? ConnectorIconLook{0.75f, 0.0f} : ConnectorIconLook{0.7f, 0.33f};
    return hot ? ConnectorIconLook{1.0f, 0.0f} : ConnectorIconLook{0.9f, 0.0f};
}

// ---------------------------------------------------------------------------
// Icons.

CGOConnectorIcon::CGOConnectorIcon(int connectorType, const RectF& rect, bool visible)
    : CGraphicsObj(rect), m_connectorType(connectorType) {
    SetVisible(visible);
}

CGOConnectorIcon::~CGOConnectorIcon() = default;

void CGOConnectorIcon::OnDraw(Gdiplus::Graphics& g, float zoom, const PointF& offset) {
    const RectF r = PlacedRect(*this, zoom, offset);
    const int width = FloatToInt32(r.Width);
    const int height = FloatToInt32(r.Height);
    // The cached picture fits one pixel size; a zoom or rectangle that changes it drops the
    // picture here, and the block below renders it again.
    if (m_bitmap && (static_cast<int>(m_bitmap->GetWidth()) != width || static_cast<int>(m_bitmap->GetHeight()) != height))
        m_bitmap.reset();
    if (!m_bitmap) {
        const CInOutSymbol* symbol = GetConnectorTypeSymbol(m_connectorType);
        if (symbol == nullptr || width <= 0 || height <= 0)
            return;
        m_bitmap = std::make_unique<Gdiplus::Bitmap>(width, height, Gdiplus::PixelFormat32bppPARGB);
        ++m_bitmapBuilds;
        Gdiplus::Graphics picture(*m_bitmap);
        SmoothingScope smoothing(picture, false);
        const float w = static_cast<float>(width);
        const float h = static_cast<float>(height);
        // The symbol takes the middle 80 percent: in a 40 pixel bitmap it is 32 wide and starts at
        // 4.
        symbol->DrawInRect(picture, RectF((w - 0.8f * w) / 2.0f, (h - 0.8f * h) / 2.0f, 0.8f * w, 0.8f * h), false);
    }
    // Opacity and greyness are applied while copying, so a hover or press changes the look without
    // a new bitmap.
    DrawImageDimmed(g, m_bitmap.get(), r.X, r.Y, m_opacity, m_greyness);
}

CGOMoveConnectorIcon::CGOMoveConnectorIcon(int direction, const RectF& rect, ARGB outline)
    : CGraphicsObj(rect, outline), m_direction(direction) {
}

void CGOMoveConnectorIcon::OnDraw(Gdiplus::Graphics& g, float zoom, const PointF& offset) {
    const RectF r = PlacedRect(*this, zoom, offset);
    const float apexY = m_direction == 0 ? r.Y : r.Y + r.Height;
    const float baseY = m_direction == 0 ? r.Y + r.Height : r.Y;
    const PointF corners[] = {{r.X + r.Width / 2.0f, apexY}, {r.X + r.Width, baseY}, {r.X, baseY}};
    Gdiplus::GraphicsPath triangle;
    triangle.AddLines(corners, 3);
    triangle.CloseFigure();
    // The default fill has alpha 0, so until SetFillColour is called the triangle is just an
    // outline. Filling comes first so that the outline lies on top.
    if ((m_fillColour >> 24) != 0)
        g.FillPath(Gdiplus::SolidBrush(m_fillColour), triangle);
    Gdiplus::Pen pen(GetColour(), ThinPenWidth(r));
    pen.SetLineJoin(Gdiplus::LineJoinBevel);
    g.DrawPath(pen, triangle);
}

CGORenameConnectorIcon::CGORenameConnectorIcon(const RectF& rect, ARGB outline) : CGraphicsObj(rect, outline) {
}

void CGORenameConnectorIcon::OnDraw(Gdiplus::Graphics& g, float zoom, const PointF& offset) {
    const RectF r = PlacedRect(*this, zoom, offset);
    // One open stroke: up the left side, down the diagonal, up the right side. Closing it would
    // add a second diagonal.
    const PointF letter[] = {{r.X, r.Y + r.Height},
                             {r.X, r.Y + 0.5f},
                             {r.X + r.Width, r.Y + r.Height - 0.5f},
                             {r.X + r.Width, r.Y}};
    Gdiplus::GraphicsPath path;
    path.AddLines(letter, 4);
    Gdiplus::Pen pen(GetColour(), ThinPenWidth(r));
    pen.SetLineJoin(Gdiplus::LineJoinBevel);
    g.DrawPath(pen, path);
}

CGOAddConnectorIcon::CGOAddConnectorIcon(const RectF& rect, ARGB outline) : CGraphicsObj(rect, outline) {
}

void CGOAddConnectorIcon::OnDraw(Gdiplus::Graphics& g, float zoom, const PointF& offset) {
    const RectF r = PlacedRect(*this, zoom, offset);
    Gdiplus::Pen pen(GetColour(), std::max(r.Height / 12.0f, 1.0f));
    g.DrawLine(pen, r.X, r.Y + r.Height / 2.0f, r.X + r.Width, r.Y + r.Height / 2.0f);
    g.DrawLine(pen, r.X + r.Width / 2.0f, r.Y, r.X + r.Width / 2.0f, r.Y + r.Height);
}

CGORemoveConnectorIcon::CGORemoveConnectorIcon(const RectF& rect, ARGB outline) : CGraphicsObj(rect, outline) {
}

void CGORemoveConnectorIcon::OnDraw(Gdiplus::Graphics& g, float zoom, const PointF& offset) {
    const RectF r = PlacedRect(*this, zoom, offset);
    Gdiplus::Pen pen(GetColour(), ThinPenWidth(r));
    g.DrawLine(pen, r.X, r.Y, r.X + r.Width, r.Y + r.Height);
    g.DrawLine(pen, r.X, r.Y + r.Height, r.X + r.Width, r.Y);
}

// ---------------------------------------------------------------------------
// Buttons.

CGOIOModifierConnectorBtn::CGOIOModifierConnectorBtn(int connectorType, const RectF& rect, bool visible)
    : CGOButton(RectF(), visible), m_icon(connectorType, RectF(), true) {
    // The base starts with an empty rectangle; this call sets the real one for button and icon
    // together, once m_icon exists.
    CGOIOModifierConnectorBtn::SetRect(rect);
}

void CGOIOModifierConnectorBtn::SetRect(const RectF& rect) {
    CGOButton::SetRect(rect);
    const float f = GetFrameWidth();
    m_icon.SetRect(RectF(rect.X + f, rect.Y + f, rect.Width - 2.0f * f, rect.Height - 2.0f * f));
}

void CGOIOModifierConnectorBtn::DrawContent(Gdiplus::Graphics& g, float zoom, const PointF& offset) {
    const ConnectorIconLook look = ConnectorButtonLook(IsDisabled(), IsHot(), IsChecked() || IsPressed());
    m_icon.SetOpacity(look.opacity);
    m_icon.SetGreyness(look.greyness);
    m_icon.Draw(g, zoom, offset);
}

template <class Icon, int TypeCode>
CGOIOModifierIconBtn<Icon, TypeCode>::CGOIOModifierIconBtn(const RectF& rect, bool visible)
    : CGOButton(RectF(), visible), m_icon(RectF(), 0xFF000000) {
    CGOIOModifierIconBtn::SetRect(rect);
}

template <class Icon, int TypeCode>
void CGOIOModifierIconBtn<Icon, TypeCode>::SetRect(const RectF& rect) {
    CGOButton::SetRect(rect);
    m_icon.SetRect(CentredIconRect(*this, rect, IconShape<Icon>::aspect, IconShape<Icon>::share));
}

template <class Icon, int TypeCode>
void CGOIOModifierIconBtn<Icon, TypeCode>::DrawContent(Gdiplus::Graphics& g, float zoom, const PointF& offset) {
    m_icon.SetColour(OutlineColour(*this));
    m_icon.Draw(g, zoom, offset);
}

// The template's members are defined in this source file, so the versions used elsewhere must be
// instantiated here. The codes have to match the aliases in the header, or those fail to link.
template class CGOIOModifierIconBtn<CGOAddConnectorIcon, 52>;
template class CGOIOModifierIconBtn<CGORemoveConnectorIcon, 53>;
template class CGOIOModifierIconBtn<CGORenameConnectorIcon, 54>;

CGOIOModifierMoveBtn::CGOIOModifierMoveBtn(int direction, const RectF& rect, bool visible)
    : CGOButton(RectF(), visible), m_icon(direction, RectF(), 0xFF000000) {
    CGOIOModifierMoveBtn::SetRect(rect);
}

void CGOIOModifierMoveBtn::SetRect(const RectF& rect) {
    CGOButton::SetRect(rect);
    m_icon.SetRect(CentredIconRect(*this, rect, 0.9f, 0.6f));
}

void CGOIOModifierMoveBtn::DrawContent(Gdiplus::Graphics& g, float zoom, const PointF& offset) {
    m_icon.SetColour(OutlineColour(*this));
    m_icon.SetFillColour(IsDisabled() ? (kMoveFill & 0x00FFFFFF) | kDisabledAlpha : kMoveFill);
    m_icon.Draw(g, zoom, offset);
}
