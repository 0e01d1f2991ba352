/*
 * Lays out, draws and hit-tests two groups of buttons, an add element and a text field on a pane.
 * SetClientSize stores the size, Layout gives the elements their rectangles and works out the
 * height the pane needs, and Repaint then drops the cached picture and paints anew. Paint fills
 * the back buffer only when it is empty, so a change of size, position or check state shows after
 * Repaint and not after Paint alone.
 */
#include "editor/toolbox/ToolboxFilterPane.h"

#include <algorithm>
#include <cmath>

#include "drawing/DrawingHelpers.h"
#include "editor/toolbox/Button.h"
#include "platform/gdiplus/Brush.h"
#include "platform/gdiplus/Graphics.h"

using Gdiplus::PointF;
using Gdiplus::RectF;

namespace {

constexpr float kRowHeight = 22.0f;
constexpr float kButtonStep = 22.0f;

void MoveTo(CGraphicsObj& element, float x, float y) {
    const RectF r = element.GetRect();
    element.SetRect(RectF(x, y, r.Width, r.Height));
}

}  // namespace

CToolboxFilterPane::CToolboxFilterPane() : m_add(RectF(0, 0, 16, 16)), m_textField(RectF(0, 0, 0, 18)) {}

void CToolboxFilterPane::SetClientSize(float width, float height) {
    m_width = width;
    m_height = height;
}

// Centres whole 22-pixel columns, of which the last needs only 20 pixels. A width of 200 leaves
// 180 after the first 20, the remainder by 22 is 4, and half of 24 gives a margin of 12: eight
// buttons then run from 12 to 186, within the usable 188.
float CToolboxFilterPane::Margin(float width) {
    // The remainder keeps the sign of width - 20, as the integer remainder does.
    const float rest = std::fmod(std::trunc(width - 20.0f), 22.0f);
    return std::floor((rest + 20.0f) * 0.5f);
}

PointF CToolboxFilterPane::PlaceButton(CGraphicsObj& button, PointF position, float margin, float usable) {
    if (!button.IsVisible())
        return position;
    // Tests the right edge, so a button wraps before it would cross the margin. At width 200 the
    // ninth 20-pixel button would end at 176 + 12 + 20 = 208, beyond 188, and starts the next row.
    if (usable < button.GetRect().Width + position.X + margin) {
        position.X = 0.0f;
        position.Y += kRowHeight;
    }
    MoveTo(button, position.X + margin, position.Y + 5.0f);
    position.X += kButtonStep;
    return position;
}

void CToolboxFilterPane::Layout(float width) {
    if (width < 0.0f)
        width = m_width;
    // Written as a negation so that a NaN width is turned away too.
    if (!(width >= 1.0f))
        return;
    const float margin = Margin(width);
    const float usable = width - margin;
    PointF position(0.0f, 0.0f);
    CGraphicsObj* lastFilter = nullptr;
    for (CGraphicsObj* button : m_filterButtons) {
        position = PlaceButton(*button, position, margin, usable);
        lastFilter = button;
    }
    float y = position.Y + 27.0f;
    float x = 0.0f;
    for (CGraphicsObj* button : m_tagButtons) {
        if (!button->IsVisible())
            continue;
        if (usable < button->GetRect().Width + x + margin) {
            y += kRowHeight;
            x = 0.0f;
        }
        MoveTo(*button, x + margin, y + 5.0f);
        x += kButtonStep;
    }
    MoveTo(m_add, x + margin, y + 5.0f);
    y += kRowHeight;
    if (m_textField.IsVisible()) {
        const RectF last = lastFilter ? lastFilter->GetRect() : RectF(0, 0, 0, 0);
        // Room right of the last filter button after a 20-pixel gap. At width 200 five 20-pixel
        // buttons end at 120, leaving 48, so the field takes its own row; at 300 they end at 126,
        // leaving 136, and it stays beside them.
        const float left = usable - (last.X + last.Width + 20.0f);
        if (left < 80.0f) {
            m_textField.SetRect(RectF(margin + 5.0f, y + 10.0f, usable - (margin + 5.0f), 18.0f));
            y += 23.0f;
        } else {
            const float fieldWidth = std::min(left, 150.0f);
            m_textField.SetRect(RectF(usable - fieldWidth, last.Y + 2.0f, fieldWidth, 18.0f));
        }
    }
    m_neededHeight = static_cast<int>(y) + 17;
}

void CToolboxFilterPane::ResetButtons(bool repaint) {
    for (auto* group : {&m_filterButtons, &m_tagButtons})
        for (CGraphicsObj* element : *group)
            if (auto* button = dynamic_cast<CGOButton*>(element))
                button->SetChecked(false);
    if (repaint)
        Repaint();
}

void CToolboxFilterPane::SetSurface(Gdiplus::Bitmap* surface, std::function<void()> present) {
    m_surface = surface;
    m_present = std::move(present);
}

CGraphicsObj* CToolboxFilterPane::ButtonAt(float x, float y) const {
    for (auto* group : {&m_filterButtons, &m_tagButtons})
        for (CGraphicsObj* button : *group) {
            const RectF r = button->GetRect();
            // Right and bottom edges are exclusive, so a point on a shared edge belongs to one
            // button.
            if (button->IsVisible() && x >= r.X && x < r.X + r.Width && y >= r.Y && y < r.Y + r.Height)
                return button;
        }
    return nullptr;
}

void CToolboxFilterPane::Repaint() {
    ++m_repaints;
    // Released even while the pane is hidden, so the next Paint cannot show an old picture.
    m_backBuffer.Release();
    if (!m_visible || !m_surface)
        return;
    Gdiplus::Graphics g(*m_surface);
    Paint(g);
    if (m_present)
        m_present();
}

void CToolboxFilterPane::Paint(Gdiplus::Graphics& g) {
    const int width = static_cast<int>(m_width);
    const int height = static_cast<int>(m_height);
    if (width < 1 || height < 1)
        return;
    if (!m_backBuffer.GetBitmap()) {
        m_backBuffer.SetSize(width, height);
        m_backBuffer.Recreate();
        Gdiplus::Graphics* buffer = m_backBuffer.GetGraphics();
        if (!buffer || !m_backBuffer.GetBitmap())
            return;
        PaintContent(*buffer);
    }
    g.DrawImage(*m_backBuffer.GetBitmap(), 0, 0);
}

void CToolboxFilterPane::PaintContent(Gdiplus::Graphics& g) {
    g.FillRectangle(Gdiplus::SolidBrush(0xFFD8D8D8), RectF(0.0f, 0.0f, m_width, m_height));
    const SmoothingScope smoothing(g, false);
    const PointF origin(0.0f, 0.0f);
    for (CGraphicsObj* button : m_filterButtons)
        button->Draw(g, 1.0f, origin);
    for (CGraphicsObj* button : m_tagButtons)
        if (button->IsVisible())
            button->Draw(g, 1.0f, origin);
    m_add.Draw(g, 1.0f, origin);
    m_textField.Draw(g, 1.0f, origin);
}
