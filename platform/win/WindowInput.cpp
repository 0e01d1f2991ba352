/*
 * Turns window input with X11-style keysyms and button numbers into Windows messages and virtual
 * keys, and maps cursor resource ids to X cursor-font shapes. Keysym lookups give the virtual and
 * sided keys an input carries; InputTranslator::Translate then makes zero, one or two messages of
 * it, using its own memory of the last press and of the keys held. Separate from that, a
 * process-wide key table is written by UpdateKeyState and ResetKeyState and read by GetKeyState.
 * Translate never touches that table, so UpdateKeyState has to run before it if a message handler
 * is to see the state this input leads to.
 */
#include "platform/win/WindowInput.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>

#include "platform/mfc/Codepage.h"

namespace {

// Bit 14 is the previous-state bit, bit 30 of a key message's lParam, counted in the high word
// that MFC handlers get as flags.
constexpr unsigned kRepeatFlag = 1u << 14;
// A release reports that the key was down before (bit 14) and is now going up (bit 15), together
// 0xC000.
constexpr unsigned kReleaseFlags = (1u << 14) | (1u << 15);

// Left button with Shift gives MK_LBUTTON | MK_SHIFT, 0x0001 | 0x0004 = 0x0005. Alt is dropped, as
// mouse messages have no MK_ flag for it.
unsigned MouseFlags(unsigned modifiers) {
    unsigned flags = 0;
    if (modifiers & kInputLeftButton)
        flags |= MK_LBUTTON;
    if (modifiers & kInputRightButton)
        flags |= MK_RBUTTON;
    if (modifiers & kInputMiddleButton)
        flags |= MK_MBUTTON;
    if (modifiers & kInputShift)
        flags |= MK_SHIFT;
    if (modifiers & kInputControl)
        flags |= MK_CONTROL;
    return flags;
}

// Numbers follow X11, where 2 is the middle button and 3 the right. Any other number gives 0,
// which leaves a mask unchanged whether it is added or removed.
unsigned ButtonBit(int button) {
    switch (button) {
        case 1:
            return kInputLeftButton;
        case 2:
            return kInputMiddleButton;
        case 3:
            return kInputRightButton;
        default:
            return 0;
    }
}

// Down, up and double-click messages of buttons 1 (left), 2 (middle), 3 (right).
struct ButtonMessages {
    unsigned down, up, doubleClick;
};

// The tables are static, so the pointer stays valid after the return. Null tells Translate to drop
// the input, for instance for button 4.
const ButtonMessages* MessagesOf(int button) {
    static constexpr ButtonMessages kLeft{WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK};
    static constexpr ButtonMessages kMiddle{WM_MBUTTONDOWN, WM_MBUTTONUP, WM_MBUTTONDBLCLK};
    static constexpr ButtonMessages kRight{WM_RBUTTONDOWN, WM_RBUTTONUP, WM_RBUTTONDBLCLK};
    switch (button) {
        case 1:
            return &kLeft;
        case 2:
            return &kMiddle;
        case 3:
            return &kRight;
        default:
            return nullptr;
    }
}

// Indexed by virtual key, sided keys and mouse buttons included. Each entry is atomic, so a read
// on another thread is no data race, but several entries read in a row are not one consistent
// snapshot.
std::array<std::atomic<bool>, 256> g_keyDown{};

// Keys of 256 and above are ignored, so callers can pass an input's key unchecked.
void SetKey(unsigned key, bool down) {
    if (key < g_keyDown.size())
        g_keyDown[key].store(down);
}

// The WM_CHAR byte a key press types, 0 for none: Backspace, Tab, Return and
// Escape, Control with a letter, else the character itself.
unsigned CharacterOf(const WindowInput& input) {
    const unsigned key = input.virtualKey;
    // Tested before the modifiers, so these four keys type their own code even with Control or Alt
    // held: Control+Backspace still gives 0x08.
    if (key == 0x08 || key == 0x09 || key == 0x0D || key == 0x1B)
        return key;
    if ((input.modifiers & kInputControl) != 0) {
        // Control+C gives 0x43 - 0x41 + 1 = 3. The virtual key is used rather than the character,
        // so the result is the same with or without Shift.
        if ((input.modifiers & kInputAlt) == 0 && key >= 'A' && key <= 'Z')
            return key - 'A' + 1;
        // Control with a key that is no letter, or together with Alt, types nothing, whatever
        // character the input carries.
        return 0;
    }
    // Control codes and Delete (0x7F) are no text; a character of 0, meaning none, ends here too.
    if (input.character < 0x20 || input.character == 0x7F)
        return 0;
    // The cast keeps the result within 0 to 255. A byte such as 0xE9 in a signed char would
    // otherwise widen to 0xFFFFFFE9.
    return static_cast<unsigned char>(UnicodeToCp1252(input.character));
}

}  // namespace

