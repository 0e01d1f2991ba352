/*
 * Maps a key to a note in two independent lookups: virtual key to scan code, then scan code to one
 * of the consecutive notes 48 to 72. For example, '2' becomes scan code 3 and then note 61.
 */
#include "engine/KeyboardNotes.h"

#include <array>

namespace {

// Scan codes of the letters 'A'..'Z' on a US layout.
constexpr std::array<int, 26> kLetterScanCodes = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                                  49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};

struct NoteKey {
    int scanCode;
    int note;
};

constexpr std::array<NoteKey, 25> kNoteKeys = {{
    {44, 48},
    {31, 49},
    {45, 50},
    {32, 51},
    {46, 52},
    {47, 53},
    {34, 54},
    {48, 55},
    {35, 56},
    {49, 57},
    {36, 58},
    {50, 59},
    {16, 60},
    {3, 61},
    {17, 62},
    {4, 63},
    {18, 64},
    {19, 65},
    {6, 66},
    {20, 67},
    {7, 68},
    {21, 69},
    {8, 70},
    {22, 71},
    {23, 72},
}};

}  // namespace

int VirtualKeyToScanCode(int virtualKey) {
    if (virtualKey == '0') return 11;
    if (virtualKey >= '1' && virtualKey <= '9') return virtualKey - '1' + 2;
    if (virtualKey >= 'A' && virtualKey <= 'Z') return kLetterScanCodes[virtualKey - 'A'];
    return 0;
}

// Linear search, so the order of the table rows does not matter.
int ScanCodeToNote(int scanCode) {
    for (const NoteKey& key : kNoteKeys) {
        if (key.scanCode == scanCode) return key.note;
    }
    return -1;
}

// A true answer does not promise a note: 'A' passes, but its scan code 30 has no row in the table,
// so ScanCodeToNote still gives -1.
bool IsNoteKey(int virtualKey) {
    return virtualKey == 50 || virtualKey == 51 || (virtualKey >= 53 && virtualKey <= 75) || virtualKey == 77 ||
           virtualKey == 78 || (virtualKey >= 81 && virtualKey <= 90);
}
