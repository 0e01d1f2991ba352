#pragma once
// Number parsing of the Windows C runtime, independent of the process locale.

#include <cstdint>
#include <optional>
#include <string_view>

// C white space, an optional sign, decimal digits; the value saturates at the
// int32 limits. No digits give 0. A null text gives 0.
std::int32_t CrtAtol(const char* text);
std::int32_t CrtAtoi(const char* text);

// C white space, an optional sign, digits with an optional '.', an optional
// exponent. Decimal only: hexadecimal, "inf" and "nan" give 0. Correctly
// rounded; overflow gives +-infinity, underflow +-0. `end` (optional)
// receives the first character not used, or `text` when nothing was read.
double CrtStrtod(const char* text, const char** end);
double CrtAtof(const char* text);

// strtoull in base 2 to 36: C white space, an optional sign, for base 16 an
// optional "0x"/"0X" taken only when a hexadecimal digit follows it, then
// digits of the base. A value above 2^64 - 1 saturates there (whatever the
// sign); '-' negates modulo 2^64. No digits give 0 with `end` at `text`.
std::uint64_t CrtStrtoull(const char* text, const char** end, int base);

// The "%X" scan: C white space, an optional sign, an optional "0x"/"0X" taken
// only when a hexadecimal digit follows it (else the "0" is the number), then
// hexadecimal digits accumulated modulo 2^32 and negated for '-'. Stops at the
// first other byte (a zero byte too). No digit read gives no number.
std::optional<std::uint32_t> CrtScanHex32(std::string_view text);

// The C locale's six white-space characters.
constexpr bool CrtIsSpace(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// The value of one hexadecimal digit, or -1 for any other character.
constexpr int CrtHexDigitValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}