unsigned MouseKeyFlags(unsigned modifiers) { return MouseFlags(modifiers); }

// Calls the handler once for most inputs, twice for a key press that also types a character, and
// not at all for an unknown button or a key with neither virtual key nor character.
void InputTranslator::Translate(const WindowInput& input, const MessageHandler& handler) {
    WindowMessage message;
    message.x = input.x;
    message.y = input.y;
    using Kind = WindowInput::Kind;
    switch (input.kind) {
        case Kind::ButtonDown:
        case Kind::ButtonUp: {
            // Looked up first, so a button outside 1 to 3 returns before it can disturb the memory
            // of the last press.
            const ButtonMessages* messages = MessagesOf(input.button);
            if (messages == nullptr)
                return;
            const bool down = input.kind == Kind::ButtonDown;
            // X11 reports the buttons held before the event, Windows those held after it. A left
            // press with no modifiers must therefore carry MK_LBUTTON, and its release, whose
            // modifiers still include the left button, must not.
            const unsigned held =
                down ? input.modifiers | ButtonBit(input.button) : input.modifiers & ~ButtonBit(input.button);
            message.flags = MouseFlags(held);
            // A release leaves the press memory alone; otherwise press, release, press could never
            // count as a double click.
            if (!down) {
                message.message = messages->up;
                break;
            }
            // The press is compared with the last press only, so moves in between do not matter.
            // Time and both distances may equal their limits and still count.
            const bool twice = input.button == m_lastButton && input.time - m_lastTime <= kDoubleClickTime &&
                               std::abs(input.x - m_lastX) <= kDoubleClickDistance &&
                               std::abs(input.y - m_lastY) <= kDoubleClickDistance;
            // A third press starts over: it is a press, not a second double click.
            m_lastButton = twice ? 0 : input.button;
            // Stored after a double click too, but harmlessly: the remembered button is then 0,
            // which matches no press. Four quick presses in one place give down, double click,
            // down, double click.
            m_lastTime = input.time;
            m_lastX = input.x;
            m_lastY = input.y;
            message.message = twice ? messages->doubleClick : messages->down;
            break;
        }
        case Kind::Move:
        // Entering counts as a move, so the window learns the pointer's position at once rather
        // than at the next motion.
        case Kind::Enter:
            message.message = WM_MOUSEMOVE;
            message.flags = MouseFlags(input.modifiers);
            break;
        case Kind::Leave:
            message.message = WM_MOUSELEAVE;
            break;
        case Kind::Wheel:
            message.message = WM_MOUSEWHEEL;
            message.flags = MouseFlags(input.modifiers);
            // The delta is handed on unscaled, with its sign.
            message.delta = input.delta;
            break;
        case Kind::FocusGained:
            message.message = WM_SETFOCUS;
            break;
        case Kind::FocusLost:
            message.message = WM_KILLFOCUS;
            break;
        case Kind::KeyDown:
        case Kind::KeyUp: {
            const unsigned key = input.virtualKey;
            // Only a press types; a release never yields WM_CHAR.
            const unsigned character = input.kind == Kind::KeyDown ? CharacterOf(input) : 0;
            // Without a usable virtual key there is no WM_KEYDOWN or WM_KEYUP, and m_down must not
            // be indexed. The character still gets through: a key typing é sends a lone WM_CHAR
            // with key 0xE9, and its release sends nothing.
            if (key == 0 || key >= std::size(m_down)) {
                if (character == 0)
                    return;
                message.message = WM_CHAR;
                message.key = character;
                message.repeat = 1;
                break;
            }
            message.key = key;
            message.repeat = 1;
            if (input.kind == Kind::KeyDown) {
                message.message = WM_KEYDOWN;
                // Read before the next line marks the key as down. The first press has flags 0; a
                // further press without a release in between is auto-repeat and has 0x4000.
                // Setting m_down first would make every press look like a repeat.
                message.flags = m_down[key] ? kRepeatFlag : 0;
                m_down[key] = 1;
            } else {
                // Sent even when this translator saw no press, as when the key went down while
                // another window had the focus.
                message.message = WM_KEYUP;
                message.flags = kReleaseFlags;
                m_down[key] = 0;
            }
            // The A key typing "a" sends WM_KEYDOWN with key 0x41, then WM_CHAR with key 0x61, in
            // the order Windows programs expect. The same message object is reused, so WM_CHAR
            // keeps the repeat flag. m_down is already updated here, so a handler that feeds in
            // another input finds this key down.
            if (character != 0) {
                handler(message);
                message.message = WM_CHAR;
                message.key = character;
            }
            break;
        }
    }
    // Delivers the message of every kind that did not return early; for a typing key this is the
    // WM_CHAR, its WM_KEYDOWN having gone out above.
    handler(message);
}

