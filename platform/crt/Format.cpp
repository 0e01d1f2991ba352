/*
 * Expands a printf-style format text over an array of typed arguments. FormatArgsBounded copies
 * the literal stretches and gives each '%' to FormatConversion, which reads flags, width,
 * precision and length in that order through one shared text pointer and then branches on the
 * conversion letter. A '*' and the conversion itself draw from the same ArgumentCursor, so the
 * parsing order decides which argument goes where. Number and text conversions build their
 * characters first and leave sign, prefix and fill to AppendPadded. Floating digits come from
 * std::to_chars, with the exponent rewritten afterwards.
 */
#include "platform/crt/Format.h"

#include "platform/crt/Arithmetic.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>

namespace crt_detail {
namespace {

// The runtime caps the precision of numeric conversions at this many digits.
constexpr int kMaxPrecision = 512;
// %p shows a pointer of the build: 16 digits, or 8 in the 32-bit build as a
// 32-bit runtime prints them.
constexpr int kPointerBits = static_cast<int>(sizeof(void*) * 8);

// NaturalText fills this with designated initializers, which C++ accepts only in declaration
// order, so precision has to stay before bits.
struct Directive {
    bool left = false;
    bool plus = false;
    bool space = false;
    bool alternate = false;
    bool zero = false;
    int width = 0;
    int precision = -1;  // -1: not given
    int bits = 32;       // integer size from the length modifier
};

// Hands out the arguments in order and remembers whether a width went over the bound. One cursor
// serves a whole format text, so both facts carry over from one conversion to the next.
class ArgumentCursor {
public:
    ArgumentCursor(std::span<const FormatArg> args, int maxWidth) : m_args(args), m_maxWidth(maxWidth) {}

    // At the end it returns null without advancing, so further calls keep returning null and the
    // conversions that need an argument print nothing.
    const FormatArg* Take() { return m_next < m_args.size() ? &m_args[m_next++] : nullptr; }

