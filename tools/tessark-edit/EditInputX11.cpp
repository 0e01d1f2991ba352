#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/win/RunLoop.h"
#include "platform/win/WindowBackend.h"
#include "tools/tessark-edit/EditInput.h"

// Last: Xlib's macros clash with our headers.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

// The modifier keys a script holds, pressed and released as the set changes.
struct ModifierKey {
    unsigned bit;
    KeySym symbol;
};
constexpr ModifierKey kModifierKeys[] = {{1u << 0, XK_Shift_L}, {1u << 1, XK_Control_L}, {1u << 2, XK_Alt_L}};

class X11Input : public InputDriver {
public:
    X11Input(Display* display, Window window) : m_display(display), m_window(window) {}
    ~X11Input() override {
        Hold(0);
        XCloseDisplay(m_display);
    }

    void Move(int x, int y, unsigned modifiers) override {
        Hold(modifiers);
        int rootX = x;
        int rootY = y;
        Window child = 0;
        XTranslateCoordinates(m_display, m_window, DefaultRootWindow(m_display), x, y, &rootX, &rootY, &child);
        XTestFakeMotionEvent(m_display, -1, rootX, rootY, 0);
        XSync(m_display, False);
    }
    void Button(int button, bool down, int x, int y, unsigned modifiers) override {
        Move(x, y, modifiers);
        XTestFakeButtonEvent(m_display, static_cast<unsigned>(button), down ? True : False, 0);
        XSync(m_display, False);
    }
    void Wheel(int notches, int x, int y, unsigned modifiers) override {
        Move(x, y, modifiers);
        // Buttons 4 and 5: one press and release a notch, away from the user first.
        const unsigned button = notches >= 0 ? 4 : 5;
        for (int notch = 0; notch < std::abs(notches); ++notch) {
            XTestFakeButtonEvent(m_display, button, True, 0);
            XTestFakeButtonEvent(m_display, button, False, 0);
        }
        XSync(m_display, False);
    }
    void Key(const KeyStroke& key, bool down, unsigned modifiers) override {
        Hold(modifiers);
        const KeyCode code = XKeysymToKeycode(m_display, key.keysym);
        if (code != 0)
            XTestFakeKeyEvent(m_display, code, down ? True : False, 0);
        XSync(m_display, False);
    }
    // Printable ASCII only: its keysyms are the character codes; Shift is
    // held where the key's plain symbol is another.
    void Type(const std::string& text) override {
        for (const char c : text) {
            const KeySym symbol = static_cast<unsigned char>(c);
            const KeyCode code = symbol >= 0x20 && symbol < 0x7f ? XKeysymToKeycode(m_display, symbol) : 0;
            if (code == 0)
                continue;
            const bool shifted = XkbKeycodeToKeysym(m_display, code, 0, 0) != symbol;
            const unsigned held = m_held;
            Hold(shifted ? (held | 1u) : (held & ~1u));
            XTestFakeKeyEvent(m_display, code, True, 0);
            XTestFakeKeyEvent(m_display, code, False, 0);
            Hold(held);
        }
        XSync(m_display, False);
    }
    void Tick(uint32_t milliseconds) override {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
        Settle();
    }
    // The events reach the GUI loop through its display connection: once the
    // server has taken ours, a round trip of the GUI's own connection hands
    // them over, however late a loaded machine runs the loop; then the work
    // they posted runs.
    void Settle() override {
        XSync(m_display, False);
        GuiRunLoop().Invoke([] { DefaultWindowBackend().Sync(); });
        GuiRunLoop().Invoke([] {});
    }

private:
    void Hold(unsigned modifiers) {
        for (const ModifierKey& key : kModifierKeys) {
            const bool want = (modifiers & key.bit) != 0;
            if (want == ((m_held & key.bit) != 0))
                continue;
            const KeyCode code = XKeysymToKeycode(m_display, key.symbol);
            if (code != 0)
                XTestFakeKeyEvent(m_display, code, want ? True : False, 0);
        }
        m_held = modifiers;
    }

    Display* m_display;
    Window m_window;
    unsigned m_held = 0;
};

}  // namespace

std::unique_ptr<InputDriver> MakeX11Input(NativeWindowId window, std::string& reason) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        reason = "no X display";
        return nullptr;
    }
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(display, &eventBase, &errorBase, &major, &minor)) {
        XCloseDisplay(display);
        reason = "the X display has no XTest extension";
        return nullptr;
    }
    return std::make_unique<X11Input>(display, static_cast<Window>(window));
}