// Gives the side-less virtual key, or 0 when there is none. Case is lost here, 'a' (0x61) and 'A'
// both giving 0x41, so typed text has to come from the input's character instead.
unsigned VirtualKeyForKeysym(uint32_t keysym) {
    // Letters (either case), digits, function keys and keypad digits by range.
    if (keysym >= 'a' && keysym <= 'z')
        return keysym - 'a' + 'A';
    // Upper-case letters and digits have the same codes as keysyms and as virtual keys.
    if ((keysym >= 'A' && keysym <= 'Z') || (keysym >= '0' && keysym <= '9'))
        return keysym;
    // Both ranges run in step, so the offset carries over: F5 is 0xFFC2, 4 past F1, and gives
    // 0x74.
    if (keysym >= 0xFFBE && keysym <= 0xFFD5)  // F1 to F24
        return 0x70 + (keysym - 0xFFBE);
    // These keysyms arrive with Num Lock on; with it off the same keys send the keypad home, arrow
    // and similar keysyms listed in the table below.
    if (keysym >= 0xFFB0 && keysym <= 0xFFB9)  // keypad 0 to 9
        return 0x60 + (keysym - 0xFFB0);
    struct Entry {
        uint32_t keysym;
        unsigned key;
    };
    // Punctuation follows the US layout and lists unshifted symbols only: '!' has no entry and
    // gives 0 unless the caller looks up the key's unshifted keysym. Left and right modifiers
    // share one key here; SidedKeyForKeysym tells them apart.
    static constexpr Entry kKeys[] = {
        {' ', 0x20}, {'\'', 0xDE}, {',', 0xBC}, {'-', 0xBD}, {'.', 0xBE}, {'/', 0xBF}, {';', 0xBA}, {'=', 0xBB}, {'[', 0xDB}, {'\\', 0xDC}, {']', 0xDD}, {'`', 0xC0}, {0xFE20, 0x09},  // ISO left tab
        {0xFF08, 0x08},                                                                                                                                                                // backspace
        {0xFF09, 0x09},                                                                                                                                                                // tab
        {0xFF0B, 0x0C},                                                                                                                                                                // clear
        {0xFF0D, 0x0D},                                                                                                                                                                // return
        {0xFF13, 0x13},                                                                                                                                                                // pause
        {0xFF14, 0x91},                                                                                                                                                                // scroll lock
        {0xFF1B, 0x1B},                                                                                                                                                                // escape
        {0xFF50, 0x24},                                                                                                                                                                // home
        {0xFF51, 0x25},                                                                                                                                                                // left
        {0xFF52, 0x26},                                                                                                                                                                // up
        {0xFF53, 0x27},                                                                                                                                                                // right
        {0xFF54, 0x28},                                                                                                                                                                // down
        {0xFF55, 0x21},                                                                                                                                                                // page up
        {0xFF56, 0x22},                                                                                                                                                                // page down
        {0xFF57, 0x23},                                                                                                                                                                // end
        {0xFF61, 0x2C},                                                                                                                                                                // print
        {0xFF63, 0x2D},                                                                                                                                                                // insert
        {0xFF67, 0x5D},                                                                                                                                                                // menu
        {0xFF7F, 0x90},                                                                                                                                                                // num lock
        {0xFF8D, 0x0D},                                                                                                                                                                // keypad enter
        {0xFF95, 0x24},                                                                                                                                                                // keypad home
        {0xFF96, 0x25},                                                                                                                                                                // keypad left
        {0xFF97, 0x26},                                                                                                                                                                // keypad up
        {0xFF98, 0x27},                                                                                                                                                                // keypad right
        {0xFF99, 0x28},                                                                                                                                                                // keypad down
        {0xFF9A, 0x21},                                                                                                                                                                // keypad page up
        {0xFF9B, 0x22},                                                                                                                                                                // keypad page down
        {0xFF9C, 0x23},                                                                                                                                                                // keypad end
        {0xFF9D, 0x0C},                                                                                                                                                                // keypad begin
        {0xFF9E, 0x2D},                                                                                                                                                                // keypad insert
        {0xFF9F, 0x2E},                                                                                                                                                                // keypad delete
        {0xFFAA, 0x6A},                                                                                                                                                                // keypad *
        {0xFFAB, 0x6B},                                                                                                                                                                // keypad +
        {0xFFAD, 0x6D},                                                                                                                                                                // keypad -
        {0xFFAE, 0x6E},                                                                                                                                                                // keypad .
        {0xFFAF, 0x6F},                                                                                                                                                                // keypad /
        {0xFFE1, VK_SHIFT},
        {0xFFE2, VK_SHIFT},
        {0xFFE3, VK_CONTROL},
        {0xFFE4, VK_CONTROL},
        {0xFFE5, 0x14},     // caps lock
        {0xFFE7, VK_MENU},  // left meta
        {0xFFE8, VK_MENU},  // right meta
        {0xFFE9, VK_MENU},  // left alt
        {0xFFEA, VK_MENU},  // right alt
        {0xFFEB, 0x5B},     // left super
        {0xFFEC, 0x5C},     // right super
        {0xFFFF, 0x2E},     // delete
    };
    for (const Entry& entry : kKeys) {
        if (entry.keysym == keysym)
            return entry.key;
    }
    // Translate takes 0 as no virtual key and sends at most a WM_CHAR.
    return 0;
}

