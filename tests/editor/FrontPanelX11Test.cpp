// The front-panel gestures performed by xdotool over a window of the X11
// backend: the recorded sequences equal the headless ones. A drag that ends
// outside the window leaves the pointer free for other clients.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "editor/FrontPanelFixture.h"
#include "platform/win/CursorServices.h"
#include "platform/win/WindowX11.h"

// Last: Xlib's macros clash with the test framework's names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>
#include "tests/support/X11Connect.h"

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
        ASSERT_TRUE(UsePrivateDisplay());
        m_x11 = ConnectX11Backend();
        ASSERT_NE(m_x11, nullptr);
        m_observer = ConnectObserver();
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
        MovePointerToScreen(m_observer, *m_x11, 0, 0);
        Xdotool("windowfocus --sync " + window);
        for (const Step& step : steps) {
            switch (step.act) {
                case Step::Move: {
                    // On the screen: points left of or above the window are negative in it.
                    MovePointerTo(m_observer, *m_x11, static_cast<Window>(m_window->GetSafeHwnd()), step.a, step.b);
                    break;
                }
                case Step::Press:
                    Xdotool("mousedown " + std::to_string(step.a));
                    break;
                case Step::Release:
                    Xdotool("mouseup " + std::to_string(step.a));
                    break;
                case Step::Leave:
                    MovePointerToScreen(m_observer, *m_x11, 0, 0);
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

// The test's own drag source, a client of the display speaking the
// drag-and-drop protocol to a target window: enter, positions, the dragged
// list when the target asks for it, and the drop.
class XdndSource {
public:
    // The pump lets the target's side handle what reached it (the test's run
    // loop turns only when asked).
    XdndSource(Display* display, std::string uriList, std::function<void()> pump)
        : m_display(display), m_uriList(std::move(uriList)), m_pump(std::move(pump)) {
        m_window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
        XSetSelectionOwner(display, Intern("XdndSelection"), m_window, CurrentTime);
        XSync(display, False);
    }
    ~XdndSource() {
        XDestroyWindow(m_display, m_window);
        XSync(m_display, False);
    }

    // The version the window announces, 0 when it takes no drops.
    long AwareVersion(Window target) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        long version = 0;
        if (XGetWindowProperty(m_display, target, Intern("XdndAware"), 0, 1, False, XA_ATOM, &type, &format, &count,
                               &after, &data) == Success &&
            data != nullptr && count == 1)
            version = static_cast<long>(*reinterpret_cast<Atom*>(data));
        if (data != nullptr)
            XFree(data);
        return version;
    }

    void Enter(Window target) {
        Send(target, "XdndEnter", 5L << 24, static_cast<long>(Intern("text/uri-list")), 0, 0);
    }
    // The target's status: whether it takes the files.
    std::optional<bool> Position(Window target, int rootX, int rootY) {
        Send(target, "XdndPosition", 0, (static_cast<long>(rootX) << 16) | rootY, CurrentTime,
             static_cast<long>(Intern("XdndActionCopy")));
        const std::optional<XClientMessageEvent> status = WaitFor("XdndStatus");
        if (!status)
            return std::nullopt;
        return (status->data.l[1] & 1) != 0;
    }
    void Leave(Window target) { Send(target, "XdndLeave", 0, 0, 0, 0); }
    // The target's answer: whether it used the drop.
    std::optional<bool> Drop(Window target) {
        Send(target, "XdndDrop", 0, CurrentTime, 0, 0);
        const std::optional<XClientMessageEvent> finished = WaitFor("XdndFinished");
        if (!finished)
            return std::nullopt;
        return (finished->data.l[1] & 1) != 0 &&
               static_cast<Atom>(finished->data.l[2]) == Intern("XdndActionCopy");
    }
    int Requests() const { return m_requests; }

private:
    Atom Intern(const char* name) { return XInternAtom(m_display, name, False); }

    void Send(Window target, const char* type, long l1, long l2, long l3, long l4) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = target;
        event.xclient.message_type = Intern(type);
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(m_window);
        event.xclient.data.l[1] = l1;
        event.xclient.data.l[2] = l2;
        event.xclient.data.l[3] = l3;
        event.xclient.data.l[4] = l4;
        XSendEvent(m_display, target, False, NoEventMask, &event);
        XFlush(m_display);
    }

    // Answers the target's requests for the list until the message arrives.
    std::optional<XClientMessageEvent> WaitFor(const char* type) {
        const Atom wanted = Intern(type);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            if (XPending(m_display) == 0) {
                m_pump();
                pollfd descriptor{ConnectionNumber(m_display), POLLIN, 0};
                poll(&descriptor, 1, 10);
                continue;
            }
            XEvent event;
            XNextEvent(m_display, &event);
            if (event.type == SelectionRequest)
                AnswerRequest(event.xselectionrequest);
            else if (event.type == ClientMessage && event.xclient.message_type == wanted)
                return event.xclient;
        }
        return std::nullopt;
    }

    void AnswerRequest(const XSelectionRequestEvent& request) {
        ++m_requests;
        XEvent reply{};
        reply.xselection.type = SelectionNotify;
        reply.xselection.requestor = request.requestor;
        reply.xselection.selection = request.selection;
        reply.xselection.target = request.target;
        reply.xselection.time = request.time;
        reply.xselection.property = None;
        if (request.target == Intern("text/uri-list") && request.property != None) {
            XChangeProperty(m_display, request.requestor, request.property, request.target, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(m_uriList.data()),
                            static_cast<int>(m_uriList.size()));
            reply.xselection.property = request.property;
        }
        XSendEvent(m_display, request.requestor, False, NoEventMask, &reply);
        XFlush(m_display);
    }

    Display* m_display;
    std::string m_uriList;
    std::function<void()> m_pump;
    Window m_window = 0;
    int m_requests = 0;
};

