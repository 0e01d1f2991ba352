// The toolbox's item list pane: the shown items one below the other, their
// scrolling and selection, and the painting of the list or of its empty state.
// The pane paints onto a surface the host gives it (the window's, or a bitmap).
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "editor/toolbox/Button.h"
#include "platform/gdiplus/Gdiplus.h"

class CGOToolboxItem;
class CToolboxWnd;

namespace Gdiplus {
class Graphics;
}

// An element bound to the selection; closed when the selection moves on.
class CToolboxAttachedElement {
public:
    virtual ~CToolboxAttachedElement() = default;
    virtual void Close() = 0;
};

// A scrolling animation the pane's input handling runs; stopped by any scroll.
class CToolboxListAnimation {
public:
    virtual ~CToolboxListAnimation() = default;
    virtual void Stop() = 0;
};

class CToolboxItemsWnd {
public:
    explicit CToolboxItemsWnd(CToolboxWnd* toolbox);
    ~CToolboxItemsWnd();
    CToolboxItemsWnd(const CToolboxItemsWnd&) = delete;
    CToolboxItemsWnd& operator=(const CToolboxItemsWnd&) = delete;

    // The window's client size, and whether the window is shown.
    void SetClientSize(int width, int height);
    void SetVisible(bool visible) { m_visible = visible; }
    bool IsVisible() const { return m_visible; }
    // What Repaint paints on (null paints nothing), and how the surface
    // reaches the screen afterwards.
    void SetSurface(Gdiplus::Bitmap* surface, std::function<void()> present = {}) {
        m_surface = surface;
        m_present = std::move(present);
    }
    // The shown item at a client point, null for none.
    CGOToolboxItem* ItemAt(float x, float y) const;

    void SetItems(const std::vector<CGOToolboxItem*>& items, bool repaint);
    const std::vector<CGOToolboxItem*>& GetItems() const { return m_items; }
    void Relayout();
    void SelectItem(CGOToolboxItem* item, bool animate);
    CGOToolboxItem* GetSelectedItem() const { return m_selected; }
    void AttachElement(std::unique_ptr<CToolboxAttachedElement> element);
    int GetSelectionChanged() const { return m_selectionChanged; }
    void ClearSelectionChanged() { m_selectionChanged = 0; }

    float ScrollBy(float delta);
    float ScrollInSteps(float amount, float step);
    void ScrollItemIntoView(CGOToolboxItem* item, bool animate);
    float GetScrollRatio(float offset) const;
    bool IsItemVisible(CGOToolboxItem& item, float margin) const;
    void UpdatePreviews();
    void StopAnimations();
    // Slot 0 or 1.
    void SetAnimation(int slot, std::unique_ptr<CToolboxListAnimation> animation);

    void Repaint();
    void Paint(Gdiplus::Graphics& g);
    void PaintItems(Gdiplus::Graphics& g);
    void PaintProgress(Gdiplus::Graphics& g);

    void SetLoadingProgress(float progress) { m_loadingProgress = progress; }
    float GetLoadingProgress() const { return m_loadingProgress; }
    void SetItemScale(float scale) { m_itemScale = scale; }
    float GetScrollOffset() const { return m_offset; }
    float GetStoredScrollRatio() const { return m_scrollRatio; }
    float GetVisibleRatio() const { return m_visibleRatio; }
    float GetItemsPerPage() const { return m_itemsPerPage; }
    CGraphicsObj& GetHeader() { return m_header; }
    CGraphicsObj& GetScrollIndicator() { return m_scrollIndicator; }
    int GetRepaintCount() const { return m_repaints; }

private:
    float ContentHeight() const;
    float MinimumOffset() const;
    void SetOffset(float offset);
    void ChangeSelection(CGOToolboxItem* item);
    bool Contains(const CGOToolboxItem* item) const;

    CToolboxWnd* m_toolbox;
    std::vector<CGOToolboxItem*> m_items;
    float m_offset = 0.0f;
    float m_viewWidth = 0.0f;
    float m_viewHeight = 0.0f;
    float m_scrollRatio = 0.0f;
    float m_visibleRatio = 1.0f;
    float m_itemsPerPage = 0.0f;
    float m_itemScale = 0.0f;
    float m_loadingProgress = 1.0f;
    CGOToolboxItem* m_selected = nullptr;
    std::unique_ptr<CToolboxAttachedElement> m_attached;
    std::unique_ptr<CToolboxListAnimation> m_animations[2];
    int m_selectionChanged = 0;
    CGOPaneElement m_header;
    CGOPaneElement m_scrollIndicator;
    std::unique_ptr<Gdiplus::Bitmap> m_backBuffer;
    Gdiplus::Bitmap* m_surface = nullptr;
    std::function<void()> m_present;
    bool m_visible = true;
    int m_repaints = 0;
};