// Gives the left or right key that VirtualKeyForKeysym folds away, and 0 for keys without sides,
// which UpdateKeyState skips. Meta counts as Alt in both functions, so the two must change
// together.
unsigned SidedKeyForKeysym(uint32_t keysym) {
    switch (keysym) {
        case 0xFFE1:
            return VK_LSHIFT;
        case 0xFFE2:
            return VK_RSHIFT;
        case 0xFFE3:
            return VK_LCONTROL;
        case 0xFFE4:
            return VK_RCONTROL;
        case 0xFFE7:  // left meta
        case 0xFFE9:
            return VK_LMENU;
        case 0xFFE8:  // right meta
        case 0xFFEA:
            return VK_RMENU;
        default:
            return 0;
    }
}

// Answers from the recorded table, not from the window system, so it is as current as the last
// UpdateKeyState. Out-of-range keys count as up.
int16_t GetKeyState(int virtualKey) {
    if (virtualKey < 0 || virtualKey >= static_cast<int>(g_keyDown.size()))
        return 0;
    bool down = g_keyDown[static_cast<size_t>(virtualKey)].load();
    // Either side answers for the side-less keys.
    if (virtualKey == VK_SHIFT)
        down = down || g_keyDown[VK_LSHIFT].load() || g_keyDown[VK_RSHIFT].load();
    else if (virtualKey == VK_CONTROL)
        down = down || g_keyDown[VK_LCONTROL].load() || g_keyDown[VK_RCONTROL].load();
    else if (virtualKey == VK_MENU)
        down = down || g_keyDown[VK_LMENU].load() || g_keyDown[VK_RMENU].load();
    // Setting the top bit makes the value negative (-32768), so tests for < 0 and for & 0x8000
    // both work. The low bit, the toggle state in Windows, stays 0.
    return down ? static_cast<int16_t>(0x8000) : 0;
}

