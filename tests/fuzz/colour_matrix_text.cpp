// Colour matrix texts from schematics and pins. The whole input is the text;
// a valid parse holds exactly 25 numbers, and a parse reads at most 25.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "components/graphics/ColourMatrixText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const ColourMatrixParse parse = ParseColourMatrixText(text);
    if (parse.count < 0 || parse.count > 25 || (parse.valid && parse.count != 25))
        __builtin_trap();
    return 0;
}
