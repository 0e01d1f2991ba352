// Random edits of assembler code in the code editor, coloured after some of
// them from what the last colouring kept: the lines' colours, the error mark
// and the owner's error flag always equal one assembly of the whole text.
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "asm/assembler/AsmFormatter.h"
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
    "int n = 2; ",
    "float g = 0.7; ",
    "__const k; ",
    "#COMPATIBILITY_3_0_8\n",
    "movaps xmm0,in;\r\n",
    "addps xmm0,g;\n",
    "movss a[2],xmm1;\r",
    "mov eax,12; ",
    "fld st(0); ",
    "jmp l1; ",
    "jmp l2; ",
    "l1: ",
    "l2:",
    "stage2;",
    "stage0;",
    "x86_32;",
    "x86_64;",
    "x86;",
    "ret;",
    "/*",
    "*/",
    "//",
    "\r\n",
    "\n",
    "\r",
    " ",
    ",",
    ";",
    ":",
    "[",
    "]",
    "xmm",
    "eax",
    "0x1F",
    "g",
    "in",
    "PI",
};

// The colouring of the whole text from one assembly.
void CheckAgainstWholeText(const CMultiLineEditor& editor, const DspCodeOwner& code) {
    const std::string& text = editor.Text();
    ColourRangeList ranges;
    const int error = parseAsmCode(CString(text.data(), static_cast<int>(text.size())), ranges);
    int errorLine = -1;
    if (error >= 0)
        errorLine = editor.GetLineOfOffset(DspNextTokenOffset(text, error));
    for (int line = 0; line < editor.GetLineCount(); ++line)
        Check(((editor.GetLineFlags(line) & kErrorMarkBits) != 0) == (line == errorLine));
    if (errorLine >= 0)
        Check(code.error == 1);
    else if (error < 0)
        Check(code.error == 0);
    const LineColourTable& table = editor.GetLineColours();
    if (ranges.GetSize() == 0) {
        Check(table.empty());
        return;
    }
    Check(static_cast<int>(table.size()) == editor.GetLineCount());
    for (int line = 0; line < editor.GetLineCount(); ++line) {
        const auto first = static_cast<std::int32_t>(editor.LineStart(line));
        const auto last = static_cast<std::int32_t>(editor.LineEnd(line)) - 1;
        const std::int32_t next =
            line + 1 < editor.GetLineCount() ? static_cast<std::int32_t>(editor.LineStart(line + 1)) : INT32_MAX;
        ColourRangeList source;
        for (const ColourRange& range : ranges.Ranges()) {
            if (range.last >= first && range.first < next)
                source.Append(range.first, range.last, range.colour);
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
    code.mode = 0;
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
