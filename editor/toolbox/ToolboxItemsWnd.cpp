/*
 * Stacks toolbox rows in a scrolling list, keeps track of the selected one and paints the result
 * through a back buffer. SetItems takes raw row pointers, and Relayout places them top to bottom
 * in content coordinates. The scroll offset, zero or negative, is added to a row's Y to get its
 * place in the view. Changing the offset refreshes which module entries hold a preview and then
 * repaints. Painting, hit testing and visibility checks share the offset truncated to whole
 * pixels, so they agree on where a row is.
 */
#include "editor/toolbox/ToolboxItemsWnd.h"

#include <algorithm>
#include <cmath>

#include "drawing/DrawingHelpers.h"
#include "drawing/FontStyles.h"
#include "editor/toolbox/Module.h"
#include "editor/toolbox/ToolboxItem.h"
#include "editor/toolbox/ToolboxWnd.h"
#include "platform/gdiplus/BrushKinds.h"
#include "platform/gdiplus/Graphics.h"

using Gdiplus::PointF;
using Gdiplus::RectF;

namespace {

// An overlap must exceed this, so a row that merely touches the view's edge counts as outside it.
constexpr float kVisibleEpsilon = 1.1920929e-7f;
// Below this a step reached a bound.
constexpr float kLeastStep = 0.00001f;

}  // namespace

CToolboxItemsWnd::CToolboxItemsWnd(CToolboxWnd* toolbox)
    : m_toolbox(toolbox), m_header(RectF(0, 0, 0, 0)), m_scrollIndicator(RectF(0, 0, 0, 0)) {}

CToolboxItemsWnd::~CToolboxItemsWnd() {
    StopAnimations();
}

// Stores the size only; the rows and the scroll indicator take it over at the next Relayout.
void CToolboxItemsWnd::SetClientSize(int width, int height) {
    m_viewWidth = static_cast<float>(width);
    m_viewHeight = static_cast<float>(height);
}

bool CToolboxItemsWnd::Contains(const CGOToolboxItem* item) const {
    return item && std::find(m_items.begin(), m_items.end(), item) != m_items.end();
}

// The bottom of the last row stands for the whole height because Relayout stacks the rows in list
// order without gaps.
float CToolboxItemsWnd::ContentHeight() const {
    if (m_items.empty())
        return 0.0f;
    const RectF last = m_items.back()->GetRect();
    return last.Y + last.Height;
}

// The lowest offset allowed: content of 500 in a view of 200 gives -300, while content shorter
// than the view gives 0 and cannot scroll.
float CToolboxItemsWnd::MinimumOffset() const {
    return std::min(0.0f, m_viewHeight - ContentHeight());
}

void CToolboxItemsWnd::SetItems(const std::vector<CGOToolboxItem*>& items, bool repaint) {
    StopAnimations();
    const std::vector<CGOToolboxItem*> old = std::move(m_items);
    m_items = items;
    Relayout();
    m_offset = 0.0f;
    m_scrollRatio = GetScrollRatio(0.0f);
    UpdatePreviews();
    // Runs after m_items holds the new list, so entries present in both lists keep their
    // component. The old rows must still be alive here.
    for (CGOToolboxItem* item : old)
        if (item->GetModule() && !Contains(item))
            item->GetModule()->ReleaseComponent();
    if (repaint)
        Repaint();
}

void CToolboxItemsWnd::Relayout() {
    // A one-pixel bitmap is enough, since this Graphics only serves for measuring.
    Gdiplus::Bitmap scratch(1, 1, Gdiplus::PixelFormat32bppARGB);
    Gdiplus::Graphics g(scratch);
    const Gdiplus::SizeF header = m_header.GetSize(&g);
    const float headerX = m_viewWidth - header.Width - 25.0f;
    m_header.SetVisible(headerX > 10.0f);
    if (headerX > 10.0f)
        m_header.SetRect(RectF(headerX, 0.0f, header.Width, header.Height));
    if (m_selected && !Contains(m_selected))
        SelectItem(nullptr, false);
    const bool selectionView = m_toolbox && !m_toolbox->GetSelectionItems().empty();
    float y = 0.0f;
    for (CGOToolboxItem* item : m_items) {
        item->GetFavouriteButton().SetVisible(!selectionView);
        item->GetTagsPart().SetVisible(!selectionView);
        item->Layout(g, PointF(0.0f, y), m_viewWidth, m_itemScale);
        // The height is read after Layout, which has just placed the row at the new width.
        y += item->GetRect().Height;
    }
    m_scrollIndicator.SetRect(RectF(m_viewWidth - 10.0f, 0.0f, 10.0f, m_viewHeight));
    const float content = ContentHeight();
    // The share of the content that fits: a view of 200 over content of 500 gives 0.4, and content
    // shorter than the view is capped at 1.
    const float visible = content > 0.0f ? std::clamp(m_viewHeight / content, 0.0f, 1.0f) : 1.0f;
    if (visible != m_visibleRatio)
        m_visibleRatio = visible;
    // View height over average row height: ten rows totalling 500 in a view of 200 give 4.
    m_itemsPerPage = m_items.empty() ? 0.0f : m_viewHeight / (content / static_cast<float>(m_items.size()));
}

