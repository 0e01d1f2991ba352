/*
 * Converts between short texts and the values they stand for: drawing objects, arrays, edit-box
 * contents and MIDI messages. The parsers for fonts, pens, string formats and arrays split at
 * commas, start from defaults and overwrite them only for the parts present, then hand each part
 * to a smaller reader. The numeric edit parsers instead share one expression evaluation and differ
 * in the final narrowing. The functions keep no state between calls, though float formatting
 * consults the user preferences.
 */
#include "components/generic/ValueTextForms.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "base/Preferences.h"
#include "base/StringHelpers.h"
#include "components/generic/MathEvaluator.h"
#include "components/values/StringFormatWords.h"
#include "engine/MidiMessage.h"
#include "platform/crt/Arithmetic.h"
#include "platform/crt/Parse.h"
#include "platform/mfc/Codepage.h"

namespace {

constexpr Gdiplus::ARGB kOpaqueWhite = 0xFFFFFFFF;

struct NamedColour {
    const char* name;
    Gdiplus::ARGB colour;
};

// Names are in upper case because ParseColourText upper-cases its text before comparing. The T
// names carry alpha 0x80 with the same red, green and blue as their opaque namesakes.
constexpr std::array<NamedColour, 14> kNamedColours{{
    {"BLACK", 0xFF000000},
    {"WHITE", 0xFFFFFFFF},
    {"RED", 0xFFFF0000},
    {"GREEN", 0xFF00FF00},
    {"BLUE", 0xFF0000FF},
    {"YELLOW", 0xFFFFFF00},
    {"GREY", 0xFF808080},
    {"TBLACK", 0x80000000},
    {"TWHITE", 0x80FFFFFF},
    {"TRED", 0x80FF0000},
    {"TGREEN", 0x8000FF00},
    {"TBLUE", 0x800000FF},
    {"TYELLOW", 0x80FFFF00},
    {"TGREY", 0x80808080},
}};

std::vector<CString> SplitParts(const CString& text, const char* separator) {
    std::vector<CString> parts;
    SplitString(text, parts, separator, true, true);
    return parts;
}

// Takes its own copy, so the caller's text keeps its case.
CString UpperCase(CString text) {
    text.MakeUpper();
    return text;
}

float ReadFloat(const CString& text) {
    return static_cast<float>(CrtAtof(text.GetString()));
}

int32_t ReadInt(const CString& text) {
    return CrtAtol(text.GetString());
}

Gdiplus::ARGB ReadColourChannels(const CString& channels) {
    const std::vector<CString> parts = SplitParts(channels, ":");
    // Any other number of channels rejects the whole text; missing channels are not filled in.
    if (parts.size() != 4)
        return kOpaqueWhite;
    Gdiplus::ARGB colour = 0;
    // The first part is shifted furthest and ends up as alpha. Clamping keeps a channel from
    // spilling into its neighbour: 255:300:-5:16 becomes 255, 255, 0, 16 and so 0xFFFF0010.
    for (const CString& part : parts)
        colour = colour << 8 | static_cast<Gdiplus::ARGB>(std::clamp(ReadInt(part), 0, 255));
    return colour;
}

// The text before the first comma, leaving the rest after it; without a comma
// nothing, and the rest stays.
CString TakeField(std::string_view& rest) {
    const size_t comma = rest.find(',');
    if (comma == std::string_view::npos)
        return CString();
    // The field is a copy, but rest remains a view, so the text behind it must outlive the calls.
    CString field(rest.substr(0, comma));
    rest.remove_prefix(comma + 1);
    return field;
}

// Shared by the three array parsers, with read turning one part into one element. Callers must be
// ready for null, which is returned in place of an empty vector.
template <typename Element, typename Read>
std::unique_ptr<std::vector<Element>> ParseArrayText(const CString& text, Read read) {
    if (text.IsEmpty())
        return nullptr;
    const std::vector<CString> parts = SplitParts(text, ",");
    if (parts.empty())
        return nullptr;
    auto array = std::make_unique<std::vector<Element>>();
    array->reserve(parts.size());
    for (const CString& part : parts)
        array->push_back(read(part));
    return array;
}

}  // namespace

