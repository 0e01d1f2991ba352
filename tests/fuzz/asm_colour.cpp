// Assembler texts through the colouring: the first byte chooses the architecture,
// the rest is the text. The colouring stops where the assembler stops, and every
// range lies inside the text.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "asm/assembler/AsmFormatter.h"
#include "base/RunMode.h"
#include "platform/win/Diagnostics.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    NoWaveTableFiles = true;
    const int architecture = 1 + data[0] % 2;
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    DiagnosticsCapture capture;
    const CString copy(text.c_str(), static_cast<int>(text.size()));
    ColourRangeList ranges;
    const int stop = parseAsmCode(copy, ranges, architecture);
    CAsmMem image;
    if (stop != AssembleIntoAt(image, copy, architecture, nullptr))
        std::abort();
    text.resize(text.find('\0') == std::string::npos ? text.size() : text.find('\0'));
    if (stop < -1 || stop > static_cast<int>(text.size()))
        std::abort();
    for (const ColourRange& range : ranges.Ranges()) {
        if (range.first < 0 || range.first > range.last || range.last >= static_cast<int>(text.size()))
            std::abort();
    }
    return 0;
}
