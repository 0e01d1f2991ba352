/*
 * Reads integers and floating numbers from text without the process locale, following the C
 * runtime's habits: leading space and one sign are accepted, and reading stops at the first
 * character that doesn't fit. The pointer-based readers rely on a terminating zero, while
 * CrtScanHex32 works within the length of its view. CrtStrtod finds the extent of the number
 * itself, lets std::from_chars convert it and asks MagnitudeAtLeastOne what an out-of-range result
 * means.
 */
#include "platform/crt/Parse.h"

#include <charconv>
#include <limits>
#include <string>

namespace {

const char* SkipSpace(const char* p) {
    while (CrtIsSpace(*p))
        ++p;
    return p;
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

const char* SkipDigits(const char* p) {
    while (IsDigit(*p))
        ++p;
    return p;
}

// Whether a decimal text that is out of range overflowed (its first
// significant digit stands at 10^0 or above) rather than underflowed.
bool MagnitudeAtLeastOne(const char* begin, const char* end) {
    // Finds the power of ten of the first significant digit, then adds the written exponent.
    // "0.05e400" starts at -2 and ends at 398, an overflow; "1e-400" ends at -400, an underflow.
    const char* p = begin;
    while (p < end && (*p == '0'))
        ++p;
    std::int64_t exponent = 0;
    if (p < end && IsDigit(*p)) {
        while (p < end && IsDigit(*p)) {
            ++exponent;
            ++p;
        }
        exponent -= 1;
    } else if (p < end && *p == '.') {
        ++p;
        exponent = -1;
        while (p < end && *p == '0') {
            --exponent;
            ++p;
        }
    }
    const char* e = begin;
    while (e < end && *e != 'e' && *e != 'E')
        ++e;
    if (e < end) {
        ++e;
        // CrtStrtod includes an 'e' in the range only if a digit follows, so there is a character
        // to read here.
        const bool negative = *e == '-';
        if (*e == '-' || *e == '+')
            ++e;
        std::int64_t written = 0;
        // Stops growing past 100000000, so a very long exponent can't overflow the sum.
        for (; e < end && IsDigit(*e); ++e)
            written = written > 100000000 ? written : written * 10 + (*e - '0');
        exponent += negative ? -written : written;
    }
    return exponent >= 0;
}

}  // namespace

std::int32_t CrtAtol(const char* text) {
    if (text == nullptr)
        return 0;
    const char* p = SkipSpace(text);
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+')
        ++p;
    std::int64_t magnitude = 0;
    for (; IsDigit(*p); ++p) {
        magnitude = magnitude * 10 + (*p - '0');
        // 2^32 is outside the int32_t range with either sign, so the clamp below still applies:
        // "99999999999" gives 2147483647.
        if (magnitude > std::int64_t{1} << 32)
            magnitude = std::int64_t{1} << 32;  // saturated; keeps the sum small
    }
    const std::int64_t value = negative ? -magnitude : magnitude;
    if (value > std::numeric_limits<std::int32_t>::max())
        return std::numeric_limits<std::int32_t>::max();
    if (value < std::numeric_limits<std::int32_t>::min())
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(value);
}

std::int32_t CrtAtoi(const char* text) {
    // long has 32 bits on Windows, so both functions share one range.
    return CrtAtol(text);
}

double CrtStrtod(const char* text, const char** end) {
    // Set first, so that each early return reports that nothing was read.
    if (end != nullptr)
        *end = text;
    if (text == nullptr)
        return 0.0;
    const char* p = SkipSpace(text);
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+')
        ++p;

    const char* numberBegin = p;
    const char* integerEnd = SkipDigits(p);
    p = integerEnd;
    bool anyDigit = integerEnd != numberBegin;
    if (*p == '.') {
        const char* fractionEnd = SkipDigits(p + 1);
        // One digit on either side of the point is enough: "5." and ".5" are numbers, "." is not.
        anyDigit = anyDigit || fractionEnd != p + 1;
        p = fractionEnd;
    }
    if (!anyDigit)
        return 0.0;
    if (*p == 'e' || *p == 'E') {
        const char* e = p + 1;
        if (*e == '-' || *e == '+')
            ++e;
        // An exponent without digits isn't part of the number; for "1e+" the end stays at the 'e'.
        if (IsDigit(*e))
            p = SkipDigits(e);
    }
    if (end != nullptr)
        *end = p;

    // from_chars takes no leading '+' and reads the same decimal grammar.
    double value = 0.0;
    const auto result = std::from_chars(numberBegin, p, value, std::chars_format::general);
    // from_chars leaves the value untouched when out of range, so infinity or zero is chosen here.
    // The sign follows afterwards, which also keeps "-0" negative.
    if (result.ec == std::errc::result_out_of_range)
        value = MagnitudeAtLeastOne(numberBegin, p) ? std::numeric_limits<double>::infinity() : 0.0;
    return negative ? -value : value;
}

double CrtAtof(const char* text) {
    return CrtStrtod(text, nullptr);
}

std::uint64_t CrtStrtoull(const char* text, const char** end, int base) {
    if (end != nullptr)
        *end = text;
    if (text == nullptr || base < 2 || base > 36)
        return 0;
    const auto digitValue = [base](char c) {
        int value = -1;
        if (IsDigit(c))
            value = c - '0';
        else if (c >= 'a' && c <= 'z')
            value = c - 'a' + 10;
        else if (c >= 'A' && c <= 'Z')
            value = c - 'A' + 10;
        return value < base ? value : -1;
    };
    const char* p = SkipSpace(text);
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+')
        ++p;
    // The prefix counts only with a hex digit behind it; "0xg" reads as 0 and ends at the 'x'.
    if (base == 16 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && CrtHexDigitValue(p[2]) >= 0)
        p += 2;
    const char* first = p;
    std::uint64_t value = 0;
    bool overflow = false;
    for (int digit; (digit = digitValue(*p)) >= 0; ++p) {
        // The largest value that can still take this digit. After an overflow the loop goes on, so
        // the end lies behind all digits.
        const std::uint64_t limit = (std::numeric_limits<std::uint64_t>::max() - static_cast<unsigned>(digit)) /
                                    static_cast<unsigned>(base);
        overflow = overflow || value > limit;
        value = value * static_cast<unsigned>(base) + static_cast<unsigned>(digit);
    }
    if (p == first)
        return 0;
    if (end != nullptr)
        *end = p;
    // Overflow wins over the sign; otherwise a minus wraps, and "-1" gives 2^64 - 1.
    if (overflow)
        return std::numeric_limits<std::uint64_t>::max();
    return negative ? 0 - value : value;
}

std::optional<std::uint32_t> CrtScanHex32(std::string_view text) {
    size_t p = 0;
    while (p < text.size() && CrtIsSpace(text[p]))
        ++p;
    const bool negative = p < text.size() && text[p] == '-';
    if (p < text.size() && (text[p] == '-' || text[p] == '+'))
        ++p;
    const bool hasPrefix = p + 2 < text.size() && text[p] == '0' && (text[p + 1] == 'x' || text[p + 1] == 'X') &&
                           CrtHexDigitValue(text[p + 2]) >= 0;
    if (hasPrefix)
        p += 2;
    std::uint32_t value = 0;
    const size_t first = p;
    // Wraps instead of saturating, so the last eight digits count: "123456789" gives 0x23456789.
    for (; p < text.size() && CrtHexDigitValue(text[p]) >= 0; ++p)
        value = value * 16u + static_cast<std::uint32_t>(CrtHexDigitValue(text[p]));
    if (p == first)
        return std::nullopt;
    return negative ? 0u - value : value;
}
