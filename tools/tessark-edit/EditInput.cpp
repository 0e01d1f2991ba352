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

void HeadlessInput::Key(const KeyStroke& key, bool down, unsigned modifiers) {
    m_backend.Key(m_window, key.virtualKey, down, modifiers);
}

void HeadlessInput::Tick(uint32_t milliseconds) {
    m_manual.Advance(milliseconds);
    Settle();
}

void HeadlessInput::Settle() { m_manual.Loop().RunPendingTasks(); }