// Two files dragged from the source onto the control: the window takes
// them, and the drop component keeps the one its filter names.
TEST_F(FrontPanelX11, AnXdndDropReachesTheDropComponentWithTheAcceptedPathOnly) {
    CInstMouseDropFiles* drop = AddFileDrop("wav", 5);
    const Window target = static_cast<Window>(m_window->GetSafeHwnd());
    int rootX = 0, rootY = 0;
    Window child = 0;
    XTranslateCoordinates(m_observer, target, DefaultRootWindow(m_observer), 24, 32, &rootX, &rootY, &child);

    const auto pump = [this] { m_x11->Sync(); };
    XdndSource source(m_observer, "file:///d/take.wav\r\nfile:///d/skip%20me.txt\r\n", pump);
    EXPECT_EQ(source.AwareVersion(target), 5);
    source.Enter(target);
    EXPECT_EQ(source.Position(target, rootX, rootY), std::optional<bool>(true));
    EXPECT_EQ(source.Position(target, rootX + 1, rootY), std::optional<bool>(true));
    EXPECT_EQ(source.Requests(), 1) << "the list is asked for once a drag";
    EXPECT_EQ(source.Drop(target), std::optional<bool>(true));
    m_x11->Sync();
    EXPECT_EQ(DroppedFiles(drop), (std::vector<std::string>{"/d/take.wav"}));
    EXPECT_EQ(m_root->files, (std::vector<std::string>{"/d/take.wav", "/d/skip me.txt"}));

    // Off every control the window refuses, and a drag that leaves ends quietly.
    m_root->records.clear();
    XdndSource again(m_observer, "file:///d/other.wav\n", pump);
    again.Enter(target);
    XTranslateCoordinates(m_observer, target, DefaultRootWindow(m_observer), 120, 70, &rootX, &rootY, &child);
    EXPECT_EQ(again.Position(target, rootX, rootY), std::optional<bool>(false));
    again.Leave(target);
    m_x11->Sync();
    EXPECT_EQ(Kinds(), (std::vector<int>{11}));
    EXPECT_EQ(DroppedFiles(drop), (std::vector<std::string>{"/d/take.wav"}));
}

// An accumulating drag that hides the cursor (mode 1) puts the pointer back
// where the press was when the pointer reaches the work area's left edge,
// and again at the release; the cursor shows again.
TEST_F(FrontPanelX11, ADragThatHidesTheCursorWarpsThePointerBackFromTheEdge) {
    CInstMouseDragAcu* drag = AddHorizontalDrag(-0.01f, 1);
    int startX = 0, startY = 0;
    Window child = 0;
    XTranslateCoordinates(m_observer, static_cast<Window>(m_window->GetSafeHwnd()), DefaultRootWindow(m_observer), 24,
                          32, &startX, &startY, &child);
    const WindowBounds workArea = m_x11->WorkArea();
    Xdotool("mousemove --sync " + std::to_string(startX) + " " + std::to_string(startY));
    Xdotool("mousedown 1");
    ASSERT_TRUE(drag->IsDragging());
    EXPECT_LT(CursorDisplayCount(), 0);
    // No --sync: the pointer does not stay where this move puts it.
    Xdotool("mousemove " + std::to_string(workArea.x) + " " + std::to_string(startY));
    m_x11->Sync();
    const auto location = [] {
        std::string output;
        FILE* pipe = popen("xdotool getmouselocation", "r");
        char buffer[256];
        while (pipe != nullptr && std::fgets(buffer, sizeof buffer, pipe) != nullptr)
            output += buffer;
        if (pipe != nullptr)
            pclose(pipe);
        return output;
    };
    const std::string there = "x:" + std::to_string(startX) + " y:" + std::to_string(startY) + " ";
    EXPECT_EQ(location().rfind(there, 0), 0u) << location();
    EXPECT_GT(drag->GetValue(), 0.0f) << "the distance to the edge counted before the warp";
    Xdotool("mouseup 1");
    m_x11->Sync();
    EXPECT_FALSE(drag->IsDragging());
    EXPECT_EQ(CursorDisplayCount(), 0);
    EXPECT_EQ(location().rfind(there, 0), 0u) << location();
}

INSTANTIATE_TEST_SUITE_P(Xvfb, FrontPanelX11, ::testing::ValuesIn(Gestures()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
