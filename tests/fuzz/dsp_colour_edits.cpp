// Random edits of DSP code in the code editor, coloured after some of them
// from what the last colouring kept: the lines' colours, the error mark and
// the owner's error flag always equal one parse of the whole text.
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dsp/colour/CodeParser.h"
#include "dsp/colour/DspFormatter.h"
#include "tests/dsp/DspCodeOwner.h"

namespace {

void Check(bool condition) {
    if (!condition)
        std::abort();
}

constexpr std::string_view kPieces[] = {
    "streamin in; ",
    "streamout out; ",
    "float g = 0.5, a[4]; ",
    "int n; ",
    "#COMPATIBILITY_3_0_8\n",
    "out = in * g;\r\n",
    "a[1] = g + 2;\n",
    "out = abs(in) - PI;\r",
    "g",
    "a[",
    "]",
    "(",
    ")",
    ";",
    "}",
    "stage(2){",
    "hop(4){",
    "loop(3){",
    "/*",
    "*/",
    "//",
    "\r\n",
    "\n",
    "\r",
    " ",
    "=",
    "+",
    "1.5e-3",
    "0x1F",
    "rand(1,2)",
    "{1,2,3,4}",
    "in",
    "out",
    "<<",
    ">>>",
    "?",
    ":",
};

// The colouring of the whole text from one parse.
void CheckAgainstWholeText(const CMultiLineEditor& editor, const DspCodeOwner& code) {
    const std::string& text = editor.Text();
    DspSpanList spans;
    const int error = parseDspCode(text, spans);
    int errorLine = -1;
    if (error >= 0 && !text.empty())
        errorLine = editor.GetLineOfOffset(DspNextTokenOffset(text, error));
    for (int line = 0; line < editor.GetLineCount(); ++line)
        Check(((editor.GetLineFlags(line) & kErrorMarkBits) != 0) == (line == errorLine));
    if (errorLine >= 0)
        Check(code.error == 1);
    else if (error < 0)
        Check(code.error == 0);
    const LineColourTable& table = editor.GetLineColours();
    if (spans.empty()) {
        Check(table.empty());
        return;
    }
    Check(static_cast<int>(table.size()) == editor.GetLineCount());
    for (int line = 0; line < editor.GetLineCount(); ++line) {
        const auto first = static_cast<std::int32_t>(editor.LineStart(line));
        const auto last = static_cast<std::int32_t>(editor.LineEnd(line)) - 1;
        ColourRangeList source;
        for (const DspColourSpan& span : spans) {
            if (span.last >= first && span.first <= last)
                source.Append(span.first, span.last, span.colour);
        }
        Check(ColourRangeList::FlattenFrom(source, first, last).Ranges() ==
              table[static_cast<std::size_t>(line)].Ranges());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    size_t at = 0;
    const auto next = [&]() -> uint8_t { return at < size ? data[at++] : 0; };
    const auto piece = [&] { return kPieces[next() % std::size(kPieces)]; };
    DspCodeOwner code;
    CMultiLineEditor editor(&code);
    std::string start;
    for (uint8_t count = next() % 32; count > 0 && at < size; --count)
        start += piece();
    editor.SetText(CString(start.c_str()));
    editor.Recolour();
    CheckAgainstWholeText(editor, code);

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
            CheckAgainstWholeText(editor, code);
        }
    }
    editor.Recolour();
    CheckAgainstWholeText(editor, code);
    return 0;
}
