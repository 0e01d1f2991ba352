// SVG texts from files and schematics: the text need not end with a zero
// byte, hostile XML does not parse, and a drawing that parses renders at a
// small fitted size.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "components/graphics/InstSvg.h"
#include "components/graphics/SvgModel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > kSvgTextLimit)
        return 0;
    // A copy of exactly the input, so that reading past it shows.
    const std::vector<char> text(data, data + size);
    std::unique_ptr<SvgDrawing> drawing = ParseSvgText(text.data(), text.size());
    if (!drawing)
        return 0;
    const SvgFit fit = FitSvgDrawing(drawing->width, drawing->height, 48, 32, "fit", "aspect");
    RenderSvgDrawing(*drawing, fit);
    return 0;
}
