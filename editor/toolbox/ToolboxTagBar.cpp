/*
 * Lays out, paints and hit-tests tag buttons that wrap into columns. SetClientSize only stores the
 * size; LayoutButtons turns it into rectangles, and Paint and ButtonAt both read those, so a
 * resize or a change of buttons needs LayoutButtons and then Repaint. The preferred width comes
 * from the same rectangles, and LayoutButtons can ask for a new toolbox layout when it changes.
 * Repaint draws into the back buffer first and then copies the picture to the surface.
 */
#include "editor/toolbox/ToolboxTagBar.h"

#include <algorithm>
#include <cmath>

#include "drawing/DrawingHelpers.h"
#include "drawing/FontStyles.h"
#include "editor/toolbox/ToolboxWnd.h"
#include "platform/gdiplus/Brush.h"
#include "platform/gdiplus/Graphics.h"

using Gdiplus::RectF;

namespace {

constexpr float kSeparatorHeight = 10.0f;

// A rectangle of zero size still counts as a point, so an element not yet placed pulls the result
// to the origin.
RectF TagBarUnion(const RectF& a, const RectF& b) {
    const float left = std::min(a.X, b.X);
    const float top = std::min(a.Y, b.Y);
    const float right = std::max(a.X + a.Width, b.X + b.Width);
    const float bottom = std::max(a.Y + a.Height, b.Y + b.Height);
    return RectF(left, top, right - left, bottom - top);
}

}  // namespace

CGOTagButton::CGOTagButton(const CString& text) : CGOButton(RectF(0, 0, 0, 0), true), m_text(text) {}

void CGOTagButton::DrawContent(Gdiplus::Graphics& g, float zoom, const Gdiplus::PointF& offset) {
    if (m_text == "---")
        return;
    const RectF r = GetRect();
    // The inset of 4 pixels on each side does not grow with the zoom.
    if (const std::unique_ptr<Gdiplus::Font> font = CreateFontForStyle(14, 9.0f * zoom))
        DrawStringInRect(g, RectF(r.X * zoom + offset.X + 4.0f, r.Y * zoom + offset.Y, r.Width * zoom - 8.0f, r.Height * zoom),
                         m_text, *font, IsChecked() ? 0xFF202020 : 0xFF505050, 0, 1, false);
}

CToolboxTagBar::CToolboxTagBar(CToolboxWnd* toolbox) : m_toolbox(toolbox), m_extra(RectF(0, 0, 0, 0)) {}

void CToolboxTagBar::SetClientSize(float width, float height) {
    m_width = width;
    m_height = height;
}

bool CToolboxTagBar::IsShown() const {
    return !m_toolbox || m_toolbox->IsTagBarShown();
}

CGOTagButton* CToolboxTagBar::AddButton(const CString& text) {
    m_buttons.push_back(std::make_unique<CGOTagButton>(text));
    return m_buttons.back().get();
}

// Estimates the columns needed at the least height of 16, then shares the height among one
// column's rows. With 38 buttons and a height of 300, count is 40, columns is ceil(640 / 300) = 3,
// perColumn is 14 and the result is 21. Separators count as full rows here.
float CToolboxTagBar::GetButtonHeight() const {
    const float count = static_cast<float>(m_buttons.size() + 2);
    if (!(m_height > 0.0f))
        return 16.0f;
    const float columns = std::ceil(16.0f * count / m_height);
    const float perColumn = std::ceil(count / columns);
    return std::clamp(std::trunc(m_height / perColumn), 16.0f, 30.0f);
}

RectF CToolboxTagBar::GetContentRect() const {
    if (!IsShown())
        return RectF(0, 0, 0, 0);
    RectF content = m_extra.GetRect();
    for (const auto& button : m_buttons)
        content = TagBarUnion(content, button->GetRect());
    return content;
}

// The right edge, not the content's own width, so the margin left of the first column is included:
// two columns of width 100 end at 104 + 100 = 204.
int CToolboxTagBar::GetPreferredWidth() const {
    const RectF content = GetContentRect();
    return static_cast<int>(content.X + content.Width);
}

