// Places the toolbox's four panes: the search bar along the top, the tag bar
// at the left, the filter pane above the list and the list in the rest. A
// change of the tag bar's width or the filter pane's height is animated in
// passes, one per run-loop frame, so no pass runs inside another message.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/gdiplus/Gdiplus.h"
#include "platform/win/WindowInput.h"

class CToolboxFilterPane;
class CToolboxItemsWnd;
class CToolboxTagBar;
class CToolboxWnd;
class RunLoop;

class CToolboxLayout {
public:
    static constexpr int kMaximumPasses = 16;
    static constexpr float kSearchBarHeight = 39.0f;

    CToolboxLayout(CToolboxWnd& toolbox, CToolboxTagBar& tagBar, CToolboxFilterPane& filterPane,
                   CToolboxItemsWnd& list);
    ~CToolboxLayout();
    CToolboxLayout(const CToolboxLayout&) = delete;
    CToolboxLayout& operator=(const CToolboxLayout&) = delete;

    void SetClientSize(float width, float height);
    // Starts the passes on the loop; asked again while they run, it only
    // restarts their count, and the next pass heads for the new targets.
    void Relayout(RunLoop& loop);
    void SetTagBarShown(bool shown, RunLoop& loop);
    // One pass; true when the layout is settled.
    bool RunPass();
    bool IsRunning() const { return m_running; }
    // Called in each pass once the panes' rectangles are known, before they
    // are painted: the host moves their windows there.
    void SetPlacedHandler(std::function<void()> handler) { m_placed = std::move(handler); }

    float GetTagBarWidth() const { return m_tagBarWidth; }
    float GetFilterPaneHeight() const { return m_filterHeight; }
    // The tag bar width after each pass since the last ClearHistory.
    const std::vector<float>& GetWidthHistory() const { return m_widths; }
    void ClearHistory() { m_widths.clear(); }

    Gdiplus::RectF GetSearchBarRect() const { return m_searchBar; }
    Gdiplus::RectF GetTagBarRect() const { return m_tagBarRect; }
    Gdiplus::RectF GetFilterPaneRect() const { return m_filterRect; }
    Gdiplus::RectF GetListRect() const { return m_listRect; }

private:
    void SchedulePass(RunLoop& loop);

    CToolboxWnd& m_toolbox;
    CToolboxTagBar& m_tagBar;
    CToolboxFilterPane& m_filterPane;
    CToolboxItemsWnd& m_list;
    float m_clientWidth = 0.0f;
    float m_clientHeight = 0.0f;
    float m_tagBarWidth = 0.0f;
    float m_filterHeight = 0.0f;
    int m_pass = 0;
    bool m_running = false;
    std::vector<float> m_widths;
    std::function<void()> m_placed;
    Gdiplus::RectF m_searchBar;
    Gdiplus::RectF m_tagBarRect;
    Gdiplus::RectF m_filterRect;
    Gdiplus::RectF m_listRect;
    // Posted passes check it, so a layout gone before its pass is left alone.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// The step of an animated size: a part of the rest, or the target once the
// step would be a pixel or less. Settled is cleared when a step was taken.
float ApproachSize(float current, float target, float factor, bool& settled);

// A synthetic mouse move at a client point that lets a window recompute its
// hover state without a real move: key flags MK_CONTROL with Ctrl down and
// MK_SHIFT with Shift down.
WindowMessage MakeHoverMessage(int x, int y, bool ctrlDown, bool shiftDown);
// Sends the window that move at the cursor, with the keys held now.
void RefreshHover(const MessageHandler& window, int cursorX, int cursorY);