// Applies the modifiers first and the input's own key or button last, because X11 modifiers
// describe the moment before the event. Pressing left Shift arrives without the Shift bit: the
// first part clears Shift and both sides, then the key itself sets VK_SHIFT and VK_LSHIFT. In the
// other order the press would be wiped out at once.
void UpdateKeyState(const WindowInput& input) {
    using Kind = WindowInput::Kind;
    // Focus events carry no state; every other input tells what is held.
    if (input.kind == Kind::FocusGained || input.kind == Kind::FocusLost)
        return;
    const unsigned held = input.modifiers;
    // These six follow the mask on each input, which also corrects keys whose press or release was
    // never delivered here.
    SetKey(VK_SHIFT, held & kInputShift);
    SetKey(VK_CONTROL, held & kInputControl);
    SetKey(VK_MENU, held & kInputAlt);
    SetKey(VK_LBUTTON, held & kInputLeftButton);
    SetKey(VK_MBUTTON, held & kInputMiddleButton);
    SetKey(VK_RBUTTON, held & kInputRightButton);
    // A side stays down from its own press to its release; a state without
    // the modifier clears both sides, as after a release another window saw.
    struct Sides {
        unsigned modifier, left, right;
    };
    for (const Sides& sides : {Sides{kInputShift, VK_LSHIFT, VK_RSHIFT}, Sides{kInputControl, VK_LCONTROL, VK_RCONTROL},
                               Sides{kInputAlt, VK_LMENU, VK_RMENU}}) {
        // A modifier that is present sets neither side, since the mask does not tell which one is
        // held.
        if ((held & sides.modifier) == 0) {
            SetKey(sides.left, false);
            SetKey(sides.right, false);
        }
    }
    // Indexed by button number; entry 0 is only a filler so that buttons 1 to 3 need no offset.
    static constexpr unsigned kButtonKeys[] = {0, VK_LBUTTON, VK_MBUTTON, VK_RBUTTON};
    switch (input.kind) {
        case Kind::KeyDown:
        case Kind::KeyUp:
            SetKey(input.virtualKey, input.kind == Kind::KeyDown);
            // With both Shift keys held, releasing the left clears VK_SHIFT and VK_LSHIFT, but
            // VK_RSHIFT stays set and GetKeyState(VK_SHIFT) still answers down.
            if (input.sidedKey != 0)
                SetKey(input.sidedKey, input.kind == Kind::KeyDown);
            break;
        case Kind::ButtonDown:
        case Kind::ButtonUp:
            // Keeps the index within kButtonKeys; other buttons have no entry in the key table.
            if (input.button >= 1 && input.button <= 3)
                SetKey(kButtonKeys[input.button], input.kind == Kind::ButtonDown);
            break;
        default:
            break;
    }
}

// Marks every key and mouse button as up. The keys an InputTranslator holds in m_down are separate
// and stay as they are.
void ResetKeyState() {
    for (auto& key : g_keyDown)
        key.store(false);
}

// Looks the id up in a fixed table; one id hides the cursor instead of naming a shape.
CursorPicture CursorPictureForResource(int resourceId) {
    // X cursor-font shapes (X11/cursorfont.h), by the role each id plays.
    struct Entry {
        int id;
        int shape;
    };
    // Shapes are even because the X cursor font stores each picture at an even index and its mask
    // at the next odd one. Several ids may share a shape, but each id may appear only once, as the
    // search below would let a later entry win.
    static constexpr Entry kShapes[] = {
        {5000, 152},  // ibeam: xterm
        {5001, 52},   // moving a bend point or panel items: fleur
        {5002, 52},   // on a movable item or bend point: fleur
        {5003, 34},   // crosshair
        {5004, 0},    // deny: X_cursor
        {5005, 52},   // closed hand (panning): fleur
        {5006, 58},   // open hand: hand1
        {5007, 60},   // hand pointer: hand2
        {5008, 46},   // small pointer: draft_small
        {5009, 40},   // on a pin: dotbox
        {5010, 128},  // on a pulsing pin: target
        {5011, 68},   // the default: left_ptr
        {5012, 52},   // move: fleur
        {5013, 68},   // left_ptr
        {5014, 132},  // on a component: top_left_arrow
        {5015, 124},  // painting over a module: spraycan
        {5016, 86},   // painting elsewhere: pencil
        {5017, 120},  // measurement label: sizing
        {5018, 90},   // pointer add: plus
        {5020, 60},   // properties toggle: hand2
        {5021, 88},   // pointer delete: pirate
        {5022, 108},  // resize east-west: sb_h_double_arrow
        {5023, 116},  // resize north-south: sb_v_double_arrow
        {5024, 42},   // straightening a link: double_arrow
        {5025, 30},   // dropping with a preview: cross
        {32512, 68},  // IDC_ARROW: left_ptr
        // IDC_WAIT: watch
        {32514, 150},
        {32642, 14},  // IDC_SIZENWSE: bottom_right_corner
        {32643, 12},  // IDC_SIZENESW: bottom_left_corner
    };
    CursorPicture shape;
    // Returns before the search, leaving fontShape at its default; it is the hidden flag that
    // counts for this id.
    if (resourceId == 5019) {
        shape.hidden = true;
        return shape;
    }
    for (const Entry& entry : kShapes) {
        if (entry.id == resourceId)
            shape.fontShape = entry.shape;
    }
    // An id not in the table, such as 0, comes back as a default CursorPicture rather than as an
    // error.
    return shape;
}
