/*
 * Exercises PlatformWindow and its backends, and the functions that turn X input into Windows
 * messages, key states and cursors. The headless backend keeps windows as records, which the tests
 * read back through Find. The X11 tests need a display and skip themselves without one; they open
 * a second connection as an observer and ask the server what it sees, so both sides have to sync
 * before a check. The installed backend and the key state are shared by the process, and tests
 * that change them set them back.
 */
#include "platform/win/CursorServices.h"
#include "platform/win/Window.h"
#include "platform/win/WindowX11.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

// The number of a parent that belongs to a host. The headless backend records it without having a
// window for it, which is why it does not count in WindowCount.
constexpr NativeWindowId kHostWindow = 0x3a00007;

struct Headless : ::testing::Test {
    HeadlessWindowBackend backend;

    // Returns a copy, so it has to be taken again after each change to the window.
    HeadlessWindowState StateOf(const PlatformWindow& window) {
        HeadlessWindowState state;
        EXPECT_TRUE(backend.Find(window.Handle(), state));
        return state;
    }
};

TEST_F(Headless, ChildOfTheHostWindowParksAndComesBack) {
    PlatformWindow window(backend);
    ASSERT_TRUE(window.Create(kHostWindow, {0, 0, 600, 450}, true, 0x202020));
    HeadlessWindowState state = StateOf(window);
    EXPECT_EQ(state.parent, kHostWindow);
    EXPECT_TRUE(state.visible);
    EXPECT_EQ(state.bounds.width, 600);
    EXPECT_EQ(state.bounds.height, 450);
    EXPECT_EQ(backend.ChildCount(kHostWindow), 1u);

    // Parking keeps the window and its handle but takes away the parent and hides it.
    window.Park();
    state = StateOf(window);
    EXPECT_EQ(state.parent, 0u);
    EXPECT_FALSE(state.visible);
    EXPECT_EQ(backend.ChildCount(kHostWindow), 0u);

    window.Attach(kHostWindow);
    window.Show(true);
    window.SetSize(300, 200);
    window.FillBackground(0xff8000);
    state = StateOf(window);
    EXPECT_EQ(state.parent, kHostWindow);
    EXPECT_TRUE(state.visible);
    EXPECT_EQ(state.bounds.width, 300);
    EXPECT_EQ(state.background, 0xff8000u);
    // The background given at creation is not counted as a fill.
    EXPECT_EQ(state.fills, 1);
}

TEST_F(Headless, RecreatingGivesANewHandleOnTheSameObject) {
    PlatformWindow window(backend);
    ASSERT_TRUE(window.Create(kHostWindow, {0, 0, 10, 10}, true));
    const NativeWindowId first = window.Handle();
    // Needs no Destroy first: the object gives up its old window itself, so the count below stays
    // 1.
    ASSERT_TRUE(window.Create(kHostWindow + 1, {0, 0, 10, 10}, true));
    EXPECT_NE(window.Handle(), first);
    HeadlessWindowState state;
    EXPECT_FALSE(backend.Find(first, state)) << "the old handle was destroyed";
    EXPECT_EQ(backend.WindowCount(), 1u);
    window.Destroy();
    EXPECT_FALSE(window.IsCreated());
    EXPECT_EQ(backend.WindowCount(), 0u);
    window.Show(true);  // no handle: nothing happens
    window.Park();
    EXPECT_EQ(backend.WindowCount(), 0u);
}

TEST_F(Headless, ParkedCreationIsHiddenAndDestructionFreesTheHandle) {
    {
        PlatformWindow window(backend);
        // Without a parent the window starts parked, even though the visible argument is true.
        ASSERT_TRUE(window.Create(0, {0, 0, 10, 10}, true));
        EXPECT_FALSE(StateOf(window).visible);
        EXPECT_FALSE(window.IsVisible());
    }
    EXPECT_EQ(backend.WindowCount(), 0u);
}

