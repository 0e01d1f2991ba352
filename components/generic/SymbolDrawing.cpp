/*
 * Paints component bodies, tabs, tags and grips with GDI+, keeping no state between calls. The tab
 * and tag functions work on rectangles already scaled to pixels, build one closed outline as a
 * path, fill it grey and draw the text over it. Later calls paint over earlier ones, so the order
 * of the drawing steps decides what stays visible.
 */
#include "components/generic/SymbolDrawing.h"

#include <algorithm>

#include "catalogue/GraphicsObj.h"
#include "catalogue/LabelObjects.h"
#include "catalogue/PrimitiveSymbol.h"
#include "core/Inst.h"
#include "core/SymbolSwitches.h"
#include "components/generic/SymbolGeometry.h"
#include "drawing/DrawingHelpers.h"
#include "drawing/LabelBox.h"

using namespace Gdiplus;

void DrawPinRowsSymbol(CInst& component, Graphics& graphics, float x, float y, float zoom,
                       const std::function<void()>& marks, float bodyWidth, float bodyHeight) {
    const int rows = std::max(component.GetInputCount(), component.GetOutputCount());
    // A body height of 0 or less takes the height from the pins: 4 inputs and 1 output give 2 * 4
    // + 3 = 11 units.
    const float height = bodyHeight > 0.0f ? bodyHeight : 2.0f * static_cast<float>(rows) + 3;
    CGOStdPrimitiveBackground body(RectF{0, 0, bodyWidth, height});
    const CPrimitiveSymbol* entry = component.GetSymbol();
    CGOStdPrimitiveTitle title(RectF{0, 0, bodyWidth, 0}, entry != nullptr ? entry->GetName() : CString(), 1);
    const PointF position{x, y};
    // Both shadows go down before the body, or they would darken it. The last argument of DrawPins
    // selects the shadow pass here and the pins themselves further down.
    if (SymbolShadowSwitch.load(std::memory_order_relaxed)) {
        body.DrawShadow(graphics, zoom, position);
        component.DrawPins(graphics, x, y, zoom, true);
    }
    body.Draw(graphics, zoom, position);
    title.Draw(graphics, zoom, position);
    // The marks come after the body and title, which would cover them, and before the pins, which
    // therefore lie on top.
    marks();
    component.DrawPins(graphics, x, y, zoom, false);
    DrawLabelBox(graphics, component.GetLabel(), PointF{x, y - 1.5f}, bodyWidth + 2, zoom);
}

void DrawIndexTab(Graphics& graphics, ArraySide side, float x, float y, int index, float zoom) {
    const RectF tab = GetIndexTabRect(side, x, y, index, zoom);
    const float l = tab.X;
    const float t = tab.Y;
    const float w = tab.Width;
    const float h = tab.Height;
    GraphicsPath path;
    if (side == ArraySide::Builder) {
        path.AddLine(l, t, l + w - h, t);
        // The arc's box is h wide, so the half circle starts at l + w - h / 2; GDI+ joins it to
        // the line ending at l + w - h with a straight piece. From -90, the top, the sweep runs
        // clockwise down the right side.
        path.AddArc(RectF{l + w - h, t, h, h}, -90, 180);
        path.AddLine(l + w - h, t + h, l, t + h);
        path.AddLine(l, t + h, l, t);
    } else {
        path.AddLine(l + h, t, l + w, t);
        path.AddLine(l + w, t, l + w, t + h);
        path.AddLine(l + w, t + h, l + h, t + h);
        // Starting at 90, the bottom, the same sweep runs up the left side instead, and
        // CloseFigure supplies the missing piece of the top edge.
        path.AddArc(RectF{l, t, h, h}, 90, 180);
    }
    path.CloseFigure();
    const SolidBrush fill(0xff808080);
    graphics.FillPath(fill, path);
    CString number;
    number.Format("%d", index);
    DrawStringInRectNamedFont(graphics, GetIndexTabTextRect(side, x, y, index, zoom), number, u"Arial", 1.1f * zoom,
                              FontStyleRegular, 0xffffffff, 1, 1, false);
}

