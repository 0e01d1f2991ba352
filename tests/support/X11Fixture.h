#pragma once

// The set-up the X display tests share: skipped without a display or the
// tools a test needs, one test at a time on the display's pointer, our X11
// backend installed, an observer client that makes the host's top-level
// windows, and schematic windows in them. TearDown undoes it in reverse
// order. Include it last: Xlib's macros clash with the test framework's names.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "editor/SchematicWnd.h"
#include "engine/Synth.h"
#include "platform/win/WindowBackend.h"
#include "platform/win/WindowInput.h"
#include "tests/support/ShellCommand.h"
#include "tests/support/X11Connect.h"

class X11Fixture : public ::testing::Test {
protected:
    // First in SetUp: skips the test without a display or one of the tools,
    // else gives the process an X server of its own. False when the test is
    // not to go on.
    bool TakeDisplay(std::initializer_list<const char*> tools) {
        std::string missing = std::getenv("DISPLAY") == nullptr ? "display" : "";
        for (const char* tool : tools)
            if (missing.empty() && !HasTool(tool))
                missing = tool;
        if (!missing.empty()) {
            [&] { GTEST_SKIP() << "no " << missing; }();
            return false;
        }
        m_tookDisplay = Holds(UsePrivateDisplay(), "no X server of its own");
        return m_tookDisplay;
    }

    // Once the GUI loop the backend runs on is made: our backend, installed,
    // and the observer. False when either does not connect.
    bool Connect() {
        m_x11 = ConnectX11Backend();
        if (!Holds(m_x11 != nullptr, "the backend did not connect"))
            return false;
        m_observer = ConnectObserver();
        if (!Holds(m_observer != nullptr, "the observer did not connect"))
            return false;
        SetWindowBackend(m_x11.get());
        ResetKeyState();
        return true;
    }

    // A top-level window of the observer at x, y, mapped and raised, as a host's.
    Window MakeHost(int x, int y, int width, int height) {
        const Window host = XCreateSimpleWindow(m_observer, DefaultRootWindow(m_observer), x, y,
                                                static_cast<unsigned>(width), static_cast<unsigned>(height), 0, 0, 0);
        XMapRaised(m_observer, host);
        XSync(m_observer, False);
        m_hosts.push_back(host);
        return host;
    }

    // A schematic window of the engine filling a new host window at x, y.
    std::unique_ptr<CSchematicWnd> MakeSchematic(CSynth& engine, int x, int y, int width, int height,
                                                 bool editing) {
        const Window host = MakeHost(x, y, width, height);
        auto window = std::make_unique<CSchematicWnd>();
        if (editing)
            window->SetEditing(true, true);
        Holds(window->CreateEx(0, "schematic", CSchematicWnd::kChildVisibleStyle, 0, 0, width, height, host),
              "no schematic window");
        window->BindEngine(&engine);
        engine.m_schematicWindow = window.get();
        m_x11->Sync();
        return window;
    }

    // The test's one schematic window (m_window), in a host at (100, 100).
    // False when it was not made.
    bool OpenSchematic(CSynth& engine, int width, int height, bool editing) {
        m_engine = &engine;
        m_window = MakeSchematic(engine, 100, 100, width, height, editing);
        return !HasFatalFailure();
    }

    // As the editor's shell: Ctrl+Z undoes in the window.
    void UndoOnCtrlZ() {
        m_window->SetAcceleratorHandler([this](unsigned key) {
            if (key != 'Z' || (GetKeyState(VK_CONTROL) & 0x8000) == 0)
                return false;
            m_window->UndoLast();
            return true;
        });
    }

    // A fatal failure when the condition does not hold: the test body does not run.
    static bool Holds(bool condition, const char* failure) {
        if (!condition)
            [&] { FAIL() << failure; }();
        return condition;
    }

    void TearDown() override {
        if (m_x11 != nullptr) {
            CloseWindows();
            SetWindowBackend(nullptr);
            for (Window host : m_hosts)
                XDestroyWindow(m_observer, host);
            if (m_observer != nullptr)
                XCloseDisplay(m_observer);
            m_x11.reset();
        }
        CloseLoop();
    }

    // While the display is still there: what the test made on it goes.
    virtual void CloseWindows() {
        m_window.reset();
        if (m_engine != nullptr)
            m_engine->m_schematicWindow = nullptr;
    }
    // After the backend went: the GUI loop it ran on may go too.
    virtual void CloseLoop() {}
    // One turn of the GUI loop, 10 ms on its clock, for Until.
    virtual void Turn() {}

    Window Schematic() const { return static_cast<Window>(m_window->GetSafeHwnd()); }

    // Turns the GUI loop until the condition holds (10 s at most).
    bool Until(const std::function<bool()>& done) {
        for (int attempt = 0; attempt < 500; ++attempt) {
            Turn();
            m_x11->Sync();
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    void WaitForMap(Window window) {
        ASSERT_TRUE(Until([&] {
            XWindowAttributes attributes{};
            return XGetWindowAttributes(m_observer, window, &attributes) && attributes.map_state == IsViewable;
        })) << "window "
            << window << " never showed";
    }

    void Xdotool(const std::string& arguments) { RunXdotool(*m_x11, arguments); }

    void MoveTo(Window window, int x, int y) { MovePointerTo(m_observer, *m_x11, window, x, y); }

    // The screen's pixels of an area of a window, top row first; empty when
    // the server gives none.
    std::vector<unsigned long> ScreenPixels(Window window, int x, int y, int width, int height) {
        std::vector<unsigned long> pixels;
        XImage* image = XGetImage(m_observer, window, x, y, static_cast<unsigned>(width),
                                  static_cast<unsigned>(height), AllPlanes, ZPixmap);
        if (image == nullptr)
            return pixels;
        for (int row = 0; row < height; ++row)
            for (int column = 0; column < width; ++column)
                pixels.push_back(XGetPixel(image, column, row) & 0xFFFFFF);
        XDestroyImage(image);
        return pixels;
    }

    // xwininfo lists the window.
    static bool Listed(Window window) {
        char id[32];
        std::snprintf(id, sizeof id, "0x%lx ", window);
        return RunAndRead("xwininfo -root -tree 2>/dev/null").find(id) != std::string::npos;
    }

    std::unique_ptr<WindowBackend> m_x11;
    Display* m_observer = nullptr;
    bool m_tookDisplay = false;
    std::vector<Window> m_hosts;
    CSynth* m_engine = nullptr;
    std::unique_ptr<CSchematicWnd> m_window;
};
