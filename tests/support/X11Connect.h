#pragma once

// Connections to the tests' X server. A server still starting, or one whose
// listen queue is full while other tests' clients connect, refuses for a
// moment: each call tries again for up to five seconds.
#include <X11/Xlib.h>

#include <chrono>
#include <memory>
#include <thread>

#include "platform/win/WindowX11.h"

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