    // False once a field wider than the bound was asked for.
    bool AcceptWidth(int width) {
        if (width > m_maxWidth)
            m_tooWide = true;
        return !m_tooWide;
    }
    bool TooWide() const { return m_tooWide; }

private:
    // A view, not a copy: the caller's argument array has to outlive the cursor.
    std::span<const FormatArg> m_args;
    std::size_t m_next = 0;
    int m_maxWidth;
    // Not reset once set; FormatArgsBounded reads it after each conversion to drop the whole
    // result.
    bool m_tooWide = false;
};

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Without a digit the result is 0 and `p` stays put, which is how "%.f" comes to mean precision 0.
int ParseCount(const char*& p) {
    int value = 0;
    // Values above 214748363 saturate before the multiplication, so the int can't overflow:
    // 2147483639 is read exactly, while 2147483640 already becomes 0x7FFFFFFF. Once saturated,
    // further digits are consumed without changing it.
    for (; IsDigit(*p); ++p)
        value = value > (0x7FFFFFFF - 9) / 10 ? 0x7FFFFFFF : value * 10 + (*p - '0');
    return value;
}

// The argument as the integer a numeric conversion reads. Text has no number.
std::uint64_t ToIntegerBits(const FormatArg& arg) {
    switch (arg.kind) {
        case FormatArg::Kind::Signed:
        case FormatArg::Kind::Unsigned:
            return static_cast<std::uint64_t>(arg.integer);
        case FormatArg::Kind::Floating:
            return static_cast<std::uint64_t>(DoubleToInt64(arg.floating));
        case FormatArg::Kind::Pointer:
            return arg.address;
        // The value is 0 here; %p doesn't come this way for a text but takes its address directly.
        case FormatArg::Kind::Text:
            break;
    }
    return 0;
}

double ToDouble(const FormatArg& arg) {
    switch (arg.kind) {
        case FormatArg::Kind::Signed:
            return static_cast<double>(arg.integer);
        case FormatArg::Kind::Unsigned:
            // The field holds unsigned values as signed bits, so without the step back through
            // uint64_t the largest value would convert to -1.0.
            return static_cast<double>(static_cast<std::uint64_t>(arg.integer));
        case FormatArg::Kind::Floating:
            return arg.floating;
        case FormatArg::Kind::Pointer:
            return static_cast<double>(arg.address);
        case FormatArg::Kind::Text:
            break;
    }
    return 0.0;
}

// Keeps the low 32 bits, so a '*' width or precision given as 4294967295 arrives as -1.
int ToInt32(const FormatArg& arg) {
    return static_cast<int>(static_cast<std::uint32_t>(ToIntegerBits(arg)));
}

// The runtime's one padding rule for every conversion: blanks before the
// prefix, or zeros between prefix and text with the '0' flag; blanks after
// with '-'.
void AppendPadded(std::string& out, const Directive& directive, std::string_view prefix, std::string_view text) {
    // Computed in signed 64 bits: a text longer than the width gives a negative number here
    // instead of a huge unsigned fill.
    const std::int64_t padding = static_cast<std::int64_t>(directive.width) - static_cast<std::int64_t>(prefix.size()) -
                                 static_cast<std::int64_t>(text.size());
    const std::size_t fill = padding > 0 ? static_cast<std::size_t>(padding) : 0;
    if (!directive.left && !directive.zero)
        out.append(fill, ' ');
    out.append(prefix);
    // Just one of the three fill places applies, and '-' wins over '0'. "%05d" of -42 has prefix
    // "-", text "42" and a fill of 2, giving "-0042".
    if (directive.zero && !directive.left)
        out.append(fill, '0');
    out.append(text);
    if (directive.left)
        out.append(fill, ' ');
}

// A minus wins over '+', and '+' over the blank. The results are literals, so the view stays valid
// for the caller.
std::string_view SignPrefix(const Directive& directive, bool negative) {
    if (negative)
        return "-";
    if (directive.plus)
        return "+";
    if (directive.space)
        return " ";
    return "";
}

// Cuts the value to the directive's size, writes its digits backwards into a buffer and pads the
// result. The directive is taken by value because a given precision changes its zero flag locally.
void FormatInteger(std::string& out, Directive directive, char conversion, std::uint64_t bits) {
    const bool isSigned = conversion == 'd' || conversion == 'i';
    const int radix = conversion == 'o' ? 8 : (conversion == 'x' || conversion == 'X' || conversion == 'p') ? 16
                                                                                                            : 10;
    const char* digitSet = (conversion == 'X' || conversion == 'p') ? "0123456789ABCDEF" : "0123456789abcdef";

    // Sizes below 64 are masked and, for signed conversions, sign-extended: "%hhd" of 200 keeps
    // 0xC8, finds bit 7 set and becomes -56. 64 bits must skip this, since shifting a 64-bit value
    // by 64 is undefined.
    if (directive.bits < 64) {
        const std::uint64_t mask = (std::uint64_t{1} << directive.bits) - 1;
        bits &= mask;
        const std::uint64_t signBit = std::uint64_t{1} << (directive.bits - 1);
        if (isSigned && (bits & signBit))
            bits |= ~mask;
    }
    const bool negative = isSigned && static_cast<std::int64_t>(bits) < 0;
    // Negating in unsigned arithmetic also covers the smallest int64_t, whose magnitude 2^63 has
    // no signed counterpart.
    std::uint64_t magnitude = negative ? ~bits + 1 : bits;

    int precision = directive.precision;
    if (precision < 0) {
        // A minimum of one digit makes zero print as "0"; an explicit precision of 0 prints no
        // digit for it.
        precision = 1;
    } else {
        // A given precision turns the '0' flag off, so "%08.3d" of 5 is five blanks and "005".
        directive.zero = false;
        precision = std::min(precision, kMaxPrecision);
    }

    // Room for the capped precision and a leading octal zero; without a precision, a 64-bit value
    // needs at most 22 octal digits.
    std::array<char, kMaxPrecision + 32> buffer;
    char* end = buffer.data() + buffer.size();
    char* p = end;
    // Runs until both the minimum digit count and the value are used up, so a short value gets
    // leading zeros and a long one isn't cut.
    while (precision-- > 0 || magnitude != 0) {
        *--p = digitSet[magnitude % static_cast<unsigned>(radix)];
        magnitude /= static_cast<unsigned>(radix);
    }
    // Adds the octal zero just when the digits don't begin with one already. With precision 0 and
    // value 0 there are no digits at all (p == end), and this puts one there.
    if (conversion == 'o' && directive.alternate && (p == end || *p != '0'))
        *--p = '0';

    // Stays apart from the digits so that zero fill lands behind it: "%#06x" of 255 gives
    // "0x00ff".
    std::string_view prefix;
    if (isSigned)
        prefix = SignPrefix(directive, negative);
    else if (directive.alternate && conversion == 'x')
        prefix = "0x";
    else if (directive.alternate && (conversion == 'X' || conversion == 'p'))
        prefix = "0X";
    AppendPadded(out, directive, prefix, std::string_view(p, static_cast<std::size_t>(end - p)));
}

// Rewrites the exponent of to_chars output ("e+20", "p-3") with at least
// `minDigits` digits and the letter in the wanted case.
void AppendExponent(std::string& text, std::string_view exponent, char letter, int minDigits) {
    text.push_back(letter);
    // Position 0 is the letter and 1 the sign, so the exponent text must not be empty. "e+20" with
    // three digits becomes "e+020".
    text.push_back(exponent[1]);
    std::string_view digits = exponent.substr(2);
    for (int i = static_cast<int>(digits.size()); i < minDigits; ++i)
        text.push_back('0');
    text.append(digits);
}

struct Digits {
    std::string mantissa;  // digits with an optional '.'
    std::string exponent;  // "e+05" or empty
};

Digits SplitDigits(std::string_view chars, char exponentLetter) {
    const std::size_t at = chars.find(exponentLetter);
    if (at == std::string_view::npos)
        return {std::string(chars), {}};
    return {std::string(chars.substr(0, at)), std::string(chars.substr(at))};
}

Digits ToChars(double magnitude, std::chars_format style, int precision) {
    // The longest case is the largest double in fixed style: 309 digits, the point and 512
    // decimals, 822 characters.
    std::array<char, 1200> buffer;  // fits every precision up to the cap
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), magnitude, style, precision);
    // The stand-by zero has the shape of its style, because DecimalExponent and AppendExponent
    // index into the exponent without checking it.
    if (result.ec != std::errc())
        return {"0", style == std::chars_format::fixed ? "" : style == std::chars_format::hex ? "p+0"
                                                                                              : "e+00"};
    // In hex style 'e' is a mantissa digit, so the split has to look for 'p' there.
    return SplitDigits(std::string_view(buffer.data(), static_cast<std::size_t>(result.ptr - buffer.data())),
                       style == std::chars_format::hex ? 'p' : 'e');
}