int FontStyleFromText(const CString& text) {
    // A result of 0 means no usable number and leads on to the word search. A text of "0" goes
    // that way too, finds no word and still ends as regular.
    if (const int32_t style = ReadInt(text); style != 0)
        return style;
    const CString upper = UpperCase(text);
    int32_t style = Gdiplus::FontStyleRegular;
    // Each style is a separate bit and is added at most once, so adding works like a bitwise or:
    // bold italic gives 1 + 2 = 3, the same as the text "3".
    if (upper.Find("BOLD") >= 0)
        style += Gdiplus::FontStyleBold;
    if (upper.Find("ITALIC") >= 0)
        style += Gdiplus::FontStyleItalic;
    if (upper.Find("UNDERLINE") >= 0)
        style += Gdiplus::FontStyleUnderline;
    if (upper.Find("STRIKE") >= 0)
        style += Gdiplus::FontStyleStrikeout;
    return style;
}

Gdiplus::DashStyle DashStyleFromText(const CString& text) {
    // The whole text has to match, unlike the font style words, which are searched for. The digits
    // equal the GDI+ dash style values.
    const CString upper = UpperCase(text);
    if (upper == "1" || upper == "DASH")
        return Gdiplus::DashStyleDash;
    if (upper == "2" || upper == "DOT")
        return Gdiplus::DashStyleDot;
    if (upper == "3" || upper == "DASHDOT")
        return Gdiplus::DashStyleDashDot;
    if (upper == "4" || upper == "DASHDOTDOT")
        return Gdiplus::DashStyleDashDotDot;
    return Gdiplus::DashStyleSolid;
}

Gdiplus::ARGB ParseColourText(const CString& text) {
    const CString upper = UpperCase(text);
    // The empty test comes first so that upper[0] is read only when there is a character.
    if (upper.IsEmpty() || upper[0] != '(') {
        for (const NamedColour& named : kNamedColours)
            if (upper == named.name)
                return named.colour;
        return kOpaqueWhite;
    }
    std::string_view inside = upper.View();
    // Both ends are trimmed independently, so the parentheses need not balance: "((255:0:0:0)"
    // reads like "(255:0:0:0)".
    while (!inside.empty() && inside.front() == '(')
        inside.remove_prefix(1);
    while (!inside.empty() && inside.back() == ')')
        inside.remove_suffix(1);
    if (inside.empty())
        return kOpaqueWhite;
    return ReadColourChannels(CString(inside));
}

Gdiplus::RectF ParseAreaText(const CString& text) {
    // The views below point into this local copy, which therefore has to live until the last field
    // has been taken.
    CString trimmed = text;
    trimmed.Trim();
    std::string_view rest = trimmed.View();
    const CString x = TakeField(rest);
    const CString y = TakeField(rest);
    const CString width = TakeField(rest);
    // Whatever follows the third comma is the height. With no comma at all, as in "5", the first
    // three fields are empty and 5 becomes the height.
    const CString height(rest);
    return Gdiplus::RectF{ReadFloat(x), ReadFloat(y), ReadFloat(width), ReadFloat(height)};
}

std::unique_ptr<Gdiplus::Font> ParseFontText(const CString& text, float zoom) {
    CString family = "Arial";
    float sizeFactor = 1.0f;
    int32_t style = Gdiplus::FontStyleRegular;
    const std::vector<CString> parts = SplitParts(text, ",");
    if (parts.size() > 0)
        family = parts[0];
    if (parts.size() > 1)
        sizeFactor = ReadFloat(parts[1]);
    if (parts.size() > 2)
        style = FontStyleFromText(parts[2]);
    // GDI+ takes family names as UTF-16, while the text here is in code page 1252.
    const Gdiplus::FontFamily fontFamily(Cp1252ToUtf16(family.View()));
    // A factor of 2.5 at zoom 4 gives an em size of 10 pixels.
    return std::make_unique<Gdiplus::Font>(fontFamily, sizeFactor * zoom, style, Gdiplus::UnitPixel);
}

