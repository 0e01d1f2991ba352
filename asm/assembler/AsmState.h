#pragma once
// The state of one assembly: image, sections, labels, name tables and records.

#include "asm/assembler/AsmImageSink.h"
#include "asm/assembler/AsmNameTable.h"
#include "asm/assembler/AsmOperands.h"

#include <cstddef>
#include <map>
#include <string>
#include <vector>

struct AsmState {
    AsmImageSink* image = nullptr;
    int archFilter = 3;
    int compat = 0;
    int stageDigit = 0;
    std::string pendingLabel;
    std::vector<AsmLabel> labels;
    std::vector<AsmJumpFixup> fixups;
    AsmNameTable variableNames;
    AsmNameTable externalNames;
    AsmOperands ops;
    AsmDecl decl;
    bool byteDisp = false;

    // Assembly errors that are no syntax errors: the first one and where its text starts.
    const char* textBegin = nullptr;
    bool failed = false;
    std::size_t errorOffset = 0;
    // Text position of the statement being encoded and of each fix-up's label name.
    const char* statementBegin = nullptr;
    const char* labelRefBegin = nullptr;
    std::vector<const char*> fixupTextPositions;

    // Declarations made by this text, to accept an identical repetition.
    std::map<std::string, AsmVariableSpec, std::less<>> declared;
    std::map<std::string, std::string, std::less<>> declaredKinds;

    void Fail(const char* position)
    {
        if (failed)
            return;
        failed = true;
        errorOffset = position && textBegin ? static_cast<std::size_t>(position - textBegin) : 0;
    }
};

// SectionMatchesArch, IsX64Allowed and IsCompat308 of the grammar.
inline bool SectionMatchesArch(const AsmState& state)
{
    int arch = state.image->GetArchitecture();
    return (state.archFilter & arch) == arch;
}

inline bool IsX64Allowed(const AsmState& state)
{
    return state.archFilter == 2 || (state.archFilter & state.image->GetArchitecture()) == 2;
}

inline bool IsCompat308(const AsmState& state)
{
    return state.compat == 1;
}
