#pragma once
// Typed printf with the output rules of the Windows C runtime, independent of
// the process locale. Every argument carries its type, so a format text from
// outside (a pin, a resource) can never read past the arguments given or write
// through %n.

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

namespace crt_detail {

// One argument, reduced to the few kinds the conversions tell apart.
struct FormatArg {
    enum class Kind : std::uint8_t { Signed,
                                     Unsigned,
                                     Floating,
                                     Text,
                                     Pointer };

    Kind kind = Kind::Signed;
    std::int64_t integer = 0;  // Signed and Unsigned (as bits)
    double floating = 0.0;
    const char* text = nullptr;  // Text; nullptr prints "(null)"
    std::size_t textLength = 0;
    std::uintptr_t address = 0;  // Pointer, and the address of a Text
};

template <typename T>
concept HasGetString = requires(const T& value) {
    { value.GetString() } -> std::convertible_to<const char*>;
};

template <typename T>
concept ConvertsToText = std::is_convertible_v<const T&, const char*>;

template <typename T>
concept TextArgument = HasGetString<T> || ConvertsToText<T> ||
    std::is_convertible_v<const T&, std::string_view>;

FormatArg MakeTextArg(const char* text);
FormatArg MakeTextArg(std::string_view text);

template <typename T>
FormatArg MakeFormatArg(const T& value) {
    FormatArg arg;
    if constexpr (std::is_same_v<T, std::nullptr_t>) {
        arg.kind = FormatArg::Kind::Pointer;
    } else if constexpr (std::is_same_v<T, bool>) {
        arg.integer = value ? 1 : 0;
    } else if constexpr (std::is_enum_v<T>) {
        return MakeFormatArg(static_cast<std::underlying_type_t<T>>(value));
    } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
        arg.integer = static_cast<std::int64_t>(value);
    } else if constexpr (std::is_integral_v<T>) {
        arg.kind = FormatArg::Kind::Unsigned;
        arg.integer = static_cast<std::int64_t>(static_cast<std::uint64_t>(value));
    } else if constexpr (std::is_floating_point_v<T>) {
        arg.kind = FormatArg::Kind::Floating;
        arg.floating = static_cast<double>(value);
    } else if constexpr (HasGetString<T>) {
        return MakeTextArg(static_cast<const char*>(value.GetString()));
    } else if constexpr (ConvertsToText<T>) {
        return MakeTextArg(static_cast<const char*>(value));
    } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
        return MakeTextArg(std::string_view(value));
    } else if constexpr (std::is_pointer_v<T>) {
        arg.kind = FormatArg::Kind::Pointer;
        arg.address = reinterpret_cast<std::uintptr_t>(value);
    } else {
        static_assert(sizeof(T) == 0, "CrtFormat: unsupported argument type");
    }
    return arg;
}

std::string FormatArgs(const char* format, std::span<const FormatArg> args);
// The same, but a field width above `maxWidth` makes the whole result empty.
std::string FormatArgsBounded(const char* format, std::span<const FormatArg> args, int maxWidth);

}  // namespace crt_detail

// printf of the Windows x64 runtime: "l" is 32 bits, "ll"/"I64" 64, "I32",
// "h", "hh"; exponents have at least three digits; %p is 16 upper-case hex
// digits (8 in the 32-bit build). A conversion without an argument produces
// nothing; a mismatched argument converts by value; %n writes nothing.
template <typename... Args>
std::string CrtFormat(const char* format, const Args&... args) {
    const std::array<crt_detail::FormatArg, sizeof...(Args)> packed{crt_detail::MakeFormatArg(args)...};
    return crt_detail::FormatArgs(format, packed);
}

// CrtFormat for format texts from outside (pins, files, the network): the same
// rules, except that a field width above `maxWidth`, written or taken by `*`,
// makes the whole result empty, decided before anything is padded.
template <typename... Args>
std::string CrtFormatBounded(int maxWidth, const char* format, const Args&... args) {
    const std::array<crt_detail::FormatArg, sizeof...(Args)> packed{crt_detail::MakeFormatArg(args)...};
    return crt_detail::FormatArgsBounded(format, packed, maxWidth);
}
