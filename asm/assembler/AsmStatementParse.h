#pragma once
// An assembly run one statement at a time, for a colouring that resumes after
// an edit. It stops at statement ends and resumes there from a kept state:
// what carries from one statement to the next as far as the colours and the
// error go (the names declared so far, the section, the compatibility mode and
// the stage). Everything else of an assembly (code, offsets, the variables'
// values) is left to the assembly itself.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "asm/assembler/AsmNameTable.h"
#include "asm/assembler/AsmState.h"

class AsmActionObserver;

struct AsmCarriedNames {
    AsmNameTable variableNames;
    AsmNameTable externalNames;
    std::map<std::string, AsmVariableSpec, std::less<>> declared;
    std::map<std::string, std::string, std::less<>> declaredKinds;
};

// The state between two statements. Points with no names cannot be resumed
// from: the names were not copied there.
struct AsmResumePoint {
    std::shared_ptr<const AsmCarriedNames> names;
    int archFilter = 3;
    int compat = 0;
    int stage = 0;
};

// A label defined or jumped to, for the jumps' check at the text's end.
struct AsmLabelUse {
    std::string name;
    int stage = 0;
    std::int64_t offset = 0;
};

// What one statement left for the error of the whole text, offsets from the
// text's start.
struct AsmStatementEffects {
    std::int64_t failure = -1;
    std::vector<AsmLabelUse> labels;
    std::vector<AsmLabelUse> jumps;
};

class AsmStatementParse {
public:
    // The text must outlive the parse; it ends at its size (no NUL inside).
    AsmStatementParse(std::string_view text, int architecture, AsmActionObserver* observer);
    ~AsmStatementParse();
    AsmStatementParse(const AsmStatementParse&) = delete;
    AsmStatementParse& operator=(const AsmStatementParse&) = delete;

    // The compatibility directives and the predefined names at the text's start.
    void ParseHeader();
    // Continues at offset with the state a point kept (its names must be set).
    void ResumeAt(std::size_t offset, const AsmResumePoint& point);
    // The statement at Position(); false, and the position unchanged, when none matches.
    bool ParseStatement(AsmStatementEffects& effects);
    std::size_t Position() const { return m_position; }
    // Only blanks and comments follow the position.
    bool AtEnd() const;

    // The state here. Names changed since the last point are copied only when
    // copying is allowed; otherwise the point has none.
    AsmResumePoint TakePoint(bool allowCopy);
    // The state here carries what the point kept.
    bool SameStateAs(const AsmResumePoint& point) const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
    std::size_t m_position = 0;
};