std::unique_ptr<Gdiplus::Pen> ParsePenText(const CString& text, float zoom, Gdiplus::ARGB& colour) {
    float width = 0.2f * zoom;
    Gdiplus::DashStyle dash = Gdiplus::DashStyleSolid;
    const std::vector<CString> parts = SplitParts(text, ",");
    // This writes to the caller's variable, which otherwise keeps its value and colours the pen. A
    // first part that is present but unknown gives opaque white, not the caller's colour.
    if (parts.size() > 0)
        colour = ParseColourText(parts[0]);
    // "RED,0.5" at zoom 10 gives a solid red pen 5 units wide.
    if (parts.size() > 1)
        width = ReadFloat(parts[1]) * zoom;
    if (parts.size() > 2)
        dash = DashStyleFromText(parts[2]);
    auto pen = std::make_unique<Gdiplus::Pen>(colour, width, Gdiplus::UnitWorld);
    pen->SetDashStyle(dash);
    return pen;
}

std::unique_ptr<Gdiplus::StringFormat> ParseStringFormatText(const CString& text) {
    // Missing parts stay 0 and are passed on as such to MakeStringFormat.
    int32_t flags = 0;
    int32_t alignment = 0;
    int32_t lineAlignment = 0;
    const std::vector<CString> parts = SplitParts(text, ",");
    if (parts.size() > 0)
        flags = ReadStringFormatFlags(parts[0]);
    if (parts.size() > 1)
        alignment = ReadStringFormatAlignment(parts[1]);
    if (parts.size() > 2)
        lineAlignment = ReadStringFormatLineAlignment(parts[2]);
    return MakeStringFormat(flags, alignment, lineAlignment);
}

std::unique_ptr<std::vector<float>> ParseFloatArrayText(const CString& text) {
    return ParseArrayText<float>(text, ReadFloat);
}

std::unique_ptr<std::vector<int32_t>> ParseIntArrayText(const CString& text) {
    return ParseArrayText<int32_t>(text, ReadInt);
}

std::unique_ptr<std::vector<CString>> ParseStringArrayText(const CString& text) {
    return ParseArrayText<CString>(text, [](const CString& part) { return part; });
}

double ParseEditNumber(const CString& text) {
    MathEvaluator evaluator;
    double value = 0.0;
    // Parsing and evaluating can fail separately, and either failure gives 0, so a caller cannot
    // tell a bad text from one whose value is 0.
    if (!evaluator.Parse(text.View()) || !evaluator.Evaluate(value))
        return 0.0;
    return value;
}

float ParseEditFloat(const CString& text) {
    return static_cast<float>(ParseEditNumber(text));
}

int32_t ParseEditInt(const CString& text) {
    // Converts straight from double: going through float would lose whole numbers above 16777216,
    // such as 16777217.
    return DoubleToInt32(ParseEditNumber(text));
}

bool ParseEditBoolean(const CString& text) {
    // Case matters, so "true" and "1" are false. FormatEditBoolean writes exactly this spelling,
    // so its texts read back unchanged.
    return text == "True";
}

CString FormatEditFloat(float value) {
    // For 0.123456789 the exact form shows 0.12345679 and the short one 0.123457.
    return FormatText(GetPreferences().m_displayExactFloats ? "%.8g" : "%g", value);
}

CString FormatEditInt(int32_t value) {
    return FormatText("%d", value);
}

CString FormatEditBoolean(bool value) {
    return value ? "True" : "False";
}

std::optional<CString> MidiMessageToText(const MidiMessage& message) {
    const int data1 = message.data1;
    const int data2 = message.data2;
    const int channel = message.channel;
    // The mask drops the low four bits, so 0x93 is handled as 0x90; the channel shown comes from
    // the message's own field. Kinds without a case, such as 0xA0 and 0xF0, give no text.
    switch (message.status & 0xF0) {
        case 0x80:
            return FormatText("NOTEOFF note=%d vel=%d ch=%d", data1, data2, channel);
        case 0x90:
            return FormatText("NOTEON note=%d vel=%d ch=%d", data1, data2, channel);
        case 0xB0:
            return FormatText("CC data1=%d data2=%d ch=%d", data1, data2, channel);
        case 0xC0:
            return FormatText("PROGCHG data1=%d data2=%d ch=%d", data1, data2, channel);
        case 0xD0:
            return FormatText("ATOUCH data1=%d data2=%d ch=%d", data1, data2, channel);
        case 0xE0:
            return FormatText("PBEND bend=%d ch=%d", data2, channel);
        default:
            return std::nullopt;
    }
}
