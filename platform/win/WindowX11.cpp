/*
 * Carries out the window operations of WindowBackend on one Xlib connection and turns that
 * connection's events into calls of per-window handlers. Public operations pass their X work to
 * the GUI run loop through Invoke, which keeps the maps keyed by window on one thread. Make adds a
 * window to those maps and Forget takes it out of them again. Events come in through DrainEvents,
 * run when the connection has something to read or when Sync is called. The private part also
 * holds the receiving side of file drags and the answering side of the clipboard.
 */
#include "platform/win/WindowX11.h"

#include "platform/win/ClipboardX11.h"
#include "platform/win/Diagnostics.h"
#include "platform/mfc/Codepage.h"
#include "platform/win/RunLoop.h"
#include "platform/win/UriList.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#include <X11/Xutil.h>
#include <sys/epoll.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace {

// Xlib's error handler is one per process. Errors on our connection are
// counted for the call that caused them; others go to the handler that was
// there before us (the host's, if it set one).
std::mutex g_errorMutex;
// Written under g_errorMutex by the backend's constructor and destructor. There is room for one
// connection and one saved handler, so one backend may live at a time.
Display* g_ourDisplay = nullptr;
XErrorHandler g_previousHandler = nullptr;
// Only ever counts up. A call that must know whether it failed notes the value first and compares
// it after a request that waits for the server, because X errors arrive later than the requests
// that cause them.
std::atomic<int> g_errors{0};

// Xlib ignores the value returned here; what matters is returning at all, since Xlib's default
// handler ends the process on an error. An error handler must not send requests on the same
// display, so this one only counts.
int TrapError(Display* display, XErrorEvent* error) {
    if (display == g_ourDisplay) {
        ++g_errors;
        return 0;
    }
    return g_previousHandler != nullptr ? g_previousHandler(display, error) : 0;
}

// What our windows hear of: exposure and structure, buttons, motion,
// crossing, focus and keys.
constexpr long kChildEvents = ExposureMask | StructureNotifyMask | ButtonPressMask | ButtonReleaseMask |
                              PointerMotionMask | EnterWindowMask | LeaveWindowMask | FocusChangeMask | KeyPressMask |
                              KeyReleaseMask;

unsigned long PixelOf(uint32_t rgb) {
    // TrueColor visuals of 24 bits, the only kind X servers still offer.
    return rgb & 0xFFFFFF;
}

// Owns the Display from construction until the destructor closes it. X identifiers cross the
// interface as NativeWindowId and are cast back to Window; 0 stands for no window in both. A
// request on a window that has gone raises an X error that TrapError counts, so methods without an
// error check simply have no effect then.
class X11WindowBackend : public WindowBackend {
public:
    // The display must be open already. The error handler goes in before the other work, and the
    // one it replaces is kept so that errors of other connections still reach it and the
    // destructor can put it back.
    explicit X11WindowBackend(Display* display) : m_display(display) {
        std::lock_guard<std::mutex> lock(g_errorMutex);
        g_ourDisplay = display;
        g_previousHandler = XSetErrorHandler(&TrapError);
        // Held keys repeat as presses alone, as on Windows, not as release and press pairs.
        XkbSetDetectableAutoRepeat(display, True, nullptr);
        // Any Xlib call may read events into Xlib's queue: the loop drains
        // them before it waits on the connection again.
        GuiRunLoop().AddDescriptor(
            ConnectionNumber(display), EPOLLIN, [this](uint32_t) { DrainEvents(); },
            [display] { return XEventsQueued(display, QueuedAlready) > 0; });
    }

    // The connection is closed on the GUI thread, where it is used, and the old error handler
    // returns only afterwards, so errors raised while closing are still counted rather than passed
    // on.
    ~X11WindowBackend() override {
        GuiRunLoop().Invoke([&] {
            // The loop may be gone already, hence the null check. The descriptor leaves it before
            // XCloseDisplay, which frees the Display that ConnectionNumber reads and that the
            // loop's callbacks hold.
            if (RunLoop* loop = FindGuiRunLoop())
                loop->RemoveDescriptor(ConnectionNumber(m_display));
            XCloseDisplay(m_display);
        });
        std::lock_guard<std::mutex> lock(g_errorMutex);
        XSetErrorHandler(g_previousHandler);
        g_ourDisplay = nullptr;
    }

    const char* Name() const override { return "x11"; }

    // Without a parent the window is made under the root but never mapped here, whatever visible
    // says; a later SetParent and Show bring it on screen.
    NativeWindowId CreateChild(NativeWindowId parent, const WindowBounds& bounds, bool visible,
                               uint32_t backgroundRgb) override {
        return GuiRunLoop().Invoke([&]() { return Make(parent, bounds, visible && parent != 0, backgroundRgb, false); });
    }

    // The new window is left unmapped: hints, protocols, type and state are in place before Show
    // maps it, because a window manager reads them when the window is mapped. Returns 0 when Make
    // fails.
    NativeWindowId CreateTopLevel(const char* title, const WindowBounds& bounds,
                                  const TopLevelOptions& options) override {
        return GuiRunLoop().Invoke([&]() -> NativeWindowId {
            const Window window = static_cast<Window>(Make(0, bounds, false, 0xFFFFFF, false));
            if (window == 0)
                return 0;
            // The window manager keeps the position and size given.
            XSizeHints hints{};
            hints.flags = USPosition | USSize | PPosition | PSize;
            hints.x = bounds.x;
            hints.y = bounds.y;
            hints.width = bounds.width;
            hints.height = bounds.height;
            XSetWMNormalHints(m_display, window, &hints);
            // Naming this protocol makes the window manager send a client message for the close
            // box instead of cutting the connection. DrainEvents gives that message to the close
            // handler; nothing here closes the window by itself.
            Atom deleteWindow = Intern("WM_DELETE_WINDOW");
            XSetWMProtocols(m_display, window, &deleteWindow, 1);
            const Atom type = Intern(options.utility ? "_NET_WM_WINDOW_TYPE_UTILITY" : "_NET_WM_WINDOW_TYPE_NORMAL");
            XChangeProperty(m_display, window, Intern("_NET_WM_WINDOW_TYPE"), XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(&type), 1);
            // Set before the window is mapped, the state is the window
            // manager's to apply.
            std::vector<Atom> states;
            // Both states can apply together, so they are gathered and written as one list; a
            // second replacing write would drop the first. Xlib takes format 32 data as an array
            // of longs, which is the size of an Atom, so the vector is passed as it stands.
            if (options.utility)
                states.push_back(Intern("_NET_WM_STATE_SKIP_TASKBAR"));
            if (options.fullScreen)
                states.push_back(Intern("_NET_WM_STATE_FULLSCREEN"));
            if (!states.empty())
                XChangeProperty(m_display, window, Intern("_NET_WM_STATE"), XA_ATOM, 32, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(states.data()), static_cast<int>(states.size()));
            // The owner given may be a child deep inside another program's window, while the
            // transient hint is meant for top-level windows, so its ancestor below the root is
            // used. When none is found the hint is left out and the window is still made.
            if (options.owner != 0)
                if (const Window owner = TopLevelOf(static_cast<Window>(options.owner)))
                    XSetTransientForHint(m_display, window, owner);
            StoreTitle(window, title);
            XSync(m_display, False);
            return window;
        });
    }

    void SetTitle(NativeWindowId window, const char* title) override {
        GuiRunLoop().Invoke([&] {
            StoreTitle(static_cast<Window>(window), title);
            XFlush(m_display);
        });
    }

