#pragma once
// The character classes of the assembler and DSP code languages: ASCII only,
// whatever the locale.

namespace language {

inline bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

inline bool IsLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

inline bool IsNameCharacter(char c) {
    return IsLetter(c) || IsDigit(c) || c == '_';
}

}  // namespace language
