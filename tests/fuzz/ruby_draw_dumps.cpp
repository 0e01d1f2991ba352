// Dump texts of the script drawing classes and their keyword arguments,
// without the interpreter. The first byte chooses the reader; the rest is the
// text. A text read and written again reads back the same.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "ruby/RubyDrawText.h"

namespace {

// A failed condition ends the process at once, which the fuzzer records as a crash. Unlike assert,
// this also holds in builds that define NDEBUG.
void Check(bool condition) {
    if (!condition)
        __builtin_trap();
}

// Case 4 walks this list, so a keyword table is covered there only once it is listed here.
const RubyKeywordTable* const kTables[] = {
    &RubyKeywords::kDashStyle,
    &RubyKeywords::kPenAlignment,
    &RubyKeywords::kEndCap,
    &RubyKeywords::kStartCap,
    &RubyKeywords::kDashCap,
    &RubyKeywords::kLineJoin,
    &RubyKeywords::kStrokeCap,
    &RubyKeywords::kAlignment,
    &RubyKeywords::kLineAlignment,
    &RubyKeywords::kFormatFlags,
};

// The exact value is not predicted, only bounded. A Whole table must yield its fallback or the
// value of one of its keywords; any other table may yield any mix of keyword bits, zero included.
void CheckKeyword(const RubyKeywordTable& table, std::string_view text) {
    const int value = ReadRubyKeyword(table, text);
    if (table.match == RubyKeywordTable::Match::Whole) {
        bool known = value == table.fallback;
        for (const RubyKeyword& keyword : table.keywords)
            known = known || keyword.value == value;
        Check(known);
    } else {
        int all = 0;
        for (const RubyKeyword& keyword : table.keywords)
            all |= keyword.value;
        // With keyword values 1, 2 and 4, all is 7: a result of 5 passes, while 8 traps.
        Check((value & ~all) == 0);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    // The size check above keeps size - 1 from wrapping; a one-byte input gives an empty text.
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 8) {
        case 0: {
            const uint32_t argb = ParseRubyColor(text).argb;
            // Values are compared, not texts, since the input may spell a colour differently from
            // the dump.
            Check(ParseRubyColor(DumpRubyColor(argb)).argb == argb);
            break;
        }
        case 1: {
            const RubyFontFields font = ParseRubyFont(text);
            // Tested before the dump, so a name that keeps either character fails even if it would
            // survive the round trip.
            Check(font.name.find(':') == std::string::npos && font.name.find('\0') == std::string::npos);
            const RubyFontFields again = ParseRubyFont(DumpRubyFont(font));
            Check(again.name == font.name && again.style == font.style);
            break;
        }
        case 2: {
            const RubyFormatFields format = ParseRubyFormat(text);
            const RubyFormatFields again = ParseRubyFormat(DumpRubyFormat(format));
            Check(again.flags == format.flags && again.alignment == format.alignment &&
                  again.lineAlignment == format.lineAlignment);
            break;
        }
        case 3: {
            const RubyPenFields pen = ParseRubyPen(text);
            Check(ParseRubyPen(DumpRubyPen(pen)).argb == pen.argb);
            break;
        }
        case 4:
            for (const RubyKeywordTable* table : kTables)
                CheckKeyword(*table, text);
            break;
        case 5: {
            const int trimming = ReadRubyTrimming(text);
            Check(trimming >= 0 && trimming <= 5);
            break;
        }
        default:
            // Selectors 6 and 7 both land here. The result is not checked; only a crash would
            // show.
            ReadRubyFontStyle(text);
            break;
    }
    return 0;
}
