#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/win/FileDrag.h"
#include "platform/win/WindowInput.h"

// The least a window needs of the window system: a child of a parent window
// (the host's X11 window id, or none: parked, hidden and parentless), its
// bounds, shown or hidden, a background fill, destroyed. Ids are the window
// system's own (X11 window ids); 0 is no window.
using NativeWindowId = uint64_t;

struct WindowBounds {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// Pixels a window presents: 32-bit premultiplied ARGB rows, as GDI+ keeps them.
struct SurfacePixels {
    const uint32_t* pixels = nullptr;
    int stride = 0;  // in bytes
    int width = 0;
    int height = 0;
};

// Called on the GUI thread when the user asks to close a top-level window
// (its close box); the window stays until its owner hides or destroys it.
using CloseHandler = std::function<void()>;

// Called on the GUI thread with a top-level window's new client size when
// the window system resized it (the user dragged its border).
using ResizeHandler = std::function<void(int width, int height)>;

// What a top-level window is to the window manager.
struct TopLevelOptions {
    // A tool window (utility, kept off the taskbar), else an application window.
    bool utility = false;
    // The window it belongs to (dialogs): it stays above that window's
    // top-level window. 0 for none.
    NativeWindowId owner = 0;
    // Asks the window manager to show it over the whole screen, without
    // frame (_NET_WM_STATE_FULLSCREEN); the client size is its to choose.
    bool fullScreen = false;
};

// Called on the GUI thread with the area the window system lost.
using ExposeHandler = std::function<void(const WindowBounds& area)>;

// Where the pointer is, asked for a window.
struct PointerPosition {
    int clientX = 0;
    int clientY = 0;
    int screenX = 0;
    int screenY = 0;
    // The pointer lies over the window itself (not over another window on top).
    bool overWindow = false;
};

class WindowBackend {
public:
    static constexpr int kHeadlessScreenHeight = 1024;

    virtual ~WindowBackend() = default;

    virtual const char* Name() const = 0;
    // 0 when the window cannot be made (a parent that does not exist).
    virtual NativeWindowId CreateChild(NativeWindowId parent, const WindowBounds& bounds, bool visible,
                                       uint32_t backgroundRgb) = 0;
    virtual void Destroy(NativeWindowId window) = 0;
    // Parent 0 parks the window: hidden and without a parent.
    virtual void SetParent(NativeWindowId window, NativeWindowId parent) = 0;
    virtual void Show(NativeWindowId window, bool visible) = 0;
    virtual void SetBounds(NativeWindowId window, const WindowBounds& bounds) = 0;
    virtual void FillBackground(NativeWindowId window, uint32_t rgb) = 0;
    // Copies the area of the pixels to the same place of the window.
    virtual void Present(NativeWindowId window, const SurfacePixels& surface, const WindowBounds& area) = 0;
    // Null removes it.
    virtual void SetExposeHandler(NativeWindowId window, ExposeHandler handler) = 0;
    // On the GUI thread: one round trip to the window system, then every
    // event it had delivered is handled.
    virtual void Sync() = 0;

    // The image on the clipboard as image file bytes, asked for the window;
    // false when the clipboard cannot be opened or holds no image.
    virtual bool ReadClipboardImage(NativeWindowId window, std::vector<uint8_t>& bytes);
    // Text on the clipboard as UTF-8; false when there is none. Writing
    // makes us the clipboard's owner until someone else takes it.
    virtual bool ReadClipboardText(NativeWindowId window, std::string& utf8);
    virtual bool WriteClipboardText(NativeWindowId window, const std::string& utf8);
    // A PNG file's bytes as the clipboard's image, in place of what it held.
    virtual bool WriteClipboardImage(NativeWindowId window, const std::vector<uint8_t>& png);

    // The keyboard's input focus: given to the window, answering the window
    // that had it (0 when none or not known). Keys then go to that window.
    virtual NativeWindowId SetInputFocus(NativeWindowId window);
    virtual NativeWindowId FocusWindow();