TEST(WindowBackendChoice, OverrideAndDisplayDecide) {
    struct Case {
        const char* override;
        bool displayOpens;
        const char* expected;
    };
    // No display means headless, whatever the override. With one, "headless" is the one value here
    // that turns X off; an unknown value counts as none.
    const Case cases[] = {{nullptr, true, "x11"}, {nullptr, false, "headless"}, {"headless", true, "headless"}, {"x11", true, "x11"}, {"x11", false, "headless"}, {"other", true, "x11"}};
    for (const Case& c : cases)
        EXPECT_EQ(ChooseWindowBackend(c.override, c.displayOpens), c.expected)
            << (c.override ? c.override : "(none)") << " " << c.displayOpens;
}

TEST(WindowBackendChoice, InstalledBackendWins) {
    HeadlessWindowBackend backend;
    SetWindowBackend(&backend);
    EXPECT_EQ(&DefaultWindowBackend(), &backend);
    // The backend is a local, so it has to be uninstalled before it ends.
    SetWindowBackend(nullptr);
}

// What another client of the server sees under a window: size and mapped.
std::vector<std::pair<int, bool>> ChildrenSeenBy(Display* display, NativeWindowId parent) {
    XSync(display, False);
    Window root = 0;
    Window up = 0;
    Window* children = nullptr;
    unsigned count = 0;
    std::vector<std::pair<int, bool>> seen;
    // A window that cannot be queried gives an empty list, the same answer as one without
    // children.
    if (XQueryTree(display, static_cast<Window>(parent), &root, &up, &children, &count) == 0)
        return seen;
    for (unsigned i = 0; i < count; ++i) {
        XWindowAttributes attributes;
        XGetWindowAttributes(display, children[i], &attributes);
        // Packs the size into one number, 250 by 120 as 2500120, which holds for heights below
        // 10000. A mapped window under an unmapped parent is IsUnviewable and counts as mapped
        // here, as the child of the hidden parent below does.
        seen.push_back({attributes.width * 10000 + attributes.height, attributes.map_state != IsUnmapped});
    }
    XFree(children);
    return seen;
}

// Under a display (ctest -L xvfb inside xvfb-run): a real child of a
// top-level window, parked under the root and destroyed.
TEST(X11Window, ChildOfAForeignParent) {
    if (std::getenv("DISPLAY") == nullptr)
        GTEST_SKIP() << "no display";
    std::unique_ptr<WindowBackend> backend = MakeX11WindowBackend();
    ASSERT_NE(backend, nullptr);
    PlatformWindow parent(*backend);
    ASSERT_TRUE(parent.Create(0, {0, 0, 400, 300}, false));
    PlatformWindow child(*backend);
    ASSERT_TRUE(child.Create(parent.Handle(), {0, 0, 200, 100}, true, 0x336699));
    child.SetSize(250, 120);
    child.FillBackground(0x996633);
    Display* observer = XOpenDisplay(nullptr);
    ASSERT_NE(observer, nullptr);
    using Seen = std::vector<std::pair<int, bool>>;
    EXPECT_EQ(ChildrenSeenBy(observer, parent.Handle()), (Seen{{250 * 10000 + 120, true}}));
    child.Park();
    EXPECT_EQ(ChildrenSeenBy(observer, parent.Handle()), Seen{});
    child.Attach(parent.Handle());
    child.Show(true);
    EXPECT_EQ(ChildrenSeenBy(observer, parent.Handle()), (Seen{{250 * 10000 + 120, true}}));
    child.Destroy();
    EXPECT_EQ(ChildrenSeenBy(observer, parent.Handle()), Seen{});
    XCloseDisplay(observer);
    // The server reports an unknown parent as an error, which Xlib's default handler answers by
    // ending the process; Create has to answer false instead.
    EXPECT_FALSE(child.Create(0x7ffffff0, {0, 0, 10, 10}, true)) << "a parent that does not exist";
    parent.Destroy();
}

