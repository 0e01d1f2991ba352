/*
 * Answers whether a key is down and which key types a character. For the "x11" backend, a virtual
 * key is turned back into its keysyms, these into keycodes, and the keycodes are looked up in the
 * server's keymap; mouse buttons and other backends go to GetKeyState instead. The separate
 * display connection is opened on first need and kept. The character lookup is pure computation on
 * a fixed US layout.
 */
#include "platform/win/KeyState.h"

#include "platform/win/WindowBackend.h"
#include "platform/win/WindowInput.h"

#include <X11/Xlib.h>

#include <cstring>
#include <mutex>
#include <vector>

namespace {

// The keymap connection: its own, so the GUI thread's is never touched
// from another thread, and used only under the mutex.
std::mutex g_keymapMutex;
Display* g_keymapDisplay = nullptr;
bool g_keymapTried = false;

// Call with g_keymapMutex held. The attempt is made once: a failed open is remembered too, so
// later calls return null without trying again.
Display* KeymapDisplay() {
    if (!g_keymapTried) {
        g_keymapTried = true;
        g_keymapDisplay = XOpenDisplay(nullptr);
    }
    return g_keymapDisplay;
}

// Every keysym our input maps to the virtual key.
std::vector<KeySym> KeysymsFor(int virtualKey) {
    // Searches the forward mapping backwards, over the Latin-1 keysyms and the 0xFF00 block.
    // Several keysyms may share one virtual key, so all matches are kept.
    std::vector<KeySym> keysyms;
    const auto consider = [&](uint32_t keysym) {
        if (VirtualKeyForKeysym(keysym) == static_cast<unsigned>(virtualKey)) {
            keysyms.push_back(keysym);
        }
    };
    for (uint32_t keysym = 0x20; keysym <= 0xFF; ++keysym) {
        consider(keysym);
    }
    for (uint32_t keysym = 0xFF00; keysym <= 0xFFFF; ++keysym) {
        consider(keysym);
    }
    return keysyms;
}

// The mouse buttons are no keys of the keymap.
bool IsMouseButton(int virtualKey) { return virtualKey >= 1 && virtualKey <= 6 && virtualKey != 3; }

}  // namespace

int16_t GetAsyncKeyState(int virtualKey) {
    if (virtualKey <= 0 || virtualKey > 0xFF) {
        return 0;
    }
    if (std::strcmp(DefaultWindowBackend().Name(), "x11") != 0) {
        return GetKeyState(virtualKey);
    }
    if (IsMouseButton(virtualKey)) {
        return GetKeyState(virtualKey);
    }
    // The scan needs no display, so it runs before the lock is taken.
    const std::vector<KeySym> keysyms = KeysymsFor(virtualKey);
    std::lock_guard lock(g_keymapMutex);
    Display* display = KeymapDisplay();
    if (display == nullptr) {
        return 0;
    }
    char keys[32] = {};
    XQueryKeymap(display, keys);
    for (KeySym keysym : keysyms) {
        const KeyCode code = XKeysymToKeycode(display, keysym);
        // The keymap holds one bit per keycode: keycode 38 is byte 4, bit 6. Keycode 0 means that
        // the keyboard has no key for the keysym.
        if (code != 0 && (static_cast<unsigned char>(keys[code / 8]) & (1u << (code % 8))) != 0) {
            return static_cast<int16_t>(0x8000);
        }
    }
    return 0;
}

int16_t VkKeyScanA(char character) {
    const auto c = static_cast<unsigned char>(character);
    constexpr int16_t kShift = 0x100;
    if (c >= 'a' && c <= 'z') {
        // Letter keys carry the upper-case code: 'a' gives 0x41 without Shift, and 'A' gives 0x141
        // with it.
        return static_cast<int16_t>(c - 'a' + 'A');
    }
    if (c >= 'A' && c <= 'Z') {
        return static_cast<int16_t>(kShift | c);
    }
    if (c >= '0' && c <= '9') {
        return static_cast<int16_t>(c);
    }
    struct Row {
        char character;
        int16_t key;
    };
    // US layout: the OEM keys and the shifted digits.
    static constexpr Row kRows[] = {
        {' ', 0x20},
        {'\r', 0x0D},
        {'\t', 0x09},
        {'\b', 0x08},
        {'\x1b', 0x1B},
        {';', 0xBA},
        {':', kShift | 0xBA},
        {'=', 0xBB},
        {'+', kShift | 0xBB},
        {',', 0xBC},
        {'<', kShift | 0xBC},
        {'-', 0xBD},
        {'_', kShift | 0xBD},
        {'.', 0xBE},
        {'>', kShift | 0xBE},
        {'/', 0xBF},
        {'?', kShift | 0xBF},
        {'`', 0xC0},
        {'~', kShift | 0xC0},
        {'[', 0xDB},
        {'{', kShift | 0xDB},
        {'\\', 0xDC},
        {'|', kShift | 0xDC},
        {']', 0xDD},
        {'}', kShift | 0xDD},
        {'\'', 0xDE},
        {'"', kShift | 0xDE},
        {')', kShift | '0'},
        {'!', kShift | '1'},
        {'@', kShift | '2'},
        {'#', kShift | '3'},
        {'$', kShift | '4'},
        {'%', kShift | '5'},
        {'^', kShift | '6'},
        {'&', kShift | '7'},
        {'*', kShift | '8'},
        {'(', kShift | '9'},
    };
    // Only characters outside the letter and digit ranges get here; '!' finds 0x131, the '1' key
    // with Shift.
    for (const Row& row : kRows) {
        if (row.character == character) {
            return row.key;
        }
    }
    return -1;
}