    // Input: the handler runs on the GUI thread for every input of the
    // window (buttons, moves, crossing, the wheel, focus, keys). Null removes it.
    virtual void SetInputHandler(NativeWindowId window, InputHandler handler) = 0;
    // The pointer's input goes to the window wherever the pointer is, until
    // released. False when the window system refuses. A grab another of our
    // windows holds moves to this one; that window is told nothing, and its
    // release then leaves the new grab alone.
    virtual bool GrabPointer(NativeWindowId window) = 0;
    virtual void UngrabPointer(NativeWindowId window) = 0;
    // The cursor shown over the window: a cursor resource id (CursorPictureForResource).
    virtual void SetCursor(NativeWindowId window, int resourceId) = 0;
    virtual bool QueryPointer(NativeWindowId window, PointerPosition& position) = 0;
    virtual int ScreenWidth() = 0;
    virtual int ScreenHeight() { return kHeadlessScreenHeight; }
    // False once the window is gone, also when another client (the host)
    // destroyed it with its parent.
    virtual bool IsWindow(NativeWindowId window) { return window != 0; }
    // A top-level window the window manager leaves alone (a tool tip), at
    // screen coordinates, hidden.
    virtual NativeWindowId CreatePopup(const WindowBounds& bounds) = 0;

    // The pointer over the whole screen: its position in screen pixels (false
    // when unknown), moving it, hiding the cursor everywhere, and the part of
    // the screen a window manager leaves to windows.
    virtual bool GetScreenPointer(int& x, int& y);
    virtual void WarpPointer(int x, int y);
    virtual void SetCursorHidden(bool hidden);
    virtual WindowBounds WorkArea();

    // Files dragged from other programs: with a handler the window offers
    // itself as a drop target, and the handler runs on the GUI thread for
    // each step of a drag over it. Null withdraws the offer.
    virtual void SetFileDragHandler(NativeWindowId window, FileDragHandler handler);
    // A top-level window with a title (Windows-1252) and the client size and
    // screen position of the bounds, hidden. 0 where the backend has none.
    virtual NativeWindowId CreateTopLevel(const char* title, const WindowBounds& bounds,
                                          const TopLevelOptions& options);
    virtual void SetTitle(NativeWindowId window, const char* title);
    // Null removes it; without one the close box does nothing.
    virtual void SetCloseHandler(NativeWindowId window, CloseHandler handler);
    // Null removes it.
    virtual void SetResizeHandler(NativeWindowId window, ResizeHandler handler);
    // A top-level window's client area in screen pixels, where the window
    // system placed it; false where the backend cannot tell.
    virtual bool GetScreenBounds(NativeWindowId window, WindowBounds& bounds);
};

// A client size centred on the work area (GetMonitorWorkArea's rectangle).
WindowBounds CentreOnWorkArea(const WindowBounds& workArea, int width, int height);

// What the headless backend records for each live window.
struct HeadlessWindowState {
    NativeWindowId parent = 0;
    WindowBounds bounds;
    bool visible = false;
    uint32_t background = 0;
    int fills = 0;
    int presents = 0;
    WindowBounds lastPresented;
    bool popup = false;
    bool grabbed = false;
    // The last cursor resource id set, -1 before any.
    int cursor = -1;
    // The window takes file drags.
    bool dropTarget = false;
    bool topLevel = false;
    std::string title;
    TopLevelOptions options;
};

// Offscreen windows for tests and machines without a display. Any parent id
// is accepted: the host's windows are not ours to check.
class HeadlessWindowBackend : public WindowBackend {
public:
    HeadlessWindowBackend();
    ~HeadlessWindowBackend() override;

    const char* Name() const override { return "headless"; }
    NativeWindowId CreateChild(NativeWindowId parent, const WindowBounds& bounds, bool visible,
                               uint32_t backgroundRgb) override;
    void Destroy(NativeWindowId window) override;
    void SetParent(NativeWindowId window, NativeWindowId parent) override;
    void Show(NativeWindowId window, bool visible) override;
    void SetBounds(NativeWindowId window, const WindowBounds& bounds) override;
    void FillBackground(NativeWindowId window, uint32_t rgb) override;
    void Present(NativeWindowId window, const SurfacePixels& surface, const WindowBounds& area) override;
    void SetExposeHandler(NativeWindowId window, ExposeHandler handler) override;
    void Sync() override {}

    // As the window system does when a covered window shows again: the
    // window's expose handler runs for the area (on the calling thread).
    void Expose(NativeWindowId window, const WindowBounds& area);

    // What the clipboard holds for ReadClipboardImage; tests fill it. While
    // clipboardOpens is false the clipboard cannot be opened.
    std::vector<uint8_t> clipboardImage;
    bool clipboardOpens = true;
    bool ReadClipboardImage(NativeWindowId window, std::vector<uint8_t>& bytes) override;
    // The clipboard's text (UTF-8); empty with clipboardHasText false is none.
    std::string clipboardText;
    bool clipboardHasText = false;
    bool ReadClipboardText(NativeWindowId window, std::string& utf8) override;
    bool WriteClipboardText(NativeWindowId window, const std::string& utf8) override;
    bool WriteClipboardImage(NativeWindowId window, const std::vector<uint8_t>& png) override;

