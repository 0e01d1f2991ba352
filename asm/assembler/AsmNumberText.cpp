/*
 * Turns literal text into integers and doubles, and doubles into text, through the C runtime
 * wrappers; string views are copied first because those wrappers take terminated strings.
 */
#include "asm/assembler/AsmNumberText.h"

#include "platform/crt/Crt.h"

#include <string>

std::uint64_t ReadHexSaturating(std::string_view digits, int bits) {
    const std::uint64_t limit = bits >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << bits) - 1;
    std::uint64_t value = 0;
    for (char c : digits) {
        int digit = CrtHexDigitValue(c);
        if (digit < 0)
            break;
        // Tested before multiplying, so value cannot pass limit: with 32 bits, 0x10000000 followed
        // by another 0 exceeds 0x0FFFFFFF and gives 0xFFFFFFFF.
        if (value > (limit - static_cast<std::uint64_t>(digit)) / 16)
            return limit;
        value = value * 16 + static_cast<std::uint64_t>(digit);
    }
    return value;
}

std::int32_t ReadDecimalInt32(std::string_view text) {
    return CrtAtol(std::string(text).c_str());
}

double ReadDecimalDouble(std::string_view text) {
    return CrtAtof(std::string(text).c_str());
}

std::string FormatGeneral(double value, int precision) {
    std::string format = "%." + std::to_string(precision) + "g";
    return CrtFormat(format.c_str(), value);
}
