/*
 * Translates between the text that describes drawing objects and the numbers behind them. Keywords
 * go through constant tables: the text is folded to the table's case, then compared whole or
 * searched for each word. Colours, fonts, formats and pens are written as fields joined by ":" and
 * read back by cutting fields off the front, so each reader must take them in the order its writer
 * put them. Bitmap text is either a list position or hex bytes, told apart by odd or even length
 * alone. Nothing here keeps state between calls, and malformed text yields some value, not an
 * error.
 */
#include "ruby/RubyDrawText.h"

#include <array>

#include "platform/crt/Format.h"
#include "platform/crt/HexText.h"
#include "platform/crt/Parse.h"

namespace {

// Only ASCII letters change, so the locale plays no part and other bytes pass through. A table's
// words must be written in its fold's case: "Dash" becomes "DASH", and a row spelled "Dash" in an
// Upper table could not match.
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
    // From "255:10" this yields "255" and leaves "10".
    const std::string_view field = rest.substr(0, colon);
    rest.remove_prefix(colon + 1);
    return field;
}

// The text up to the next ":" (or the end) as a field.
std::string_view NextField(std::string_view& rest) {
    const size_t colon = rest.find(':');
    // With no colon the count is npos, so the field is everything left. The rest then becomes
    // empty and later fields read as empty text, where CutField would keep the text for them.
    const std::string_view field = rest.substr(0, colon);
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    return field;
}

// The copy supplies the terminating null that a view into the middle of a text lacks; the C-style
// parser needs it to know where to stop.
int32_t Integer(std::string_view field) { return CrtAtol(std::string(field).c_str()); }
double Real(std::string_view field) { return CrtAtof(std::string(field).c_str()); }

// Each channel keeps its low eight bits and is not clamped: 256 becomes 0 and -1 becomes 255. The
// casts come before the shifts because an alpha of 255 shifted by 24 does not fit a signed int.
uint32_t TextArgb(int32_t a, int32_t r, int32_t g, int32_t b) {
    return (static_cast<uint32_t>(a & 0xFF) << 24) | (static_cast<uint32_t>(r & 0xFF) << 16) |
           (static_cast<uint32_t>(g & 0xFF) << 8) | static_cast<uint32_t>(b & 0xFF);
}

int Channel(uint32_t argb, int shift) { return static_cast<int>((argb >> shift) & 0xFF); }

// Zero has no row here; it is what the table's fallback gives, so "0", "SOLID" and an unknown word
// all read as 0. Most tables below rely on the same rule.
constexpr std::array kDashStyleWords{RubyKeyword{"1", 1}, RubyKeyword{"DASH", 1},
                                     RubyKeyword{"2", 2}, RubyKeyword{"DOT", 2},
                                     RubyKeyword{"3", 3}, RubyKeyword{"DASHDOT", 3},
                                     RubyKeyword{"4", 4}, RubyKeyword{"DASHDOTDOT", 4}};
constexpr std::array kPenAlignmentWords{RubyKeyword{"1", 1}, RubyKeyword{"INSET", 1}};
// The last two rows must stay last, because the start cap list is this one cut short by two.
constexpr std::array kEndCapWords{
    RubyKeyword{"1", 1}, RubyKeyword{"SQUARE", 1}, RubyKeyword{"2", 2}, RubyKeyword{"ROUND", 2},
    RubyKeyword{"3", 3}, RubyKeyword{"TRIANGLE", 3}, RubyKeyword{"16", 16}, RubyKeyword{"NOANCHOR", 16},
    RubyKeyword{"17", 17}, RubyKeyword{"SQUAREANCHOR", 17}, RubyKeyword{"18", 18}, RubyKeyword{"ROUNDANCHOR", 18},
    RubyKeyword{"19", 19}, RubyKeyword{"DIAMONDANCHOR", 19}, RubyKeyword{"20", 20}, RubyKeyword{"ARROWANCHOR", 20},
    RubyKeyword{"255", 255}, RubyKeyword{"CUSTOM", 255}};
// A view of the end cap rows without "255" and "CUSTOM", so a start cap given either word reads as
// the fallback 0.
constexpr std::span<const RubyKeyword> kStartCapWords(kEndCapWords.data(), kEndCapWords.size() - 2);
// There is no row for 1, so "1" and "SQUARE", valid for the other caps, read as 0 here.
constexpr std::array kDashCapWords{RubyKeyword{"2", 2}, RubyKeyword{"ROUND", 2}, RubyKeyword{"3", 3},
                                   RubyKeyword{"TRIANGLE", 3}};
