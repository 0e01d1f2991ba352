#pragma once

#include "platform/win/WindowBackend.h"

#include <memory>

// Windows on X11: one Display connection of our own, opened and used only on
// the GUI thread, its descriptor watched by the GUI run loop. Null when no
// display opens.
std::unique_ptr<WindowBackend> MakeX11WindowBackend();
