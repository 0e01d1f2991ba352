// Random edits of code in the code editor, coloured after some of them from
// what the last colouring kept: the lines' colours, the error mark and the
// owner's error flag always equal one parse of the whole text. Each target
// gives its pieces of text, its code mode and its whole parse.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dsp/colour/CodeParser.h"
#include "dsp/colour/DspFormatter.h"
#include "tests/dsp/DspCodeOwner.h"

namespace colour_edits_fuzz {

inline void Check(bool condition) {
    if (!condition)
        std::abort();
}

// One parse of the whole text: its colours, the offset of its error or -1,
// and whether the editor marks that error.
struct WholeParse {
    std::vector<ColourRange> ranges;
    int error = -1;
    bool errorMarked = false;
};

// The assembler's colouring gives a range to every line up to the start of the
// line after the range's last byte; the DSP colouring only to the lines its
// bytes lie on.
enum class LineReach { ItsBytes,
                       NextLineStart };

inline void CheckAgainstWholeText(const CMultiLineEditor& editor, const DspCodeOwner& code, const WholeParse& whole,
                                  LineReach reach) {
    const std::string& text = editor.Text();
    int errorLine = -1;
    if (whole.errorMarked)
        errorLine = editor.GetLineOfOffset(DspNextTokenOffset(text, whole.error));
    for (int line = 0; line < editor.GetLineCount(); ++line)
        Check(((editor.GetLineFlags(line) & kErrorMarkBits) != 0) == (line == errorLine));
    if (errorLine >= 0)
        Check(code.error == 1);
    else if (whole.error < 0)
        Check(code.error == 0);
    const LineColourTable& table = editor.GetLineColours();
    if (whole.ranges.empty()) {
        Check(table.empty());
        return;
    }
    Check(static_cast<int>(table.size()) == editor.GetLineCount());
    for (int line = 0; line < editor.GetLineCount(); ++line) {
        const auto first = static_cast<std::int32_t>(editor.LineStart(line));
        const auto last = static_cast<std::int32_t>(editor.LineEnd(line)) - 1;
        const std::int32_t next =
            line + 1 < editor.GetLineCount() ? static_cast<std::int32_t>(editor.LineStart(line + 1)) : INT32_MAX;
        const std::int32_t reached = reach == LineReach::NextLineStart ? next - 1 : last;
        ColourRangeList source;
        for (const ColourRange& range : whole.ranges) {
            if (range.last >= first && range.first <= reached)
                source.Append(range.first, range.last, range.colour);
        }
        Check(ColourRangeList::FlattenFrom(source, first, last).Ranges() ==
              table[static_cast<std::size_t>(line)].Ranges());
    }
}

// Builds a text from the pieces, then edits it as the input says: inserts,
// pasted bytes, deletions, typed characters, undo, redo and pasted lines.
inline int RunEdits(const uint8_t* data, size_t size, std::span<const std::string_view> pieces, int mode,
                    WholeParse (*parse)(const std::string&), LineReach reach) {
    size_t at = 0;
    const auto next = [&]() -> uint8_t { return at < size ? data[at++] : 0; };
    const auto piece = [&] { return pieces[next() % pieces.size()]; };
    DspCodeOwner code;
    code.mode = mode;
    CMultiLineEditor editor(&code);
    const auto check = [&] { CheckAgainstWholeText(editor, code, parse(editor.Text()), reach); };
    std::string start;
    for (uint8_t count = next() % 32; count > 0 && at < size; --count)
        start += piece();
    editor.SetText(CString(start.c_str()));
    editor.Recolour();
    check();

    int steps = 0;
    while (at < size && steps++ < 100) {
        const uint8_t op = next();
        const size_t length = editor.Text().size() + 1;
        const size_t position = next() % length;
        switch (op % 8) {
            case 0:
            case 1:
                editor.SetSelection(position, position);
                editor.InsertText(piece());
                break;
            case 2: {
                std::string bytes;
                for (uint8_t count = next() % 4; count > 0 && at < size; --count)
                    bytes += static_cast<char>(next());
                editor.SetSelection(position, position);
                editor.InsertText(bytes);
                break;
            }
            case 3:
                editor.SetSelection(position, next() % length);
                editor.DeleteBackward();
                break;
            case 4:
                editor.SetSelection(position, position);
                editor.TypeCharacter(static_cast<char>(piece()[0]));
                break;
            case 5:
                editor.Undo();
                break;
            case 6:
                editor.Redo();
                break;
            default: {
                std::string lines;
                for (uint8_t count = next() % 16; count > 0; --count)
                    lines += piece();
                editor.SetSelection(position, next() % length);
                editor.InsertText(lines);
                break;
            }
        }
        // Some edits gather before the next colouring.
        if ((op & 0x10) == 0) {
            editor.Recolour();
            check();
        }
    }
    editor.Recolour();
    check();
    return 0;
}

}  // namespace colour_edits_fuzz
