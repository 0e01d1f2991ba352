// The front-panel gestures performed by xdotool over a window of the X11
// backend: the recorded sequences equal the headless ones. A drag that ends
// outside the window leaves the pointer free for other clients.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "editor/FrontPanelFixture.h"
#include "platform/win/WindowX11.h"

// Last: Xlib's macros clash with the test framework's names.
#include <X11/Xlib.h>

namespace {

using namespace front_panel;

bool HasXdotool() {
    return std::system("command -v xdotool >/dev/null 2>&1") == 0;
}

class FrontPanelX11 : public FrontPanelInput, public ::testing::WithParamInterface<Gesture> {
protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr || !HasXdotool())
            GTEST_SKIP() << "no display or no xdotool";
        // The pointer and the focus are the display's: one gesture at a time,
        // whatever else runs on the display.
        const char* dir = std::getenv("TESSARK_BINARY_DIR");
        const std::string lock = std::string(dir != nullptr ? dir : "/tmp") + "/x-pointer.lock";
        m_lock = open(lock.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0644);
        ASSERT_GE(m_lock, 0);
        ASSERT_EQ(flock(m_lock, LOCK_EX), 0);
        // A loaded server can refuse a connection for a moment (its listen
        // queue is full while other tests' clients connect): try again.
        for (int attempt = 0; attempt < 50 && m_x11 == nullptr; ++attempt) {
            if (attempt > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            m_x11 = MakeX11WindowBackend();
        }
        ASSERT_NE(m_x11, nullptr);
        for (int attempt = 0; attempt < 50 && m_observer == nullptr; ++attempt) {
            if (attempt > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            m_observer = XOpenDisplay(nullptr);
        }
        ASSERT_NE(m_observer, nullptr);
        FrontPanelInput::SetUp();
        m_window->ShowWindow(true);
        m_x11->Sync();
    }

    void TearDown() override {
        if (m_x11 == nullptr)
            return;
        FrontPanelInput::TearDown();
        if (m_hostWindow != 0)
            XDestroyWindow(m_observer, m_hostWindow);
        XCloseDisplay(m_observer);
        m_x11.reset();
        if (m_lock >= 0)
            close(m_lock);
    }

    WindowBackend& Backend() override { return *m_x11; }

    // A top-level window of another client, as the host's, away from where
    // other tests put theirs, and on top.
    NativeWindowId MakeHost() override {
        m_hostWindow = XCreateSimpleWindow(m_observer, DefaultRootWindow(m_observer), 700, 500, 400, 300, 0, 0, 0);
        XMapRaised(m_observer, m_hostWindow);
        XSync(m_observer, False);
        return m_hostWindow;
    }

    void Xdotool(const std::string& arguments) {
        const std::string command = "xdotool " + arguments;
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        // What the server made of it reaches our connection, and is handled.
        m_x11->Sync();
    }

    void PlayX11(const std::vector<Step>& steps) {
        const std::string window = std::to_string(m_window->GetSafeHwnd());
        const std::string host = std::to_string(m_hostWindow);
        // Start away from the window, with the keyboard focus given to it as a host does.
        Xdotool("mousemove --sync 0 0");
        Xdotool("windowfocus --sync " + window);
        for (const Step& step : steps) {
            switch (step.act) {
                case Step::Move: {
                    // On the screen: points left of or above the window are negative in it.
                    int x = 0;
                    int y = 0;
                    Window child = 0;
                    XTranslateCoordinates(m_observer, static_cast<Window>(m_window->GetSafeHwnd()),
                                          DefaultRootWindow(m_observer), step.a, step.b, &x, &y, &child);
                    Xdotool("mousemove --sync " + std::to_string(x) + " " + std::to_string(y));
                    break;
                }
                case Step::Press:
                    Xdotool("mousedown " + std::to_string(step.a));
                    break;
                case Step::Release:
                    Xdotool("mouseup " + std::to_string(step.a));
                    break;
                case Step::Leave:
                    Xdotool("mousemove --sync 0 0");
                    break;
                case Step::Wheel:
                    Xdotool(std::string("click ") + (step.a > 0 ? "4" : "5"));
                    break;
                case Step::KeyDown:
                case Step::KeyUp:
                    Xdotool(std::string(step.act == Step::KeyDown ? "keydown " : "keyup ") +
                            static_cast<char>(std::tolower(step.a)));
                    break;
                case Step::FocusLost:
                    Xdotool("windowfocus --sync " + host);
                    break;
                case Step::Wait:
                    Xdotool("sleep " + std::to_string(step.a / 1000.0));
                    break;
                default:
                    Common(step);
                    break;
            }
        }
    }

    std::unique_ptr<WindowBackend> m_x11;
    Display* m_observer = nullptr;
    Window m_hostWindow = 0;
    int m_lock = -1;
};

TEST_P(FrontPanelX11, XdotoolGesturesDeliverTheHeadlessSequence) {
    m_engine->AddKeyDownListener(m_control);
    PlayX11(GetParam().steps);
    ExpectRecorded(GetParam());
    m_engine->RemoveKeyDownListener(m_control);
    // No grab of ours is left: another client can take the pointer.
    const int grabbed = XGrabPointer(m_observer, DefaultRootWindow(m_observer), False, ButtonPressMask, GrabModeAsync,
                                     GrabModeAsync, None, None, CurrentTime);
    EXPECT_EQ(grabbed, GrabSuccess);
    XUngrabPointer(m_observer, CurrentTime);
    XSync(m_observer, False);
}

INSTANTIATE_TEST_SUITE_P(Xvfb, FrontPanelX11, ::testing::ValuesIn(Gestures()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
