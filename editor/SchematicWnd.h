// CSchematicWnd: the window that shows a module's schematic or front panel.
// Only what the plug-in editor needs so far: creation as a child of the
// host's window, parking, the redraw timer switch and a background repaint.
#pragma once

#include <cstdint>

#include "platform/win/Window.h"

class CSynth;

class CSchematicWnd {
public:
    static constexpr uint32_t kChildVisibleStyle = 0x50000000;
    static constexpr uint32_t kVisibleStyle = 0x10000000;

    CSchematicWnd() = default;

    // A child of the parent with the size given; a handle it still had is
    // destroyed first. False when the window system refuses.
    bool CreateEx(uint32_t extendedStyle, const char* windowName, uint32_t style, int x, int y, int width,
                  int height, NativeWindowId parent);
    void DestroyWindow();
    NativeWindowId GetSafeHwnd() const { return m_window.Handle(); }
    const PlatformWindow& Window() const { return m_window; }
    const char* WindowName() const { return m_name; }

    void ShowWindow(bool visible) { m_window.Show(visible); }
    // Hidden and without a parent.
    void Detach() { m_window.Park(); }
    void SetSize(int width, int height) { m_window.SetSize(width, height); }

    void BindEngine(CSynth* engine) { m_engine = engine; }
    CSynth* GetEngine() const { return m_engine; }
    void SetEditing(bool schematicEditing, bool panelEditing) {
        m_schematicEditing = schematicEditing;
        m_panelEditing = panelEditing;
    }
    bool IsSchematicEditing() const { return m_schematicEditing; }
    bool IsPanelEditing() const { return m_panelEditing; }

    void RebuildBackBuffer() { ++m_backBufferBuilds; }
    void MarkBackBufferStale() { m_backBufferStale = true; }
    bool IsBackBufferStale() const { return m_backBufferStale; }
    int BackBufferBuilds() const { return m_backBufferBuilds; }

    void StopRedrawTimer() { m_redrawTimer = false; }
    void StartRedrawTimer() { m_redrawTimer = true; }
    bool IsRedrawTimerRunning() const { return m_redrawTimer; }

    // Painting of the panel comes later; the background is filled now.
    void Repaint();

private:
    PlatformWindow m_window;
    const char* m_name = "";
    CSynth* m_engine = nullptr;
    bool m_schematicEditing = true;
    bool m_panelEditing = true;
    bool m_backBufferStale = false;
    int m_backBufferBuilds = 0;
    bool m_redrawTimer = false;
};
