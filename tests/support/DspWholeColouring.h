// One colouring of a whole DSP code text in a single parse, the grammar's
// spans then the unreported tokens: the oracle that the editor's resumable
// colouring (DspColourRegions) must equal.
#pragma once

#include <string>

#include "dsp/colour/DspFormatter.h"

// Colours the text up to its first NUL. Returns -1 when the whole text is valid,
// else the offset where the parse stopped; the spans of what was parsed stay.
inline int ColourWholeDspText(std::string text, DspSpanList& spans) {
    const std::size_t nul = text.find('\0');
    if (nul != std::string::npos)
        text.resize(nul);
    CDspFormatter formatter(text.data(), spans);
    const DspParseResult result = formatter.DspGrammer(text);
    const std::size_t parsedEnd = result.accepted ? text.size() : result.stopOffset;
    ColourDspUnreportedTokens(text.data(), text.data() + parsedEnd, spans);
    return result.accepted ? -1 : static_cast<int>(result.stopOffset);
}
