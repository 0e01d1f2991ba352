// Random edits of assembler code in the code editor, coloured after some of
// them from what the last colouring kept: the lines' colours, the error mark
// and the owner's error flag always equal one assembly of the whole text.
#include <string>
#include <string_view>

#include "asm/assembler/AsmFormatter.h"
#include "dsp/colour/CodeParser.h"
#include "dsp/colour/DspFormatter.h"
#include "tests/fuzz/ColourEditsFuzz.h"

namespace {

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

// One assembly of the whole text.
colour_edits_fuzz::WholeParse ParseWhole(const std::string& text) {
    ColourRangeList ranges;
    colour_edits_fuzz::WholeParse whole;
    whole.error = parseAsmCode(CString(text.data(), static_cast<int>(text.size())), ranges);
    whole.errorMarked = whole.error >= 0;
    whole.ranges = ranges.Ranges();
    return whole;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return colour_edits_fuzz::RunEdits(data, size, kPieces, 0, &ParseWhole,
                                       colour_edits_fuzz::LineReach::NextLineStart);
}
