#pragma once
// Conversions between operand records, constants and their assembler text.

#include "asm/assembler/AsmOperands.h"

#include <cstdint>
#include <string>
#include <string_view>

enum AsmRegisterKind { AsmRegisterGeneral32 = 1,
                       AsmRegisterGeneral64 = 2,
                       AsmRegisterXmm = 3,
                       AsmRegisterX87 = 4,
                       AsmRegisterByte = 5 };

// Empty for a number outside 0..7.
std::string RegisterName(int number, int kind);
// Reads only the letters that tell the language's register keywords apart.
std::uint8_t RegisterNumber(std::string_view name);
// Base and index are named by registerKind (general, 32 or 64 bits).
std::string FormatMemoryOperand(const AsmMemOperand& mem, int registerKind = AsmRegisterGeneral32);

// "true" is all ones, "false" zero, "0x…" a raw bit pattern, anything else decimal.
std::int32_t ParseIntConstant(std::string_view text);
// The bits, never a float or double on the way: the 32-bit calling convention
// returns those on the x87 stack, which turns a signalling NaN into a quiet one.
std::uint32_t ParseFloatConstantBits(std::string_view text);
std::uint64_t ParseDoubleConstantBits(std::string_view text);

std::string FormatIntConstant(std::int32_t value);
// Shortest "%g"-style text that reads back to the identical bits; negative zero,
// infinities and NaNs as their hexadecimal bit pattern.
std::string FormatFloatConstant(float value);
std::string FormatDoubleConstant(double value);
