#pragma once

#include <memory>

#include "platform/gdiplus/Graphics.h"
#include "platform/win/WindowBackend.h"

// One window of ours: created as a child of a parent window (the host's), or
// parked (hidden, no parent) between uses. The object outlives its handle:
// Create after Destroy makes a new handle on the same object.
//
// Nothing draws into the window system's drawables: a window owns a surface,
// a premultiplied 32-bit bitmap of its client size, that graphics draw into
// and that is presented to the window (and presented again when the window
// system lost what it showed).
class PlatformWindow {
public:
    explicit PlatformWindow(WindowBackend& backend = DefaultWindowBackend());
    ~PlatformWindow();
    PlatformWindow(const PlatformWindow&) = delete;
    PlatformWindow& operator=(const PlatformWindow&) = delete;

    // Destroys a handle it still has first. False when the window system
    // refuses (a parent that does not exist).
    bool Create(NativeWindowId parent, const WindowBounds& bounds, bool visible, uint32_t backgroundRgb = 0);
    // A popup of its own at screen coordinates (a tool tip), hidden.
    bool CreatePopup(const WindowBounds& bounds);
    // A top-level window (TopLevelOptions), hidden, with the client size and
    // screen position of the bounds. False where the backend has none.
    bool CreateTopLevel(const char* title, const WindowBounds& bounds, const TopLevelOptions& options);
    // Releases the pointer grab first: the host's pointer never stays grabbed.
    void Destroy();

    bool IsCreated() const { return m_handle != 0; }
    NativeWindowId Handle() const { return m_handle; }
    NativeWindowId Parent() const { return m_parent; }
    bool IsVisible() const { return m_visible; }
    const WindowBounds& Bounds() const { return m_bounds; }
    uint32_t Background() const { return m_background; }

    void Show(bool visible);
    // Hidden and detached from its parent.
    void Park();
    void Attach(NativeWindowId parent);
    void SetBounds(const WindowBounds& bounds);
    void SetSize(int width, int height);
    // The window system changed the client size (a top-level window the user
    // resized): the surface follows, nothing is asked of the window system.
    void Resized(int width, int height);
    void FillBackground(uint32_t rgb);

    // The client-size surface; null while the size is 0 or beyond the bounds.
    Gdiplus::Bitmap* Surface() const { return m_surface.get(); }
    // Copies the area of the surface (clipped to it) to the window.
    void Present(const WindowBounds& area);
    WindowBackend& Backend() const { return m_backend; }

    // The window's messages (WindowInput.h), on the GUI thread; kept across
    // Create. Null removes it.
    void SetMessageHandler(MessageHandler handler) { m_messageHandler = std::move(handler); }
    // File drags over the window (FileDrag.h); kept across Create. With a
    // handler the window offers itself as a drop target.
    void SetFileDragHandler(FileDragHandler handler);
    // Pointer capture: the pointer's input comes here wherever the pointer
    // is, until released (closing and hiding release it too).
    bool SetCapture();
    void ReleaseCapture();
    bool HasCapture() const { return m_captured; }
    // Queues a message for the window's handler, as PostMessage does: it
    // arrives on the GUI thread after what runs now, and is dropped when the
    // window is destroyed (or made again) before then.
    void PostMessage(const WindowMessage& message);
    // A cursor resource id (CursorPictureForResource); 0 is the arrow. Cursor
    // answers -1 until one is set.
    void SetCursor(int resourceId);
    int Cursor() const { return m_cursor; }

private:
    void Created(NativeWindowId handle, NativeWindowId parent, const WindowBounds& bounds, bool visible,
                 uint32_t backgroundRgb);
    void OnInput(const WindowInput& input);

    void ResizeSurface();

    WindowBackend& m_backend;
    NativeWindowId m_handle = 0;
    NativeWindowId m_parent = 0;
    bool m_visible = false;
    WindowBounds m_bounds;
    uint32_t m_background = 0;
    std::unique_ptr<Gdiplus::Bitmap> m_surface;
    MessageHandler m_messageHandler;
    FileDragHandler m_fileDragHandler;
    InputTranslator m_translator;
    bool m_captured = false;
    int m_cursor = -1;
    // Expires with the window object: posted messages check it.
    std::shared_ptr<PlatformWindow> m_self{this, [](PlatformWindow*) {}};
};

// How many of our windows are children of the window now (an in-place
// editor open over it, say); 0 for none.
int CountChildWindows(NativeWindowId parent);

// Popups that belong to a window (an open menu, a list) end when the window
// is destroyed or parked, so that none outlives what it reports to. The
// close function runs on the GUI thread and must not register or unregister.
uint64_t RegisterOwnedPopup(NativeWindowId owner, std::function<void()> close);
void UnregisterOwnedPopup(uint64_t token);
void CloseOwnedPopups(NativeWindowId owner);

// While a modal dialog is open its owner's input is dropped, as a disabled
// window's is: the window's own and that of its child windows. Calls nest.
void DisableWindowInput(NativeWindowId window);
void EnableWindowInput(NativeWindowId window);
bool IsWindowInputDisabled(NativeWindowId window);

// While one lives, input goes only to that window and its child windows; the
// rest of the library's windows drop theirs (painting and timers go on).
// Scopes nest: the innermost one decides.
class ExclusiveInputScope {
public:
    explicit ExclusiveInputScope(NativeWindowId window);
    ~ExclusiveInputScope();
    ExclusiveInputScope(const ExclusiveInputScope&) = delete;
    ExclusiveInputScope& operator=(const ExclusiveInputScope&) = delete;

private:
    NativeWindowId m_previous;
};

// "A graphics on the window": a graphics on its surface that presents the
// area it was made for when it ends.
class WindowGraphics {
public:
    explicit WindowGraphics(PlatformWindow& window);
    WindowGraphics(PlatformWindow& window, const WindowBounds& area);
    ~WindowGraphics();
    WindowGraphics(const WindowGraphics&) = delete;
    WindowGraphics& operator=(const WindowGraphics&) = delete;

    // Null when the window has no surface.
    Gdiplus::Graphics* Get() const { return m_graphics.get(); }

private:
    PlatformWindow& m_window;
    WindowBounds m_area;
    std::unique_ptr<Gdiplus::Graphics> m_graphics;
};
