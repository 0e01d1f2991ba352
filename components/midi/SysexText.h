// System-exclusive messages as hexadecimal text: two digits per byte, no
// separators, 0xF0 first and 0xF7 last. The MIDI text components and the
// script class Midi both read and write it here.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The bytes of the message that the text describes. "F0" is put in front and
// "F7" appended where the text lacks them (either case); each pair of
// characters is read as the C runtime's %X reads it (blanks, a sign, digits up
// to the first other character; the low 8 bits kept), a pair without a digit
// gives 0, a last odd character is dropped, and the first and last bytes are
// forced to 0xF0 and 0xF7. Always at least those two bytes.
std::vector<uint8_t> SysexFromHexText(std::string_view text);

// Two upper-case digits for each byte, in order.
std::string HexTextOfSysex(std::span<const uint8_t> bytes);
