#pragma once

#include <cstdint>
#include <functional>

// Input as the window system delivers it to one of our windows (points in
// client pixels), and the Windows messages a window makes of it.

// The window messages a window's handlers take (their Windows numbers).
enum : unsigned {
    WM_SETFOCUS = 0x0007,
    WM_KILLFOCUS = 0x0008,
    WM_KEYDOWN = 0x0100,
    // A menu command: key holds the command id.
    WM_COMMAND = 0x0111,
    WM_KEYUP = 0x0101,
    WM_CHAR = 0x0102,
    // Keys with Alt, and F10.
    WM_SYSKEYDOWN = 0x0104,
    WM_SYSKEYUP = 0x0105,
    WM_MOUSEMOVE = 0x0200,
    WM_LBUTTONDOWN = 0x0201,
    WM_LBUTTONUP = 0x0202,
    WM_LBUTTONDBLCLK = 0x0203,
    WM_RBUTTONDOWN = 0x0204,
    WM_RBUTTONUP = 0x0205,
    WM_RBUTTONDBLCLK = 0x0206,
    WM_MBUTTONDOWN = 0x0207,
    WM_MBUTTONUP = 0x0208,
    WM_MBUTTONDBLCLK = 0x0209,
    WM_MOUSEWHEEL = 0x020A,
    WM_MOUSELEAVE = 0x02A3,
};

// The key and button flags of mouse messages.
enum : unsigned {
    MK_LBUTTON = 0x0001,
    MK_RBUTTON = 0x0002,
    MK_SHIFT = 0x0004,
    MK_CONTROL = 0x0008,
    MK_MBUTTON = 0x0010,
};

// Virtual keys whose state GetKeyState answers from the modifier state too.
enum : unsigned {
    VK_LBUTTON = 0x01,
    VK_RBUTTON = 0x02,
    VK_MBUTTON = 0x04,
    VK_SHIFT = 0x10,
    VK_CONTROL = 0x11,
    VK_MENU = 0x12,
    VK_LSHIFT = 0xA0,
    VK_RSHIFT = 0xA1,
    VK_LCONTROL = 0xA2,
    VK_RCONTROL = 0xA3,
    VK_LMENU = 0xA4,
    VK_RMENU = 0xA5,
};

// Modifier and button bits of a WindowInput: what was held when it happened.
enum : unsigned {
    kInputShift = 1u << 0,
    kInputControl = 1u << 1,
    kInputAlt = 1u << 2,
    kInputLeftButton = 1u << 8,
    kInputMiddleButton = 1u << 9,
    kInputRightButton = 1u << 10,
};

// The MK_ flags of the kInput bits.
unsigned MouseKeyFlags(unsigned modifiers);

struct WindowInput {
    enum class Kind { ButtonDown,
                      ButtonUp,
                      Move,
                      Enter,
                      Leave,
                      Wheel,
                      FocusGained,
                      FocusLost,
                      KeyDown,
                      KeyUp };
    Kind kind = Kind::Move;
    // 1 left, 2 middle, 3 right.
    int button = 0;
    int x = 0;
    int y = 0;
    // Wheel: 120 a notch away from the user, -120 towards.
    int delta = 0;
    unsigned virtualKey = 0;
    // Shift, Control and Alt presses and releases: the side's key
    // (VK_LSHIFT to VK_RMENU), 0 where the side is not known.
    unsigned sidedKey = 0;
    // Key presses: the character the key types with the modifiers held
    // (Unicode; 0 for none). Control characters come from the virtual key.
    char32_t character = 0;
    // Modifiers and buttons held before the event.
    unsigned modifiers = 0;
    // Milliseconds on the window system's clock.
    uint32_t time = 0;
};

using InputHandler = std::function<void(const WindowInput&)>;

// One window message made of input.
struct WindowMessage {
    unsigned message = 0;
    // Mouse messages: MK_ flags. Keys: the repeat count is 1 and flags carry
    // bit 14 when the key was already down.
    unsigned flags = 0;
    int x = 0;
    int y = 0;
    int delta = 0;
    unsigned key = 0;
    unsigned repeat = 0;
};

using MessageHandler = std::function<void(const WindowMessage&)>;

// A second press of the same button within this time and distance (in both
// directions) of the first is a double click.
constexpr uint32_t kDoubleClickTime = 500;
constexpr int kDoubleClickDistance = 4;

// Turns a window's input into its messages: the double click rule, the
// repeat bit of keys, the MK_ flags. One per window.
class InputTranslator {
public:
    // Calls the handler for each message the input makes: none or one, and
    // for a key press that types a character the key message and then
    // WM_CHAR with the character's Windows-1252 byte ('?' without one).
    void Translate(const WindowInput& input, const MessageHandler& handler);

private:
    int m_lastButton = 0;
    uint32_t m_lastTime = 0;
    int m_lastX = 0;
    int m_lastY = 0;
    uint8_t m_down[256] = {};
};

// The virtual key of an X keysym; 0 for one we do not map.
unsigned VirtualKeyForKeysym(uint32_t keysym);
// The side of a Shift, Control or Alt keysym (VK_LSHIFT to VK_RMENU), else 0.
unsigned SidedKeyForKeysym(uint32_t keysym);

// The process's key state as the last input left it: the high bit (0x8000)
// set while the key or button is down. Modifiers and buttons follow the
// state every input carries as well as their own key events.
int16_t GetKeyState(int virtualKey);
// Input updates it; tests reset it.
void UpdateKeyState(const WindowInput& input);
void ResetKeyState();

// The picture of a cursor resource id (5000 to 5025, a Windows cursor id, or
// 0 for the arrow): an X cursor-font shape, or hidden.
struct CursorPicture {
    int fontShape = 68;  // the left-pointing arrow
    bool hidden = false;
};
CursorPicture CursorPictureForResource(int resourceId);
