// The popup menu model and its modal tracking on the headless backend:
// handles, submenus, check marks, columns, the nested run that keeps timers
// going, choosing, dismissing, and the tracking's end when its owner goes.
#include <gtest/gtest.h>

#include "platform/win/Menu.h"
#include "platform/win/RunLoop.h"
#include "platform/win/Window.h"
#include "tests/components/graphics/ControlsDoubles.h"

namespace {

struct MenuTracking : ::testing::Test {
    HeadlessWindowBackend backend;
    InstalledBackend installed{backend};
    ManualMode manual;
    PlatformWindow owner{backend};
    std::vector<unsigned> commands;

    MenuTracking() {
        owner.Create(kHostWindow, WindowBounds{10, 20, 400, 300}, true);
        owner.SetMessageHandler([this](const WindowMessage& message) {
            if (message.message == WM_COMMAND)
                commands.push_back(message.key);
        });
    }

    // A, B (a submenu with B1 and B2), a separator and a grayed C.
    static HMENU SampleMenu() {
        HMENU top = CreatePopupMenu();
        HMENU sub = CreatePopupMenu();
        AppendMenuA(sub, MF_STRING, 11, "B1");
        AppendMenuA(sub, MF_STRING, 12, "B2");
        AppendMenuA(top, MF_STRING, 10, "A");
        AppendMenuA(top, MF_POPUP, reinterpret_cast<UINT_PTR>(sub), "B");
        AppendMenuA(top, MF_SEPARATOR, 13, nullptr);
        AppendMenuA(top, MF_GRAYED, 14, "C");
        return top;
    }
};

TEST(MenuModel, HandlesSubmenusAndChecks) {
    HMENU top = MenuTracking::SampleMenu();
    EXPECT_EQ(GetMenuItemCount(top), 4);
    HMENU sub = GetSubMenu(top, 1);
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(GetSubMenu(top, 0), nullptr);
    EXPECT_EQ(GetSubMenu(top, 9), nullptr);
    // Checks find commands in submenus too; an unknown one answers -1.
    EXPECT_EQ(CheckMenuItem(top, 12, MF_BYCOMMAND | MF_CHECKED), static_cast<DWORD>(MF_UNCHECKED));
    EXPECT_EQ(CheckMenuItem(top, 12, MF_BYCOMMAND | MF_UNCHECKED), static_cast<DWORD>(MF_CHECKED));
    EXPECT_EQ(CheckMenuItem(top, 99, MF_BYCOMMAND | MF_CHECKED), static_cast<DWORD>(-1));
    // A menu cannot hold itself or its parent.
    EXPECT_FALSE(AppendMenuA(sub, MF_POPUP, reinterpret_cast<UINT_PTR>(top), "loop"));
    EXPECT_FALSE(AppendMenuA(top, MF_POPUP, reinterpret_cast<UINT_PTR>(top), "self"));
    // Destroying the top destroys its submenus; stale handles are refused.
    EXPECT_TRUE(DestroyMenu(top));
    EXPECT_FALSE(IsMenu(sub));
    EXPECT_FALSE(DestroyMenu(top));
    EXPECT_FALSE(AppendMenuA(top, MF_STRING, 1, "x"));
    EXPECT_EQ(GetMenuItemCount(top), -1);
}

TEST(MenuModel, ColumnsStartAtBreaksAndRowsAreTheMetric) {
    HMENU menu = CreatePopupMenu();
    const char* names[] = {"a", "b", "c", "d", "e", "f", "g"};
    for (int i = 0; i < 7; ++i)
        AppendMenuA(menu, (i == 3 || i == 6) ? MF_MENUBARBREAK : MF_STRING, 100 + i, names[i]);
    const MenuLayout layout = LayOutMenu(menu);
    EXPECT_EQ(layout.columnRows, (std::vector<int>{3, 3, 1}));
    EXPECT_EQ(GetSystemMetrics(SM_CYMENUSIZE), kMenuRowHeight);
    EXPECT_EQ(layout.height, 3 * kMenuRowHeight);
    EXPECT_EQ(layout.items[6].column, 2);
    EXPECT_EQ(layout.items[6].row, 0);
    EXPECT_GT(layout.items[3].rect.x, 0);
    DestroyMenu(menu);
}

// An owner-drawn row of a fixed size that counts its paints.
struct FixedPainter : MenuItemPainter {
    FixedPainter(int w, int h) : width(w), height(h) {}
    void Measure(Gdiplus::Graphics&, int& w, int& h) const override {
        w = width;
        h = height;
    }
    void Draw(Gdiplus::Graphics&, const WindowBounds& rect) const override { drawn.push_back(rect); }
    int width;
    int height;
    mutable std::vector<WindowBounds> drawn;
};

TEST(MenuModel, OwnerDrawnRowsTakeTheirMeasuredSize) {
    HMENU menu = CreatePopupMenu();
    auto title = std::make_shared<FixedPainter>(300, 30);
    auto line = std::make_shared<FixedPainter>(30, 12);
    ASSERT_TRUE(AppendOwnerDrawnMenuItem(menu, MF_DISABLED, 0, title));
    AppendMenuA(menu, MF_STRING, 7, "a");
    ASSERT_TRUE(AppendOwnerDrawnMenuItem(menu, MF_DISABLED, 0, line));
    AppendMenuA(menu, MF_STRING, 8, "b");
    EXPECT_FALSE(AppendOwnerDrawnMenuItem(menu, 0, 9, nullptr));
    MenuItemInfo info;
    ASSERT_TRUE(GetMenuItem(menu, 0, info));
    EXPECT_EQ(info.flags & MF_OWNERDRAW, static_cast<UINT>(MF_OWNERDRAW));
    const MenuLayout layout = LayOutMenu(menu);
    const int tops[] = {0, 30, 30 + kMenuRowHeight, 42 + kMenuRowHeight};
    const int heights[] = {30, kMenuRowHeight, 12, kMenuRowHeight};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(layout.items[static_cast<size_t>(i)].rect.y, tops[i]) << i;
        EXPECT_EQ(layout.items[static_cast<size_t>(i)].rect.height, heights[i]) << i;
        EXPECT_EQ(layout.items[static_cast<size_t>(i)].rect.width, 300) << "the widest row sets the column";
    }
    EXPECT_EQ(layout.height, 42 + 2 * kMenuRowHeight);
    DestroyMenu(menu);
}