// Needs a scientific result with its exponent. from_chars rejects a leading '+', so reading starts
// behind letter and sign and the sign is applied afterwards: "e-05" gives -5.
int DecimalExponent(const Digits& digits) {
    int exponent = 0;
    const std::string& text = digits.exponent;
    std::from_chars(text.data() + 2, text.data() + text.size(), exponent);
    return text[1] == '-' ? -exponent : exponent;
}

// Without a point the zeros belong to the integer, and "100" must not shrink to "1". With one, the
// loop stops there at the latest: "2.500" becomes "2.5" and "3.000" becomes "3".
void StripTrailingZeros(std::string& mantissa) {
    if (mantissa.find('.') == std::string::npos)
        return;
    while (mantissa.back() == '0')
        mantissa.pop_back();
    if (mantissa.back() == '.')
        mantissa.pop_back();
}

// Expects a finite magnitude without sign; FormatFloat deals with NaN, infinity and the sign
// before and after. For the %g style the precision must be at least 1, as it counts significant
// digits.
std::string FormatFiniteFloat(double magnitude, char conversion, int precision, bool alternate) {
    const char lower = static_cast<char>(conversion | 0x20);
    const bool upper = conversion != lower;
    Digits digits;
    if (lower == 'f') {
        digits = ToChars(magnitude, std::chars_format::fixed, precision);
    } else if (lower == 'e') {
        digits = ToChars(magnitude, std::chars_format::scientific, precision);
    } else if (lower == 'a') {
        digits = ToChars(magnitude, std::chars_format::hex, precision);
    } else {
        // The exponent is taken after rounding, since rounding can raise it: 999999.7 at precision
        // 6 becomes 1.00000e+06, so its exponent is 6 and it prints as "1e+006".
        const Digits probe = ToChars(magnitude, std::chars_format::scientific, precision - 1);
        const int exponent = DecimalExponent(probe);
        // Fixed style keeps the same number of significant digits: 1234.5 at precision 6 has
        // exponent 3, so it gets 6 - 1 - 3 = 2 decimals, "1234.50", and then loses the zero unless
        // '#' is set.
        if (exponent < -4 || exponent >= precision)
            digits = probe;
        else
            digits = ToChars(magnitude, std::chars_format::fixed, precision - 1 - exponent);
        if (!alternate)
            StripTrailingZeros(digits.mantissa);
    }
    // Done while the exponent is still separate, so the point lands before it: "%#.0e" of 5 gives
    // "5.e+000".
    if (alternate && digits.mantissa.find('.') == std::string::npos)
        digits.mantissa.push_back('.');

    std::string text = std::move(digits.mantissa);
    if (lower == 'a') {
        if (upper)
            for (char& c : text)
                c = (c >= 'a' && c <= 'f') ? static_cast<char>(c - 'a' + 'A') : c;
        // Binary exponents keep their natural length, while decimal ones below are filled to three
        // digits.
        AppendExponent(text, digits.exponent, upper ? 'P' : 'p', 1);
    } else if (!digits.exponent.empty()) {
        AppendExponent(text, digits.exponent, upper ? 'E' : 'e', 3);
    }
    return text;
}

