#include "ruby/RubyDrawText.h"

#include <array>

#include "platform/crt/Format.h"
#include "platform/crt/Parse.h"

namespace {

std::string Folded(std::string_view text, RubyKeywordTable::Fold fold) {
    std::string folded(text);
    for (char& c : folded) {
        if (fold == RubyKeywordTable::Fold::Upper && c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        } else if (fold == RubyKeywordTable::Fold::Lower && c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return folded;
}

bool Contains(std::string_view text, std::string_view word) { return text.find(word) != std::string_view::npos; }

// The text up to the next ":" as a field, the rest after it; with no ":" the
// field is empty and the whole text stays for the fields that follow.
std::string_view CutField(std::string_view& rest) {
    const size_t colon = rest.find(':');
    if (colon == std::string_view::npos) {
        return {};
    }
    const std::string_view field = rest.substr(0, colon);
    rest.remove_prefix(colon + 1);
    return field;
}

// The text up to the next ":" (or the end) as a field.
std::string_view NextField(std::string_view& rest) {
    const size_t colon = rest.find(':');
    const std::string_view field = rest.substr(0, colon);
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    return field;
}

int32_t Integer(std::string_view field) { return CrtAtol(std::string(field).c_str()); }
double Real(std::string_view field) { return CrtAtof(std::string(field).c_str()); }

uint32_t Argb(int32_t a, int32_t r, int32_t g, int32_t b) {
    return (static_cast<uint32_t>(a & 0xFF) << 24) | (static_cast<uint32_t>(r & 0xFF) << 16) |
           (static_cast<uint32_t>(g & 0xFF) << 8) | static_cast<uint32_t>(b & 0xFF);
}

int Channel(uint32_t argb, int shift) { return static_cast<int>((argb >> shift) & 0xFF); }

constexpr std::array kDashStyleWords{RubyKeyword{"1", 1}, RubyKeyword{"DASH", 1},
                                     RubyKeyword{"2", 2}, RubyKeyword{"DOT", 2},
                                     RubyKeyword{"3", 3}, RubyKeyword{"DASHDOT", 3},
                                     RubyKeyword{"4", 4}, RubyKeyword{"DASHDOTDOT", 4}};
constexpr std::array kPenAlignmentWords{RubyKeyword{"1", 1}, RubyKeyword{"INSET", 1}};
constexpr std::array kEndCapWords{
    RubyKeyword{"1", 1}, RubyKeyword{"SQUARE", 1}, RubyKeyword{"2", 2}, RubyKeyword{"ROUND", 2},
    RubyKeyword{"3", 3}, RubyKeyword{"TRIANGLE", 3}, RubyKeyword{"16", 16}, RubyKeyword{"NOANCHOR", 16},
    RubyKeyword{"17", 17}, RubyKeyword{"SQUAREANCHOR", 17}, RubyKeyword{"18", 18}, RubyKeyword{"ROUNDANCHOR", 18},
    RubyKeyword{"19", 19}, RubyKeyword{"DIAMONDANCHOR", 19}, RubyKeyword{"20", 20}, RubyKeyword{"ARROWANCHOR", 20},
    RubyKeyword{"255", 255}, RubyKeyword{"CUSTOM", 255}};
constexpr std::span<const RubyKeyword> kStartCapWords(kEndCapWords.data(), kEndCapWords.size() - 2);
constexpr std::array kDashCapWords{RubyKeyword{"2", 2}, RubyKeyword{"ROUND", 2}, RubyKeyword{"3", 3},
                                   RubyKeyword{"TRIANGLE", 3}};
constexpr std::array kLineJoinWords{RubyKeyword{"1", 1}, RubyKeyword{"BEVEL", 1}, RubyKeyword{"2", 2},
                                    RubyKeyword{"ROUND", 2}, RubyKeyword{"3", 3}, RubyKeyword{"MITERCLIPPED", 3}};
constexpr std::array kStrokeCapWords{RubyKeyword{"1", 1}, RubyKeyword{"SQUARE", 1}, RubyKeyword{"2", 2},
                                     RubyKeyword{"ROUND", 2}, RubyKeyword{"3", 3}, RubyKeyword{"TRIANGLE", 3}};
constexpr std::array kAlignmentWords{RubyKeyword{"center", 1}, RubyKeyword{"centre", 1}, RubyKeyword{"middle", 1},
                                     RubyKeyword{"1", 1}, RubyKeyword{"far", 2}, RubyKeyword{"right", 2},
                                     RubyKeyword{"2", 2}};
constexpr std::array kLineAlignmentWords{RubyKeyword{"center", 1}, RubyKeyword{"centre", 1},
                                         RubyKeyword{"middle", 1}, RubyKeyword{"1", 1},
                                         RubyKeyword{"far", 2}, RubyKeyword{"bottom", 2},
                                         RubyKeyword{"2", 2}};
constexpr std::array kFormatFlagWords{
    RubyKeyword{"righttoleft", 1}, RubyKeyword{"right2left", 1}, RubyKeyword{"rtol", 1},
    RubyKeyword{"r2l", 1}, RubyKeyword{"vert", 2}, RubyKeyword{"blackbox", 4},
    RubyKeyword{"nofit", 4}, RubyKeyword{"control", 32}, RubyKeyword{"format", 32},
    RubyKeyword{"unicode", 32}, RubyKeyword{"nofont", 1024}, RubyKeyword{"fallback", 1024},
    RubyKeyword{"fontfall", 1024}, RubyKeyword{"meas", 2048}, RubyKeyword{"trail", 2048},
    RubyKeyword{"wrap", 4096}, RubyKeyword{"line", 8192}, RubyKeyword{"lim", 8192},
    RubyKeyword{"clip", 16384}};

using Fold = RubyKeywordTable::Fold;
using Match = RubyKeywordTable::Match;

}  // namespace

namespace RubyKeywords {
const RubyKeywordTable kDashStyle{Fold::Upper, Match::Whole, kDashStyleWords, 0};
const RubyKeywordTable kPenAlignment{Fold::Upper, Match::Whole, kPenAlignmentWords, 0};
const RubyKeywordTable kEndCap{Fold::Upper, Match::Whole, kEndCapWords, 0};
const RubyKeywordTable kStartCap{Fold::Upper, Match::Whole, kStartCapWords, 0};
const RubyKeywordTable kDashCap{Fold::Upper, Match::Whole, kDashCapWords, 0};
const RubyKeywordTable kLineJoin{Fold::Upper, Match::Whole, kLineJoinWords, 0};
const RubyKeywordTable kStrokeCap{Fold::Upper, Match::Whole, kStrokeCapWords, 0};
const RubyKeywordTable kAlignment{Fold::Lower, Match::Whole, kAlignmentWords, 0};
const RubyKeywordTable kLineAlignment{Fold::Lower, Match::Whole, kLineAlignmentWords, 0};
const RubyKeywordTable kFormatFlags{Fold::Lower, Match::Contains, kFormatFlagWords, 0};
}  // namespace RubyKeywords

int ReadRubyKeyword(const RubyKeywordTable& table, std::string_view text) {
    const std::string folded = Folded(text, table.fold);
    if (table.match == Match::Whole) {
        for (const RubyKeyword& keyword : table.keywords) {
            if (folded == keyword.text) {
                return keyword.value;
            }
        }
        return table.fallback;
    }
    int sum = 0;
    for (const RubyKeyword& keyword : table.keywords) {
        if (Contains(folded, keyword.text)) {
            sum |= keyword.value;  // each row's bit once
        }
    }
    return sum;
}

int ReadRubyTrimming(std::string_view text) {
    const std::string folded = Folded(text, Fold::Lower);
    int value = Contains(folded, "char") ? 1 : Contains(folded, "word") ? 2
                                                                        : 0;
    if (Contains(folded, "ell") || Contains(folded, "dot")) {
        value = value == 2 ? 4 : 3;
    }
    if (Contains(folded, "path") || Contains(folded, "mid") || Contains(folded, "cent")) {
        value = 5;
    }
    return value;
}

int ReadRubyFontStyle(std::string_view text) {
    const std::string folded = Folded(text, Fold::Lower);
    const int32_t number = CrtAtol(folded.c_str());
    if (number != 0) {
        return number;
    }
    return (Contains(folded, "bold") ? 1 : 0) | (Contains(folded, "italic") ? 2 : 0) |
           (Contains(folded, "underline") ? 4 : 0) | (Contains(folded, "strikeout") ? 8 : 0);
}

std::string DumpRubyColor(uint32_t argb) {
    return CrtFormat("%d:%d:%d:%d", Channel(argb, 24), Channel(argb, 16), Channel(argb, 8), Channel(argb, 0));
}

std::string DumpRubyFont(const RubyFontFields& font) {
    return font.name + CrtFormat(":%f:%d", static_cast<double>(font.size), font.style);
}

std::string DumpRubyFormat(const RubyFormatFields& format) {
    return CrtFormat("%d:%d:%d", format.flags, format.alignment, format.lineAlignment);
}

std::string DumpRubyPen(const RubyPenFields& pen) {
    return CrtFormat("%d:%d:%d:%d:%f", Channel(pen.argb, 24), Channel(pen.argb, 16), Channel(pen.argb, 8),
                     Channel(pen.argb, 0), static_cast<double>(pen.width));
}

RubyColorFields ParseRubyColor(std::string_view text) {
    text = text.substr(0, text.find('\0'));
    const int32_t a = Integer(CutField(text));
    const int32_t r = Integer(CutField(text));
    const int32_t g = Integer(CutField(text));
    return {Argb(a, r, g, Integer(text))};
}

RubyFontFields ParseRubyFont(std::string_view text) {
    text = text.substr(0, text.find('\0'));
    RubyFontFields font;
    font.name = std::string(NextField(text));
    font.size = static_cast<float>(Real(NextField(text)));
    font.style = Integer(text);
    return font;
}

RubyFormatFields ParseRubyFormat(std::string_view text) {
    text = text.substr(0, text.find('\0'));
    RubyFormatFields format;
    format.flags = Integer(NextField(text));
    format.alignment = Integer(NextField(text));
    format.lineAlignment = Integer(NextField(text));
    return format;
}

RubyPenFields ParseRubyPen(std::string_view text) {
    text = text.substr(0, text.find('\0'));
    const int32_t a = Integer(CutField(text));
    const int32_t r = Integer(CutField(text));
    const int32_t g = Integer(CutField(text));
    const int32_t b = Integer(CutField(text));
    return {Argb(a, r, g, b), static_cast<float>(Real(text))};
}
