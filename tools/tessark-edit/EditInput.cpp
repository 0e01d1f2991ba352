#include "tools/tessark-edit/EditInput.h"

#include "platform/win/RunLoop.h"
#include "platform/win/WindowBackend.h"

void HeadlessInput::Move(int x, int y, unsigned modifiers) { m_backend.Move(m_window, x, y, modifiers); }

void HeadlessInput::Button(int button, bool down, int x, int y, unsigned modifiers) {
    if (down)
        m_backend.Press(m_window, button, x, y, modifiers);
    else
        m_backend.Release(m_window, button, x, y, modifiers);
}

void HeadlessInput::Wheel(int notches, int x, int y, unsigned modifiers) {
    m_backend.Wheel(m_window, notches * 120, x, y, modifiers);
}

NativeWindowId HeadlessInput::KeyTarget() {
    HeadlessWindowState focus;
    if (m_backend.Find(m_backend.FocusWindow(), focus) && focus.parent == m_window)
        return m_backend.FocusWindow();
    return m_window;
}

void HeadlessInput::Key(const KeyStroke& key, bool down, unsigned modifiers) {
    m_backend.Key(KeyTarget(), key.virtualKey, down, modifiers);
}

void HeadlessInput::Type(const std::string& text) { m_backend.Type(KeyTarget(), text); }

void HeadlessInput::Tick(uint32_t milliseconds) {
    m_manual.Advance(milliseconds);
    Settle();
}

void HeadlessInput::Settle() { m_manual.Loop().RunPendingTasks(); }
