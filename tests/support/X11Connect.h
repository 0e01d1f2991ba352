#pragma once

// Connections to the tests' X server. A server still starting, or one whose
// listen queue is full while other tests' clients connect, refuses for a
// moment: each call tries again for up to five seconds.
#include <X11/Xlib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "platform/win/WindowX11.h"
#include "tests/support/PointerLock.h"

template <typename Open>
auto OpenWithRetries(Open open) {
    auto made = open();
    for (int attempt = 1; attempt < 50 && !made; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        made = open();
    }
    return made;
}

inline std::unique_ptr<WindowBackend> ConnectX11Backend() { return OpenWithRetries(MakeX11WindowBackend); }

// A second client, to look at the windows as another program would.
inline Display* ConnectObserver() {
    return OpenWithRetries([] { return XOpenDisplay(nullptr); });
}

// Runs xdotool, then lets the backend take what the server made of it.
inline void RunXdotool(WindowBackend& backend, const std::string& arguments) {
    const std::string command = "xdotool " + arguments;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    backend.Sync();
}

// Moves the pointer to a point of a window, as the observer sees it placed.
inline void MovePointerTo(Display* observer, WindowBackend& backend, Window window, int x, int y) {
    int rootX = 0;
    int rootY = 0;
    Window child = 0;
    XTranslateCoordinates(observer, window, DefaultRootWindow(observer), x, y, &rootX, &rootY, &child);
    RunXdotool(backend, "mousemove --sync " + std::to_string(rootX) + " " + std::to_string(rootY));
}
