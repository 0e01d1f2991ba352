// The view window and the message box component on a display, played by
// xdotool: the window's client size and place (xwininfo), a click reaching
// the chain in grid units, a size from outside, the window manager's close
// box hiding it, and a message box answering the button clicked.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include "components/graphics/InstDialogs.h"
#include "components/graphics/InstViewWindow.h"
#include "editor/SchematicWnd.h"
#include "engine/Synth.h"
#include "platform/win/MessageBoxWindow.h"
#include "platform/win/RunLoop.h"
#include "platform/win/WindowX11.h"
#include "tests/components/bench/ComponentBench.h"
#include "tests/components/graphics/ControlsDoubles.h"
#include "tests/components/graphics/ViewWindowDoubles.h"

#include "tests/support/ShellCommand.h"

// Last: Xlib's macros clash with the test framework's names.
#include <X11/Xlib.h>
#include "tests/support/X11Connect.h"

namespace {

// A number xwininfo reports for the window ("Width", "Absolute upper-left X").
int WindowInfo(NativeWindowId window, const std::string& field) {
    // Starts xwininfo afresh for each question, so two fields read one after the other may come
    // from different moments if the window is still moving.
    const std::string info = RunAndRead("xwininfo -id " + std::to_string(window));
    const size_t at = info.find(field + ":");
    // A window that is gone or a field that is not reported gives -1, which is also a possible
    // coordinate; the callers here compare with the exact value they expect.
    if (at == std::string::npos)
        return -1;
    // Skips the name and its colon. atoi then passes over the blanks and stops at the first
    // character that is no digit, so "Width: 400" gives 400.
    return std::atoi(info.c_str() + at + field.size() + 1);
}

std::unique_ptr<WindowBackend> OpenX11() {
    return ConnectX11Backend();
}

// Handles the display's events until the condition holds (or a few seconds pass).
bool SyncUntil(WindowBackend& x11, const std::function<bool()>& done) {
    // 300 rounds with a 10 ms pause give about 3 seconds, plus the time the condition itself
    // takes, which is noticeable when it starts a program.
    for (int attempt = 0; attempt < 300; ++attempt) {
        // Events are fetched first because handling them can post tasks, such as a repaint. The
        // condition is looked at after both, so it sees the outcome of this round.
        x11.Sync();
        GuiRunLoop().RunPendingTasks();
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST(ViewWindowX11, CentredClientClickAndCloseBox) {
    if (std::getenv("DISPLAY") == nullptr || !HasTool("xdotool") || !HasTool("xwininfo"))
        GTEST_SKIP() << "no display, xdotool or xwininfo";
    // Comes before the connection is opened, so that the windows and the pointer moves of this
    // test stay on the display chosen here.
    ASSERT_TRUE(UsePrivateDisplay());
    ComponentBench bench;
    std::unique_ptr<WindowBackend> x11 = OpenX11();
    ASSERT_NE(x11, nullptr);
    InstalledBackend installed(*x11);

    auto* window = bench.Create<CInstViewWindow>(CInstViewWindow::kId);
    BenchSource* show = bench.Feed(window, 0, ConnectorType::Boolean);
    bench.Feed(window, 1, ConnectorType::Int)->intValue = 400;
    bench.Feed(window, 2, ConnectorType::Int)->intValue = 300;
    auto* sink = new ViewWindowSink(&bench.Root());
    bench.Join(window, 0, sink, 0);
    TriggerRecorder* visible = bench.Watch(window, {1});
    show->boolValue = true;
    show->Fire();
    const NativeWindowId handle = window->GetWnd();
    // Mapping is up to the server and the window manager, so it happens some time after the
    // trigger. Place, size and clicks mean nothing until xwininfo says the window is viewable.
    ASSERT_TRUE(SyncUntil(*x11, [&] { return RunAndRead("xwininfo -id " + std::to_string(handle)).find("IsViewable") !=
                                             std::string::npos; }));

    const WindowBounds work = x11->WorkArea();
    EXPECT_EQ(WindowInfo(handle, "Width"), 400);
    EXPECT_EQ(WindowInfo(handle, "Height"), 300);
    const int left = WindowInfo(handle, "Absolute upper-left X");
    const int top = WindowInfo(handle, "Absolute upper-left Y");
    // xwininfo measures the window with the given id, which is the client itself, so a frame put
    // around it does not enter the sum.
    EXPECT_EQ(left, work.x + (work.width - 400) / 2);
    EXPECT_EQ(top, work.y + (work.height - 300) / 2);
    EXPECT_TRUE(bench.PullBoolean(window, 1));

    // The point is 80, 40 within the client, or 10, 5 in grid units. With --sync xdotool waits for
    // the pointer to arrive before it clicks; otherwise the press could land at the old place.
    std::system(("xdotool mousemove --sync " + std::to_string(left + 80) + " " + std::to_string(top + 40) + " click 1")
                    .c_str());
    // Waits for the release, the later of the two records, so the press is there as well once this
    // returns.
    ASSERT_TRUE(SyncUntil(*x11, [&] {
        int presses = 0;
        for (const GuiMouseEvent& event : sink->seen)
            presses += event.kind == GuiMouseEvent::kLeftUpCaptured ? 1 : 0;
        return presses > 0;
    }));
    // Moving the pointer onto the window also sends move records, in numbers that vary from run to
    // run, so the press and the release are picked out before counting.
    std::vector<GuiMouseEvent> clicks;
    for (const GuiMouseEvent& event : sink->seen)
        if (event.kind == GuiMouseEvent::kLeftDown || event.kind == GuiMouseEvent::kLeftUpCaptured)
            clicks.push_back(event);
    // Asserted because both entries are read by index below.
    ASSERT_EQ(clicks.size(), 2u);
    for (const GuiMouseEvent& event : clicks) {
        EXPECT_FLOAT_EQ(event.x, 10.0f);
        EXPECT_FLOAT_EQ(event.y, 5.0f);
    }
    EXPECT_EQ(clicks[0].kind, GuiMouseEvent::kLeftDown);
    EXPECT_EQ(clicks[1].kind, GuiMouseEvent::kLeftUpCaptured);

    // Sized from outside, as by the user: the chain's area follows.
    std::system(("xdotool windowsize " + std::to_string(handle) + " 240 120").c_str());
    // The new size reaches the component as an event of the display, so it has to be waited for.
    // 240 / 8 = 30 units wide, and 120 / 8 = 15 high.
    EXPECT_TRUE(SyncUntil(*x11, [&] { return sink->ViewArea()->Width == 30.0f; }));
    EXPECT_EQ(sink->ViewArea()->Height, 15.0f);

    // The window manager's close box: WM_DELETE_WINDOW from another client.
    // It still arrives once the connection knows file drags (a drop target
    // anywhere makes the drag messages ours to read).
    x11->SetFileDragHandler(handle, [](const FileDragInput&) { return 0; });
    // A second connection plays the other client, so the message travels through the server as a
    // real one would.
    Display* observer = XOpenDisplay(nullptr);
    ASSERT_NE(observer, nullptr);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = static_cast<Window>(handle);
    event.xclient.message_type = XInternAtom(observer, "WM_PROTOCOLS", False);
    // Format 32 makes data.l the part that counts. A close request carries the WM_DELETE_WINDOW
    // atom in its first element.
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(observer, "WM_DELETE_WINDOW", False));
    // With no propagation and an empty event mask the server delivers the event to the client that
    // created the window, whatever events that client has selected.
    XSendEvent(observer, static_cast<Window>(handle), False, NoEventMask, &event);
    // Xlib buffers its requests. This sends the message out and waits until the server has handled
    // it, before the connection is closed.
    XSync(observer, False);
    XCloseDisplay(observer);
    ASSERT_TRUE(SyncUntil(*x11, [&] { return !bench.PullBoolean(window, 1); }));
    EXPECT_EQ(visible->Pins(), (std::vector<int>{0, 0}));
    // Closing unmaps the window and keeps it: xwininfo still finds the id and reports it as
    // unmapped.
    EXPECT_NE(RunAndRead("xwininfo -id " + std::to_string(handle)).find("IsUnMapped"), std::string::npos);

    // Locals are destroyed in reverse order, so the backend would go before the bench and its
    // components. Deleting the window here lets it give up its native window while the connection
    // is still open.
    bench.Delete(window);
}

TEST(ViewWindowX11, MessageBoxComponentAnswersTheButtonClicked) {
    if (std::getenv("DISPLAY") == nullptr || !HasTool("xdotool"))
        GTEST_SKIP() << "no display or xdotool";
    ASSERT_TRUE(UsePrivateDisplay());
    ComponentBench bench;
    std::unique_ptr<WindowBackend> x11 = OpenX11();
    ASSERT_NE(x11, nullptr);
    InstalledBackend installed(*x11);
    CSchematicWnd schematic;
    schematic.BindEngine(&bench.Engine());
    // The engine holds a plain pointer to this local object, which is why it is set back to null
    // at the end of the test.
    bench.Engine().m_schematicWindow = &schematic;

    auto* box = bench.Create<CInstMsgBox>(CInstMsgBox::kId);
    BenchSource* show = bench.Feed(box, 0, ConnectorType::Trigger);
    bench.Feed(box, 1, ConnectorType::String)->stringValue = "Keep the take?";
    bench.Feed(box, 4, ConnectorType::Int)->intValue = 2;
    TriggerRecorder* recorder = bench.Watch(box, {0});
    struct Case {
        size_t button;
        bool reads;
    };
    // Yes/No: the second button is No.
    const Case cases[] = {{1, false}, {0, true}};
    for (const Case& c : cases) {
        int polls = 0;
        // Keeps the display's events flowing while the box is open by posting itself again. It
        // stops once no box is open, or after 300 rounds of 10 ms, about 3 seconds.
        std::function<void()> poll = [&] {
            x11->Sync();
            if (!OpenMessageBoxes().empty() && ++polls < 300) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                GuiRunLoop().Post(poll);
            }
        };
        // Firing the trigger does not return until the box is answered, so the click has to be
        // queued beforehand and runs from the box's own loop.
        GuiRunLoop().Post([&] {
            x11->Sync();
            const std::vector<OpenMessageBox> open = OpenMessageBoxes();
            if (open.empty())
                return;
            // Button bounds count from the corner of the box, so the click goes to the box's place
            // plus the button's place plus half the button's size.
            const WindowBounds& b = open[0].layout.buttons[c.button];
            std::system(("xdotool mousemove --sync " + std::to_string(open[0].bounds.x + b.x + b.width / 2) + " " +
                         std::to_string(open[0].bounds.y + b.y + b.height / 2) + " click 1")
                            .c_str());
            GuiRunLoop().Post(poll);
        });
        const size_t before = recorder->Pins().size();
        show->Fire();
        // One answer gives one trigger, whichever button it was; the difference shows in the value
        // pulled from the same output.
        EXPECT_EQ(recorder->Pins().size(), before + 1) << c.button;
        EXPECT_EQ(bench.PullBoolean(box, 0), c.reads) << c.button;
        EXPECT_TRUE(OpenMessageBoxes().empty());
    }
    // The schematic window is destroyed before the bench, so the engine must let go of it here or
    // it would keep a pointer to a dead object while it is torn down.
    bench.Engine().m_schematicWindow = nullptr;
}

// A box still open when its component is deleted ends first, cancelled,
// and fires nothing into the freed component.
TEST(ViewWindowX11, MessageBoxEndsWhenItsComponentGoes) {
    if (std::getenv("DISPLAY") == nullptr)
        GTEST_SKIP() << "no display";
    ASSERT_TRUE(UsePrivateDisplay());
    ComponentBench bench;
    std::unique_ptr<WindowBackend> x11 = OpenX11();
    ASSERT_NE(x11, nullptr);
    InstalledBackend installed(*x11);
    CSchematicWnd schematic;
    schematic.BindEngine(&bench.Engine());
    bench.Engine().m_schematicWindow = &schematic;

    auto* box = bench.Create<CInstMsgBox>(CInstMsgBox::kId);
    bench.Feed(box, 1, ConnectorType::String)->stringValue = "Still there?";
    TriggerRecorder* recorder = bench.Watch(box, {0});
    NativeWindowId boxWindow = 0;
    bool returned = false;
    bool ranWhileOpen = false;
    int polls = 0;
    // Waits, from within the box's own loop, until the box is listed as open, and then deletes the
    // component whose trigger call is still running.
    std::function<void()> poll = [&] {
        x11->Sync();
        const std::vector<OpenMessageBox> open = OpenMessageBoxes();
        if (open.empty() && ++polls < 300) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            GuiRunLoop().Post(poll);
            return;
        }
        // Still no box after the last round: give up. The window id stays 0 and fails the test
        // below.
        if (open.empty())
            return;
        boxWindow = open[0].window;
        // The call that opened the box is still on the stack at this point. The box has to end and
        // that call has to return without touching the component again.
        bench.Delete(box);
        // Work queued after the deletion runs only once the box has ended.
        GuiRunLoop().Post([&] { ranWhileOpen = ranWhileOpen || !returned; });
    };
    GuiRunLoop().Post(poll);
    // Called on the component directly, with no source in between. It returns after the box has
    // ended, so the flag set next marks the moment from which queued work may run.
    box->L2R_TriggerId(bench.NewTriggerId(), 0);
    returned = true;
    GuiRunLoop().RunPendingTasks();
    EXPECT_FALSE(ranWhileOpen);
    // Shows that the box did open and was seen. Without this the checks around it would also pass
    // if no box had ever appeared.
    EXPECT_NE(boxWindow, 0u);
    EXPECT_TRUE(OpenMessageBoxes().empty());
    EXPECT_FALSE(x11->IsWindow(boxWindow));
    EXPECT_TRUE(recorder->Pins().empty());
    bench.Engine().m_schematicWindow = nullptr;
}

}  // namespace
