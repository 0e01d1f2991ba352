// Our windows by their handles, for tools that look at the picture of the
// window with the keyboard focus.
#pragma once

#include "platform/win/WindowBackend.h"

class PlatformWindow;

// The created window of ours with that handle, or null (GUI thread).
PlatformWindow* FindPlatformWindow(NativeWindowId handle);
