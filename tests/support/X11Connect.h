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
#include "tests/support/PrivateXServer.h"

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

// Moves the pointer to a point of the screen. xdotool's --sync waits for the
// pointer to move, 15 s in vain when it is already there: a move to where it
// is goes without.
inline void MovePointerToScreen(Display* observer, WindowBackend& backend, int rootX, int rootY) {
    Window root = 0;
    Window child = 0;
    int x = -1;
    int y = -1;
    int windowX = 0;
    int windowY = 0;
    unsigned int mask = 0;
    XQueryPointer(observer, DefaultRootWindow(observer), &root, &child, &x, &y, &windowX, &windowY, &mask);
    const bool there = x == rootX && y == rootY;
    RunXdotool(backend, std::string(there ? "mousemove " : "mousemove --sync ") + std::to_string(rootX) + " " +
                            std::to_string(rootY));
}

// Moves the pointer to a point of a window, as the observer sees it placed.
inline void MovePointerTo(Display* observer, WindowBackend& backend, Window window, int x, int y) {
    int rootX = 0;
    int rootY = 0;
    Window child = 0;
    XTranslateCoordinates(observer, window, DefaultRootWindow(observer), x, y, &rootX, &rootY, &child);
    MovePointerToScreen(observer, backend, rootX, rootY);
}
