// What the colouring tests of DSP and assembler code share: a colouring of the
// whole text spread over its lines, the editor's lines and error mark against
// it, and the bound on what an edit parses again.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "dsp/colour/CodeParser.h"
#include "dsp/colour/DspFormatter.h"
#include "tests/dsp/DspCodeOwner.h"

namespace colour_edits {

using LineRanges = std::vector<std::vector<ColourRange>>;

// [first, last] of each line: CR LF, a lone CR and a lone LF end a line.
inline std::vector<std::pair<std::int32_t, std::int32_t>> SplitLines(const std::string& text) {
    std::vector<std::pair<std::int32_t, std::int32_t>> lines;
    std::int32_t start = 0;
    const auto length = static_cast<std::int32_t>(text.size());
    for (std::int32_t i = 0; i <= length; ++i) {
        if (i < length && text[static_cast<std::size_t>(i)] != '\r' && text[static_cast<std::size_t>(i)] != '\n')
            continue;
        lines.emplace_back(start, i - 1);
        if (i + 1 < length && text[static_cast<std::size_t>(i)] == '\r' && text[static_cast<std::size_t>(i) + 1] == '\n')
            ++i;
        start = i + 1;
    }
    return lines;
}

// The colouring as made without anything kept.
struct WholeColouring {
    LineRanges lines;
    int errorLine = -1;
};

// The assembler's colouring gives a range to every line up to the start of the
// line after its last byte, and marks an error at the text's end on the last
// line; the DSP colouring gives a range only to the lines its bytes lie on.
enum class LineReach { ItsBytes,
                       NextLineStart };

// One parse's ranges given to each line they reach, in order, and flattened;
// error is the parse's error offset, or -1.
inline WholeColouring SpreadOverLines(const std::string& text, const std::vector<ColourRange>& ranges, int error,
                                      LineReach reach) {
    WholeColouring result;
    const auto lines = SplitLines(text);
    const auto nextStart = [&](std::size_t line) {
        return line + 1 < lines.size() ? lines[line + 1].first : INT32_MAX;
    };
    if (error >= 0) {
        const auto offset = static_cast<std::int32_t>(DspNextTokenOffset(text, error));
        for (std::size_t line = 0; line < lines.size(); ++line) {
            const bool last = reach == LineReach::NextLineStart && line + 1 == lines.size();
            if (offset >= lines[line].first && (offset < nextStart(line) || last))
                result.errorLine = static_cast<int>(line);
        }
    }
    if (ranges.empty())
        return result;
    for (std::size_t line = 0; line < lines.size(); ++line) {
        const auto [first, last] = lines[line];
        const std::int32_t reached = reach == LineReach::NextLineStart ? nextStart(line) - 1 : last;
        ColourRangeList source;
        for (const ColourRange& range : ranges) {
            if (range.last >= first && range.first <= reached)
                source.Append(range.first, range.last, range.colour);
        }
        result.lines.push_back(ColourRangeList::FlattenFrom(source, first, last).Ranges());
    }
    return result;
}

inline LineRanges EditorLines(const CMultiLineEditor& editor) {
    LineRanges lines;
    for (const ColourRangeList& list : editor.GetLineColours())
        lines.push_back(list.Ranges());
    return lines;
}

// The one line with an error mark, -1 for none, -2 for several.
inline int ErrorLine(const CMultiLineEditor& editor) {
    int found = -1;
    for (int line = 0; line < editor.GetLineCount(); ++line) {
        if ((editor.GetLineFlags(line) & kErrorMarkBits) != 0)
            found = found < 0 ? line : -2;
    }
    return found;
}

// The first line whose colours differ, or -1.
inline int FirstDifferentLine(const LineRanges& a, const LineRanges& b) {
    for (std::size_t line = 0; line < std::max(a.size(), b.size()); ++line) {
        if (line >= a.size() || line >= b.size() || a[line] != b[line])
            return static_cast<int>(line);
    }
    return -1;
}

// The editor, coloured after its last edit, against the whole colouring.
inline void ExpectColouredAs(const CMultiLineEditor& editor, const DspCodeOwner& code, const WholeColouring& whole) {
    const LineRanges lines = EditorLines(editor);
    ASSERT_EQ(FirstDifferentLine(lines, whole.lines), -1)
        << lines.size() << " lines, " << whole.lines.size() << " from a whole colouring\n"
        << editor.Text();
    EXPECT_EQ(ErrorLine(editor), whole.errorLine) << editor.Text();
    EXPECT_EQ(code.error, whole.errorLine >= 0 ? 1 : 0) << editor.Text();
}

// An edit of a long text, found by a marker, and the most statements it may
// parse again.
struct ReparseEdit {
    std::string marker;
    // Where in the marker the edit starts.
    std::size_t offset;
    std::size_t removed;
    std::string inserted;
    // The most statements parsed again; kAll: all from the edit to the end.
    std::size_t statements;
};
inline constexpr std::size_t kAll = 0;

struct ReparseCase {
    const char* name;
    std::vector<ReparseEdit> edits;
};

// Each case's edits applied in turn to a copy of start: the colouring after
// each equals a whole colouring of the new text, and parses no more than the
// edit allows (kAll: more than allAtLeast). items gives the kept regions.
template <typename Regions, typename Items>
void ExpectEditsParseLittle(const Regions& start, const std::string& text, const std::vector<ReparseCase>& cases,
                            std::size_t allAtLeast, Items items) {
    for (const ReparseCase& c : cases) {
        SCOPED_TRACE(c.name);
        Regions edited = start;
        std::string changed = text;
        for (const ReparseEdit& edit : c.edits) {
            const std::size_t at = changed.find(edit.marker);
            ASSERT_NE(at, std::string::npos) << edit.marker;
            const std::size_t position = at + edit.offset;
            changed.replace(position, edit.removed, edit.inserted);
            const auto redone =
                edited.ColourChange(changed, position, position + edit.removed, position + edit.inserted.size());
            EXPECT_LE(redone.from, position);
            EXPECT_GE(redone.to, position + edit.inserted.size());
            if (edit.statements == kAll)
                EXPECT_GT(edited.StatementsParsed(), allAtLeast);
            else
                EXPECT_LE(edited.StatementsParsed(), edit.statements);
            Regions whole;
            whole.ColourAll(changed);
            EXPECT_EQ(edited.ErrorPosition(), whole.ErrorPosition());
            const auto& kept = items(edited);
            const auto& fresh = items(whole);
            ASSERT_EQ(kept.size(), fresh.size());
            for (std::size_t i = 0; i < fresh.size(); ++i) {
                EXPECT_EQ(kept[i].start, fresh[i].start) << i;
                EXPECT_EQ(kept[i].end, fresh[i].end) << i;
                EXPECT_EQ(kept[i].spans, fresh[i].spans) << i;
            }
        }
    }
}

}  // namespace colour_edits
