/*
 * Converts register names and constants between text and numbers, and writes memory operands as
 * text. The constant parsers take true, false, a hex bit pattern or a decimal, and yield an
 * integer or raw bits. The float and double formatters call their matching parser to test whether
 * a candidate text gives back the exact bits. No state is kept between calls.
 */
#include "asm/assembler/AsmTextHelpers.h"

#include "asm/assembler/AsmNumberText.h"

#include <bit>
#include <charconv>
#include <cmath>

namespace {

const char* const kGeneralNames[8] = {"eax", "ecx", "edx", "ebx", "esp", "ebp", "esi", "edi"};
const char* const kGeneral64Names[8] = {"rax", "rcx", "rdx", "rbx", "rsp", "rbp", "rsi", "rdi"};
// Without a REX prefix, 4 to 7 are the high bytes of the first four registers.
const char* const kByteNames[8] = {"al", "cl", "dl", "bl", "ah", "ch", "dh", "bh"};

// Looks only at the second character, and needs at least one more after it, so a signed text such
// as -0x10 is read as decimal.
bool IsHexText(std::string_view text) {
    return text.size() > 2 && text[1] == 'x';
}

template <typename Bits>
std::string FormatBitPattern(Bits bits) {
    char buffer[24] = "0x";
    // to_chars writes no terminator, so the string ends at result.ptr; a 64-bit pattern takes 18
    // of the 24 characters.
    auto result = std::to_chars(buffer + 2, buffer + sizeof buffer, bits, 16);
    return std::string(buffer, result.ptr);
}

}  // namespace

std::string RegisterName(int number, int kind) {
    if (number < 0 || number > 7)
        return {};
    switch (kind) {
        case AsmRegisterGeneral32:
            return kGeneralNames[number];
        case AsmRegisterGeneral64:
            return kGeneral64Names[number];
        case AsmRegisterByte:
            return kByteNames[number];
        case AsmRegisterXmm:
            return "xmm" + std::to_string(number);
        case AsmRegisterX87:
            return "st(" + std::to_string(number) + ")";
        default:
            return {};
    }
}

// Tells registers apart by the few letters that differ and does not validate the name: ebx and ebp
// share the b and split on the third letter into 3 and 5.
std::uint8_t RegisterNumber(std::string_view name) {
    auto at = [&](std::size_t i) { return i < name.size() ? name[i] : '\0'; };
    if (at(0) == 'x')
        return static_cast<std::uint8_t>(at(3) - '0');
    switch (at(1)) {
        case 'b':
            return at(2) == 'x' ? 3 : 5;
        case 'c':
            return 1;
        case 'd':
            return at(2) == 'x' ? 2 : 7;
        case 'l':
            return at(0) == 'c' ? 1 : 0;
        case 's':
            return at(2) == 'i' ? 6 : 4;
        default:
            return 0;
    }
}

std::string FormatMemoryOperand(const AsmMemOperand& mem, int registerKind) {
    std::string parts;
    auto join = [&](const std::string& part) {
        if (!parts.empty())
            parts += '+';
        parts += part;
    };
    if (mem.base != kNoRegister)
        join(RegisterName(mem.base, registerKind));
    if (mem.index != kNoRegister) {
        std::string index = RegisterName(mem.index, registerKind);
        if (mem.scale != '1')
            index += std::string("*") + mem.scale;
        join(index);
    }
    if (mem.disp != 0)
        join(std::to_string(mem.disp));
    // The variable name is used only when there is no base, index or displacement; base 0, index
    // 1, scale 4 and disp 16 give [eax+ecx*4+16].
    if (parts.empty())
        return mem.varName;
    return "[" + parts + "]";
}

std::int32_t ParseIntConstant(std::string_view text) {
    if (text == "true")
        return -1;
    if (text == "false")
        return 0;
    if (IsHexText(text))
        return static_cast<std::int32_t>(ReadHexSaturating(text.substr(2), 32));
    return ReadDecimalInt32(text);
}

std::uint32_t ParseFloatConstantBits(std::string_view text) {
    // All bits set, the mask form of true, which as a float is a NaN; hence the result is bits and
    // not a float.
    if (text == "true")
        return 0xFFFFFFFFu;
    if (text == "false")
        return 0;
    if (IsHexText(text))
        return static_cast<std::uint32_t>(ReadHexSaturating(text.substr(2), 32));
    return std::bit_cast<std::uint32_t>(static_cast<float>(ReadDecimalDouble(text)));
}

std::uint64_t ParseDoubleConstantBits(std::string_view text) {
    if (text == "true")
        return ~std::uint64_t{0};
    if (text == "false")
        return 0;
    if (IsHexText(text))
        return ReadHexSaturating(text.substr(2), 64);
    return std::bit_cast<std::uint64_t>(ReadDecimalDouble(text));
}

std::string FormatIntConstant(std::int32_t value) {
    return std::to_string(value);
}

std::string FormatFloatConstant(float value) {
    // Infinities, NaNs and negative zero are written as hex bits, which the parser takes back
    // unchanged: -0.0f becomes 0x80000000.
    if (!std::isfinite(value) || (std::signbit(value) && value == 0.0f))
        return FormatBitPattern(std::bit_cast<std::uint32_t>(value));
    std::string text;
    // Takes the shortest precision that reads back exactly: 16777216 fails with 6 and 7 digits and
    // stops at 8. Nine digits are enough for any finite float.
    for (int precision = 6; precision <= 9; ++precision) {
        text = FormatGeneral(value, precision);
        if (ParseFloatConstantBits(text) == std::bit_cast<std::uint32_t>(value))
            break;
    }
    return text;
}

std::string FormatDoubleConstant(double value) {
    if (!std::isfinite(value) || (std::signbit(value) && value == 0.0))
        return FormatBitPattern(std::bit_cast<std::uint64_t>(value));
    std::string text;
    // As for floats, but a double can need 17 digits: 0.1 + 0.2 ends as 0.30000000000000004.
    for (int precision = 6; precision <= 17; ++precision) {
        text = FormatGeneral(value, precision);
        if (ParseDoubleConstantBits(text) == std::bit_cast<std::uint64_t>(value))
            break;
    }
    return text;
}
