/*
 * Answers cursor and work-area calls by passing them to the default window backend. The one state
 * kept here is the display counter, shared by its callers under a mutex; the other calls hold
 * nothing between them.
 */
#include "platform/win/CursorServices.h"

#include <mutex>

#include "platform/win/WindowBackend.h"

namespace {

std::mutex g_displayMutex;
int g_displayCount = 0;

}  // namespace

bool GetCursorPos(POINT* point) {
    int x = 0;
    int y = 0;
    if (point == nullptr || !DefaultWindowBackend().GetScreenPointer(x, y))
        return false;
    point->x = x;
    point->y = y;
    return true;
}

void SetCursorPos(int x, int y) { DefaultWindowBackend().WarpPointer(x, y); }

// The backend is told only when the counter crosses between 0 and -1.
int ShowCursor(bool show) {
    // The lock also covers the backend call, so two threads crossing 0 cannot leave the backend
    // with the older state.
    std::lock_guard<std::mutex> lock(g_displayMutex);
    const bool hiddenBefore = g_displayCount < 0;
    g_displayCount += show ? 1 : -1;
    const bool hiddenAfter = g_displayCount < 0;
    if (hiddenBefore != hiddenAfter)
        DefaultWindowBackend().SetCursorHidden(hiddenAfter);
    return g_displayCount;
}

int CursorDisplayCount() {
    std::lock_guard<std::mutex> lock(g_displayMutex);
    return g_displayCount;
}

RECT GetMonitorWorkArea() {
    const WindowBounds area = DefaultWindowBackend().WorkArea();
    // Right and bottom lie one past the last pixel: x 10 and width 100 give right 110.
    return RECT{area.x, area.y, area.x + area.width, area.y + area.height};
}

WindowBounds CentredOnMonitorWorkArea(int width, int height) {
    const RECT area = GetMonitorWorkArea();
    return CentreOnWorkArea(WindowBounds{area.left, area.top, area.right - area.left, area.bottom - area.top}, width,
                            height);
}
