// The screen cursor as a drag uses it: where it is, putting it back, hiding
// it by a display counter, and the screen's work area. Each goes through the
// process's window backend, so the headless one records what was done.
#pragma once

#include "platform/win/Types.h"

// False (and the point left as it was) when the position is unknown.
bool GetCursorPos(POINT* point);
void SetCursorPos(int x, int y);
// The display counter goes up (show) or down by one and is returned; the
// cursor is hidden while the counter is below 0.
int ShowCursor(bool show);
// The counter as it is now (0 at start).
int CursorDisplayCount();
// The part of the screen windows may use, by its edges.
RECT GetMonitorWorkArea();
// A top-level window's client of that size centred on the work area.
struct WindowBounds;
WindowBounds CentredOnMonitorWorkArea(int width, int height);