constexpr std::array kLineJoinWords{RubyKeyword{"1", 1}, RubyKeyword{"BEVEL", 1}, RubyKeyword{"2", 2},
                                    RubyKeyword{"ROUND", 2}, RubyKeyword{"3", 3}, RubyKeyword{"MITERCLIPPED", 3}};
constexpr std::array kStrokeCapWords{RubyKeyword{"1", 1}, RubyKeyword{"SQUARE", 1}, RubyKeyword{"2", 2},
                                     RubyKeyword{"ROUND", 2}, RubyKeyword{"3", 3}, RubyKeyword{"TRIANGLE", 3}};
constexpr std::array kAlignmentWords{RubyKeyword{"center", 1}, RubyKeyword{"centre", 1}, RubyKeyword{"middle", 1},
                                     RubyKeyword{"1", 1}, RubyKeyword{"far", 2}, RubyKeyword{"right", 2},
                                     RubyKeyword{"2", 2}};
// Differs from the horizontal list in one word: "bottom" stands where that has "right", so "right"
// reads as 0 here.
constexpr std::array kLineAlignmentWords{RubyKeyword{"center", 1}, RubyKeyword{"centre", 1},
                                         RubyKeyword{"middle", 1}, RubyKeyword{"1", 1},
                                         RubyKeyword{"far", 2}, RubyKeyword{"bottom", 2},
                                         RubyKeyword{"2", 2}};
// Searched for as substrings, so each word is a fragment that may sit inside a longer one, and
// several spellings share a bit. "nowrap,noclip" gives 4096 | 16384 = 20480. A new short fragment
// has to be checked against every longer flag name it might occur in. Digits have no rows, so a
// numeric text sets no flag.
constexpr std::array kFormatFlagWords{
    RubyKeyword{"righttoleft", 1}, RubyKeyword{"right2left", 1}, RubyKeyword{"rtol", 1},
    RubyKeyword{"r2l", 1}, RubyKeyword{"vert", 2}, RubyKeyword{"blackbox", 4},
    RubyKeyword{"nofit", 4}, RubyKeyword{"control", 32}, RubyKeyword{"format", 32},
    RubyKeyword{"unicode", 32}, RubyKeyword{"nofont", 1024}, RubyKeyword{"fallback", 1024},
    RubyKeyword{"fontfall", 1024}, RubyKeyword{"meas", 2048}, RubyKeyword{"trail", 2048},
    RubyKeyword{"wrap", 4096}, RubyKeyword{"line", 8192}, RubyKeyword{"lim", 8192},
    RubyKeyword{"clip", 16384}};

// All accepted words give 1; "flipy" and "2", which the path and texture lists know, fall back to
// 0.
constexpr std::array kLinearWrapWords{RubyKeyword{"flipx", 1}, RubyKeyword{"1", 1}, RubyKeyword{"flip", 1},
                                      RubyKeyword{"flipxy", 1}};
constexpr std::array kPathWrapWords{RubyKeyword{"flipx", 1}, RubyKeyword{"1", 1}, RubyKeyword{"flipy", 2},
                                    RubyKeyword{"2", 2}, RubyKeyword{"flipxy", 3}, RubyKeyword{"3", 3},
                                    RubyKeyword{"clamp", 4}, RubyKeyword{"4", 4}, RubyKeyword{"", 4},
                                    RubyKeyword{"notile", 4}};
// Unlike the path list this has no "notile", which therefore reads as 0 and not as 4.
constexpr std::array kTextureWrapWords{RubyKeyword{"flipx", 1}, RubyKeyword{"1", 1}, RubyKeyword{"flipy", 2},
                                       RubyKeyword{"2", 2}, RubyKeyword{"flipxy", 3}, RubyKeyword{"3", 3},
                                       RubyKeyword{"clamp", 4}, RubyKeyword{"4", 4}};
