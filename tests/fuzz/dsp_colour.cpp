// DSP code texts through the colouring: it stops where the recogniser stops, and
// every span lies inside the text.
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <string>

#include "dsp/colour/DspFormatter.h"
#include "tests/support/DspWholeColouring.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    DspSpanList spans;
    const int position = ColourWholeDspText(text, spans);
    text.resize(std::min(text.find('\0'), text.size()));
    CDspNullActions recogniser;
    const DspParseResult expected = recogniser.DspGrammer(text);
    if (position != (expected.accepted ? -1 : static_cast<int>(expected.stopOffset)))
        std::abort();
    for (const DspColourSpan& span : spans) {
        if (span.first < 0 || span.first > span.last || span.last >= static_cast<int>(text.size()))
            std::abort();
    }
    return 0;
}