TEST(MenuModel, ScreenMetricsComeFromTheBackend) {
    HeadlessWindowBackend backend;
    InstalledBackend installed(backend);
    backend.screenWidth = 1600;
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1600);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 1024);
    EXPECT_EQ(GetSystemMetrics(77), 0);
}

TEST_F(MenuTracking, ChoosingALeafOfASubmenuPostsItsCommand) {
    HMENU menu = SampleMenu();
    std::vector<size_t> levelsSeen;
    manual.Loop().Post([&] {
        levelsSeen.push_back(OpenMenuLevels().size());
        HoverMenuItem(backend, 0, 1);
        levelsSeen.push_back(OpenMenuLevels().size());
        ClickMenuItem(backend, 1, 1);
    });
    EXPECT_EQ(TrackPopupMenu(menu, TPM_RIGHTBUTTON, 50, 60, 0, &owner, nullptr), TRUE);
    EXPECT_EQ(levelsSeen, (std::vector<size_t>{1, 2}));
    EXPECT_FALSE(IsMenuTracking());
    // The command arrives afterwards, as a posted message.
    EXPECT_TRUE(commands.empty());
    manual.Loop().RunPendingTasks();
    EXPECT_EQ(commands, (std::vector<unsigned>{12}));
    // The menu windows are gone and the grab with them.
    EXPECT_EQ(backend.GrabWindow(), 0u);
    EXPECT_EQ(backend.WindowCount(), 1u);
    DestroyMenu(menu);
}

