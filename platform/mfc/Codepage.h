// Windows-1252 at the edges: every byte maps to one Unicode character and
// back. The five bytes the code page leaves undefined (0x81, 0x8D, 0x8F, 0x90,
// 0x9D) map to U+0081 etc. Characters without a byte, unpaired surrogates and
// malformed UTF-8 become '?' (one per character, one per byte of malformed UTF-8).
#pragma once

#include "platform/win/Types.h"

#include <string>
#include <string_view>

char16_t Cp1252ToUnicode(BYTE byte);
// '?' when the character has no byte.
char UnicodeToCp1252(char32_t character);

std::u16string Cp1252ToUtf16(std::string_view bytes);
std::string Utf16ToCp1252(std::u16string_view text);
std::string Utf16ToUtf8(std::u16string_view text);
std::string Cp1252ToUtf8(std::string_view bytes);
std::string Utf8ToCp1252(std::string_view text);
// Malformed UTF-8 becomes one '?' per byte.
std::u16string Utf8ToUtf16(std::string_view text);

// The code page's case table: letters of A-Z and of 0x8A-0xDE pair with their
// lower-case bytes; every other byte (0xDF, 0xD7, digits, signs) is its own pair.
BYTE Cp1252ToLower(BYTE byte);
BYTE Cp1252ToUpper(BYTE byte);
std::string Cp1252Lower(std::string_view bytes);
// Byte order (unsigned) of the lower-cased texts.
int Cp1252CompareNoCase(std::string_view left, std::string_view right);
