#pragma once
// Number text of the assembler's literals, through the locale-free runtime.

#include <cstdint>
#include <string>
#include <string_view>

// Hexadecimal digits up to the first other character; all ones past `bits` bits.
std::uint64_t ReadHexSaturating(std::string_view digits, int bits);
// As the runtime's atol: leading white space, a sign, digits; clamped to 32 bits.
std::int32_t ReadDecimalInt32(std::string_view text);
// As the runtime's atof; 0 for a text without a number.
double ReadDecimalDouble(std::string_view text);
// "%.<precision>g" with at least three exponent digits.
std::string FormatGeneral(double value, int precision);
