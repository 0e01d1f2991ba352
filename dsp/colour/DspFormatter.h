#pragma once
// Syntax colouring of DSP code: the language's grammar with actions that record a
// coloured span for each token they see. Each parse has its own state.

#include "dsp/DspGrammer.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Windows RGB values.
inline constexpr std::uint32_t kDspColourMagenta = 0xFF00FF;
inline constexpr std::uint32_t kDspColourGreen = 0x008000;
inline constexpr std::uint32_t kDspColourBlue = 0xFF0000;
inline constexpr std::uint32_t kDspColourOlive = 0x008080;
inline constexpr std::uint32_t kDspColourGrey = 0x808080;

// Character offsets from the start of the text; last is inclusive.
struct DspColourSpan {
    std::int32_t first = 0;
    std::int32_t last = 0;
    std::uint32_t colour = 0;

    bool operator==(const DspColourSpan&) const = default;
};

using DspSpanList = std::vector<DspColourSpan>;

class CDspFormatter : public CDspBase<CDspFormatter> {
public:
    CDspFormatter(const char* textStart, DspSpanList& spans) : m_textStart(textStart), m_spans(spans) {}

    void Act(DspAction action, const char* first, const char* last);

private:
    void Add(const char* first, const char* last, std::uint32_t colour);

    const char* m_textStart;
    DspSpanList& m_spans;
};

// The grammar reports no action for punctuation, block keywords and "rand":
// colours those tokens in [start, end) on characters no span covers yet.
// Offsets count from start; the new spans are appended in text order.
void ColourDspUnreportedTokens(const char* start, const char* end, DspSpanList& spans);

// The offset of the first character at or after offset that is neither white space
// nor inside a comment (the text's length when none is left).
int DspNextTokenOffset(std::string_view text, int offset);
