// A drop list's menu on the X11 backend, picked with xdotool: the menu
// window is a top-level window while it is open (xwininfo lists it) and gone
// after, and the third leaf's index and text arrive on the outputs.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "components/graphics/InstGuiLists.h"
#include "platform/win/RunLoop.h"
#include "platform/win/WindowX11.h"
#include "tests/components/bench/ComponentBench.h"
#include "tests/components/graphics/ControlsDoubles.h"

#include "tests/support/ShellCommand.h"

// Last: Xlib's macros clash with the test framework's names.
#include <X11/Xlib.h>
#include "tests/support/X11Connect.h"

namespace {

bool ListedOnTheScreen(NativeWindowId window) {
    char id[32];
    std::snprintf(id, sizeof id, "0x%lx ", static_cast<unsigned long>(window));
    return RunAndRead("xwininfo -root -tree").find(id) != std::string::npos;
}

TEST(DropListX11, XdotoolPicksTheThirdLeaf) {
    if (std::getenv("DISPLAY") == nullptr || !HasTool("xdotool") || !HasTool("xwininfo"))
        GTEST_SKIP() << "no display, xdotool or xwininfo";
    // The pointer is the display's: one gesture at a time.
    ASSERT_TRUE(UsePrivateDisplay());

    ComponentBench bench;
    std::unique_ptr<WindowBackend> x11;
    x11 = ConnectX11Backend();
    ASSERT_NE(x11, nullptr);
    InstalledBackend installed(*x11);
    Display* observer = XOpenDisplay(nullptr);
    ASSERT_NE(observer, nullptr);
    const Window host = XCreateSimpleWindow(observer, DefaultRootWindow(observer), 600, 400, 400, 300, 0, 0, 0);
    XMapRaised(observer, host);
    XSync(observer, False);

    auto window = std::make_unique<CSchematicWnd>();
    ASSERT_TRUE(window->CreateEx(0, "panel", CSchematicWnd::kChildVisibleStyle, 0, 0, 400, 300, host));
    auto* list = bench.Create<CInstGuiDropList>(CInstGuiDropList::kId);
    auto* view = new WindowAreaSource(&bench.Root(), window.get());
    bench.Join(view, 0, list, 0);
    bench.Feed(list, 1, ConnectorType::Float)->floatValue = 2.0f;
    bench.Feed(list, 2, ConnectorType::Float)->floatValue = 2.0f;
    bench.Feed(list, 3, ConnectorType::String)->stringValue = "Colours,<<,Red,Green,>>,Shapes,<<,Circle";
    TriggerRecorder* outputs = bench.Watch(list, {0, 1});
    list->OnInit();
    x11->Sync();

    // While the menu is open: the top menu is listed, its Shapes heading is
    // hovered and Circle clicked, then the events are drained until it ends.
    NativeWindowId menuWindow = 0;
    bool listedWhileOpen = false;
    int polls = 0;
    std::function<void()> poll = [&] {
        x11->Sync();
        if (IsMenuTracking() && ++polls < 200) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            GuiRunLoop().Post(poll);
        }
    };
    GuiRunLoop().Post([&] {
        const std::vector<OpenMenuLevel> levels = OpenMenuLevels();
        if (levels.empty())
            return;
        menuWindow = levels[0].window;
        listedWhileOpen = ListedOnTheScreen(menuWindow);
        int x = 0;
        int y = 0;
        MenuItemPoint(levels[0], 1, x, y);
        std::system(("xdotool mousemove --sync " + std::to_string(levels[0].bounds.x + x) + " " +
                     std::to_string(levels[0].bounds.y + y))
                        .c_str());
        for (int attempt = 0; attempt < 100 && OpenMenuLevels().size() < 2; ++attempt) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            x11->Sync();
        }
        const std::vector<OpenMenuLevel> open = OpenMenuLevels();
        if (open.size() < 2)
            return;
        MenuItemPoint(open[1], 0, x, y);
        std::system(("xdotool mousemove --sync " + std::to_string(open[1].bounds.x + x) + " " +
                     std::to_string(open[1].bounds.y + y) + " click 1")
                        .c_str());
        GuiRunLoop().Post(poll);
    });
    list->L2R_TriggerId(bench.NewTriggerId(), 4);
    GuiRunLoop().RunPendingTasks();

    EXPECT_NE(menuWindow, 0u);
    EXPECT_TRUE(listedWhileOpen);
    EXPECT_FALSE(ListedOnTheScreen(menuWindow));
    EXPECT_EQ(outputs->Pins(), (std::vector<int>{0, 1}));
    EXPECT_EQ(bench.PullInt(list, 1), 2);
    EXPECT_EQ(bench.PullString(list, 0), "Circle");

    window.reset();
    XDestroyWindow(observer, host);
    XCloseDisplay(observer);
}

}  // namespace