TEST_F(MenuTracking, ItemsThatCannotBeChosen) {
    struct Case {
        const char* what;
        int item;
    };
    const Case cases[] = {{"separator", 2}, {"grayed", 3}, {"heading", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HMENU menu = SampleMenu();
        manual.Loop().Post([&] { ClickMenuItem(backend, 0, c.item); });
        EXPECT_EQ(TrackPopupMenu(menu, TPM_RETURNCMD, 50, 60, 0, &owner, nullptr), 0);
        DestroyMenu(menu);
    }
}

TEST_F(MenuTracking, OwnerDrawnRowsAreDrawnByTheirPainterAndADisabledOneIsNotChosen) {
    HMENU menu = CreatePopupMenu();
    auto title = std::make_shared<FixedPainter>(120, 30);
    AppendOwnerDrawnMenuItem(menu, MF_DISABLED, 0, title);
    AppendOwnerDrawnMenuItem(menu, 0, 21, std::make_shared<FixedPainter>(40, 20));
    manual.Loop().Post([&] { ClickMenuItem(backend, 0, 0); });
    EXPECT_EQ(TrackPopupMenu(menu, TPM_RETURNCMD, 50, 60, 0, &owner, nullptr), 0);
    ASSERT_FALSE(title->drawn.empty());
    EXPECT_EQ(title->drawn.front().y, 1) << "inside the frame";
    EXPECT_EQ(title->drawn.front().height, 30);
    manual.Loop().Post([&] { ClickMenuItem(backend, 0, 1); });
    EXPECT_EQ(TrackPopupMenu(menu, TPM_RETURNCMD, 50, 60, 0, &owner, nullptr), 21);
    DestroyMenu(menu);
}

TEST_F(MenuTracking, PressOutsideDismissesAndReleaseOutsideDoesNot) {
    HMENU menu = SampleMenu();
    bool stillOpenAfterRelease = false;
    manual.Loop().Post([&] {
        const OpenMenuLevel level = OpenMenuLevels().front();
        // The release of the button that opened the menu, away from it.
        backend.Release(level.window, 1, level.bounds.width + 40, 5);
        stillOpenAfterRelease = IsMenuTracking();
        backend.Press(level.window, 1, level.bounds.width + 40, 5);
    });
    EXPECT_EQ(TrackPopupMenu(menu, TPM_RETURNCMD, 50, 60, 0, &owner, nullptr), 0);
    EXPECT_TRUE(stillOpenAfterRelease);
    DestroyMenu(menu);
}

// Up and Down walk the last open level round its ends, past separators
// (from nothing hot, Down starts at the top and Up at the bottom); Right or
// Return on a submenu opens it at its first item, Left closes it; Return on
// a leaf chooses it, on a grayed one nothing; Escape ends the menu.
TEST_F(MenuTracking, KeysWalkTheLevelsAndChoose) {
    struct Case {
        const char* keys;  // Down, Up, Left, Right, Return (Enter), Escape (X)
        int command;
    };
    const Case cases[] = {
        {"DE", 10},
        {"DDDDE", 10},
        {"UUUE", 10},
        {"DDRE", 11},
        {"DDEDE", 12},
        {"DDRLUE", 10},
        {"DDDEX", 0},
        {"DDRXUE", 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        HMENU menu = SampleMenu();
        manual.Loop().Post([&] {
            const NativeWindowId window = OpenMenuLevels().front().window;
            for (const char* key = c.keys; *key != 0; ++key) {
                const unsigned code = *key == 'D'   ? 0x28u
                                      : *key == 'U' ? 0x26u
                                      : *key == 'L' ? 0x25u
                                      : *key == 'R' ? 0x27u
                                      : *key == 'E' ? 0x0Du
                                                    : 0x1Bu;
                backend.Stroke(window, code);
            }
            // Keys that left the menu open choose nothing.
            EndMenu();
        });
        EXPECT_EQ(TrackPopupMenu(menu, TPM_RETURNCMD, 50, 60, 0, &owner, nullptr), c.command);
        EXPECT_FALSE(IsMenuTracking());
        DestroyMenu(menu);
    }
}

TEST_F(MenuTracking, TimersRunWhileTheMenuIsOpen) {
    HMENU menu = SampleMenu();
    int ticks = 0;
    const uintptr_t timer = manual.Loop().SetTimer(0, 10, [&](uintptr_t, uint32_t) { ++ticks; });
    manual.Loop().Post([&] {
        manual.Advance(35);
        ClickMenuItem(backend, 0, 0);
    });
    EXPECT_EQ(TrackPopupMenu(menu, TPM_RETURNCMD, 50, 60, 0, &owner, nullptr), 10);
    EXPECT_EQ(ticks, 3);
    manual.Loop().KillTimer(timer);
    DestroyMenu(menu);
}

TEST_F(MenuTracking, ASecondMenuWhileOneIsTrackedIsRefused) {
    HMENU menu = SampleMenu();
    BOOL nested = -1;
    manual.Loop().Post([&] {
        nested = TrackPopupMenu(menu, TPM_RETURNCMD, 0, 0, 0, &owner, nullptr);
        EndMenu();
    });
    EXPECT_EQ(TrackPopupMenu(menu, TPM_RETURNCMD, 50, 60, 0, &owner, nullptr), 0);
    EXPECT_EQ(nested, FALSE);
    EXPECT_FALSE(EndMenu());
    DestroyMenu(menu);
}

TEST_F(MenuTracking, MenusStayOnTheScreen) {
    HMENU menu = SampleMenu();
    WindowBounds bounds;
    manual.Loop().Post([&] {
        bounds = OpenMenuLevels().front().bounds;
        EndMenu();
    });
    TrackPopupMenu(menu, TPM_RETURNCMD, 1910, 1020, 0, &owner, nullptr);
    EXPECT_LE(bounds.x + bounds.width, backend.screenWidth);
    EXPECT_LE(bounds.y + bounds.height, GetSystemMetrics(SM_CYSCREEN));
    DestroyMenu(menu);
}

// A client point is the owner's: the menu opens that far from the owner's
// origin (10, 20) on the screen, and a window not created shows none.
TEST_F(MenuTracking, AMenuAtAClientPointOpensThereOnTheScreen) {
    HMENU menu = SampleMenu();
    WindowBounds bounds;
    manual.Loop().Post([&] {
        bounds = OpenMenuLevels().front().bounds;
        ClickMenuItem(backend, 0, 0);
    });
    EXPECT_EQ(TrackPopupMenuAtClientPoint(menu, owner, POINT{30, 40}), TRUE);
    EXPECT_EQ(bounds.x, 40);
    EXPECT_EQ(bounds.y, 60);
    manual.Loop().RunPendingTasks();
    EXPECT_EQ(commands, (std::vector<unsigned>{10}));

    PlatformWindow unmade{backend};
    EXPECT_EQ(TrackPopupMenuAtClientPoint(menu, unmade, POINT{30, 40}), FALSE);
    EXPECT_FALSE(IsMenuTracking());
    DestroyMenu(menu);
}

// The owner going away ends the tracking without a command, and nothing is
// posted to it: destroyed, parked, destroyed with its host parent, or the
// object deleted outright (ASan sees any touch after).
TEST_F(MenuTracking, OwnerGoingAwayEndsTheMenuUnchosen) {
    enum class Way { Destroy,
                     Park,
                     HostParentDestroyed,
                     Deleted };
    for (Way way : {Way::Destroy, Way::Park, Way::HostParentDestroyed, Way::Deleted}) {
        SCOPED_TRACE(static_cast<int>(way));
        auto window = std::make_unique<PlatformWindow>(backend);
        window->Create(kHostWindow, WindowBounds{0, 0, 100, 100}, true);
        int delivered = 0;
        window->SetMessageHandler([&](const WindowMessage&) { ++delivered; });
        HMENU menu = SampleMenu();
        manual.Loop().Post([&] {
            switch (way) {
                case Way::Destroy:
                    window->Destroy();
                    break;
                case Way::Park:
                    window->Park();
                    break;
                case Way::HostParentDestroyed:
                    backend.Destroy(kHostWindow);
                    break;
                case Way::Deleted:
                    window.reset();
                    break;
            }
            // A click that would have chosen A, had the menu still been open.
            ClickMenuItem(backend, 0, 0);
        });
        EXPECT_EQ(TrackPopupMenu(menu, 0, 50, 60, 0, window.get(), nullptr), TRUE);
        manual.Loop().RunPendingTasks();
        EXPECT_EQ(delivered, 0);
        EXPECT_FALSE(IsMenuTracking());
        DestroyMenu(menu);
        owner.Create(kHostWindow, WindowBounds{10, 20, 400, 300}, true);
    }
}

TEST_F(MenuTracking, ACommandPostedToAWindowDestroyedBeforeItArrivesIsDropped) {
    HMENU menu = SampleMenu();
    manual.Loop().Post([&] { ClickMenuItem(backend, 0, 0); });
    EXPECT_EQ(TrackPopupMenu(menu, 0, 50, 60, 0, &owner, nullptr), TRUE);
    owner.Destroy();
    manual.Loop().RunPendingTasks();
    EXPECT_TRUE(commands.empty());
    DestroyMenu(menu);
}

}  // namespace