    // _NET_WM_ICON: width, height, then the pixels, each a CARDINAL that
    // Xlib takes as a long.
    void SetIcon(NativeWindowId window, int width, int height, const std::vector<uint32_t>& argb) {
        GuiRunLoop().Invoke([&] {
            const Atom icon = Intern("_NET_WM_ICON");
            // The count must match exactly: a 16 by 16 icon needs 256 pixels and makes 258 entries
            // with its width and height in front. An empty or mismatched picture removes the icon
            // instead of storing a broken property.
            if (argb.empty() || width <= 0 || height <= 0 ||
                argb.size() != static_cast<size_t>(width) * static_cast<size_t>(height)) {
                XDeleteProperty(m_display, static_cast<Window>(window), icon);
            } else {
                std::vector<unsigned long> data;
                data.reserve(argb.size() + 2);
                data.push_back(static_cast<unsigned long>(width));
                data.push_back(static_cast<unsigned long>(height));
                // Each 32-bit pixel is widened to an unsigned long here; passing argb's own memory
                // would make Xlib read two pixels as one where long has 64 bits.
                data.insert(data.end(), argb.begin(), argb.end());
                XChangeProperty(m_display, static_cast<Window>(window), icon, XA_CARDINAL, 32, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()));
            }
            XFlush(m_display);
        });
    }

    // An empty handler removes the entry. The same holds for the resize, expose and input
    // handlers, so DrainEvents can call whatever it finds in these maps without testing it.
    void SetCloseHandler(NativeWindowId window, CloseHandler handler) override {
        GuiRunLoop().Invoke([&] {
            if (handler)
                m_closeHandlers[static_cast<Window>(window)] = std::move(handler);
            else
                m_closeHandlers.erase(static_cast<Window>(window));
        });
    }

    void SetResizeHandler(NativeWindowId window, ResizeHandler handler) override {
        GuiRunLoop().Invoke([&] {
            if (handler)
                m_resizeHandlers[static_cast<Window>(window)] = std::move(handler);
            else
                m_resizeHandlers.erase(static_cast<Window>(window));
        });
    }

    // The attributes hold a position relative to the parent, so the window's own corner (0, 0) is
    // translated to the root to get screen coordinates. On failure bounds stays as the caller
    // passed it.
    bool GetScreenBounds(NativeWindowId window, WindowBounds& bounds) override {
        return GuiRunLoop().Invoke([&] {
            const int before = g_errors.load();
            XWindowAttributes attributes{};
            Window child = 0;
            int x = 0;
            int y = 0;
            if (!XGetWindowAttributes(m_display, static_cast<Window>(window), &attributes) ||
                !XTranslateCoordinates(m_display, static_cast<Window>(window), attributes.root, 0, 0, &x, &y,
                                       &child) ||
                g_errors.load() != before)
                return false;
            bounds = WindowBounds{x, y, attributes.width, attributes.height};
            return true;
        });
    }

    NativeWindowId CreatePopup(const WindowBounds& bounds) override {
        return GuiRunLoop().Invoke([&]() { return Make(0, bounds, false, 0xFFFFFF, true); });
    }

    // Forget runs before the window is destroyed, so events still queued for it find no handler,
    // and its DestroyNotify finds no entry to mark. A window that is already gone only raises an
    // error, which the XSync brings in at once.
    void Destroy(NativeWindowId window) override {
        GuiRunLoop().Invoke([&] {
            if (m_grab == static_cast<Window>(window))
                Ungrab();
            Forget(static_cast<Window>(window));
            XDestroyWindow(m_display, static_cast<Window>(window));
            XSync(m_display, False);
        });
    }

    // Copies the part of the surface under area to the same place in the window. The area is not
    // clipped here, so it must lie inside the surface. Windows not made by this backend, and
    // surfaces without pixels, are skipped.
    void Present(NativeWindowId window, const SurfacePixels& surface, const WindowBounds& area) override {
        GuiRunLoop().Invoke([&] {
            auto it = m_windows.find(static_cast<Window>(window));
            if (it == m_windows.end() || surface.pixels == nullptr)
                return;
            Drawable& drawable = it->second;
            // Made at the first present and kept until Forget frees it; windows that never present
            // never have one.
            if (drawable.gc == nullptr)
                drawable.gc = XCreateGC(m_display, static_cast<Window>(window), 0, nullptr);
            // Only the presented rows, packed, with the alpha byte made opaque
            // (a 32-bit visual would show it).
            drawable.rows.resize(static_cast<size_t>(area.width) * static_cast<size_t>(area.height));
            // The stride counts bytes, hence the step through a byte pointer before the cast back
            // to pixels. For an area at (10, 20) of 3 by 2, rows 20 and 21 are read at columns 10
            // to 12 and packed into six pixels, which XPutImage then draws at (10, 20).
            for (int y = 0; y < area.height; ++y) {
                const auto* row = reinterpret_cast<const uint32_t*>(reinterpret_cast<const uint8_t*>(surface.pixels) +
                                                                    static_cast<ptrdiff_t>(area.y + y) * surface.stride);
                uint32_t* out = drawable.rows.data() + static_cast<size_t>(y) * static_cast<size_t>(area.width);
                for (int x = 0; x < area.width; ++x)
                    out[x] = row[area.x + x] | 0xFF000000u;
            }
            XImage* image = XCreateImage(m_display, drawable.visual, static_cast<unsigned>(drawable.depth), ZPixmap, 0,
                                         reinterpret_cast<char*>(drawable.rows.data()),
                                         static_cast<unsigned>(area.width), static_cast<unsigned>(area.height), 32,
                                         area.width * 4);
            if (image == nullptr)
                return;
            // A window whose parent the host destroyed fails here; the error
            // handler counts it and the process goes on.
            XPutImage(m_display, static_cast<Window>(window), drawable.gc, image, 0, 0, area.x, area.y,
                      static_cast<unsigned>(area.width), static_cast<unsigned>(area.height));
            // XDestroyImage frees the image's data too, but these pixels belong to the rows
            // vector. Clearing the pointer first leaves only the image structure to be freed.
            image->data = nullptr;
            XDestroyImage(image);
            XFlush(m_display);
        });
    }

    void SetExposeHandler(NativeWindowId window, ExposeHandler handler) override {
        GuiRunLoop().Invoke([&] {
            if (handler)
                m_exposeHandlers[static_cast<Window>(window)] = std::move(handler);
            else
                m_exposeHandlers.erase(static_cast<Window>(window));
        });
    }

    // Our own image is copied on the GUI thread. The request to another program runs on the
    // calling thread, outside Invoke.
    bool ReadClipboardImage(NativeWindowId, std::vector<uint8_t>& bytes) override {
        bool ours = false;
        GuiRunLoop().Invoke([&] {
            ours = OwnsClipboard() && !m_clipboardImage.empty();
            if (ours)
                bytes = m_clipboardImage;
        });
        // Asking ourselves over another connection would wait for this thread.
        return ours || ReadX11ClipboardImage(bytes);
    }

    bool ReadClipboardText(NativeWindowId, std::string& utf8) override {
        bool ours = false;
        GuiRunLoop().Invoke([&] {
            const Atom clipboard = XInternAtom(m_display, "CLIPBOARD", False);
            ours = m_clipboardOwner != 0 && XGetSelectionOwner(m_display, clipboard) == m_clipboardOwner &&
                   m_clipboardImage.empty();
            if (ours)
                utf8 = m_clipboardText;
        });
        // Another program's text is asked for over a connection of its own.
        return ours || ReadX11ClipboardText(utf8);
    }

    // Ownership is taken before the stored data changes, so a failed attempt leaves the earlier
    // copy as it was. Clearing the image matters: a non-empty image is what makes the other
    // clipboard methods treat the content as a picture.
    bool WriteClipboardText(NativeWindowId, const std::string& utf8) override {
        return GuiRunLoop().Invoke([&] {
            if (!TakeClipboard())
                return false;
            m_clipboardText = utf8;
            m_clipboardImage.clear();
            return true;
        });
    }

    bool WriteClipboardImage(NativeWindowId, const std::vector<uint8_t>& png) override {
        if (png.empty())
            return false;
        return GuiRunLoop().Invoke([&] {
            if (!TakeClipboard())
                return false;
            m_clipboardImage = png;
            m_clipboardText.clear();
            return true;
        });
    }

    // GUI thread.
    bool TakeClipboard() {
        // The owner is a one-pixel window that is never mapped and is kept for later copies. It
        // needs no event mask, because the server sends selection requests and clears to the owner
        // regardless. It is not in m_windows, so IsWindow does not count it as ours.
        if (m_clipboardOwner == 0)
            m_clipboardOwner = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 0, 0, 1, 1, 0, 0, 0);
        const Atom clipboard = XInternAtom(m_display, "CLIPBOARD", False);
        XSetSelectionOwner(m_display, clipboard, m_clipboardOwner, CurrentTime);
        // XSetSelectionOwner reports nothing back, so the server is asked who owns the clipboard
        // now.
        return OwnsClipboard();
    }

    bool OwnsClipboard() {
        return m_clipboardOwner != 0 &&
               XGetSelectionOwner(m_display, XInternAtom(m_display, "CLIPBOARD", False)) == m_clipboardOwner;
    }

    // Returns the window that had the focus before, read ahead of the change, so that a caller can
    // hand it back later. X refuses the focus to a window that is not viewable; the refusal only
    // raises a counted error.
    NativeWindowId SetInputFocus(NativeWindowId window) override {
        return GuiRunLoop().Invoke([&] {
            Window before = None;
            int revert = 0;
            XGetInputFocus(m_display, &before, &revert);
            XSetInputFocus(m_display, static_cast<Window>(window), RevertToParent, CurrentTime);
            // None is 0 already and passes through the cast; PointerRoot is 1 and would look like
            // a window handle, so it is turned into 0.
            XFlush(m_display);
            // PointerRoot and None are no window to give the focus back to.
            return before == PointerRoot ? NativeWindowId{0} : static_cast<NativeWindowId>(before);
        });
    }

    NativeWindowId FocusWindow() override {
        return GuiRunLoop().Invoke([&] {
            Window focus = None;
            int revert = 0;
            XGetInputFocus(m_display, &focus, &revert);
            return focus == PointerRoot ? NativeWindowId{0} : static_cast<NativeWindowId>(focus);
        });
    }

    // XSync with False waits for the server but keeps the events, and DrainEvents then handles
    // them. Window handlers therefore run inside this call, and the caller must be ready for that.
    void Sync() override {
        GuiRunLoop().Invoke([&] {
            XSync(m_display, False);
            DrainEvents();
        });
    }

    void SetParent(NativeWindowId window, NativeWindowId parent) override {
        GuiRunLoop().Invoke([&] {
            // The position relative to the old parent is read first and reused in the new one,
            // because XReparentWindow needs coordinates.
            XWindowAttributes attributes{};
            XGetWindowAttributes(m_display, static_cast<Window>(window), &attributes);
            if (parent == 0) {
                // XReparentWindow maps a window again when it was mapped before. Unmapping first
                // keeps a window without a parent from appearing on the desktop as a child of the
                // root.
                XUnmapWindow(m_display, static_cast<Window>(window));
                XReparentWindow(m_display, static_cast<Window>(window), DefaultRootWindow(m_display), attributes.x,
                                attributes.y);
            } else {
                XReparentWindow(m_display, static_cast<Window>(window), static_cast<Window>(parent), attributes.x,
                                attributes.y);
            }
            XSync(m_display, False);
        });
    }

    void Show(NativeWindowId window, bool visible) override {
        GuiRunLoop().Invoke([&] {
            if (visible) {
                XMapRaised(m_display, static_cast<Window>(window));
            } else {
                // An unmapped window's grab ends in the server; forget it here too.
                if (m_grab == static_cast<Window>(window))
                    Ungrab();
                XUnmapWindow(m_display, static_cast<Window>(window));
            }
            XFlush(m_display);
        });
    }

    // X rejects a width or height of 0, so smaller values become 1: a size of 0 by -5 is set as 1
    // by 1.
    void SetBounds(NativeWindowId window, const WindowBounds& bounds) override {
        GuiRunLoop().Invoke([&] {
            XMoveResizeWindow(m_display, static_cast<Window>(window), bounds.x, bounds.y,
                              static_cast<unsigned>(bounds.width > 0 ? bounds.width : 1),
                              static_cast<unsigned>(bounds.height > 0 ? bounds.height : 1));
            XFlush(m_display);
        });
    }

    void FillBackground(NativeWindowId window, uint32_t rgb) override {
        GuiRunLoop().Invoke([&] {
            XSetWindowBackground(m_display, static_cast<Window>(window), PixelOf(rgb));
            // Setting the background changes nothing on screen by itself; clearing the window is
            // what paints it.
            XClearWindow(m_display, static_cast<Window>(window));
            XFlush(m_display);
        });
    }

    void SetInputHandler(NativeWindowId window, InputHandler handler) override {
        GuiRunLoop().Invoke([&] {
            if (handler)
                m_inputHandlers[static_cast<Window>(window)] = std::move(handler);
            else
                m_inputHandlers.erase(static_cast<Window>(window));
        });
    }

    // Fails when another client holds the pointer or the window is not viewable. With owner events
    // off, mouse events go to this window while the grab lasts, with coordinates relative to it,
    // and the grab's own mask decides which. That is how a popup, made without input events, gets
    // the mouse.
    bool GrabPointer(NativeWindowId window) override {
        return GuiRunLoop().Invoke([&] {
            constexpr unsigned kMask =
                ButtonPressMask | ButtonReleaseMask | PointerMotionMask | EnterWindowMask | LeaveWindowMask;
            const int result = XGrabPointer(m_display, static_cast<Window>(window), False, kMask, GrabModeAsync,
                                            GrabModeAsync, None, None, CurrentTime);
            XFlush(m_display);
            if (result != GrabSuccess)
                return false;
            m_grab = static_cast<Window>(window);
            // A popup that grabs is a menu or a list: it takes the keys too,
            // as the window system's own menus do.
            const auto it = m_windows.find(m_grab);
            // The result is kept because Ungrab must release only a keyboard grab that succeeded.
            // The pointer grab stands and the method returns true even when the keyboard was
            // refused.
            if (it != m_windows.end() && it->second.popup)
                m_keyboardGrabbed = XGrabKeyboard(m_display, m_grab, False, GrabModeAsync, GrabModeAsync,
                                                  CurrentTime) == GrabSuccess;
            XFlush(m_display);
            return true;
        });
    }

    void UngrabPointer(NativeWindowId window) override {
        GuiRunLoop().Invoke([&] {
            // Only the window that holds the grab can end it, so a late call for an earlier holder
            // leaves the present grab alone.
            if (m_grab == static_cast<Window>(window))
                Ungrab();
        });
    }

    void SetCursor(NativeWindowId window, int resourceId) override {
        GuiRunLoop().Invoke([&] {
            XDefineCursor(m_display, static_cast<Window>(window), CursorFor(CursorPictureForResource(resourceId)));
            XFlush(m_display);
        });
    }

    bool QueryPointer(NativeWindowId window, PointerPosition& position) override {
        return GuiRunLoop().Invoke([&] {
            Window root = 0;
            Window child = 0;
            unsigned mask = 0;
            // XQueryPointer gives 0 when the pointer is on another screen, and a window that is
            // gone shows up in the error count; both make the result false.
            const int before = g_errors.load();
            if (!XQueryPointer(m_display, static_cast<Window>(window), &root, &child, &position.screenX,
                               &position.screenY, &position.clientX, &position.clientY, &mask) ||
                g_errors.load() != before)
                return false;
            // The deepest window under the pointer, from the root down.
            Window under = root;
            // Each query names the child of the window that contains the pointer, and None at the
            // deepest one. From root to frame to our window to None, the walk ends on our window.
            // The bound of 64 levels keeps the loop finite.
            for (int depth = 0; depth < 64; ++depth) {
                Window next = 0;
                int rootX = 0, rootY = 0, x = 0, y = 0;
                if (!XQueryPointer(m_display, under, &root, &next, &rootX, &rootY, &x, &y, &mask) || next == None)
                    break;
                under = next;
            }
            // True only when our window itself is the deepest one; with one of its children under
            // the pointer it is false.
            position.overWindow = under == static_cast<Window>(window);
            return true;
        });
    }

    int ScreenWidth() override {
        // Xlib answers this from the screen data it holds for the connection, without a request to
        // the server.
        return GuiRunLoop().Invoke([&] { return DisplayWidth(m_display, DefaultScreen(m_display)); });
    }

    int ScreenHeight() override {
        return GuiRunLoop().Invoke([&] { return DisplayHeight(m_display, DefaultScreen(m_display)); });
    }

    // Knows only windows that Make recorded. An entry marked destroyed stays in the map until
    // Destroy is called for it, and answers false meanwhile.
    bool IsWindow(NativeWindowId window) override {
        return GuiRunLoop().Invoke([&] {
            auto it = m_windows.find(static_cast<Window>(window));
            return it != m_windows.end() && !it->second.destroyed;
        });
    }

    bool GetScreenPointer(int& x, int& y) override {
        return GuiRunLoop().Invoke([&] {
            Window root = 0;
            Window child = 0;
            int windowX = 0, windowY = 0;
            unsigned mask = 0;
            return XQueryPointer(m_display, DefaultRootWindow(m_display), &root, &child, &x, &y, &windowX, &windowY,
                                 &mask) != 0;
        });
    }

    void WarpPointer(int x, int y) override {
        GuiRunLoop().Invoke([&] {
            // With no source window and the root as destination, x and y are absolute screen
            // coordinates. The jump makes motion events just as a movement of the mouse does, so
            // input handlers hear of it.
            XWarpPointer(m_display, None, DefaultRootWindow(m_display), 0, 0, 0, 0, x, y);
            XFlush(m_display);
        });
    }

    // Hidden through the fixes extension, which hides it over every window;
    // without the extension the cursor stays.
    void SetCursorHidden(bool hidden) override {
        GuiRunLoop().Invoke([&] {
            int eventBase = 0, errorBase = 0;
            if (!XFixesQueryExtension(m_display, &eventBase, &errorBase))
                return;
            // The server counts hide requests for each connection, so every hide needs a show of
            // its own; a show without one is an error.
            if (hidden)
                XFixesHideCursor(m_display, DefaultRootWindow(m_display));
            else
                XFixesShowCursor(m_display, DefaultRootWindow(m_display));
            XFlush(m_display);
        });
    }

    // The window manager's work area of the first desktop, else the screen.
    WindowBounds WorkArea() override {
        return GuiRunLoop().Invoke([&] {
            const int screen = DefaultScreen(m_display);
            WindowBounds area{0, 0, DisplayWidth(m_display, screen), DisplayHeight(m_display, screen)};
            // Asked for with only-if-exists, so a server on which no program has ever used this
            // property gives None and the whole screen is returned.
            const Atom workArea = XInternAtom(m_display, "_NET_WORKAREA", True);
            if (workArea == None)
                return area;
            Atom type = None;
            int format = 0;
            unsigned long count = 0, after = 0;
            unsigned char* data = nullptr;
            // The length counts 32-bit units: four of them are the x, y, width and height of the
            // first desktop. Type, format and count are all checked, since another program writes
            // this property.
            if (XGetWindowProperty(m_display, DefaultRootWindow(m_display), workArea, 0, 4, False, XA_CARDINAL, &type,
                                   &format, &count, &after, &data) == Success &&
                type == XA_CARDINAL && format == 32 && count >= 4 && data != nullptr) {
                // Xlib returns format 32 values as longs, also where a long has 64 bits, so
                // reading them as 32-bit integers would go wrong.
                const long* values = reinterpret_cast<const long*>(data);
                if (values[2] > 0 && values[3] > 0)
                    area = WindowBounds{static_cast<int>(values[0]), static_cast<int>(values[1]),
                                        static_cast<int>(values[2]), static_cast<int>(values[3])};
            }
            if (data != nullptr)
                XFree(data);
            return area;
        });
    }

    // The window announces the drag-and-drop protocol's version 5 through
    // its XdndAware property while a handler is set.
    void SetFileDragHandler(NativeWindowId window, FileDragHandler handler) override {
        GuiRunLoop().Invoke([&] {
            // The atoms must exist before the property is written. Having them also switches on
            // the drag branches of DrainEvents, which stay off until a handler is first set.
            InternDragAtoms();
            const Window target = static_cast<Window>(window);
            if (handler) {
                // Held in an Atom because format 32 data goes to Xlib as longs.
                const Atom version = kXdndVersion;
                XChangeProperty(m_display, target, m_atoms.aware, XA_ATOM, 32, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(&version), 1);
                m_fileDragHandlers[target] = std::move(handler);
            } else {
                // Without the property new drags pass this window by. A drag already in progress
                // is dropped too, and since OnDragMessage ignores windows without a handler, its
                // remaining messages do nothing.
                XDeleteProperty(m_display, target, m_atoms.aware);
                m_fileDragHandlers.erase(target);
                m_drags.erase(target);
            }
            XFlush(m_display);
        });
    }