// Maps the offset to 0 at the top and 1 at the end. With a minimum of -300, an offset of -150
// gives 0.5; content that fits gives 0, which also avoids dividing by zero.
float CToolboxItemsWnd::GetScrollRatio(float offset) const {
    if (m_items.empty())
        return 0.0f;
    const float range = MinimumOffset();
    if (range == 0.0f || !std::isfinite(offset))
        return 0.0f;
    return std::clamp(offset / range, 0.0f, 1.0f);
}

void CToolboxItemsWnd::SetOffset(float offset) {
    m_offset = offset;
    m_scrollRatio = GetScrollRatio(offset);
    UpdatePreviews();
    Repaint();
}

// Returns the distance really moved, which the clamp may shorten: at -290 with a minimum of -300,
// a delta of -50 returns -10.
float CToolboxItemsWnd::ScrollBy(float delta) {
    // A NaN would stick in the offset and never end a stepping loop.
    if (delta == 0.0f || !std::isfinite(delta) || m_items.empty())
        return 0.0f;
    StopAnimations();
    const float old = m_offset;
    SetOffset(std::clamp(m_offset + delta, MinimumOffset(), 0.0f));
    return m_offset - old;
}

// A positive amount moves towards the end of the list, so the offset falls and the returned change
// is negative.
float CToolboxItemsWnd::ScrollInSteps(float amount, float step) {
    if (!std::isfinite(amount) || !std::isfinite(step))
        return 0.0f;
    const float start = m_offset;
    float remaining = std::fabs(amount);
    while (remaining > 0.0f) {
        const float part = std::min(remaining, std::fabs(step));
        // Both branches yield the progress as a positive number, whichever way the list moves. A
        // zero step or a reached bound yields 0 and ends the loop.
        const float applied = amount < 0.0f ? ScrollBy(part) : -ScrollBy(-part);
        if (applied < kLeastStep)
            break;
        remaining -= applied;
    }
    return m_offset - start;
}

void CToolboxItemsWnd::ScrollItemIntoView(CGOToolboxItem* item, bool animate) {
    if (!item)
        return;
    const RectF r = item->GetRect();
    float target = m_offset;
    if (m_offset + r.Y < 0.0f)
        target = -r.Y;
    else if (m_offset + r.Y + r.Height > m_viewHeight)
        target = m_viewHeight - (r.Y + r.Height);
    // With the offset at 0 and a view of 200, a row ending at 400 has target -200, so the distance
    // is 200 and is covered in steps of 20.
    const float distance = m_offset - target;
    if (animate && std::fabs(distance) > 10.0f) {
        ScrollInSteps(distance, distance / 10.0f);
        return;
    }
    // Also reached when the row is already in view; the offset then stays, but the list still
    // repaints.
    SetOffset(target);
}

// The attached element belongs to the old selection, so it is closed and destroyed before the
// selection moves.
void CToolboxItemsWnd::ChangeSelection(CGOToolboxItem* item) {
    if (m_attached) {
        m_attached->Close();
        m_attached.reset();
    }
    m_selected = item;
    m_selectionChanged = 1;
}

void CToolboxItemsWnd::SelectItem(CGOToolboxItem* item, bool animate) {
    // Selecting the current row again keeps its attached element and only scrolls. A row outside
    // the list falls through and clears the selection, like null.
    if (item && (item == m_selected || Contains(item))) {
        if (item != m_selected)
            ChangeSelection(item);
        ScrollItemIntoView(item, animate);
        return;
    }
    if (m_selected)
        ChangeSelection(nullptr);
    Repaint();
}

void CToolboxItemsWnd::AttachElement(std::unique_ptr<CToolboxAttachedElement> element) {
    m_attached = std::move(element);
}

