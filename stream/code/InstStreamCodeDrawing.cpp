// The code component's symbol: shadow, body, error outline, pins, the coloured
// preview of its code, the scroll marks and the label.

#include <cmath>

#include "core/GuiMouseEvent.h"
#include "core/InstCustom.h"
#include "core/SymbolSwitches.h"
#include "drawing/BitmapResources.h"
#include "drawing/DrawingHelpers.h"
#include "drawing/LabelBox.h"
#include "engine/Synth.h"
#include "editor/SchematicWnd.h"
#include "stream/code/InstStreamCode.h"
#include "platform/gdiplus/Brush.h"
#include "platform/gdiplus/Graphics.h"
#include "platform/gdiplus/GraphicsPath.h"
#include "platform/gdiplus/Pen.h"

using namespace Gdiplus;

namespace {

constexpr ARGB kAssemblerBody = 0xFF006000;
constexpr ARGB kDspBody = 0xFF000060;
constexpr ARGB kTextArea = 0xFFFFFFFF;
constexpr ARGB kShadow = 0x80808080;

}  // namespace

// Starts one grid unit right of x, the left margin of the body. Draw's white text area and the hit
// test in GetGuiItemAt use the same offset and size, so the three must change together.
Rect CInstStreamCode::GetTextRectPixels(Graphics& graphics, float x, float y, float zoom) const {
    return DevicePixelsOfArea(graphics, RectF{(x + 1.0f) * zoom, y * zoom, m_width * zoom, m_height * zoom});
}

void CInstStreamCode::Draw(Graphics& graphics, float x, float y, float zoom) {
    // Written as a negated comparison so that a NaN zoom is rejected along with zero and negative
    // ones.
    if (!(zoom > 0.0f) || !std::isfinite(zoom))
        return;
    // AfterLoad clears the flag, so newly loaded text is recoloured once, at its first draw.
    if (m_previewReady == 0) {
        m_preview.Recolour();
        m_previewReady = 1;
    }
    if (SymbolShadowSwitch.load(std::memory_order_relaxed)) {
        // The body's size, shifted 0.4 units right and down; drawn first so that the body covers
        // all but the edge.
        const RectF shadow{(x + 0.4f) * zoom, y * zoom, (m_width + 2.0f) * zoom, (m_height + 0.8f) * zoom};
        graphics.FillRectangle(SolidBrush(kShadow), shadow);
        DrawPins(graphics, x, y, zoom, true);
    }
    // With a text area of 20 by 18 the body is 22 by 18.8: one unit of margin at each side, 0.4
    // above and below.
    const RectF body{x * zoom, (y - 0.4f) * zoom, (m_width + 2.0f) * zoom, (m_height + 0.8f) * zoom};
    graphics.FillRectangle(SolidBrush(m_mode == 1 ? kDspBody : kAssemblerBody), body);
    if (HasError())
        DrawHatchedOutline(graphics, kErrorHatch, body, zoom);
    DrawPins(graphics, x, y, zoom, false);
    const RectF textArea{(x + 1.0f) * zoom, y * zoom, m_width * zoom, m_height * zoom};
    graphics.FillRectangle(SolidBrush(kTextArea), textArea);
    m_preview.DrawToGraphics(graphics, GetTextRectPixels(graphics, x, y, zoom), zoom);
    if (GetSynth() != nullptr)
        DrawEditorScrollMarks(graphics, textArea, zoom, m_preview.CanScrollDown(), m_preview.GetTopLine() > 0);
    DrawLabelBox(graphics, GetLabel(), PointF{x, y - 1.5f}, m_width + 4.0f, zoom);
}

// Encloses body and shadow: at (10, 10) with a 20 by 18 text area it spans 9 to 33 across and 9 to
// 29 down before scaling, while the shadow ends at 32.4 and 28.8.
RectF CInstStreamCode::GetBoundsRect(float zoom) {
    return ScaleRect(RectF{static_cast<float>(m_x) - 1.0f, static_cast<float>(m_y) - 1.0f, m_width + 4.0f,
                           m_height + 2.0f},
                     zoom, true);
}

GuiItem* CInstStreamCode::GetGuiItemAt(const PointF& point) {
    // The far edges are exclusive: at width 20, X hits from 1 up to just below 21.
    if (point.X < 1.0f || point.X >= m_width + 1.0f || point.Y < 0.0f || point.Y >= m_height)
        return nullptr;
    // The editor hands the item back unread: the text area is the one item.
    m_guiItemId = 1;
    // Points at a member, so the address stays valid as long as the component does.
    return reinterpret_cast<GuiItem*>(&m_guiItemId);
}

void CInstStreamCode::OnGuiMouse(GuiMouseEvent* event) {
    if (event != nullptr && event->kind == GuiMouseEvent::kLeftDown)
        OpenEditor(PointF{event->x, event->y});
}

void CInstStreamCode::OpenEditor(const PointF& point) {
    m_inPlace.OpenOver(*this, m_width, m_height, m_state, point, true);
}
