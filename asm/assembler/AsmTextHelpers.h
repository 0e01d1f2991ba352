#pragma once
// Conversions between operand records, constants and their assembler text.

#include "asm/assembler/AsmOperands.h"

#include <cstdint>
#include <string>
#include <string_view>

enum AsmRegisterKind { AsmRegisterGeneral32 = 1,
                       AsmRegisterXmm = 3,
                       AsmRegisterX87 = 4 };

// Empty for a number outside 0..7.
std::string RegisterName(int number, int kind);
// Reads only the letters that tell the language's register keywords apart.
std::uint8_t RegisterNumber(std::string_view name);
std::string FormatMemoryOperand(const AsmMemOperand& mem);

// "true" is all ones, "false" zero, "0x…" a raw bit pattern, anything else decimal.
std::int32_t ParseIntConstant(std::string_view text);
float ParseFloatConstant(std::string_view text);
double ParseDoubleConstant(std::string_view text);

std::string FormatIntConstant(std::int32_t value);
// Shortest "%g"-style text that reads back to the identical bits; negative zero,
// infinities and NaNs as their hexadecimal bit pattern.
std::string FormatFloatConstant(float value);
std::string FormatDoubleConstant(double value);