void FormatFloat(std::string& out, const Directive& directive, char conversion, double value) {
    const char lower = static_cast<char>(conversion | 0x20);
    const bool upper = conversion != lower;
    int precision = directive.precision;
    // 13 hex digits hold the 52 fraction bits of a double exactly.
    if (precision < 0)
        precision = lower == 'a' ? 13 : 6;
    else if (precision == 0 && lower == 'g')
        precision = 1;
    precision = std::min(precision, kMaxPrecision);

    if (std::isnan(value)) {
        AppendPadded(out, directive, SignPrefix(directive, false), upper ? "NAN" : "nan");
        return;
    }
    // signbit also sees the sign of negative zero, which a comparison with 0 would miss; -0.0
    // prints "-0.000000" with %f.
    const bool negative = std::signbit(value);
    if (std::isinf(value)) {
        AppendPadded(out, directive, SignPrefix(directive, negative), upper ? "INF" : "inf");
        return;
    }
    const std::string text = FormatFiniteFloat(std::fabs(value), conversion, precision, directive.alternate);
    std::string prefix(SignPrefix(directive, negative));
    // to_chars writes no "0x". As part of the prefix it stays in front of any zero fill.
    if (lower == 'a')
        prefix += upper ? "0X" : "0x";
    AppendPadded(out, directive, prefix, text);
}

// The view points at the caller's characters, which must stay alive until formatting is done.
std::string_view TextOf(const FormatArg& arg) {
    if (arg.text == nullptr)
        return "(null)";
    return std::string_view(arg.text, arg.textLength);
}

// Precision is an upper limit in bytes: "%.2s" of "hello" prints "he". The width is applied to
// what remains.
void FormatText(std::string& out, const Directive& directive, std::string_view text) {
    if (directive.precision >= 0 && static_cast<std::size_t>(directive.precision) < text.size())
        text = text.substr(0, static_cast<std::size_t>(directive.precision));
    AppendPadded(out, directive, "", text);
}