// The margin counts view heights added above and below: with a view of 200, a margin of 1 accepts
// rows between -200 and 400.
bool CToolboxItemsWnd::IsItemVisible(CGOToolboxItem& item, float margin) const {
    const RectF r = item.GetRect();
    const float top = r.Y + std::trunc(m_offset);
    const bool across = std::min(m_viewWidth, r.X + r.Width) - std::max(r.X, 0.0f) > kVisibleEpsilon;
    const bool down = std::min((margin + 1.0f) * m_viewHeight, top + r.Height) - std::max(top, -margin * m_viewHeight) >
                      kVisibleEpsilon;
    return across && down;
}

void CToolboxItemsWnd::UpdatePreviews() {
    for (CGOToolboxItem* item : m_items) {
        CModule* module = item->GetModule();
        if (!module)
            continue;
        // The margin of one view height prepares previews just before their rows scroll in;
        // entries farther away give up their component.
        if (IsItemVisible(*item, 1.0f))
            item->UpdatePreviewImage();
        else
            module->ReleaseComponent();
    }
}

void CToolboxItemsWnd::SetAnimation(int slot, std::unique_ptr<CToolboxListAnimation> animation) {
    if (slot == 0 || slot == 1)
        m_animations[slot] = std::move(animation);
}

void CToolboxItemsWnd::StopAnimations() {
    for (auto& animation : m_animations) {
        if (animation) {
            animation->Stop();
            animation.reset();
        }
    }
}

void CToolboxItemsWnd::Repaint() {
    ++m_repaints;
    // Dropping the buffer makes the next Paint redraw everything; a Paint without a Repaint before
    // it just copies the old picture.
    m_backBuffer.reset();
    if (!m_visible || !m_surface)
        return;
    {
        // The block destroys this Graphics before m_present runs.
        Gdiplus::Graphics g(*m_surface);
        Paint(g);
    }
    if (m_present)
        m_present();
}

CGOToolboxItem* CToolboxItemsWnd::ItemAt(float x, float y) const {
    const float contentY = y - std::trunc(m_offset);
    for (CGOToolboxItem* item : m_items) {
        const RectF r = item->GetRect();
        // The right and bottom edges are exclusive, so a point on the border of two rows hits only
        // the lower one.
        if (x >= r.X && x < r.X + r.Width && contentY >= r.Y && contentY < r.Y + r.Height)
            return item;
    }
    return nullptr;
}

void CToolboxItemsWnd::Paint(Gdiplus::Graphics& g) {
    const int width = static_cast<int>(m_viewWidth);
    const int height = static_cast<int>(m_viewHeight);
    if (width < 1 || height < 1)
        return;
    if (!m_backBuffer) {
        m_backBuffer = std::make_unique<Gdiplus::Bitmap>(width, height, Gdiplus::PixelFormat32bppARGB);
        Gdiplus::Graphics buffer(*m_backBuffer);
        const RectF client(0.0f, 0.0f, m_viewWidth, m_viewHeight);
        buffer.FillRectangle(Gdiplus::SolidBrush(0xFFF5F5F5), client);
        if (m_items.empty()) {
            const SmoothingScope smoothing(buffer, true);
            if (const std::unique_ptr<Gdiplus::Font> font = CreateFontForStyle(19, 11.0f))
                DrawStringInRect(buffer, client, m_loadingProgress < 1.0f ? "Loading..." : "<no items>", *font,
                                 0x32000000, 1, 1, false);
        } else {
            PaintItems(buffer);
        }
        if (m_header.IsVisible())
            m_header.Draw(buffer, 1.0f, PointF(0.0f, 0.0f));
        m_scrollIndicator.Draw(buffer, 1.0f, PointF(0.0f, 0.0f));
        PaintProgress(buffer);
    }
    g.DrawImage(*m_backBuffer, 0, 0);
}

void CToolboxItemsWnd::PaintItems(Gdiplus::Graphics& g) {
    bool seenVisible = false;
    const PointF origin(0.0f, std::trunc(m_offset));
    for (CGOToolboxItem* item : m_items) {
        if (!IsItemVisible(*item, 0.0f)) {
            // Rows are in top-to-bottom order, so the first hidden one after a visible one ends
            // the search.
            if (seenVisible)
                break;
            continue;
        }
        seenVisible = true;
        item->Draw(g, 1.0f, origin);
    }
}

void CToolboxItemsWnd::PaintProgress(Gdiplus::Graphics& g) {
    // Progress of exactly 0 or 1 draws no bar, nor does NaN, which fails both comparisons.
    if (!(m_loadingProgress > 0.0f && m_loadingProgress < 1.0f))
        return;
    g.FillRectangle(Gdiplus::SolidBrush(0xFF6E96E6), RectF(0.0f, 0.0f, m_viewWidth * m_loadingProgress, 3.0f));
}
