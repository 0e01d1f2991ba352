#pragma once
// The colours of an assembler text kept statement by statement, with the state
// each statement's parse began with. After an edit the parse resumes at the
// last statement start at or before the change and stops at the first
// statement start after it that the last parse reached with the same state:
// from there on the text, and so its colours and effects, are as before. The
// colours and the error equal those of parseAsmCode over the whole text.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "asm/assembler/AsmStatementParse.h"
#include "asm/image/AsmMem.h"
#include "base/ColourRange.h"

struct AsmColourItem {
    enum class Kind : std::uint8_t {
        Header,     // the compatibility directives
        Statement,  // one statement, [start, end)
        Stop,       // no statement matched at start: the parse stopped there
        End,        // only blanks and comments from start on
    };
    Kind kind = Kind::Statement;
    std::int32_t start = 0;
    std::int32_t end = 0;
    // The state the statement's parse began with; no names: not resumable.
    AsmResumePoint before;
    // The actions' ranges in the order they came, offsets from start.
    std::vector<ColourRange> spans;
    // Offsets from start.
    AsmStatementEffects effects;
};

class AsmColourRegions {
public:
    explicit AsmColourRegions(int architecture = CAsmMem::kBuildArchitecture) : m_architecture(architecture) {}

    // The text up to its first NUL.
    void ColourAll(std::string_view text);

    // The offsets [from, to) of the new text whose colours were made again.
    struct Redone {
        std::size_t from = 0;
        std::size_t to = 0;
    };
    // After [start, oldEnd) of the text coloured last became [start, newEnd) of `text`.
    Redone ColourChange(std::string_view text, std::size_t start, std::size_t oldEnd, std::size_t newEnd);

    // -1 when the text assembles, else where parseAsmCode says it stops.
    int ErrorPosition() const { return m_errorPosition; }
    std::size_t SpanCount() const;
    // Appends, in the order parseAsmCode gives them, the ranges a colouring by
    // lines gives the line starting at first whose next line starts at
    // nextLine (negative for the last line): those from its first column on
    // that start before the next line.
    void AppendSpansOf(std::int32_t first, std::int32_t nextLine, ColourRangeList& ranges) const;
    const std::vector<AsmColourItem>& Items() const { return m_items; }
    // Statements the last colouring parsed.
    std::size_t StatementsParsed() const { return m_statementsParsed; }

private:
    class Collector;
    void FindError();

    int m_architecture;
    // A header, statements, and a Stop or End.
    std::vector<AsmColourItem> m_items;
    // The statements of a parse that went further, kept while an edit's error
    // stops the parse sooner: once mended, the parse meets them again.
    std::vector<AsmColourItem> m_further;
    int m_errorPosition = -1;
    bool m_truncated = false;
    std::size_t m_statementsParsed = 0;
};
