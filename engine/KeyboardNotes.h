// The computer keyboard as a MIDI keyboard: virtual-key codes, US-layout
// scan codes and the notes of the scan codes.
#pragma once

// The US-layout scan code of a virtual-key code ('0'..'9', 'A'..'Z'); 0 for others.
int VirtualKeyToScanCode(int virtualKey);
// The note of a scan code; -1 when the key plays none.
int ScanCodeToNote(int scanCode);
// The virtual keys that may play a note: '2', '3', '5'..'9', 'A'..'K', 'M', 'N', 'Q'..'Z'.
bool IsNoteKey(int virtualKey);
