// The input focus an editing control takes while it edits and hands back,
// when it ends, to the window that had it. The window system repeats the
// focus changes the control made itself; Filter drops those repeats.
#pragma once

#include "platform/win/Window.h"
#include "platform/win/WindowInput.h"

class FocusHandOver {
public:
    explicit FocusHandOver(WindowBackend& backend) : m_backend(backend) {}

    bool Has() const { return m_focused; }
    void Reset() {
        m_focused = false;
        m_before = 0;
    }

    // Takes the focus for the window. True when the control gained it here
    // and must hear WM_SETFOCUS; false when it had it, when the window went
    // meanwhile, or when the repeat already told it.
    bool Take(PlatformWindow& window) {
        if (!window.IsCreated() || m_focused)
            return false;
        const NativeWindowId before = m_backend.SetInputFocus(window.Handle());
        if (!window.IsCreated())
            return false;
        if (before != window.Handle())
            m_before = before;
        if (m_focused)
            return false;
        m_focused = true;
        return true;
    }

    // False for a focus message that repeats what the control already knows.
    bool Filter(const WindowMessage& message) {
        if (message.message == WM_SETFOCUS) {
            if (m_focused)
                return false;
            m_focused = true;
        } else if (message.message == WM_KILLFOCUS) {
            if (!m_focused)
                return false;
            m_focused = false;
        }
        return true;
    }

    // Hands the focus back. True when the control had it and must hear
    // WM_KILLFOCUS.
    bool GiveBack() {
        if (!m_focused)
            return false;
        m_focused = false;
        if (m_before != 0)
            m_backend.SetInputFocus(m_before);
        return true;
    }

    // From a destructor: hands the focus back without telling the control.
    void GiveBackQuietly() {
        if (m_focused && m_before != 0)
            m_backend.SetInputFocus(m_before);
    }

private:
    WindowBackend& m_backend;
    bool m_focused = false;
    NativeWindowId m_before = 0;
};