uint32_t PixelSeenBy(Display* display, NativeWindowId window, int x, int y) {
    XSync(display, False);
    XImage* image = XGetImage(display, static_cast<Window>(window), x, y, 1, 1, AllPlanes, ZPixmap);
    // Has bits above the 24 of a colour, so a failed read cannot pass for a real pixel.
    if (image == nullptr) return 0xDEADBEEF;
    // The top byte of a pixel is not part of the colour and may hold anything.
    const uint32_t pixel = static_cast<uint32_t>(XGetPixel(image, 0, 0)) & 0xFFFFFF;
    XDestroyImage(image);
    return pixel;
}

// The display tests share one server: another test's window can cover ours
// while we read. Raised again, ours is exposed and must show its colour.
uint32_t PixelSeenOnTop(Display* display, Window top, WindowBackend& backend, NativeWindowId window, uint32_t expected) {
    uint32_t pixel = 0;
    // Waits up to 40 times 50 ms, 2 seconds in all. The last pixel read is returned even if it is
    // wrong, so the caller's check can print it.
    for (int attempt = 0; attempt < 40; ++attempt) {
        backend.Sync();
        pixel = PixelSeenBy(display, window, 50, 50);
        if (pixel == expected) break;
        XRaiseWindow(display, top);
        XSync(display, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return pixel;
}

// The surface reaches the screen when presented, and again, without anyone
// drawing, when the window system lost it under another window. Presenting
// to a window whose parent the host destroyed ends nothing.
TEST(X11Window, SurfaceIsPresentedAndPresentedAgainOnExpose) {
    if (std::getenv("DISPLAY") == nullptr)
        GTEST_SKIP() << "no display";
    std::unique_ptr<WindowBackend> backend = MakeX11WindowBackend();
    ASSERT_NE(backend, nullptr);
    Display* observer = XOpenDisplay(nullptr);
    ASSERT_NE(observer, nullptr);
    const Window host = XCreateSimpleWindow(observer, DefaultRootWindow(observer), 0, 0, 200, 100, 0, 0, 0);
    XMapWindow(observer, host);
    // The backend has a connection of its own, so the host must exist on the server before it is
    // named as a parent there.
    XSync(observer, False);
    {
        PlatformWindow window(*backend);
        ASSERT_TRUE(window.Create(host, {0, 0, 200, 100}, true, 0x000000));
        ASSERT_NE(window.Surface(), nullptr);
        {
            // Ends before Present, so the drawing is complete when the surface is sent.
            Gdiplus::Graphics graphics(*window.Surface());
            graphics.Clear(0xFF3366CC);
        }
        window.Present({0, 0, 200, 100});
        EXPECT_EQ(PixelSeenOnTop(observer, host, *backend, window.Handle(), 0x3366CCu), 0x3366CCu);

        // Made after our window as its sibling, so it lies on top of it. Destroying it exposes
        // ours, and no Present follows before the next check.
        const Window cover = XCreateSimpleWindow(observer, host, 0, 0, 200, 100, 0, 0, 0xFF0000);
        XMapWindow(observer, cover);
        XSync(observer, False);
        XDestroyWindow(observer, cover);
        XSync(observer, False);
        EXPECT_EQ(PixelSeenOnTop(observer, host, *backend, window.Handle(), 0x3366CCu), 0x3366CCu) << "presented again on expose";

        // Destroying the host takes our window with it on the server, while the object still holds
        // the handle. The Sync after Present brings any error for the dead window to light inside
        // the test.
        XDestroyWindow(observer, host);
        XSync(observer, False);
        window.Present({0, 0, 200, 100});
        backend->Sync();
    }
    XCloseDisplay(observer);
}

// The messages input makes: a second press of the same button within 500 ms
// and 4 pixels is a double click, a third starts over; keys carry the repeat
// bit while held.
TEST(WindowInputTranslation, DoubleClicksAndKeyFlags) {
    using Kind = WindowInput::Kind;
    struct Case {
        const char* name;
        std::vector<WindowInput> inputs;
        std::vector<unsigned> messages;
    };
    auto press = [](int button, int x, int y, uint32_t time) {
        WindowInput input;
        input.kind = Kind::ButtonDown;
        input.button = button;
        input.x = x;
        input.y = y;
        input.time = time;
        return input;
    };
    auto key = [](Kind kind, unsigned virtualKey) {
        WindowInput input;
        input.kind = kind;
        input.virtualKey = virtualKey;
        return input;
    };
    // Both limits are inclusive and the distance is taken per axis: 500 ms and a move of (4, -4)
    // still make a double click, 501 ms or 5 pixels do not. Times are unsigned and may wrap: 0x10
    // - 0xFFFFFF00 is 0x110, or 272 ms. Button 3 is the right one. Button 8 and a key without a
    // virtual key produce no message.
    const Case cases[] = {
        {"in time and place", {press(1, 10, 10, 0), press(1, 14, 6, 500)}, {WM_LBUTTONDOWN, WM_LBUTTONDBLCLK}},
        {"too late", {press(1, 10, 10, 0), press(1, 10, 10, 501)}, {WM_LBUTTONDOWN, WM_LBUTTONDOWN}},
        {"too far", {press(1, 10, 10, 0), press(1, 15, 10, 100)}, {WM_LBUTTONDOWN, WM_LBUTTONDOWN}},
        {"other button", {press(1, 10, 10, 0), press(3, 10, 10, 100)}, {WM_LBUTTONDOWN, WM_RBUTTONDOWN}},
        {"third press", {press(3, 1, 1, 0), press(3, 1, 1, 100), press(3, 1, 1, 200)}, {WM_RBUTTONDOWN, WM_RBUTTONDBLCLK, WM_RBUTTONDOWN}},
        {"clock wrap", {press(1, 0, 0, 0xFFFFFF00u), press(1, 0, 0, 0x10)}, {WM_LBUTTONDOWN, WM_LBUTTONDBLCLK}},
        {"extra buttons", {press(8, 0, 0, 0)}, {}},
        {"keys", {key(Kind::KeyDown, 'A'), key(Kind::KeyDown, 'A'), key(Kind::KeyUp, 'A'), key(Kind::KeyDown, 0)}, {WM_KEYDOWN, WM_KEYDOWN, WM_KEYUP}},
    };
    for (const Case& c : cases) {
        // Remembers the last press and the keys held down, so each case needs a new one.
        InputTranslator translator;
        std::vector<WindowMessage> messages;
        for (const WindowInput& input : c.inputs)
            translator.Translate(input, [&](const WindowMessage& message) { messages.push_back(message); });
        std::vector<unsigned> kinds;
        for (const WindowMessage& message : messages)
            kinds.push_back(message.message);
        EXPECT_EQ(kinds, c.messages) << c.name;
        if (std::string(c.name) == "keys") {
            EXPECT_EQ(messages[0].flags, 0u);
            // Bit 14 is set when the key was already down, bit 15 when it is going up; a release
            // has both, hence 3 << 14.
            EXPECT_EQ(messages[1].flags, 1u << 14) << "held: a repeat";
            EXPECT_EQ(messages[2].flags, 3u << 14);
        }
    }
}

TEST(WindowInputTranslation, KeysymsModifiersAndCursors) {
    // Letters give the same key in both cases. The function keys run in parallel: 0xFFD5 - 0xFFBE
    // is 23, and 0x70 + 23 is 0x87. Keysyms without a virtual key give 0.
    const std::pair<uint32_t, unsigned> keys[] = {
        {'a', 'A'}, {'Z', 'Z'}, {'7', '7'}, {0xFFBE, 0x70}, {0xFFD5, 0x87}, {0xFFB3, 0x63}, {0xFF0D, 0x0D}, {0xFF1B, 0x1B}, {0xFF51, 0x25}, {0xFFFF, 0x2E}, {0xFFE1, VK_SHIFT}, {0xFFEA, VK_MENU}, {';', 0xBA}, {0x1008FF11, 0}, {0xFE03, 0}};
    for (const auto& [keysym, virtualKey] : keys)
        EXPECT_EQ(VirtualKeyForKeysym(keysym), virtualKey) << std::hex << keysym;

    // The key state is shared by the process, so it is cleared before and after each part.
    ResetKeyState();
    WindowInput move;
    move.kind = WindowInput::Kind::Move;
    // A move carries the modifiers and buttons held at the time, so it can set the state without a
    // key or button event.
    move.modifiers = kInputShift | kInputLeftButton;
    UpdateKeyState(move);
    // The high bit of GetKeyState's answer means that the key is down.
    EXPECT_NE(GetKeyState(VK_SHIFT) & 0x8000, 0);
    EXPECT_NE(GetKeyState(VK_LBUTTON) & 0x8000, 0);
    EXPECT_EQ(GetKeyState(VK_CONTROL), 0);
    WindowInput release;
    release.kind = WindowInput::Kind::ButtonUp;
    release.button = 1;
    // X reports the state from just before the event, so the button being released is still in it;
    // UpdateKeyState has to take it out.
    release.modifiers = kInputLeftButton;
    UpdateKeyState(release);
    EXPECT_EQ(GetKeyState(VK_LBUTTON), 0);
    EXPECT_EQ(GetKeyState(VK_SHIFT), 0) << "the release's state no longer holds it";
    ResetKeyState();

    // A side stays down until its release or a state without the modifier.
    EXPECT_EQ(SidedKeyForKeysym(0xFFE9), VK_LMENU);
    EXPECT_EQ(SidedKeyForKeysym(0xFFE4), VK_RCONTROL);
    EXPECT_EQ(SidedKeyForKeysym('a'), 0u);
    WindowInput altDown;
    altDown.kind = WindowInput::Kind::KeyDown;
    altDown.virtualKey = VK_MENU;
    altDown.sidedKey = VK_LMENU;
    UpdateKeyState(altDown);
    WindowInput press;
    press.kind = WindowInput::Kind::ButtonDown;
    press.button = 1;
    // Says that an Alt key is held but not which one, so the side known from the key press has to
    // survive.
    press.modifiers = kInputAlt;
    UpdateKeyState(press);
    EXPECT_NE(GetKeyState(VK_LMENU) & 0x8000, 0) << "held through the press";
    EXPECT_EQ(GetKeyState(VK_RMENU), 0);
    EXPECT_NE(GetKeyState(VK_MENU) & 0x8000, 0);
    move.modifiers = 0;
    UpdateKeyState(move);
    EXPECT_EQ(GetKeyState(VK_LMENU), 0) << "released where this window did not see it";
    ResetKeyState();

    for (int id = 5000; id <= 5025; ++id)
        EXPECT_EQ(CursorPictureForResource(id).hidden, id == 5019) << id;
    // The shapes are glyph numbers of the X cursor font.
    EXPECT_EQ(CursorPictureForResource(0).fontShape, 68) << "the arrow";
    EXPECT_EQ(CursorPictureForResource(5000).fontShape, 152);
    EXPECT_EQ(CursorPictureForResource(5022).fontShape, 108);
    EXPECT_EQ(CursorPictureForResource(32514).fontShape, 150) << "the wait cursor is the watch";
}

// Closing a window that holds the pointer grab releases it (headless and X).
// A second window of ours takes the grab from the first, as under X, and the
// first one's release then leaves it alone.
TEST_F(Headless, ClosingReleasesThePointerGrab) {
    PlatformWindow window(backend);
    ASSERT_TRUE(window.Create(kHostWindow, {0, 0, 50, 50}, true));
    ASSERT_TRUE(window.SetCapture());
    PlatformWindow other(backend);
    ASSERT_TRUE(other.Create(kHostWindow, {60, 0, 50, 50}, true));
    int otherPresses = 0;
    // Adds 1 for a left press and 0 for other messages.
    other.SetMessageHandler([&](const WindowMessage& message) { otherPresses += message.message == WM_LBUTTONDOWN; });
    ASSERT_TRUE(other.SetCapture()) << "the grab moves";
    EXPECT_EQ(backend.GrabWindow(), other.Handle());
    HeadlessWindowState state;
    ASSERT_TRUE(backend.Find(window.Handle(), state));
    EXPECT_FALSE(state.grabbed);
    window.ReleaseCapture();
    EXPECT_EQ(backend.GrabWindow(), other.Handle()) << "the earlier holder's release";
    // Aimed at the first window, but the grab decides who gets it.
    backend.Press(window.Handle(), 1, 10, 10);
    EXPECT_EQ(otherPresses, 1) << "the press went to the grab";
    PlatformWindow hidden(backend);
    ASSERT_TRUE(hidden.Create(kHostWindow, {0, 0, 50, 50}, false));
    EXPECT_FALSE(hidden.SetCapture()) << "a hidden window grabs nothing";
    EXPECT_EQ(backend.GrabWindow(), other.Handle());
    // Takes the grab back so that Park ends it; below, Destroy does the same for the other window.
    ASSERT_TRUE(window.SetCapture());
    window.Park();
    EXPECT_FALSE(window.HasCapture());
    EXPECT_EQ(backend.GrabWindow(), 0u);
    EXPECT_TRUE(other.SetCapture());
    other.Destroy();
    EXPECT_EQ(backend.GrabWindow(), 0u);
}

TEST(X11Window, ClosingReleasesThePointerGrab) {
    if (std::getenv("DISPLAY") == nullptr)
        GTEST_SKIP() << "no display";
    std::unique_ptr<WindowBackend> backend = MakeX11WindowBackend();
    ASSERT_NE(backend, nullptr);
    Display* observer = XOpenDisplay(nullptr);
    ASSERT_NE(observer, nullptr);
    const Window host = XCreateSimpleWindow(observer, DefaultRootWindow(observer), 0, 0, 100, 100, 0, 0, 0);
    XMapWindow(observer, host);
    XSync(observer, False);
    // Asks as another client, which the server refuses while our backend holds the pointer. A grab
    // that succeeds is given up at once, so the probe does not stand in the way of the next
    // SetCapture.
    auto observerGrabs = [&] {
        const int result = XGrabPointer(observer, host, False, ButtonPressMask, GrabModeAsync, GrabModeAsync, None,
                                        None, CurrentTime);
        XUngrabPointer(observer, CurrentTime);
        XSync(observer, False);
        return result == GrabSuccess;
    };
    {
        PlatformWindow window(*backend);
        ASSERT_TRUE(window.Create(host, {0, 0, 100, 100}, true));
        // X refuses a grab for a window that is not viewable, so the mapping has to be done first.
        backend->Sync();
        ASSERT_TRUE(window.SetCapture());
        backend->Sync();
        EXPECT_FALSE(observerGrabs()) << "our grab holds";
        window.ReleaseCapture();
        backend->Sync();
        EXPECT_TRUE(observerGrabs());
        // A second window of ours takes the grab; the first one's release
        // leaves it, and the second one's ends it.
        PlatformWindow other(*backend);
        ASSERT_TRUE(other.Create(host, {0, 0, 50, 50}, true));
        backend->Sync();
        ASSERT_TRUE(window.SetCapture());
        ASSERT_TRUE(other.SetCapture()) << "the grab moves";
        // X knows one pointer grab for the whole connection, so ending it here would end the
        // second window's too.
        window.ReleaseCapture();
        backend->Sync();
        EXPECT_FALSE(observerGrabs()) << "the earlier holder's release";
        other.ReleaseCapture();
        backend->Sync();
        EXPECT_TRUE(observerGrabs());
        // Captured again just before the scope ends, to leave the release to the destructor.
        ASSERT_TRUE(window.SetCapture());
    }
    backend->Sync();
    EXPECT_TRUE(observerGrabs()) << "the destructor released it";
    XDestroyWindow(observer, host);
    XCloseDisplay(observer);
}

}  // namespace

namespace {

TEST(TopLevelWindows, CentredOnTheWorkArea) {
    struct Case {
        WindowBounds area;
        int width;
        int height;
        WindowBounds expected;
    };
    // x is area.x + (area.width - width) / 2, and y likewise: 100 + (1000 - 400) / 2 = 400. The
    // division rounds towards zero, so (800 - 2147483647) / 2 gives -1073741423.
    const Case cases[] = {
        {{0, 0, 1920, 1080}, 400, 300, {760, 390, 400, 300}},
        {{100, 30, 1000, 700}, 400, 300, {400, 230, 400, 300}},
        // Larger than the area: centred all the same, starting before it.
        {{0, 0, 800, 600}, 1000, 700, {-100, -50, 1000, 700}},
        // Negative sizes count as 0.
        {{0, 0, 800, 600}, -5, -1, {400, 300, 0, 0}},
        {{0, 0, 800, 600}, INT32_MAX, INT32_MAX, {-1073741423, -1073741523, INT32_MAX, INT32_MAX}},
    };
    for (const Case& c : cases) {
        const WindowBounds got = CentreOnWorkArea(c.area, c.width, c.height);
        EXPECT_EQ(got.x, c.expected.x) << c.width;
        EXPECT_EQ(got.y, c.expected.y) << c.height;
        EXPECT_EQ(got.width, c.expected.width);
        EXPECT_EQ(got.height, c.expected.height);
    }
}

TEST(TopLevelWindows, HeadlessRecordsTitleKindOwnerAndTheCloseBox) {
    HeadlessWindowBackend backend;
    const NativeWindowId owner = backend.CreateChild(kHostWindow, {0, 0, 10, 10}, true, 0);
    // The options ask for a utility window and name its owner. A top-level window stays hidden
    // until Show.
    const NativeWindowId window = backend.CreateTopLevel("View", {760, 390, 400, 300}, {true, owner});
    ASSERT_NE(window, 0u);
    HeadlessWindowState state;
    ASSERT_TRUE(backend.Find(window, state));
    EXPECT_TRUE(state.topLevel);
    EXPECT_FALSE(state.visible);
    EXPECT_EQ(state.title, "View");
    EXPECT_TRUE(state.options.utility);
    EXPECT_EQ(state.options.owner, owner);
    EXPECT_EQ(state.bounds.width, 400);
    backend.SetTitle(window, "Other");
    ASSERT_TRUE(backend.Find(window, state));
    EXPECT_EQ(state.title, "Other");
    EXPECT_FALSE(backend.Close(window)) << "no close handler";
    int closes = 0;
    backend.SetCloseHandler(window, [&] {
        // The handler decides what closing means; Close runs it and does not destroy the window
        // itself.
        ++closes;
        backend.Show(window, false);
    });
    backend.Show(window, true);
    EXPECT_TRUE(backend.Close(window));
    EXPECT_EQ(closes, 1);
    ASSERT_TRUE(backend.Find(window, state)) << "closing hides; the window stays";
    EXPECT_FALSE(state.visible);
    backend.Destroy(window);
    EXPECT_FALSE(backend.Close(window)) << "the handler goes with the window";
    // Centred on the work area the backend reports.
    backend.workArea = {100, 30, 1000, 700};
    // CentredOnMonitorWorkArea has no backend argument and uses the installed one.
    SetWindowBackend(&backend);
    const WindowBounds centred = CentredOnMonitorWorkArea(400, 300);
    SetWindowBackend(nullptr);
    EXPECT_EQ(centred.x, 400);
    EXPECT_EQ(centred.y, 230);
}

std::vector<Atom> AtomsOf(Display* display, Window window, const char* property) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    std::vector<Atom> atoms;
    // Reads at most 16 atoms. A missing property or one of another type still answers Success but
    // brings no entries, so the list stays empty.
    if (XGetWindowProperty(display, window, XInternAtom(display, property, False), 0, 16, False, XA_ATOM, &type,
                           &format, &count, &after, &data) == Success &&
        data != nullptr) {
        // Xlib hands out 32-bit properties as an array of long, which is the width of Atom, so the
        // entries can be read as atoms even where long has 64 bits.
        const Atom* values = reinterpret_cast<const Atom*>(data);
        atoms.assign(values, values + count);
    }
    if (data != nullptr) XFree(data);
    return atoms;
}

// A tool window: its client size, its title, its window type, the owner's
// top-level window as what it is transient for, and the close box.
TEST(X11TopLevelWindow, SizeTitleTypeOwnerAndCloseBox) {
    if (std::getenv("DISPLAY") == nullptr)
        GTEST_SKIP() << "no display";
    std::unique_ptr<WindowBackend> backend = MakeX11WindowBackend();
    ASSERT_NE(backend, nullptr);
    Display* observer = XOpenDisplay(nullptr);
    ASSERT_NE(observer, nullptr);
    const Window host = XCreateSimpleWindow(observer, DefaultRootWindow(observer), 0, 0, 200, 100, 0, 0, 0);
    XSync(observer, False);
    const NativeWindowId owner = backend->CreateChild(host, {0, 0, 50, 50}, true, 0);
    ASSERT_NE(owner, 0u);
    const WindowBounds bounds = CentreOnWorkArea(backend->WorkArea(), 400, 300);
    const NativeWindowId window = backend->CreateTopLevel("View \xE9", bounds, {true, owner});
    ASSERT_NE(window, 0u);
    // Atomic, so the count holds even if the handler runs on another thread.
    std::atomic<int> closes{0};
    backend->SetCloseHandler(window, [&] { ++closes; });
    backend->Show(window, true);
    backend->Sync();
    XWindowAttributes attributes{};
    ASSERT_TRUE(XGetWindowAttributes(observer, static_cast<Window>(window), &attributes));
    EXPECT_EQ(attributes.width, 400);
    EXPECT_EQ(attributes.height, 300);
    Window transientFor = 0;
    ASSERT_TRUE(XGetTransientForHint(observer, static_cast<Window>(window), &transientFor));
    // The owner itself is a child of the host, and a window manager deals with top-level windows,
    // so the hint names the host.
    EXPECT_EQ(transientFor, host);
    EXPECT_EQ(AtomsOf(observer, static_cast<Window>(window), "_NET_WM_WINDOW_TYPE"),
              std::vector<Atom>{XInternAtom(observer, "_NET_WM_WINDOW_TYPE_UTILITY", False)});
    EXPECT_EQ(AtomsOf(observer, static_cast<Window>(window), "_NET_WM_STATE"),
              std::vector<Atom>{XInternAtom(observer, "_NET_WM_STATE_SKIP_TASKBAR", False)});
    char* name = nullptr;
    ASSERT_TRUE(XFetchName(observer, static_cast<Window>(window), &name));
    // 0xE9 is the Latin-1 byte for the accented e, and the window's name gives it back as it is.
    EXPECT_STREQ(name, "View \xE9");
    XFree(name);
    // The window manager's close box.
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = static_cast<Window>(window);
    event.xclient.message_type = XInternAtom(observer, "WM_PROTOCOLS", False);
    // Format 32 makes data.l the part that counts; its first entry names the protocol.
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(observer, "WM_DELETE_WINDOW", False));
    // With an empty event mask the event goes to the client that made the window, here the
    // backend's connection.
    XSendEvent(observer, static_cast<Window>(window), False, NoEventMask, &event);
    XSync(observer, False);
    // Waits up to 200 times 5 ms, 1 second in all, for the handler.
    for (int attempt = 0; attempt < 200 && closes.load() == 0; ++attempt) {
        backend->Sync();
        if (closes.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(closes.load(), 1);
    // An application window is a normal one.
    const NativeWindowId normal = backend->CreateTopLevel("App", {0, 0, 120, 80}, {});
    ASSERT_NE(normal, 0u);
    EXPECT_EQ(AtomsOf(observer, static_cast<Window>(normal), "_NET_WM_WINDOW_TYPE"),
              std::vector<Atom>{XInternAtom(observer, "_NET_WM_WINDOW_TYPE_NORMAL", False)});
    // Without an owner there is no such hint, and the call answers 0.
    EXPECT_FALSE(XGetTransientForHint(observer, static_cast<Window>(normal), &transientFor));
    backend->Destroy(normal);
    backend->Destroy(window);
    backend->Destroy(owner);
    XDestroyWindow(observer, host);
    XCloseDisplay(observer);
}

}  // namespace
