// What the text editors share: the keys of caret movement and editing, the
// held-key test and the left button's caret placing and drag selection.
#pragma once

#include "platform/win/Window.h"
#include "platform/win/WindowInput.h"

// Virtual keys of caret movement and editing.
enum : unsigned {
    VK_BACK = 0x08,
    VK_PRIOR = 0x21,
    VK_NEXT = 0x22,
    VK_END = 0x23,
    VK_HOME = 0x24,
    VK_LEFT = 0x25,
    VK_UP = 0x26,
    VK_RIGHT = 0x27,
    VK_DOWN = 0x28,
    VK_INSERT = 0x2D,
    VK_DELETE = 0x2E,
    VK_F3 = 0x72,
};

inline bool IsKeyDown(unsigned key) { return (GetKeyState(static_cast<int>(key)) & 0x8000) != 0; }

// The left button places the caret, Shift extending the selection, and a drag
// with it held selects; the window keeps the pointer until the button is up.
class CaretDrag {
public:
    // place(x, y, extend) moves the caret. True when the message was the
    // button's or the pointer's, whether or not it moved anything.
    template <class Place>
    bool Handle(const WindowMessage& message, PlatformWindow& window, Place&& place) {
        switch (message.message) {
            case WM_LBUTTONDOWN:
            case WM_LBUTTONDBLCLK:
                place(message.x, message.y, (message.flags & MK_SHIFT) != 0);
                m_dragging = true;
                window.SetCapture();
                return true;
            case WM_MOUSEMOVE:
                if (m_dragging && (message.flags & MK_LBUTTON) != 0)
                    place(message.x, message.y, true);
                return true;
            case WM_LBUTTONUP:
                if (m_dragging) {
                    m_dragging = false;
                    window.ReleaseCapture();
                }
                return true;
            default:
                return false;
        }
    }
    void Reset() { m_dragging = false; }

private:
    bool m_dragging = false;
};