    // Focus is a recorded state: moving it tells the window that loses it
    // and the one that gains it, as the window system would.
    NativeWindowId SetInputFocus(NativeWindowId window) override;
    NativeWindowId FocusWindow() override;

    void SetInputHandler(NativeWindowId window, InputHandler handler) override;
    bool GrabPointer(NativeWindowId window) override;
    void UngrabPointer(NativeWindowId window) override;
    void SetCursor(NativeWindowId window, int resourceId) override;
    bool QueryPointer(NativeWindowId window, PointerPosition& position) override;
    int ScreenWidth() override { return screenWidth; }
    bool IsWindow(NativeWindowId window) override;
    NativeWindowId CreatePopup(const WindowBounds& bounds) override;

    // The screen pointer is the one injected input moves; warps are kept in
    // order, and the work area is what the test sets.
    bool GetScreenPointer(int& x, int& y) override;
    void WarpPointer(int x, int y) override;
    void SetCursorHidden(bool hidden) override;
    WindowBounds WorkArea() override;
    NativeWindowId CreateTopLevel(const char* title, const WindowBounds& bounds,
                                  const TopLevelOptions& options) override;
    void SetTitle(NativeWindowId window, const char* title) override;
    void SetCloseHandler(NativeWindowId window, CloseHandler handler) override;
    // As the window manager does for the close box: the close handler runs
    // (on the calling thread). False when the window has none.
    bool Close(NativeWindowId window);
    void SetResizeHandler(NativeWindowId window, ResizeHandler handler) override;
    // As the user resizing a top-level window: its client size changes and
    // the resize handler runs (on the calling thread).
    void Resize(NativeWindowId window, int width, int height);
    std::vector<std::pair<int, int>> Warps() const;
    bool CursorHidden() const;
    WindowBounds workArea{0, 0, 1920, 1080};

    // Injects input as the window system would deliver it, on the calling
    // thread (the GUI thread). Buttons, moves and crossing also move the
    // pointer: it lies over the window at the point, outside it after Leave.
    // While a window holds the grab, pointer input goes to it whichever
    // window it was injected for, in its own client coordinates. The
    // helpers below stamp the installed clock's time (timeGetTime).
    void Inject(NativeWindowId window, WindowInput input);
    void Press(NativeWindowId window, int button, int x, int y, unsigned modifiers = 0);
    void Release(NativeWindowId window, int button, int x, int y, unsigned modifiers = 0);
    void Move(NativeWindowId window, int x, int y, unsigned modifiers = 0);
    void Wheel(NativeWindowId window, int delta, int x, int y, unsigned modifiers = 0);
    void Key(NativeWindowId window, unsigned virtualKey, bool down, unsigned modifiers = 0);
    // A press and release of the key; Type does so for each character of
    // the UTF-8 text (with its letter's virtual key where it has one).
    void Stroke(NativeWindowId window, unsigned virtualKey, unsigned modifiers = 0);
    void Type(NativeWindowId window, std::string_view utf8);
    // The window holding the grab, 0 when none.
    NativeWindowId GrabWindow() const;

    void SetFileDragHandler(NativeWindowId window, FileDragHandler handler) override;
    // One step of a file drag, as the X11 backend delivers it; answers the
    // window's drop effect (0 for a window that takes no drags). DragFiles
    // reads the dragged "text/uri-list" as the X11 backend does.
    int InjectFileDrag(NativeWindowId window, const FileDragInput& input);
    int DragFiles(NativeWindowId window, FileDragInput::Kind kind, int x, int y, std::string_view uriList,
                  unsigned modifiers = 0);
    int screenWidth = 1920;

    // False for an id that is not (or no longer) a window.
    bool Find(NativeWindowId window, HeadlessWindowState& state) const;
    size_t WindowCount() const;
    // Live windows whose parent is the given one.
    size_t ChildCount(NativeWindowId parent) const;

private:
    struct Windows;
    std::unique_ptr<Windows> m_windows;
};

// The process's backend, chosen once: TESSARK_WINDOW_BACKEND=headless|x11
// decides; without it X11 when a display opens, else headless. A forced x11
// without a display falls back to headless and says so in the debug log.
WindowBackend& DefaultWindowBackend();
// Tests install their own backend; null restores the default. The caller
// keeps it alive while installed.
void SetWindowBackend(WindowBackend* backend);
// The choice for a given override text and display availability.
std::string ChooseWindowBackend(const char* override, bool displayOpens);
