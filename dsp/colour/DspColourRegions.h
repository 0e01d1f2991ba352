#pragma once
// The colours of a DSP code text kept in stretches that end where top-level
// statements end. After an edit the parse resumes at the last such end before
// the change and stops at the first one after it that the last parse also
// passed with the same names in force: from there on the text, and so its
// colours, are the same as before.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "base/ColourRange.h"
#include "dsp/DspGrammer.h"
#include "dsp/colour/DspFormatter.h"

// A stretch [start, end) of the text with the spans its parse gave, none
// reaching outside it.
struct DspColourRegion {
    std::int32_t start = 0;
    std::int32_t end = 0;
    // Starts where a top-level statement ended (not the first one after the
    // declarations, whose reading decided where they end).
    bool resumable = false;
    // Offsets from start: the grammar's spans in the order it gave them, then
    // the tokens no action coloured, in text order.
    DspSpanList spans;
    std::size_t grammarSpans = 0;
};

class DspColourRegions {
public:
    // The text up to its first NUL.
    void ColourAll(std::string_view text);

    // The offsets [from, to) of the new text whose colours were made again.
    struct Redone {
        std::size_t from = 0;
        std::size_t to = 0;
    };
    // After [start, oldEnd) of the text coloured last became [start, newEnd)
    // of `text`.
    Redone ColourChange(std::string_view text, std::size_t start, std::size_t oldEnd, std::size_t newEnd);

    // -1 when the whole text parsed, else where the parse stopped.
    int ErrorPosition() const { return m_accepted ? -1 : static_cast<int>(m_stopOffset); }
    std::size_t SpanCount() const;
    // Appends the spans that reach the columns [first, last], in the order a
    // whole-text colouring gives them: the grammar's, then the other tokens'.
    void AppendSpansOf(std::int32_t first, std::int32_t last, ColourRangeList& ranges) const;
    const std::vector<DspColourRegion>& Regions() const { return m_regions; }
    // Top-level statements the last colouring parsed.
    std::size_t StatementsParsed() const { return m_statementsParsed; }

private:
    class Builder;

    // The regions of a parse that went further, kept while an edit's error
    // stops the parse sooner: once mended, the parse meets them again.
    struct Further {
        std::vector<DspColourRegion> regions;
        DspNameState names;
        bool accepted = false;
        std::size_t stopOffset = 0;
    };

    std::vector<DspColourRegion> m_regions;
    Further m_further;
    DspNameState m_names;
    bool m_accepted = false;
    std::size_t m_stopOffset = 0;
    // The text held a NUL: nothing after it was parsed.
    bool m_truncated = false;
    std::size_t m_statementsParsed = 0;
};