// GDI+'s hatch styles by value, each after its digits.
constexpr std::array kHatchWords{
    RubyKeyword{"1", 1}, RubyKeyword{"VERTICAL", 1},
    RubyKeyword{"2", 2}, RubyKeyword{"FORWARDDIAGONAL", 2},
    RubyKeyword{"DOWNWARDDIAGONAL", 2},
    RubyKeyword{"3", 3}, RubyKeyword{"BACKWARDDIAGONAL", 3},
    RubyKeyword{"UPWARDDIAGONAL", 3},
    RubyKeyword{"4", 4}, RubyKeyword{"CROSS", 4},
    RubyKeyword{"5", 5}, RubyKeyword{"DIAGONALCROSS", 5},
    RubyKeyword{"6", 6}, RubyKeyword{"05PERCENT", 6},
    RubyKeyword{"7", 7}, RubyKeyword{"10PERCENT", 7},
    RubyKeyword{"8", 8}, RubyKeyword{"20PERCENT", 8},
    RubyKeyword{"9", 9}, RubyKeyword{"25PERCENT", 9},
    RubyKeyword{"10", 10}, RubyKeyword{"30PERCENT", 10},
    RubyKeyword{"11", 11}, RubyKeyword{"40PERCENT", 11},
    RubyKeyword{"12", 12}, RubyKeyword{"50PERCENT", 12},
    RubyKeyword{"13", 13}, RubyKeyword{"60PERCENT", 13},
    RubyKeyword{"14", 14}, RubyKeyword{"70PERCENT", 14},
    RubyKeyword{"15", 15}, RubyKeyword{"75PERCENT", 15},
    RubyKeyword{"16", 16}, RubyKeyword{"80PERCENT", 16},
    RubyKeyword{"17", 17}, RubyKeyword{"90PERCENT", 17},
    RubyKeyword{"18", 18}, RubyKeyword{"LIGHTDOWNWARDDIAGONAL", 18},
    RubyKeyword{"19", 19}, RubyKeyword{"LIGHTUPWARDDIAGONAL", 19},
    RubyKeyword{"20", 20}, RubyKeyword{"DARKDOWNWARDDIAGONAL", 20},
    RubyKeyword{"21", 21}, RubyKeyword{"DARKUPWARDDIAGONAL", 21},
    RubyKeyword{"22", 22}, RubyKeyword{"WIDEDOWNWARDDIAGONAL", 22},
    RubyKeyword{"23", 23}, RubyKeyword{"WIDEUPWARDDIAGONAL", 23},
    RubyKeyword{"24", 24}, RubyKeyword{"LIGHTVERTICAL", 24},
    RubyKeyword{"25", 25}, RubyKeyword{"LIGHTHORIZONTAL", 25},
    RubyKeyword{"26", 26}, RubyKeyword{"NARROWVERTICAL", 26},
    RubyKeyword{"27", 27}, RubyKeyword{"NARROWHORIZONTAL", 27},
    RubyKeyword{"28", 28}, RubyKeyword{"DARKVERTICAL", 28},
    RubyKeyword{"29", 29}, RubyKeyword{"DARKHORIZONTAL", 29},
    RubyKeyword{"30", 30}, RubyKeyword{"DASHEDDOWNWARDDIAGONAL", 30},
    RubyKeyword{"31", 31}, RubyKeyword{"DASHEDUPWARDDIAGONAL", 31},
    RubyKeyword{"32", 32}, RubyKeyword{"DASHEDHORIZONTAL", 32},
    RubyKeyword{"33", 33}, RubyKeyword{"DASHEDVERTICAL", 33},
    RubyKeyword{"34", 34}, RubyKeyword{"SMALLCONFETTI", 34},
    RubyKeyword{"35", 35}, RubyKeyword{"LARGECONFETTI", 35},
    RubyKeyword{"36", 36}, RubyKeyword{"ZIGZAG", 36},
    RubyKeyword{"37", 37}, RubyKeyword{"WAVE", 37},
    RubyKeyword{"38", 38}, RubyKeyword{"DIAGONALBRICK", 38},
    RubyKeyword{"39", 39}, RubyKeyword{"HORIZONTALBRICK", 39},
    RubyKeyword{"40", 40}, RubyKeyword{"WEAVE", 40},
    RubyKeyword{"41", 41}, RubyKeyword{"PLAID", 41},
    RubyKeyword{"42", 42}, RubyKeyword{"DIVOT", 42},
    RubyKeyword{"43", 43}, RubyKeyword{"DOTTEDGRID", 43},
    RubyKeyword{"44", 44}, RubyKeyword{"DOTTEDDIAMOND", 44},
    RubyKeyword{"45", 45}, RubyKeyword{"SHINGLE", 45},
    RubyKeyword{"46", 46}, RubyKeyword{"TRELLIS", 46},
    RubyKeyword{"47", 47}, RubyKeyword{"SPHERE", 47},
    RubyKeyword{"48", 48}, RubyKeyword{"SMALLGRID", 48},
    RubyKeyword{"49", 49}, RubyKeyword{"SMALLCHECKERBOARD", 49},
    RubyKeyword{"50", 50}, RubyKeyword{"LARGECHECKERBOARD", 50},
    RubyKeyword{"51", 51}, RubyKeyword{"OUTLINEDDIAMOND", 51},
    RubyKeyword{"52", 52}, RubyKeyword{"SOLIDDIAMOND", 52}};
