#pragma once
// Integer results with one defined answer for every input, as the x86
// instructions of the original platform give them: conversions from floating
// point (cvttsd2si, cvtsd2si), wrapping arithmetic, and division by zero or
// of the smallest value by -1.

#include <cstdint>

constexpr std::int32_t kIntegerIndefinite32 = INT32_MIN;
constexpr std::int64_t kIntegerIndefinite64 = INT64_MIN;

// Truncation toward zero; NaN, infinities and out-of-range give 0x80000000.
constexpr std::int32_t DoubleToInt32(double value) {
    if (!(value > -2147483649.0 && value < 2147483648.0))
        return kIntegerIndefinite32;
    return static_cast<std::int32_t>(value);
}

constexpr std::int32_t FloatToInt32(float value) {
    return DoubleToInt32(static_cast<double>(value));
}

constexpr std::int64_t DoubleToInt64(double value) {
    if (!(value >= -9223372036854775808.0 && value < 9223372036854775808.0))
        return kIntegerIndefinite64;
    return static_cast<std::int64_t>(value);
}

// An index into 0..last (last >= 0): truncated toward zero and clamped; NaN
// gives 0, as the lanes' maxps against 0 gives it at run time.
constexpr std::int32_t ClampedIndex(double value, std::int32_t last) {
    if (!(value > 0.0) || last <= 0)
        return 0;
    if (value >= static_cast<double>(last))
        return last;
    return static_cast<std::int32_t>(value);
}

// Round to nearest, ties to even, whatever the current rounding mode.
constexpr double RoundHalfEven(double value) {
    if (!(value > -4503599627370496.0 && value < 4503599627370496.0))
        return value;  // NaN, infinities, and values that are already integers
    const double truncated = static_cast<double>(static_cast<std::int64_t>(value));
    const double fraction = value - truncated;
    const double step = value < 0 ? -1.0 : 1.0;
    const double half = fraction * step;
    if (half > 0.5)
        return truncated + step;
    if (half == 0.5 && static_cast<std::int64_t>(truncated) % 2 != 0)
        return truncated + step;
    return truncated;
}

// As cvtsd2si under the default rounding mode: nearest, ties to even.
constexpr std::int32_t DoubleToInt32Rounded(double value) {
    return DoubleToInt32(RoundHalfEven(value));
}

constexpr std::int32_t WrappingAdd(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

constexpr std::int32_t WrappingSub(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}

constexpr std::int32_t WrappingMul(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(b));
}

constexpr std::int32_t WrappingNeg(std::int32_t a) {
    return static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(a));
}

constexpr std::int64_t WrappingAdd(std::int64_t a, std::int64_t b) {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
}

constexpr std::int64_t WrappingSub(std::int64_t a, std::int64_t b) {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) - static_cast<std::uint64_t>(b));
}

constexpr std::int64_t WrappingMul(std::int64_t a, std::int64_t b) {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) * static_cast<std::uint64_t>(b));
}

constexpr std::int64_t WrappingNeg(std::int64_t a) {
    return static_cast<std::int64_t>(std::uint64_t{0} - static_cast<std::uint64_t>(a));
}

// Division by 0 gives 0; the smallest value divided by -1 gives itself.
constexpr std::int32_t SafeDivide(std::int32_t a, std::int32_t b) {
    if (b == 0)
        return 0;
    if (b == -1)
        return WrappingNeg(a);
    return a / b;
}

// Remainder by 0 gives 0; the smallest value modulo -1 gives 0.
constexpr std::int32_t SafeRemainder(std::int32_t a, std::int32_t b) {
    if (b == 0 || b == -1)
        return 0;
    return a % b;
}

constexpr std::int64_t SafeDivide(std::int64_t a, std::int64_t b) {
    if (b == 0)
        return 0;
    if (b == -1)
        return WrappingNeg(a);
    return a / b;
}

constexpr std::int64_t SafeRemainder(std::int64_t a, std::int64_t b) {
    if (b == 0 || b == -1)
        return 0;
    return a % b;
}
