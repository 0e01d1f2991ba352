#pragma once

#include "platform/win/WindowBackend.h"

#include <cstdint>
#include <memory>
#include <vector>

// Windows on X11: one Display connection of our own, opened and used only on
// the GUI thread, its descriptor watched by the GUI run loop. Null when no
// display opens.
std::unique_ptr<WindowBackend> MakeX11WindowBackend();

// The icon a desktop shows for a top-level window of the X11 backend
// (_NET_WM_ICON): rows of unpremultiplied ARGB pixels. Empty pixels remove
// it. False when the backend is not the X11 one.
bool SetX11WindowIcon(WindowBackend& backend, NativeWindowId window, int width, int height,
                      const std::vector<uint32_t>& argb);
