/*
 * Divides the client area among the toolbox's panes and moves two sizes, the tag bar's width and
 * the filter pane's height, stepwise to their targets. Relayout starts a chain of posted calls;
 * each runs RunPass, which advances both sizes, derives the rectangles from them, then sizes,
 * places and paints the panes. The chain posts itself again until a pass reports settled or the
 * pass limit is reached. The client size must be set first, as a pass without area settles at once
 * and leaves the rectangles alone.
 */
#include "editor/toolbox/ToolboxLayout.h"

#include <cmath>

#include "base/Preferences.h"
#include "editor/toolbox/ToolboxFilterPane.h"
#include "editor/toolbox/ToolboxItemsWnd.h"
#include "editor/toolbox/ToolboxTagBar.h"
#include "editor/toolbox/ToolboxWnd.h"
#include "platform/win/KeyState.h"
#include "platform/win/RunLoop.h"

using Gdiplus::RectF;

namespace {

// The working area leaves this much free at the bottom.
constexpr float kBottomGap = 6.0f;

bool IsEmpty(const RectF& r) {
    return !(r.Width > 0.0f && r.Height > 0.0f);
}

}  // namespace

// With factor 0.75, going from 0 to 200 gives 150, 187, 196, 199 and then 200, because the last
// step of 0.75 is within a pixel. The flag is cleared here but not set, so one flag can collect
// the result of several calls.
float ApproachSize(float current, float target, float factor, bool& settled) {
    const float step = (target - current) * factor;
    if (std::fabs(step) > 1.0f) {
        settled = false;
        return std::trunc(current + step);
    }
    return target;
}

CToolboxLayout::CToolboxLayout(CToolboxWnd& toolbox, CToolboxTagBar& tagBar, CToolboxFilterPane& filterPane,
                               CToolboxItemsWnd& list)
    : m_toolbox(toolbox), m_tagBar(tagBar), m_filterPane(filterPane), m_list(list) {}

CToolboxLayout::~CToolboxLayout() {
    *m_alive = false;
}

void CToolboxLayout::SetClientSize(float width, float height) {
    m_clientWidth = width;
    m_clientHeight = height;
}

void CToolboxLayout::SetTagBarShown(bool shown, RunLoop& loop) {
    m_toolbox.SetTagBarShown(shown);
    m_tagBar.LayoutButtons(false, false);
    Relayout(loop);
}

void CToolboxLayout::Relayout(RunLoop& loop) {
    m_pass = 0;
    // One chain at a time: a second one would advance the sizes twice as fast.
    if (m_running)
        return;
    m_running = true;
    SchedulePass(loop);
}

void CToolboxLayout::SchedulePass(RunLoop& loop) {
    std::weak_ptr<bool> alive = m_alive;
    // The loop is captured by reference, so it must outlive a pending pass.
    loop.Post([this, alive, &loop] {
        const std::shared_ptr<bool> still = alive.lock();
        if (!still || !*still)
            return;
        if (RunPass() || m_pass >= kMaximumPasses) {
            m_running = false;
            return;
        }
        SchedulePass(loop);
    });
}

bool CToolboxLayout::RunPass() {
    ++m_pass;
    const float width = m_clientWidth;
    const float height = m_clientHeight - kBottomGap;
    if (!(width > 0.0f && height > 0.0f))
        return true;
    // The last permitted pass takes the whole remaining distance, so the animation ends at the
    // target even if it was restarted late or is still far off.
    const float factor = m_pass >= kMaximumPasses ? 1.0f : 0.75f;
    bool settled = true;
    const float tagTarget = m_toolbox.IsTagBarShown() ? static_cast<float>(m_tagBar.GetPreferredWidth()) : 0.0f;
    m_tagBarWidth = ApproachSize(m_tagBarWidth, tagTarget, factor, settled);
    m_widths.push_back(m_tagBarWidth);
    m_filterPane.Layout(width - m_tagBarWidth);
    const float filterTarget =
        GetPreferences().m_showFilterPane ? static_cast<float>(m_filterPane.GetNeededHeight()) : 0.0f;
    m_filterHeight = ApproachSize(m_filterHeight, filterTarget, factor, settled);

    m_tagBarRect = RectF(0.0f, kSearchBarHeight, m_tagBarWidth, height - kSearchBarHeight);
    m_searchBar = RectF(0.0f, 0.0f, width, kSearchBarHeight);
    m_filterRect = RectF(m_tagBarWidth, kSearchBarHeight, width - m_tagBarWidth, m_filterHeight);
    const float listTop = kSearchBarHeight + m_filterHeight;
    // With a client of 300 by 506, a tag bar of 60 and a filter pane of 80, height is 500, the
    // list starts at 119 and gets 240 by 381.
    m_listRect = RectF(m_tagBarWidth, listTop, width - m_tagBarWidth, height - listTop);

    m_tagBar.SetClientSize(m_tagBarRect.Width, m_tagBarRect.Height);
    m_filterPane.SetClientSize(m_filterRect.Width, m_filterRect.Height);
    m_filterPane.SetVisible(!IsEmpty(m_filterRect));
    m_list.SetVisible(!IsEmpty(m_listRect));
    m_list.SetClientSize(static_cast<int>(m_listRect.Width), static_cast<int>(m_listRect.Height));
    if (m_placed)
        m_placed();
    m_list.Relayout();
    m_tagBar.Repaint();
    m_filterPane.Repaint();
    m_list.Repaint();
    return settled;
}

WindowMessage MakeHoverMessage(int x, int y, bool ctrlDown, bool shiftDown) {
    WindowMessage message;
    message.message = WM_MOUSEMOVE;
    message.flags = (ctrlDown ? MK_CONTROL : 0u) | (shiftDown ? MK_SHIFT : 0u);
    message.x = x;
    message.y = y;
    return message;
}

void RefreshHover(const MessageHandler& window, int cursorX, int cursorY) {
    if (!window)
        return;
    // The high bit means the key is down now; the other bits must not count.
    const bool ctrl = (GetAsyncKeyState(VK_CONTROL) & 0x8000) != 0;
    const bool shift = (GetAsyncKeyState(VK_SHIFT) & 0x8000) != 0;
    window(MakeHoverMessage(cursorX, cursorY, ctrl, shift));
}
