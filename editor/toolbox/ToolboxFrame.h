// The toolbox as windows beside the schematic window: the search bar, the tag
// bar, the filter pane and the item list, each a child window of the frame,
// placed by the relayout passes and fed the user's input. Typing filters the
// list; tag and filter buttons toggle their filters; the wheel scrolls; a
// click selects, a double click inserts and a drag drops the item where it
// is let go over the schematic window.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "editor/toolbox/Button.h"
#include "editor/toolbox/ToolboxDragImage.h"
#include "editor/toolbox/ToolboxFilterPane.h"
#include "editor/toolbox/ToolboxItemsWnd.h"
#include "editor/toolbox/ToolboxLayout.h"
#include "editor/toolbox/ToolboxSearchBar.h"
#include "editor/toolbox/ToolboxTagBar.h"
#include "platform/mfc/String.h"
#include "platform/win/Window.h"

class CGOToolboxItem;
class CToolboxWnd;

// A filter button of the filter pane's first group: a letter in a button.
class CGOFilterButton : public CGOButton {
public:
    // A list mode (1 favourites, 2 recent) or a class of the class mask.
    CGOFilterButton(const CString& letter, int listMode, int itemClass);
    void DrawContent(Gdiplus::Graphics& g, float zoom, const Gdiplus::PointF& offset) override;
    int GetListMode() const { return m_listMode; }
    int GetItemClass() const { return m_itemClass; }

private:
    CString m_letter;
    int m_listMode;
    int m_itemClass;
};

class CToolboxFrame {
public:
    // The pointer moves this far with the button down before an item drags.
    static constexpr int kDragDistance = 4;
    // Pixels one wheel notch scrolls the list.
    static constexpr float kWheelStep = 40.0f;

    explicit CToolboxFrame(CToolboxWnd& toolbox, WindowBackend& backend = DefaultWindowBackend());
    ~CToolboxFrame();
    CToolboxFrame(const CToolboxFrame&) = delete;
    CToolboxFrame& operator=(const CToolboxFrame&) = delete;

    // The frame and its panes as children of the parent; the first passes
    // run on the GUI loop.
    bool Create(NativeWindowId parent, const WindowBounds& bounds);
    void SetBounds(const WindowBounds& bounds);
    // Runs the relayout passes on the GUI loop.
    void Relayout();
    // A tag button for each tag the items carry.
    void RebuildTagButtons();
    // Called after each layout pass has moved the panes' windows.
    void SetPlacedHandler(std::function<void()> handler) { m_placed = std::move(handler); }

    PlatformWindow& Window() { return m_frame; }
    PlatformWindow& ListWindow() { return m_listWindow; }
    PlatformWindow& TagBarWindow() { return m_tagWindow; }
    PlatformWindow& FilterWindow() { return m_filterWindow; }
    CToolboxSearchBar& GetSearchBar() { return m_searchBar; }
    CToolboxItemsWnd& GetList() { return m_list; }
    CToolboxTagBar& GetTagBar() { return m_tagBar; }
    CToolboxFilterPane& GetFilterPane() { return m_filterPane; }
    CToolboxLayout& GetLayout() { return m_layout; }
    const std::vector<std::unique_ptr<CGOFilterButton>>& GetFilterButtons() const { return m_filterButtons; }
    CToolboxDragImage& GetDragImage() { return m_dragImage; }
    // The item being dragged, null when none.
    CGOToolboxItem* GetDraggedItem() const { return m_dragging ? m_pressed : nullptr; }

private:
    void Place();
    void OnListMessage(const WindowMessage& message);
    void OnTagBarMessage(const WindowMessage& message);
    void OnFilterMessage(const WindowMessage& message);
    void OnSearchText(const CString& text);
    void BeginItemDrag(int x, int y);
    void EndItemDrag(int x, int y);
    void ShowList();

    CToolboxWnd& m_toolbox;
    WindowBackend& m_backend;
    PlatformWindow m_frame;
    PlatformWindow m_listWindow;
    PlatformWindow m_tagWindow;
    PlatformWindow m_filterWindow;
    CToolboxSearchBar m_searchBar;
    CToolboxItemsWnd m_list;
    CToolboxTagBar m_tagBar;
    CToolboxFilterPane m_filterPane;
    CToolboxLayout m_layout;
    std::vector<std::unique_ptr<CGOFilterButton>> m_filterButtons;
    CToolboxDragImage m_dragImage;
    CGOToolboxItem* m_pressed = nullptr;
    int m_pressX = 0;
    int m_pressY = 0;
    bool m_dragging = false;
    float m_tagBarHeight = -1.0f;
    std::function<void()> m_placed;
};