// A number given where text is expected prints as its own value would.
std::string NaturalText(const FormatArg& arg) {
    std::string text;
    switch (arg.kind) {
        case FormatArg::Kind::Signed:
            // Uses the full 64 bits, whatever length modifier stood in the directive. The caller
            // then treats the digits as text, so "%.2s" of 1234 prints "12".
            FormatInteger(text, Directive{.bits = 64}, 'd', static_cast<std::uint64_t>(arg.integer));
            break;
        case FormatArg::Kind::Unsigned:
            FormatInteger(text, Directive{.bits = 64}, 'u', static_cast<std::uint64_t>(arg.integer));
            break;
        case FormatArg::Kind::Floating:
            FormatFloat(text, Directive{}, 'g', arg.floating);
            break;
        case FormatArg::Kind::Pointer:
            FormatInteger(text, Directive{.precision = kPointerBits / 4, .bits = kPointerBits}, 'p', arg.address);
            break;
        case FormatArg::Kind::Text:
            text = TextOf(arg);
            break;
    }
    return text;
}

void FormatCharacter(std::string& out, const Directive& directive, const FormatArg& arg) {
    const char c = static_cast<char>(ToIntegerBits(arg) & 0xFF);
    // The explicit length of 1 makes a zero byte count as a character and take up its place in the
    // field.
    AppendPadded(out, directive, "", std::string_view(&c, 1));
}

// Length modifiers of the Windows x64 runtime; returns the integer size.
int ParseLength(const char*& p) {
    switch (*p) {
        case 'h':
            ++p;
            if (*p == 'h') {
                ++p;
                return 8;
            }
            return 16;
        case 'l':
            ++p;
            if (*p == 'l') {
                ++p;
                return 64;
            }
            return 32;
        case 'I':
            ++p;
            // The second character is looked at only if the first one matched, so a format ending
            // right after 'I' isn't read past its terminator.
            if (p[0] == '6' && p[1] == '4') {
                p += 2;
                return 64;
            }
            if (p[0] == '3' && p[1] == '2') {
                p += 2;
                return 32;
            }
            return 64;
        case 'j':
        case 'z':
        case 't':
            ++p;
            return 64;
        case 'L':
        case 'w':
            ++p;
            return 32;
        default:
            return 32;
    }
}

// Accepts flags in any order and repeated. It has to run before ParseWidth: in "%08d" the 0 is
// taken here as a flag, leaving 8 as the width.
void ParseFlags(const char*& p, Directive& directive) {
    for (;; ++p) {
        switch (*p) {
            case '-':
                directive.left = true;
                break;
            case '+':
                directive.plus = true;
                break;
            case ' ':
                directive.space = true;
                break;
            case '#':
                directive.alternate = true;
                break;
            case '0':
                directive.zero = true;
                break;
            default:
                return;
        }
    }
}

void ParseWidth(const char*& p, Directive& directive, ArgumentCursor& cursor) {
    if (*p != '*') {
        directive.width = ParseCount(p);
        return;
    }
    ++p;
    const FormatArg* arg = cursor.Take();
    // Without an argument for the '*' the width stays 0.
    if (arg == nullptr)
        return;
    const int width = ToInt32(*arg);
    if (width < 0) {
        directive.left = true;
        // A negative width means left alignment with its absolute value. The smallest int has no
        // positive counterpart, so it becomes the largest int instead.
        directive.width = width == -0x7FFFFFFF - 1 ? 0x7FFFFFFF : -width;
    } else {
        directive.width = width;
    }
}

void ParsePrecision(const char*& p, Directive& directive, ArgumentCursor& cursor) {
    if (*p != '.')
        return;
    ++p;
    if (*p != '*') {
        directive.precision = ParseCount(p);
        return;
    }
    ++p;
    const FormatArg* arg = cursor.Take();
    // A missing argument and a negative one both count as no precision given, so the conversion's
    // default applies.
    const int precision = arg ? ToInt32(*arg) : -1;
    directive.precision = precision < 0 ? -1 : precision;
}