void CToolboxTagBar::LayoutButtons(bool relayout, bool force) {
    if (!m_hasWindow || !IsShown() || m_buttons.empty())
        return;
    // Taken before the rectangles move, as the test at the end compares the new width with it.
    const int old = GetPreferredWidth();
    const float height = GetButtonHeight();
    const float usable = m_height - height;
    float x = 0.0f;
    float y = 0.0f;
    auto place = [&](CGraphicsObj& element, float elementHeight) {
        element.SetRect(RectF(x + 2.0f, y, m_columnWidth, elementHeight));
        y += elementHeight;
        // Wraps as soon as another element of full height would not fit, so the next one starts a
        // new column.
        if (y > usable) {
            y = 0.0f;
            x += m_columnWidth + 2.0f;
        }
    };
    for (const auto& button : m_buttons)
        place(*button, button->GetText() == "---" && button.get() != m_fullHeightButton ? kSeparatorHeight : height);
    place(m_extra, height);
    // Without relayout the buttons are placed but the toolbox is not called back; force calls it
    // even at an unchanged width.
    if (!relayout || (!force && GetPreferredWidth() == old))
        return;
    if (m_relayout)
        m_relayout();
}

void CToolboxTagBar::ResetButtons() {
    for (const auto& button : m_buttons) {
        button->SetChecked(false);
        button->SetMarked(false);
    }
    Repaint();
}

void CToolboxTagBar::ClearButtons() {
    // Both pointers refer to buttons that m_buttons owns, so they must go before the buttons do.
    m_topButton = nullptr;
    m_fullHeightButton = nullptr;
    m_buttons.clear();
}

void CToolboxTagBar::SetSurface(Gdiplus::Bitmap* surface, std::function<void()> present) {
    m_surface = surface;
    m_present = std::move(present);
}

CGOTagButton* CToolboxTagBar::ButtonAt(float x, float y) const {
    if (!IsShown())
        return nullptr;
    for (const auto& button : m_buttons) {
        const RectF r = button->GetRect();
        // Right and bottom edges are excluded, so a point on the border of two stacked buttons
        // hits just the lower one.
        if (button->IsVisible() && x >= r.X && x < r.X + r.Width && y >= r.Y && y < r.Y + r.Height)
            return button.get();
    }
    return nullptr;
}

void CToolboxTagBar::Repaint() {
    ++m_repaints;
    m_backBuffer.Release();
    const int width = static_cast<int>(m_width);
    const int height = static_cast<int>(m_height);
    if (width < 1 || height < 1 || !m_surface)
        return;
    // A buffer that could not be made is made again once; a size beyond the
    // bounds never presents, so the loop is bounded.
    for (int attempt = 0; attempt < 2; ++attempt) {
        m_backBuffer.SetSize(width, height);
        m_backBuffer.Recreate();
        Gdiplus::Graphics* buffer = m_backBuffer.GetGraphics();
        if (!buffer || !m_backBuffer.GetBitmap())
            continue;
        Paint(*buffer);
        Gdiplus::Graphics g(*m_surface);
        if (g.DrawImage(*m_backBuffer.GetBitmap(), 0, 0) != Gdiplus::Ok)
            continue;
        if (m_present)
            m_present();
        return;
    }
}

void CToolboxTagBar::Paint(Gdiplus::Graphics& g) {
    g.FillRectangle(Gdiplus::SolidBrush(0xFFD8D8D8), RectF(0.0f, 0.0f, m_width, m_height));
    const SmoothingScope smoothing(g, true);
    const Gdiplus::PointF origin(0.0f, 0.0f);
    CGOTagButton* top = nullptr;
    for (const auto& button : m_buttons) {
        // Held back and drawn after the other buttons, so that it covers any neighbour it
        // overlaps.
        if (button.get() == m_topButton)
            top = button.get();
        else
            button->Draw(g, 1.0f, origin);
    }
    if (top)
        top->Draw(g, 1.0f, origin);
    m_extra.Draw(g, 1.0f, origin);
}
