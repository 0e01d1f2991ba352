// The texts of the script drawing classes, without the interpreter: keyword
// arguments that choose a library mode, and the `_dump`/`_load` texts of
// colours, fonts, string formats and pens.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct RubyKeyword {
    std::string_view text;  // in the table's case
    int value;
};

struct RubyKeywordTable {
    enum class Fold { Upper,
                      Lower };
    enum class Match {
        Whole,     // the first keyword equal to the whole text
        Contains,  // every keyword found in the text adds its value once
    };
    Fold fold;
    Match match;
    std::span<const RubyKeyword> keywords;
    int fallback;  // no keyword matched (Whole), or none was found (Contains: 0)
};

// The value a keyword text selects. Folding is ASCII only.
int ReadRubyKeyword(const RubyKeywordTable& table, std::string_view text);
// Trimming: a base of character, word or none, made an ellipsis by "ell" or
// "dot", and the path ellipsis whatever came before.
int ReadRubyTrimming(std::string_view text);
// Font styles from text: a decimal number, else the words bold, italic,
// underline and strikeout found in it.
int ReadRubyFontStyle(std::string_view text);

namespace RubyKeywords {
extern const RubyKeywordTable kDashStyle;
extern const RubyKeywordTable kPenAlignment;
extern const RubyKeywordTable kEndCap;
extern const RubyKeywordTable kStartCap;
extern const RubyKeywordTable kDashCap;
extern const RubyKeywordTable kLineJoin;
extern const RubyKeywordTable kStrokeCap;
extern const RubyKeywordTable kAlignment;
extern const RubyKeywordTable kLineAlignment;
extern const RubyKeywordTable kFormatFlags;
extern const RubyKeywordTable kLinearWrapMode;
extern const RubyKeywordTable kPathWrapMode;
extern const RubyKeywordTable kTextureWrapMode;
extern const RubyKeywordTable kHatchStyle;
extern const RubyKeywordTable kFillMode;
extern const RubyKeywordTable kCombineMode;
extern const RubyKeywordTable kSmoothingMode;
extern const RubyKeywordTable kTextRenderingHint;
extern const RubyKeywordTable kInterpolationMode;
}  // namespace RubyKeywords

// The keyword of an interpolation mode 0 to 7; empty for any other value.
std::string_view RubyInterpolationModeName(int mode);

// Dump texts. Fields are decimal, separated by ":"; a missing or malformed
// field reads as 0. Locale-independent both ways.
struct RubyColorFields {
    uint32_t argb = 0;
};
struct RubyFontFields {
    std::string name;  // Windows-1252
    float size = 0.0f;
    int32_t style = 0;
};
struct RubyFormatFields {
    int32_t flags = 0;
    int32_t alignment = 0;
    int32_t lineAlignment = 0;
};
struct RubyPenFields {
    uint32_t argb = 0;
    float width = 0.0f;
};

std::string DumpRubyColor(uint32_t argb);
std::string DumpRubyFont(const RubyFontFields& font);
std::string DumpRubyFormat(const RubyFormatFields& format);
std::string DumpRubyPen(const RubyPenFields& pen);

RubyColorFields ParseRubyColor(std::string_view text);
RubyFontFields ParseRubyFont(std::string_view text);
RubyFormatFields ParseRubyFormat(std::string_view text);
RubyPenFields ParseRubyPen(std::string_view text);

// Bitmap dump texts: a reference to a position of the schematic's image list
// ("00", the decimal position, a space when that has an even number of
// digits, so the text's length is odd), or image bytes as lower-case hex (an
// even length). The empty text is no image.
struct RubyBitmapDump {
    enum class Kind { None,
                      Reference,
                      Bytes,
                      TooLong };
    Kind kind = Kind::None;
    int32_t position = 0;        // Reference: may be negative
    std::vector<uint8_t> bytes;  // Bytes
};
// Image bytes beyond this never come from a dump text: the largest image
// accepted is 256 MB of pixels, and its encoding is no larger than that.
constexpr size_t kMaxBitmapDumpBytes = size_t{256} << 20;

std::string DumpRubyBitmapReference(int32_t position);
std::string DumpRubyBitmapBytes(const std::vector<uint8_t>& bytes);
// A text longer than twice the cap is refused before anything is converted.
RubyBitmapDump ParseRubyBitmap(std::string_view text, size_t maxBytes = kMaxBitmapDumpBytes);
