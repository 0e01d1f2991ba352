/*
 * Picks the window that receives each piece of scripted input and passes it to the headless
 * backend. Pointer calls find their target through the pane router, keyboard calls through the
 * focus. The held buttons persist between calls so that moves can report them, and Tick advances
 * the manual clock before Settle runs the pending tasks.
 */
#include "tools/tessark-edit/EditInput.h"

#include "platform/win/RunLoop.h"
#include "platform/win/WindowBackend.h"
#include "platform/win/WindowInput.h"

NativeWindowId HeadlessInput::PointerTarget(int& x, int& y) {
    HeadlessWindowState window;
    // During a grab the point stays in the window's coordinates, even outside it, so a drag past
    // the edge keeps its target.
    if (!m_router || m_backend.GrabWindow() != 0 || !m_backend.Find(m_window, window))
        return m_window;
    if (x >= 0 && y >= 0 && x < window.bounds.width && y < window.bounds.height)
        return m_window;
    int paneX = 0;
    int paneY = 0;
    // The router takes frame coordinates: with the window at x 10, point 700 is asked for as 710.
    const NativeWindowId pane = m_router(x + window.bounds.x, y + window.bounds.y, paneX, paneY);
    if (pane == 0)
        return m_window;
    x = paneX;
    y = paneY;
    return pane;
}

void HeadlessInput::Move(int x, int y, unsigned modifiers) {
    const NativeWindowId target = PointerTarget(x, y);
    m_backend.Move(target, x, y, modifiers | m_buttons);
}

void HeadlessInput::Button(int button, bool down, int x, int y, unsigned modifiers) {
    // Moves carry the buttons held, as the display's motion events do.
    const unsigned bit = button == 1 ? kInputLeftButton : button == 2 ? kInputMiddleButton
                                                                      : kInputRightButton;
    m_buttons = down ? m_buttons | bit : m_buttons & ~bit;
    const NativeWindowId target = PointerTarget(x, y);
    if (down)
        m_backend.Press(target, button, x, y, modifiers);
    else
        m_backend.Release(target, button, x, y, modifiers);
}

void HeadlessInput::Wheel(int notches, int x, int y, unsigned modifiers) {
    const NativeWindowId target = PointerTarget(x, y);
    // One notch is 120 units, so -2 notches send -240.
    m_backend.Wheel(target, notches * 120, x, y, modifiers);
}

NativeWindowId HeadlessInput::KeyTarget() {
    HeadlessWindowState window;
    const NativeWindowId frame = m_backend.Find(m_window, window) ? window.parent : 0;
    const NativeWindowId focus = m_backend.FocusWindow();
    // Only a window of our frame: the frame itself stands for the window.
    NativeWindowId at = focus;
    // Climbs from the focus through its parents; the limit of 16 ends the walk even if the parent
    // links form a loop.
    for (int depth = 0; at != 0 && depth < 16; ++depth) {
        if (at == m_window || at == frame)
            return focus == frame ? m_window : focus;
        HeadlessWindowState state;
        if (!m_backend.Find(at, state))
            break;
        at = state.parent;
    }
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