private:
    static constexpr long kXdndVersion = 5;

    struct DragAtoms {
        Atom aware = None;
        Atom enter = None;
        Atom position = None;
        Atom status = None;
        Atom leave = None;
        Atom drop = None;
        Atom finished = None;
        Atom selection = None;
        Atom typeList = None;
        Atom actionCopy = None;
        Atom uriList = None;
        Atom incr = None;
        // Where the dragging program writes the list for us.
        Atom transfer = None;
    };

    // A drag over one of our windows, from its enter message to its leave or
    // drop. The list is asked for at the first position (which carries the
    // time the request needs); positions and a drop that arrive before it
    // wait for it.
    struct Drag {
        // Compared with the sender of each later message, so that another program's messages
        // cannot move or end this drag.
        Window source = None;
        bool offersUriList = false;
        // Set when the list is asked for, so that the positions following before the answer do not
        // ask again.
        bool requested = false;
        // The answer has come, whether or not it held a list: after a refusal this is true and
        // paths is empty.
        bool received = false;
        // The window has heard the enter step.
        bool entered = false;
        // One flag is enough for several waiting positions, because each overwrites x, y and
        // modifiers and only the latest is answered.
        bool positionPending = false;
        bool dropPending = false;
        int x = 0;
        int y = 0;
        unsigned modifiers = 0;
        int effect = 0;
        std::vector<std::string> paths;
    };

    struct Drawable {
        Visual* visual = nullptr;
        int depth = 24;
        GC gc = nullptr;
        std::vector<uint32_t> rows;
        // Destroyed by another client (with the host's parent window).
        bool destroyed = false;
        bool popup = false;
    };

    // Present writes pixels as 0xRRGGBB without converting them, so the visual's masks must have
    // exactly that layout: in 0x336699 the red 0x33 has to sit in bits 16 to 23.
    static bool IsDrawableVisual(const XWindowAttributes& attributes) {
        const Visual* visual = attributes.visual;
        return visual != nullptr && visual->c_class == TrueColor && (attributes.depth == 24 || attributes.depth == 32) &&
               visual->red_mask == 0xFF0000 && visual->green_mask == 0x00FF00 && visual->blue_mask == 0x0000FF;
    }

    // On the GUI thread. Popups are top-level and left alone by the window manager.
    Atom Intern(const char* name) { return XInternAtom(m_display, name, False); }

    // Both the legacy name (Latin-1, which Windows-1252 mostly is) and the
    // UTF-8 one that window managers prefer.
    void StoreTitle(Window window, const char* title) {
        const std::string text = title ? title : "";
        XStoreName(m_display, window, text.c_str());
        const std::string utf8 = Cp1252ToUtf8(text);
        XChangeProperty(m_display, window, Intern("_NET_WM_NAME"), Intern("UTF8_STRING"), 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(utf8.data()), static_cast<int>(utf8.size()));
    }

    // The ancestor of a window that is a child of the root; 0 when the
    // window does not exist.
    Window TopLevelOf(Window window) {
        // Climbs parent by parent until the next parent is the root. With root, A, B and C nested
        // in that order, C leads to A. The root itself gives 0, as does a chain deeper than 64
        // levels.
        const int before = g_errors.load();
        const Window root = DefaultRootWindow(m_display);
        for (int depth = 0; depth < 64 && window != 0 && window != root; ++depth) {
            Window rootReturn = 0;
            Window parent = 0;
            Window* children = nullptr;
            unsigned count = 0;
            if (!XQueryTree(m_display, window, &rootReturn, &parent, &children, &count) || g_errors.load() != before)
                return 0;
            // XQueryTree allocates the child list at each step even though only the parent is of
            // interest here.
            if (children != nullptr)
                XFree(children);
            if (parent == root)
                return window;
            window = parent;
        }
        return 0;
    }

    // Creates and records a window for the other create methods, or returns 0 and records nothing.
    // Runs on the GUI thread. A parent of 0 means the root; popup turns off the window manager's
    // control and all input events.
    NativeWindowId Make(NativeWindowId parent, const WindowBounds& bounds, bool visible, uint32_t backgroundRgb,
                        bool popup) {
        const int before = g_errors.load();
        const Window parentWindow = parent != 0 ? static_cast<Window>(parent) : DefaultRootWindow(m_display);
        // The child takes its parent's visual, which must hold 8-bit
        // red, green and blue as our surfaces do.
        XWindowAttributes parentAttributes{};
        if (!XGetWindowAttributes(m_display, parentWindow, &parentAttributes) || g_errors.load() != before) {
            OutputDebugStringA(("window: cannot create a child of window " + std::to_string(parent) + "\n").c_str());
            return 0;
        }
        if (!IsDrawableVisual(parentAttributes)) {
            OutputDebugStringA(("window: the visual of window " + std::to_string(parent) +
                                " is not TrueColor of depth 24 or 32; no child is made\n")
                                   .c_str());
            return 0;
        }
        XSetWindowAttributes attributes{};
        // On a 32-bit parent the top byte is alpha, so it is set to keep the background opaque:
        // white becomes 0xFFFFFFFF there and stays 0x00FFFFFF at depth 24.
        attributes.background_pixel = PixelOf(backgroundRgb) | (parentAttributes.depth == 32 ? 0xFF000000u : 0u);
        attributes.border_pixel = 0;
        // X demands a colormap that belongs to the window's visual; taking both from the parent
        // satisfies that.
        attributes.colormap = parentAttributes.colormap;
        attributes.override_redirect = popup ? True : False;
        // A popup takes no input: the pointer's input stays with the window under it.
        attributes.event_mask = popup ? ExposureMask | StructureNotifyMask : kChildEvents;
        const Window window = XCreateWindow(
            m_display, parentWindow, bounds.x, bounds.y, static_cast<unsigned>(bounds.width > 0 ? bounds.width : 1),
            static_cast<unsigned>(bounds.height > 0 ? bounds.height : 1), 0, parentAttributes.depth, InputOutput,
            parentAttributes.visual, CWBackPixel | CWBorderPixel | CWColormap | CWEventMask | CWOverrideRedirect,
            &attributes);
        if (visible)
            XMapWindow(m_display, window);
        // Creating and mapping only queue requests. Waiting for the server here lets their errors
        // reach TrapError before the count is compared; without it a failure would go unnoticed.
        XSync(m_display, False);
        if (g_errors.load() != before) {
            OutputDebugStringA(("window: cannot create a child of window " + std::to_string(parent) + "\n").c_str());
            return 0;
        }
        m_windows[window] = Drawable{parentAttributes.visual, parentAttributes.depth, nullptr, {}, false, popup};
        return window;
    }

    // Also right when the server has already ended the grab: releasing a grab that is not held
    // does nothing. m_grab is cleared last, so callers compare it with their window before
    // calling.
    void Ungrab() {
        XUngrabPointer(m_display, CurrentTime);
        if (m_keyboardGrabbed)
            XUngrabKeyboard(m_display, CurrentTime);
        m_keyboardGrabbed = false;
        XFlush(m_display);
        m_grab = 0;
    }

    Cursor CursorFor(const CursorPicture& shape) {
        // Cursors are made once per shape and shared between windows, so no window may free one.
        // The hidden cursor uses -1 as its key, which is no font shape.
        const int key = shape.hidden ? -1 : shape.fontShape;
        auto it = m_cursors.find(key);
        if (it != m_cursors.end())
            return it->second;
        Cursor cursor = None;
        if (shape.hidden) {
            // An empty one-pixel bitmap as both picture and mask.
            static const char kEmpty[1] = {0};
            const Pixmap blank = XCreateBitmapFromData(m_display, DefaultRootWindow(m_display), kEmpty, 1, 1);
            XColor black{};
            cursor = XCreatePixmapCursor(m_display, blank, blank, &black, &black, 0, 0);
            // The bitmap may go as soon as the cursor exists, because X does not need it any
            // longer.
            XFreePixmap(m_display, blank);
        } else {
            cursor = XCreateFontCursor(m_display, static_cast<unsigned>(shape.fontShape));
        }
        m_cursors[key] = cursor;
        return cursor;
    }

    // X reports the state from just before the event, as WindowInput::modifiers wants it: the
    // press of the left button does not carry that button's bit, its release does. Alt is taken to
    // be Mod1. A state of 0x108 (Mod1 and button 1) becomes 0x104.
    static unsigned Modifiers(unsigned state) {
        unsigned modifiers = 0;
        if (state & ShiftMask)
            modifiers |= kInputShift;
        if (state & ControlMask)
            modifiers |= kInputControl;
        if (state & Mod1Mask)
            modifiers |= kInputAlt;
        if (state & Button1Mask)
            modifiers |= kInputLeftButton;
        if (state & Button2Mask)
            modifiers |= kInputMiddleButton;
        if (state & Button3Mask)
            modifiers |= kInputRightButton;
        return modifiers;
    }

    // The input an X event means, false for one that means none.
    static bool InputOf(XEvent& event, WindowInput& input) {
        using Kind = WindowInput::Kind;
        // Fills only the fields that its kind of event has, so the caller must pass a fresh
        // WindowInput. On false, some fields may already be set and the input is to be thrown
        // away.
        switch (event.type) {
            case ButtonPress:
            case ButtonRelease: {
                const XButtonEvent& button = event.xbutton;
                input.x = button.x;
                input.y = button.y;
                input.time = static_cast<uint32_t>(button.time);
                input.modifiers = Modifiers(button.state);
                if (button.button == Button4 || button.button == Button5) {
                    // Wheel notches arrive as press and release pairs; the press counts.
                    if (event.type != ButtonPress)
                        return false;
                    input.kind = Kind::Wheel;
                    input.delta = button.button == Button4 ? 120 : -120;
                    return true;
                }
                if (button.button < Button1 || button.button > Button3)
                    return false;  // horizontal wheel and extra buttons
                input.kind = event.type == ButtonPress ? Kind::ButtonDown : Kind::ButtonUp;
                input.button = static_cast<int>(button.button);
                return true;
            }
            case MotionNotify:
                input.kind = Kind::Move;
                input.x = event.xmotion.x;
                input.y = event.xmotion.y;
                input.time = static_cast<uint32_t>(event.xmotion.time);
                input.modifiers = Modifiers(event.xmotion.state);
                return true;
            case EnterNotify:
            case LeaveNotify: {
                const XCrossingEvent& crossing = event.xcrossing;
                // Crossings a grab makes are no movement of the pointer.
                if (crossing.mode != NotifyNormal || crossing.detail == NotifyInferior)
                    return false;
                input.kind = event.type == EnterNotify ? Kind::Enter : Kind::Leave;
                input.x = crossing.x;
                input.y = crossing.y;
                input.time = static_cast<uint32_t>(crossing.time);
                input.modifiers = Modifiers(crossing.state);
                return true;
            }
            case FocusIn:
            case FocusOut: {
                const XFocusChangeEvent& focus = event.xfocus;
                // The grab modes come from keyboard grabs, including the one GrabPointer takes for
                // a popup, and do not move the focus. NotifyInferior is a move to or from a child,
                // and NotifyPointer only concerns a focus that follows the pointer.
                if (focus.mode == NotifyGrab || focus.mode == NotifyUngrab || focus.detail == NotifyPointer ||
                    focus.detail == NotifyInferior)
                    return false;
                input.kind = event.type == FocusIn ? Kind::FocusGained : Kind::FocusLost;
                return true;
            }
            case KeyPress:
            case KeyRelease: {
                XKeyEvent& key = event.xkey;
                // Index 0 is the key's keysym without Shift, so the virtual key is the same for
                // "a" and "A"; the typed character is worked out separately by CharacterOf.
                const auto keysym = static_cast<uint32_t>(XLookupKeysym(&key, 0));
                input.virtualKey = VirtualKeyForKeysym(keysym);
                input.sidedKey = SidedKeyForKeysym(keysym);
                if (event.type == KeyPress)
                    input.character = CharacterOf(key);
                // A key without a virtual key still counts when it types a character. Its release
                // carries no character and is dropped, so such a key is heard as presses only.
                if (input.virtualKey == 0 && input.character == 0)
                    return false;
                input.kind = event.type == KeyPress ? Kind::KeyDown : Kind::KeyUp;
                input.x = key.x;
                input.y = key.y;
                input.time = static_cast<uint32_t>(key.time);
                input.modifiers = Modifiers(key.state);
                return true;
            }
            default:
                return false;
        }
    }

    // The character a press types with its modifiers: Latin-1 keysyms are
    // their own code points, Unicode keysyms carry theirs.
    static char32_t CharacterOf(XKeyEvent& key) {
        char buffer[16];
        KeySym keysym = NoSymbol;
        // Only the keysym is used, not the text in buffer. With Control held, the buffer gets a
        // control character while the keysym remains the letter.
        XLookupString(&key, buffer, sizeof buffer, &keysym, nullptr);
        if ((keysym >= 0x20 && keysym <= 0x7E) || (keysym >= 0xA0 && keysym <= 0xFF))
            return static_cast<char32_t>(keysym);
        // Unicode keysyms are 0x01000000 plus the code point: 0x010003B1 gives U+03B1. Keys such
        // as Return, with keysym 0xFF0D, match none of the ranges and give 0.
        if ((keysym & 0xFF000000) == 0x01000000)
            return static_cast<char32_t>(keysym & 0x00FFFFFF);
        if (keysym == 0x20AC)  // EuroSign
            return U'\u20AC';
        return 0;
    }

    // Another program asks for our clipboard text or image.
    void AnswerSelectionRequest(const XSelectionRequestEvent& request) {
        // The requestor waits for a reply in every case. A property of None in it means refusal,
        // so that is the starting value and it changes only once data has been written.
        XSelectionEvent answer{};
        answer.type = SelectionNotify;
        answer.display = m_display;
        answer.requestor = request.requestor;
        answer.selection = request.selection;
        answer.target = request.target;
        answer.time = request.time;
        answer.property = None;
        const Atom targets = XInternAtom(m_display, "TARGETS", False);
        const Atom utf8 = XInternAtom(m_display, "UTF8_STRING", False);
        const Atom text = XInternAtom(m_display, "TEXT", False);
        // Older clients may leave the property out; the selection convention then has the target's
        // name serve as the property.
        const Atom property = request.property != None ? request.property : request.target;
        // A non-empty image decides what the clipboard holds, so text targets are refused while an
        // image is there.
        if (!m_clipboardImage.empty()) {
            if (AnswerImageRequest(request, property))
                answer.property = property;
        } else if (request.target == targets) {
            const Atom offered[] = {targets, utf8, text, XA_STRING};
            XChangeProperty(m_display, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(offered), 4);
            answer.property = property;
        } else if (request.target == utf8 || request.target == text) {
            XChangeProperty(m_display, request.requestor, property, utf8, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(m_clipboardText.data()),
                            static_cast<int>(m_clipboardText.size()));
            answer.property = property;
        } else if (request.target == XA_STRING) {
            const std::string latin1 = LatinOneOf(m_clipboardText);
            XChangeProperty(m_display, request.requestor, property, XA_STRING, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(latin1.data()), static_cast<int>(latin1.size()));
            answer.property = property;
        }
        XEvent event{};
        event.xselection = answer;
        // With an empty event mask the event goes to the client that created the requestor window,
        // whatever events it has selected.
        XSendEvent(m_display, request.requestor, False, NoEventMask, &event);
        XFlush(m_display);
    }

    // The image goes as one property, so a PNG beyond the server's largest
    // request is refused rather than sent in increments.
    bool AnswerImageRequest(const XSelectionRequestEvent& request, Atom property) {
        const Atom targets = XInternAtom(m_display, "TARGETS", False);
        const Atom png = XInternAtom(m_display, "image/png", False);
        if (request.target == targets) {
            const Atom offered[] = {targets, png};
            XChangeProperty(m_display, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(offered), 2);
            return true;
        }
        // The extended limit is 0 when the server lacks big requests, and then the basic limit
        // applies. Both count units of four bytes, and 256 bytes are kept free for the request
        // itself: a limit of 65535 units is 262140 bytes and lets through a PNG of up to 261884.
        long largest = XExtendedMaxRequestSize(m_display);
        if (largest == 0)
            largest = XMaxRequestSize(m_display);
        if (request.target != png || m_clipboardImage.size() + 256 > static_cast<size_t>(largest) * 4)
            return false;
        XChangeProperty(m_display, request.requestor, property, png, 8, PropModeReplace, m_clipboardImage.data(),
                        static_cast<int>(m_clipboardImage.size()));
        return true;
    }

    // UTF-8 as Latin-1; characters beyond it become '?'.
    static std::string LatinOneOf(const std::string& utf8) {
        std::string latin1;
        // The index moves by whole characters, so one character beyond Latin-1 gives one '?' and
        // not one per byte: the three bytes of the euro sign become a single '?'.
        for (size_t i = 0; i < utf8.size();) {
            const auto byte = static_cast<unsigned char>(utf8[i]);
            if (byte < 0x80) {
                latin1 += static_cast<char>(byte);
                ++i;
                continue;
            }
            size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3
                                                            : 2;
            // Lead bytes below 0xC4 cover the code points up to U+00FF. For C3 A9 the low bits 3
            // and 0x29 combine to 0xE9. A two-byte character cut off at the end of the text
            // becomes '?', and the step past the end stops the loop.
            if (length == 2 && i + 1 < utf8.size() && byte < 0xC4)
                latin1 += static_cast<char>(((byte & 0x1F) << 6) | (static_cast<unsigned char>(utf8[i + 1]) & 0x3F));
            else
                latin1 += '?';
            i += length;
        }
        return latin1;
    }

    // Drops everything kept for a window, so a new map keyed by window must be cleared here as
    // well. Otherwise a later window that is given the same identifier would inherit old handlers.
    // Does nothing for a window that Make did not record.
    void Forget(Window window) {
        auto it = m_windows.find(window);
        if (it == m_windows.end())
            return;
        if (it->second.gc != nullptr)
            XFreeGC(m_display, it->second.gc);
        m_windows.erase(it);
        m_exposeHandlers.erase(window);
        m_inputHandlers.erase(window);
        m_fileDragHandlers.erase(window);
        m_drags.erase(window);
        m_closeHandlers.erase(window);
        m_resizeHandlers.erase(window);
    }

    // Exposed areas are presented again from the window's surface; input
    // goes to the window's input handler.
    void DrainEvents() {
        // Runs until the queue is empty, including events that the handlers themselves cause. A
        // handler that calls Sync enters this loop again; the event is a local variable and map
        // iterators are not used after a handler returns, so the outer round can go on.
        while (XPending(m_display) > 0) {
            XEvent event;
            XNextEvent(m_display, &event);
            if (event.type == DestroyNotify) {
                // The server has already ended a grab held by a destroyed window, so only the
                // record of it is reset.
                if (event.xdestroywindow.window == m_grab) {
                    m_grab = 0;
                    m_keyboardGrabbed = false;
                }
                // The entry is marked and not erased, because the window's user still holds the
                // handle and will pass it to Destroy. No handler is called for this event.
                auto gone = m_windows.find(event.xdestroywindow.window);
                if (gone != m_windows.end())
                    gone->second.destroyed = true;
            }
            if (event.type == SelectionRequest && m_clipboardOwner != 0 &&
                event.xselectionrequest.owner == m_clipboardOwner) {
                AnswerSelectionRequest(event.xselectionrequest);
                continue;
            }
            // Another program has taken the clipboard, so the stored copy is no longer what a
            // paste should give.
            if (event.type == SelectionClear && event.xselectionclear.window == m_clipboardOwner) {
                m_clipboardText.clear();
                m_clipboardImage.clear();
                continue;
            }
            // The close box is a client message too: it must not be taken
            // for a drag step once drags are known.
            if (event.type == ClientMessage && m_atoms.aware != None &&
                event.xclient.message_type != Intern("WM_PROTOCOLS")) {
                OnDragMessage(event.xclient);
                continue;
            }
            // Drag data is the only selection this connection requests, so a SelectionNotify here
            // belongs to a drag.
            if (event.type == SelectionNotify && m_atoms.aware != None) {
                OnDragData(event.xselection);
                continue;
            }
            WindowInput input;
            if (InputOf(event, input)) {
                auto it = m_inputHandlers.find(event.xany.window);
                if (it == m_inputHandlers.end())
                    continue;
                // A copy, because the handler may replace or remove itself, or destroy its window,
                // which would destroy the stored function while it runs. The close and resize
                // handlers below are copied for the same reason.
                const InputHandler handler = it->second;
                handler(input);
                continue;
            }
            if (event.type == ClientMessage && event.xclient.message_type == Intern("WM_PROTOCOLS") &&
                static_cast<Atom>(event.xclient.data.l[0]) == Intern("WM_DELETE_WINDOW")) {
                auto it = m_closeHandlers.find(event.xclient.window);
                if (it != m_closeHandlers.end()) {
                    const CloseHandler handler = it->second;
                    handler();
                }
                continue;
            }
            // This event also comes when a window only moves or changes its stacking, so a resize
            // handler may be given the size it already knows.
            if (event.type == ConfigureNotify) {
                auto it = m_resizeHandlers.find(event.xconfigure.window);
                if (it != m_resizeHandlers.end()) {
                    const ResizeHandler handler = it->second;
                    handler(event.xconfigure.width, event.xconfigure.height);
                }
                continue;
            }
            if (event.type != Expose)
                continue;
            auto it = m_exposeHandlers.find(event.xexpose.window);
            if (it == m_exposeHandlers.end())
                continue;
            // The handler may remove itself: call a copy.
            const ExposeHandler handler = it->second;
            handler(WindowBounds{event.xexpose.x, event.xexpose.y, event.xexpose.width, event.xexpose.height});
        }
    }

    void InternDragAtoms() {
        // The first atom marks that all are known, so the server is asked just once for the
        // connection.
        if (m_atoms.aware != None)
            return;
        // The order must match the fields of DragAtoms, because the results are assigned by
        // position. A new name needs its field at the same place and the count of 13 raised in
        // both uses.
        const char* names[] = {"XdndAware", "XdndEnter", "XdndPosition", "XdndStatus", "XdndLeave",
                               "XdndDrop", "XdndFinished", "XdndSelection", "XdndTypeList",
                               "XdndActionCopy", "text/uri-list", "INCR", "TESSARK_DROPPED_URI_LIST"};
        Atom atoms[13] = {};
        XInternAtoms(m_display, const_cast<char**>(names), 13, False, atoms);
        m_atoms = DragAtoms{atoms[0], atoms[1], atoms[2], atoms[3], atoms[4], atoms[5], atoms[6],
                            atoms[7], atoms[8], atoms[9], atoms[10], atoms[11], atoms[12]};
    }

    // The types the source offers: three in the enter message, or its type
    // list property when it has more.
    bool OffersUriList(const XClientMessageEvent& message) {
        const Window source = static_cast<Window>(message.data.l[0]);
        // Bit 0 of the second value says that the source has more than three types. When it is
        // clear, the types are in values 2 to 4 and no request to the server is needed.
        if ((message.data.l[1] & 1) == 0) {
            for (int i = 2; i < 5; ++i)
                if (static_cast<Atom>(message.data.l[i]) == m_atoms.uriList)
                    return true;
            return false;
        }
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        bool found = false;
        const int before = g_errors.load();
        // Reads at most the first 256 types. The property sits on the source's window, which may
        // vanish at any moment, so the error count is checked along with the result.
        if (XGetWindowProperty(m_display, source, m_atoms.typeList, 0, 256, False, XA_ATOM, &type, &format, &count,
                               &after, &data) == Success &&
            g_errors.load() == before && type == XA_ATOM && format == 32 && data != nullptr) {
            const auto* atoms = reinterpret_cast<const Atom*>(data);
            for (unsigned long i = 0; i < count && !found; ++i)
                found = atoms[i] == m_atoms.uriList;
        }
        if (data != nullptr)
            XFree(data);
        return found;
    }

    // The protocol's replies all begin with our window in the first value, so the source can tell
    // which target is speaking; l1 to l4 are what differs between a status and a finished message.
    void SendToSource(Window source, Atom type, long l1, long l2, long l3, long l4, Window target) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.display = m_display;
        event.xclient.window = source;
        event.xclient.message_type = type;
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(target);
        event.xclient.data.l[1] = l1;
        event.xclient.data.l[2] = l2;
        event.xclient.data.l[3] = l3;
        event.xclient.data.l[4] = l4;
        XSendEvent(m_display, source, False, NoEventMask, &event);
        XFlush(m_display);
    }

    // Calls the window's handler (a copy: it may remove itself); 0 when it has none.
    int DeliverDrag(Window target, const FileDragInput& input) {
        auto it = m_fileDragHandlers.find(target);
        if (it == m_fileDragHandlers.end())
            return 0;
        const FileDragHandler handler = it->second;
        return handler(input);
    }

    FileDragInput DragInput(const Drag& drag, FileDragInput::Kind kind) const {
        FileDragInput input;
        input.kind = kind;
        input.x = drag.x;
        input.y = drag.y;
        input.modifiers = drag.modifiers;
        // Says what the source offers, not what has arrived: after a refused list it is true while
        // paths is empty.
        input.hasFiles = drag.offersUriList;
        input.paths = drag.paths;
        return input;
    }

    // The position waiting for the list is handled: enter first, then over;
    // the source hears whether we take the files.
    void AnswerPosition(Window target, Drag& drag) {
        // Both flags change before the handler runs, so the state is already right if the handler
        // causes further drag messages to be handled.
        drag.positionPending = false;
        const FileDragInput::Kind kind = drag.entered ? FileDragInput::Kind::Over : FileDragInput::Kind::Enter;
        drag.entered = true;
        const Window source = drag.source;
        const int effect = DeliverDrag(target, DragInput(drag, kind));
        // The handler may have removed itself or let the drag end, and then the drag reference
        // points to nothing. Hence the source was saved beforehand and the entry is looked up
        // again; if it is gone or belongs to another source, no status is sent.
        auto it = m_drags.find(target);
        if (it == m_drags.end() || it->second.source != source)
            return;
        it->second.effect = effect;
        // Bit 1: every move is wanted, not only those outside a rectangle.
        SendToSource(source, m_atoms.status, (effect != 0 ? 1 : 0) | 2, 0, 0,
                     effect != 0 ? static_cast<long>(m_atoms.actionCopy) : static_cast<long>(None), target);
    }

    // Takes the drag by value because the map entry is erased first; callers move it out of that
    // entry. The source is sent a finished message in every case, also when the files are refused,
    // since it waits for one.
    void FinishDrop(Window target, Drag drag) {
        m_drags.erase(target);
        int used = 0;
        // When the list arrives together with a waiting drop, the window has not heard the enter
        // step, so it is delivered just before the drop. A drop with neither a handled position
        // nor a list reaches no handler and is reported as not accepted.
        if (drag.entered || drag.received) {
            if (!drag.entered)
                DeliverDrag(target, DragInput(drag, FileDragInput::Kind::Enter));
            used = DeliverDrag(target, DragInput(drag, FileDragInput::Kind::Drop));
        }
        SendToSource(drag.source, m_atoms.finished, used != 0 ? 1 : 0,
                     used != 0 ? static_cast<long>(m_atoms.actionCopy) : static_cast<long>(None), 0, 0, target);
    }

    void OnDragMessage(const XClientMessageEvent& message) {
        const Window target = message.window;
        if (m_fileDragHandlers.find(target) == m_fileDragHandlers.end())
            return;
        const Window source = static_cast<Window>(message.data.l[0]);
        if (message.message_type == m_atoms.enter) {
            // A drag that never ended (its source went away) ends here first.
            auto old = m_drags.find(target);
            if (old != m_drags.end() && old->second.entered)
                DeliverDrag(target, DragInput(old->second, FileDragInput::Kind::Leave));
            Drag drag;
            drag.source = source;
            drag.offersUriList = OffersUriList(message);
            m_drags[target] = std::move(drag);
            return;
        }
        // Steps without an enter message before them, or from a source other than the one that
        // entered, are ignored.
        auto it = m_drags.find(target);
        if (it == m_drags.end() || it->second.source != source)
            return;
        Drag& drag = it->second;
        if (message.message_type == m_atoms.position) {
            // The position message packs both root coordinates into one value, x in the upper 16
            // bits: 0x012C0064 is x 300 and y 100. They are then translated into the window's own
            // coordinates.
            const int rootX = static_cast<int>((message.data.l[2] >> 16) & 0xFFFF);
            const int rootY = static_cast<int>(message.data.l[2] & 0xFFFF);
            Window child = None;
            XTranslateCoordinates(m_display, DefaultRootWindow(m_display), target, rootX, rootY, &drag.x, &drag.y,
                                  &child);
            Window root = None;
            int screenX = 0, screenY = 0, windowX = 0, windowY = 0;
            unsigned mask = 0;
            // The position message does not carry the held keys, so they are read from the server;
            // if that fails, the previous ones stay.
            if (XQueryPointer(m_display, target, &root, &child, &screenX, &screenY, &windowX, &windowY, &mask))
                drag.modifiers = Modifiers(mask);
            drag.positionPending = true;
            // Until the list has arrived the position only waits, and OnDragData answers it. A
            // drag that offers no list is answered at once, so the handler can still see and
            // refuse it.
            if (drag.offersUriList && !drag.received) {
                if (!drag.requested) {
                    drag.requested = true;
                    XConvertSelection(m_display, m_atoms.selection, m_atoms.uriList, m_atoms.transfer, target,
                                      static_cast<Time>(message.data.l[3]));
                    XFlush(m_display);
                }
                return;
            }
            AnswerPosition(target, drag);
        } else if (message.message_type == m_atoms.leave) {
            // The drag is moved out and its entry erased before the handler is called, so the
            // handler finds no drag in progress for this window.
            const Drag ended = std::move(drag);
            m_drags.erase(it);
            if (ended.entered)
                DeliverDrag(target, DragInput(ended, FileDragInput::Kind::Leave));
        } else if (message.message_type == m_atoms.drop) {
            // A drop ahead of the requested list waits for OnDragData to finish it. Without a
            // request there is nothing to wait for, so a drop that follows no position ends the
            // drag at once.
            if (drag.offersUriList && drag.requested && !drag.received) {
                drag.dropPending = true;
                return;
            }
            FinishDrop(target, std::move(drag));
        }
    }

    // The dragged list arrived (or the source refused it: no property).
    void OnDragData(const XSelectionEvent& selection) {
        const Window target = selection.requestor;
        auto it = m_drags.find(target);
        // Accepts just the one answer that is being waited for; one for another selection, for a
        // drag that has ended, or a second one is dropped.
        if (it == m_drags.end() || selection.selection != m_atoms.selection || !it->second.requested ||
            it->second.received)
            return;
        Drag& drag = it->second;
        drag.received = true;
        if (selection.property != None) {
            Atom type = None;
            int format = 0;
            unsigned long count = 0, after = 0;
            unsigned char* data = nullptr;
            // One 32-bit unit past the bound, so that a longer list reads as cut.
            const long units = static_cast<long>(kMaxUriListBytes / 4 + 1);
            if (XGetWindowProperty(m_display, target, selection.property, 0, units, True, AnyPropertyType, &type,
                                   &format, &count, &after, &data) == Success &&
                data != nullptr && format == 8 && type != m_atoms.incr)
                drag.paths = ReadDraggedUriList(
                    std::string_view(reinterpret_cast<const char*>(data), static_cast<size_t>(count)));
            else if (type == m_atoms.incr)
                OutputDebugStringA("file drop: a list sent in parts is not read\n");
            if (data != nullptr)
                XFree(data);
            // The read deletes the property only when it reached the end, so this removes what is
            // left of a longer list.
            XDeleteProperty(m_display, target, selection.property);
        }
        // The drop goes first: FinishDrop sends the enter step itself if needed and erases the
        // entry, so a position still waiting has nothing left to answer.
        if (drag.dropPending) {
            FinishDrop(target, std::move(drag));
            return;
        }
        if (drag.positionPending)
            AnswerPosition(target, drag);
    }

    // Closed by the destructor. The X resources made over this connection, such as the cursors and
    // the clipboard window, go with it.
    Display* m_display;
    // Touched on the GUI thread only.
    std::map<Window, Drawable> m_windows;
    std::map<Window, ExposeHandler> m_exposeHandlers;
    std::map<Window, InputHandler> m_inputHandlers;
    std::map<Window, CloseHandler> m_closeHandlers;
    std::map<Window, ResizeHandler> m_resizeHandlers;
    // Keyed by font shape, with -1 for the hidden cursor; entries live as long as the connection.
    std::map<int, Cursor> m_cursors;
    std::map<Window, FileDragHandler> m_fileDragHandlers;
    // At most one drag for each window, keyed by the target and not by the source.
    std::map<Window, Drag> m_drags;
    DragAtoms m_atoms;
    // Our window holding the pointer grab, 0 when none.
    Window m_grab = 0;
    bool m_keyboardGrabbed = false;
    // The hidden window that owns the clipboard text or image we copied.
    Window m_clipboardOwner = 0;
    // At most one of the text and the image holds anything, as writing either clears the other.
    std::string m_clipboardText;
    std::vector<uint8_t> m_clipboardImage;
};

}  // namespace

// The icon call is not part of the WindowBackend interface, so the type is tested at run time and
// another backend gives false. True means that the request was passed on, also when the picture
// was rejected and the icon removed.
bool SetX11WindowIcon(WindowBackend& backend, NativeWindowId window, int width, int height,
                      const std::vector<uint32_t>& argb) {
    auto* x11 = dynamic_cast<X11WindowBackend*>(&backend);
    if (x11 == nullptr)
        return false;
    x11->SetIcon(window, width, height, argb);
    return true;
}

// A null name makes Xlib take the display from the DISPLAY environment variable. Without a server
// to connect to, the result is null and no backend is made.
std::unique_ptr<WindowBackend> MakeX11WindowBackend() {
    Display* display = GuiRunLoop().Invoke([]() -> Display* { return XOpenDisplay(nullptr); });
    if (display == nullptr)
        return nullptr;
    return std::make_unique<X11WindowBackend>(display);
}