constexpr std::array kFillModeWords{RubyKeyword{"1", 1}, RubyKeyword{"WINDING", 1}};
constexpr std::array kCombineModeWords{RubyKeyword{"1", 1}, RubyKeyword{"INTERSECT", 1}, RubyKeyword{"2", 2},
                                       RubyKeyword{"UNION", 2}, RubyKeyword{"3", 3}, RubyKeyword{"XOR", 3},
                                       RubyKeyword{"4", 4}, RubyKeyword{"EXCLUDE", 4}, RubyKeyword{"5", 5},
                                       RubyKeyword{"COMPLEMENT", 5}};
// Only the words for off are listed, giving GDI+'s value 3 for no smoothing. Any other text, "1"
// included, takes the table's fallback 4, which is antialiasing.
constexpr std::array kSmoothingWords{RubyKeyword{"0", 3}, RubyKeyword{"NONE", 3}, RubyKeyword{"OFF", 3}};
// Zero needs its own rows here because the fallback is 4: an unknown word means antialiased text,
// not the default hint.
constexpr std::array kTextHintWords{
    RubyKeyword{"0", 0}, RubyKeyword{"NONE", 0}, RubyKeyword{"OFF", 0},
    RubyKeyword{"DEFAULT", 0}, RubyKeyword{"1", 1}, RubyKeyword{"SINGLEBITPERPIXELGRIDFIT", 1},
    RubyKeyword{"SBPPGRIDFIT", 1}, RubyKeyword{"2", 2}, RubyKeyword{"SINGLEBITPERPIXEL", 2},
    RubyKeyword{"SBPP", 2}, RubyKeyword{"3", 3}, RubyKeyword{"ANTIALIASGRIDFIT", 3},
    RubyKeyword{"AAGRIDFIT", 3}, RubyKeyword{"4", 4}, RubyKeyword{"ANTIALIAS", 4},
    RubyKeyword{"AA", 4}, RubyKeyword{"5", 5}, RubyKeyword{"CLEARTYPEGRIDFIT", 5},
    RubyKeyword{"CLEARTYPE", 5}};
// Indexed by the mode's value, so the order is fixed: "nearest" must stay at index 5 to agree with
// its row in the word list below.
constexpr std::array kInterpolationNames{std::string_view("default"), std::string_view("low"),
                                         std::string_view("high"), std::string_view("bilinear"),
                                         std::string_view("bicubic"), std::string_view("nearest"),
                                         std::string_view("hqbilinear"), std::string_view("hqbicubic")};
// The way back from the names above. "default" has no row and returns to 0 through the fallback,
// so each name reads back as its own index.
constexpr std::array kInterpolationWords{
    RubyKeyword{"low", 1}, RubyKeyword{"1", 1}, RubyKeyword{"high", 2}, RubyKeyword{"2", 2},
    RubyKeyword{"bilinear", 3}, RubyKeyword{"3", 3}, RubyKeyword{"bicubic", 4}, RubyKeyword{"4", 4},
    RubyKeyword{"nearest", 5}, RubyKeyword{"5", 5}, RubyKeyword{"hqbilinear", 6}, RubyKeyword{"6", 6},
    RubyKeyword{"hqbicubic", 7}, RubyKeyword{"7", 7}};

using Fold = RubyKeywordTable::Fold;
using Match = RubyKeywordTable::Match;

}  // namespace

