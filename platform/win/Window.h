#pragma once

#include "platform/win/WindowBackend.h"

// One window of ours: created as a child of a parent window (the host's), or
// parked (hidden, no parent) between uses. The object outlives its handle:
// Create after Destroy makes a new handle on the same object.
class PlatformWindow {
public:
    explicit PlatformWindow(WindowBackend& backend = DefaultWindowBackend());
    ~PlatformWindow();
    PlatformWindow(const PlatformWindow&) = delete;
    PlatformWindow& operator=(const PlatformWindow&) = delete;

    // Destroys a handle it still has first. False when the window system
    // refuses (a parent that does not exist).
    bool Create(NativeWindowId parent, const WindowBounds& bounds, bool visible, uint32_t backgroundRgb = 0);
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
    void FillBackground(uint32_t rgb);

private:
    WindowBackend& m_backend;
    NativeWindowId m_handle = 0;
    NativeWindowId m_parent = 0;
    bool m_visible = false;
    WindowBounds m_bounds;
    uint32_t m_background = 0;
};