// One conversion; `p` points just after its '%'.
void FormatConversion(std::string& out, const char*& p, ArgumentCursor& cursor) {
    Directive directive;
    ParseFlags(p, directive);
    ParseWidth(p, directive, cursor);
    // Leaves before any fill is appended. `p` may stop inside the directive, as the caller throws
    // the result away.
    if (!cursor.AcceptWidth(directive.width))
        return;
    ParsePrecision(p, directive, cursor);
    directive.bits = ParseLength(p);

    const char conversion = *p;
    // The format ended inside the directive. `p` must stay on the terminator, where the caller's
    // loop ends; stepping over it would read beyond the text.
    if (conversion == '\0')
        return;
    ++p;
    switch (conversion) {
        case 'd':
        case 'i':
        case 'u':
        case 'o':
        case 'x':
        case 'X':
            if (const FormatArg* arg = cursor.Take())
                FormatInteger(out, directive, conversion, ToIntegerBits(*arg));
            return;
        case 'p':
            if (const FormatArg* arg = cursor.Take()) {
                // Replaces whatever precision and length the format gave, so pointers show their
                // full digit count.
                directive.precision = kPointerBits / 4;
                directive.bits = kPointerBits;
                FormatInteger(out, directive, 'p', arg->kind == FormatArg::Kind::Text ? arg->address : ToIntegerBits(*arg));
            }
            return;
        case 'e':
        case 'E':
        case 'f':
        case 'F':
        case 'g':
        case 'G':
        case 'a':
        case 'A':
            if (const FormatArg* arg = cursor.Take())
                FormatFloat(out, directive, conversion, ToDouble(*arg));
            return;
        case 'c':
        case 'C':
            if (const FormatArg* arg = cursor.Take())
                FormatCharacter(out, directive, *arg);
            return;
        case 's':
        case 'S':
        case 'Z':
            // The string from NaturalText lives until the end of this statement, long enough for
            // the view that FormatText receives.
            if (const FormatArg* arg = cursor.Take())
                FormatText(out, directive, arg->kind == FormatArg::Kind::Text ? TextOf(*arg) : NaturalText(*arg));
            return;
        case 'n':
            // The argument is still used up, so that later conversions get the ones meant for
            // them.
            cursor.Take();
            return;
        default:
            // "%%" and unknown conversions print the character itself.
            out.push_back(conversion);
            return;
    }
}

}  // namespace

// Keeps the pointer without copying the characters. The address is stored as well, for %p.
FormatArg MakeTextArg(const char* text) {
    FormatArg arg;
    arg.kind = FormatArg::Kind::Text;
    arg.text = text;
    arg.textLength = text ? std::strlen(text) : 0;
    arg.address = reinterpret_cast<std::uintptr_t>(text);
    return arg;
}

FormatArg MakeTextArg(std::string_view text) {
    FormatArg arg;
    arg.kind = FormatArg::Kind::Text;
    // A view without data gets a non-null pointer, since TextOf would print "(null)" otherwise;
    // its address below remains 0.
    arg.text = text.data() ? text.data() : "";
    // %s stops at the first zero byte, as it does for a C string.
    const std::size_t zero = text.find('\0');
    arg.textLength = zero == std::string_view::npos ? text.size() : zero;
    arg.address = reinterpret_cast<std::uintptr_t>(text.data());
    return arg;
}

std::string FormatArgs(const char* format, std::span<const FormatArg> args) {
    // No int exceeds this bound, so no width is refused.
    return FormatArgsBounded(format, args, 0x7FFFFFFF);
}

std::string FormatArgsBounded(const char* format, std::span<const FormatArg> args, int maxWidth) {
    std::string out;
    if (format == nullptr)
        return out;
    ArgumentCursor cursor(args, maxWidth);
    const char* p = format;
    while (*p != '\0') {
        const char* percent = std::strchr(p, '%');
        if (percent == nullptr) {
            out.append(p);
            break;
        }
        out.append(p, static_cast<std::size_t>(percent - p));
        // Moving past the '%' guarantees progress in each round, even if the conversion prints
        // nothing; "100%" ends here with "100".
        p = percent + 1;
        FormatConversion(out, p, cursor);
        if (cursor.TooWide())
            return {};
    }
    return out;
}

}  // namespace crt_detail