namespace RubyKeywords {
// The last member is the value for a text that matches no row. The fold has to agree with the case
// in which the rows are written.
const RubyKeywordTable kDashStyle{Fold::Upper, Match::Whole, kDashStyleWords, 0};
const RubyKeywordTable kPenAlignment{Fold::Upper, Match::Whole, kPenAlignmentWords, 0};
const RubyKeywordTable kEndCap{Fold::Upper, Match::Whole, kEndCapWords, 0};
const RubyKeywordTable kStartCap{Fold::Upper, Match::Whole, kStartCapWords, 0};
const RubyKeywordTable kDashCap{Fold::Upper, Match::Whole, kDashCapWords, 0};
const RubyKeywordTable kLineJoin{Fold::Upper, Match::Whole, kLineJoinWords, 0};
const RubyKeywordTable kStrokeCap{Fold::Upper, Match::Whole, kStrokeCapWords, 0};
const RubyKeywordTable kAlignment{Fold::Lower, Match::Whole, kAlignmentWords, 0};
const RubyKeywordTable kLineAlignment{Fold::Lower, Match::Whole, kLineAlignmentWords, 0};
// The one table matched by substring. Its fallback is not consulted: with no fragment found, the
// sum is simply 0.
const RubyKeywordTable kFormatFlags{Fold::Lower, Match::Contains, kFormatFlagWords, 0};
const RubyKeywordTable kLinearWrapMode{Fold::Lower, Match::Whole, kLinearWrapWords, 0};
const RubyKeywordTable kPathWrapMode{Fold::Lower, Match::Whole, kPathWrapWords, 0};
const RubyKeywordTable kTextureWrapMode{Fold::Lower, Match::Whole, kTextureWrapWords, 0};
const RubyKeywordTable kHatchStyle{Fold::Upper, Match::Whole, kHatchWords, 0};
const RubyKeywordTable kFillMode{Fold::Upper, Match::Whole, kFillModeWords, 0};
const RubyKeywordTable kCombineMode{Fold::Upper, Match::Whole, kCombineModeWords, 0};
const RubyKeywordTable kSmoothingMode{Fold::Upper, Match::Whole, kSmoothingWords, 4};
const RubyKeywordTable kTextRenderingHint{Fold::Upper, Match::Whole, kTextHintWords, 4};
const RubyKeywordTable kInterpolationMode{Fold::Lower, Match::Whole, kInterpolationWords, 0};
}  // namespace RubyKeywords

// Gives an empty view for a value outside 0 to 7. The views point at string literals, so the
// result can be kept without a copy.
std::string_view RubyInterpolationModeName(int mode) {
    if (mode < 0 || mode >= static_cast<int>(kInterpolationNames.size())) {
        return {};
    }
    return kInterpolationNames[static_cast<size_t>(mode)];
}

std::string DumpRubyBitmapReference(int32_t position) {
    std::string digits = std::to_string(position);
    // The length must come out odd, which is how the parser knows a reference. Position 7 gives
    // "007"; position 12 would give four characters, so a space is added after the digits: "0012
    // ".
    std::string text = "00" + digits;
    if (digits.size() % 2 == 0) {
        text += ' ';
    }
    return text;
}

// Two hex digits for each byte keep the length even, so this text cannot be taken for a reference.
std::string DumpRubyBitmapBytes(const std::vector<uint8_t>& bytes) {
    return BytesToHexText(bytes, HexCase::Lower);
}

RubyBitmapDump ParseRubyBitmap(std::string_view text, size_t maxBytes) {
    RubyBitmapDump dump;
    if (text.empty()) {
        return dump;
    }
    // The odd length is tested before the size cap, so a reference is not subject to maxBytes.
    if (text.size() % 2 == 1) {
        dump.kind = RubyBitmapDump::Kind::Reference;
        // Skips the two leading zeros: "0012 " leaves "12 ", read as 12. A single character has
        // nothing after them, and substr(2) on it would throw, so it counts as position 0.
        dump.position = text.size() > 2 ? Integer(text.substr(2)) : 0;
        return dump;
    }
    // Two characters make one byte, so the decoded size is known before anything is allocated.
    // Exactly maxBytes is still accepted.
    if (text.size() / 2 > maxBytes) {
        dump.kind = RubyBitmapDump::Kind::TooLong;
        return dump;
    }
    dump.kind = RubyBitmapDump::Kind::Bytes;
    dump.bytes = HexPairsToBytes(text, {HexPairRead::Digits, BadHexPair::ZeroDigits});
    return dump;
}

