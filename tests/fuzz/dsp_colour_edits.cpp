// Random edits of DSP code in the code editor, coloured after some of them
// from what the last colouring kept: the lines' colours, the error mark and
// the owner's error flag always equal one parse of the whole text.
#include <string>
#include <string_view>

#include "dsp/colour/CodeParser.h"
#include "dsp/colour/DspFormatter.h"
#include "tests/fuzz/ColourEditsFuzz.h"
#include "tests/support/DspWholeColouring.h"

namespace {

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

// One parse of the whole text; the editor marks no error in an empty one.
colour_edits_fuzz::WholeParse ParseWhole(const std::string& text) {
    DspSpanList spans;
    colour_edits_fuzz::WholeParse whole;
    whole.error = ColourWholeDspText(text, spans);
    whole.errorMarked = whole.error >= 0 && !text.empty();
    for (const DspColourSpan& span : spans)
        whole.ranges.push_back(ColourRange{span.first, span.last, span.colour});
    return whole;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return colour_edits_fuzz::RunEdits(data, size, kPieces, 1, &ParseWhole, colour_edits_fuzz::LineReach::ItsBytes);
}