void DrawBusTag(Graphics& graphics, BusSide side, const RectF& tag, const CString& text, float zoom) {
    const float left = tag.X;
    const float top = tag.Y;
    const float right = tag.X + tag.Width;
    const float bottom = tag.Y + tag.Height;
    const float h = tag.Height;
    GraphicsPath path;
    if (side == BusSide::Group) {
        path.AddLine(left + h, top, right - h, top);
        path.AddArc(RectF{right - h, top, h, h}, 270, 90);
        // As bottom - h equals top, both quarter arcs lie in the same box and together make the
        // round end.
        path.AddArc(RectF{right - h, bottom - h, h, h}, 0, 90);
        path.AddLine(right - h, bottom, left, bottom);
        path.AddLine(left, bottom, left, top);
    } else {
        path.AddLine(right, top, right, bottom);
        path.AddLine(right, bottom, left + h, bottom);
        path.AddArc(RectF{left, bottom - h, h, h}, 90, 90);
        path.AddArc(RectF{left, top, h, h}, 180, 90);
    }
    path.CloseFigure();
    const SolidBrush fill(0xff808080);
    graphics.FillPath(fill, path);
    const FontFamily family(u"Arial");
    const Font font(family, 0.8f * zoom, FontStyleRegular, UnitPoint);
    // Measures with the font that also draws the text, so the cut suits what is painted. Of the
    // 0.65 * zoom that ShortenTagText holds back, 0.4 * zoom is the text's offset from the left
    // and 0.25 * zoom stays free at the right.
    const auto measure = [&](const CString& t) { return MeasureText(graphics, t, font, 1024).Width; };
    const CString shown = ShortenTagText(text, tag.Width, zoom, measure);
    DrawStringInRect(graphics, RectF{tag.X + 0.4f * zoom, tag.Y + 0.06f * zoom, tag.Width, tag.Height}, shown, font,
                     0xffffffff, 0, 1, false);
}

void DrawRowNameTab(Graphics& graphics, float x, float y, int pin, const CString& name, float maxWidth, float zoom) {
    constexpr float kTextSize = 1.1f;
    constexpr float kEnds = 1.75f;
    // Divided by the zoom to get grid units, since ScaleRect multiplies by it again below.
    const float textWidth =
        MeasureTextNamedFont(graphics, name, u"Arial", kTextSize * zoom, FontStyleRegular, 1.0e6f).Width / zoom;
    // A name 3 units wide asks for 3 + 1.75 = 4.75 units; with maxWidth 4 the tab becomes 4 wide.
    const float width = std::min(textWidth + kEnds, maxWidth);
    // The negated test also returns on a NaN width, which `width <= 0` would let through.
    if (!(width > 0.0f))
        return;
    const RectF tab = ScaleRect(x, y + 2.0f * static_cast<float>(pin) + 2.2f, width, 1.6f, zoom);
    const float h = tab.Height;
    GraphicsPath path;
    path.AddLine(tab.X, tab.Y, tab.X + tab.Width - h, tab.Y);
    path.AddArc(RectF{tab.X + tab.Width - h, tab.Y, h, h}, -90, 180);
    path.AddLine(tab.X + tab.Width - h, tab.Y + h, tab.X, tab.Y + h);
    // Closing the figure draws the flat left edge, which has no line of its own here.
    path.CloseFigure();
    graphics.FillPath(SolidBrush(0xff808080), path);
    DrawStringInRectNamedFont(graphics, tab, name, u"Arial", kTextSize * zoom, FontStyleRegular, 0xffffffff, 1, 1,
                              false);
}

void DrawGripHandle(Graphics& graphics, const RectF& grip, ARGB colour, float zoom) {
    graphics.FillRectangle(SolidBrush(colour), grip);
    // The grip is already in pixels, so only the squares scale here. At zoom 8 a square is 1
    // pixel, and the columns start 1.5, 3.5 and 5.5 pixels from the grip's left edge.
    const float square = zoom / 8.0f;
    const SolidBrush white(0xffffffff);
    for (const float top : {1.5f, 3.5f}) {
        for (const float left : {1.5f, 3.5f, 5.5f})
            graphics.FillRectangle(white, RectF{grip.X + left * square, grip.Y + top * square, square, square});
    }
}