// In a whole match the first equal row wins and nothing is trimmed: "Dot" in the dash style table
// gives 2, while " dot" gives the fallback.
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

// The three tests build on each other, so their order matters. "EllipsisWord" starts as 2 and
// becomes 4; "EllipsisCharacter" starts as 1 and becomes 3. Digits are not understood and give 0.
int ReadRubyTrimming(std::string_view text) {
    const std::string folded = Folded(text, Fold::Lower);
    int value = Contains(folded, "char") ? 1 : Contains(folded, "word") ? 2
                                                                        : 0;
    if (Contains(folded, "ell") || Contains(folded, "dot")) {
        // Dots without a unit also land here: "..." spelled as "dots" gives 3, the character form.
        value = value == 2 ? 4 : 3;
    }
    // Comes last because it overrides the rest: "EllipsisPath" is 3 until here and ends as 5.
    if (Contains(folded, "path") || Contains(folded, "mid") || Contains(folded, "cent")) {
        value = 5;
    }
    return value;
}

int ReadRubyFontStyle(std::string_view text) {
    const std::string folded = Folded(text, Fold::Lower);
    // A leading number wins over any words and is returned unmasked: "3" is bold and italic, and
    // "3 underline" is still 3. A zero falls through to the words, where "Bold Italic" gives 1 | 2
    // = 3.
    const int32_t number = CrtAtol(folded.c_str());
    if (number != 0) {
        return number;
    }
    return (Contains(folded, "bold") ? 1 : 0) | (Contains(folded, "italic") ? 2 : 0) |
           (Contains(folded, "underline") ? 4 : 0) | (Contains(folded, "strikeout") ? 8 : 0);
}

// Alpha comes first: 0xFF102030 is written as "255:16:32:48", the order ParseRubyColor reads.
std::string DumpRubyColor(uint32_t argb) {
    return CrtFormat("%d:%d:%d:%d", Channel(argb, 24), Channel(argb, 16), Channel(argb, 8), Channel(argb, 0));
}

// Arial at size 12 in style 1 becomes "Arial:12.000000:1".
std::string DumpRubyFont(const RubyFontFields& font) {
    return font.name + CrtFormat(":%f:%d", static_cast<double>(font.size), font.style);
}

std::string DumpRubyFormat(const RubyFormatFields& format) {
    return CrtFormat("%d:%d:%d", format.flags, format.alignment, format.lineAlignment);
}

// The four colour channels come first, then the width: opaque black at width 2 is
// "255:0:0:0:2.000000".
std::string DumpRubyPen(const RubyPenFields& pen) {
    return CrtFormat("%d:%d:%d:%d:%f", Channel(pen.argb, 24), Channel(pen.argb, 16), Channel(pen.argb, 8),
                     Channel(pen.argb, 0), static_cast<double>(pen.width));
}

RubyColorFields ParseRubyColor(std::string_view text) {
    // Text ends at the first null byte, as a C string would; with none, find returns npos and the
    // whole text stays.
    text = text.substr(0, text.find('\0'));
    // Each cut advances the text, so the calls must stay separate statements in this order.
    // Missing fields are taken from the front: in "10:20" alpha is 10, red and green are empty,
    // and 20 is the blue.
    const int32_t a = Integer(CutField(text));
    const int32_t r = Integer(CutField(text));
    const int32_t g = Integer(CutField(text));
    return {TextArgb(a, r, g, Integer(text))};
}

RubyFontFields ParseRubyFont(std::string_view text) {
    text = text.substr(0, text.find('\0'));
    RubyFontFields font;
    // Here missing fields fall off the end: a bare "Arial" is all name, with size and style read
    // from empty text. The name is copied, so it outlives the caller's buffer.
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
    // The third field also stops at a colon, so anything after it is ignored.
    format.lineAlignment = Integer(NextField(text));
    return format;
}

RubyPenFields ParseRubyPen(std::string_view text) {
    text = text.substr(0, text.find('\0'));
    const int32_t a = Integer(CutField(text));
    const int32_t r = Integer(CutField(text));
    const int32_t g = Integer(CutField(text));
    const int32_t b = Integer(CutField(text));
    // What remains after four cuts is the width, so a lone "2.5" is read as the width and not as a
    // channel.
    return {TextArgb(a, r, g, b), static_cast<float>(Real(text))};
}
