// The keyboard as scripts ask about it: whether a key is down now, and the
// virtual key that types a character.
#pragma once

#include <cstdint>

// The key's state now, high bit (0x8000) set while it is down. With the X11
// backend it is read from the server's keymap over a connection of its own,
// so any thread may ask; the headless backend answers the key state its
// injected input left; without a display the key is up.
int16_t GetAsyncKeyState(int virtualKey);

// The virtual key that types a Windows-1252 character on a US layout in the
// low byte, with 0x100 set when Shift is needed; -1 when no key types it.
int16_t VkKeyScanA(char character);
