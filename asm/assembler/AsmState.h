#pragma once
// The state of one assembly: image, sections, labels, name tables and records.

#include "asm/assembler/AsmNameTable.h"
#include "asm/assembler/AsmOperands.h"
#include "asm/image/AsmMem.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

// A declared variable with its values read from the text, kept to compare a
// repeated declaration with the first.
struct AsmVariableSpec {
    VarType type = VarTypeFloat;
    std::int32_t count = 1;
    std::int32_t initKind = 0;
    std::uint64_t lanes[4] = {};  // bit patterns: float and int in the low 32 bits
    std::uint64_t low = 0;        // rand bounds, bit patterns as the lanes
    std::uint64_t high = 0;
    std::int32_t inputIndex = -1;
};

// References to a name that no declaration has introduced yet. The variable is
// made when the text declares the name, or as a zero float at the end.
struct AsmPendingName {
    std::string name;
    std::vector<VarReference> references;
};

struct AsmState {
    CAsmMem* image = nullptr;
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
    std::vector<AsmPendingName> pendingNames;

    void Fail(const char* position) {
        if (failed)
            return;
        failed = true;
        errorOffset = position && textBegin ? static_cast<std::size_t>(position - textBegin) : 0;
    }
};

// SectionMatchesArch, IsX64Allowed and IsCompat308 of the grammar.
inline bool SectionMatchesArch(const AsmState& state) {
    int arch = state.image->GetArchitecture();
    return (state.archFilter & arch) == arch;
}

inline bool IsX64Allowed(const AsmState& state) {
    return state.archFilter == 2 || (state.archFilter & state.image->GetArchitecture()) == 2;
}

inline bool IsCompat308(const AsmState& state) {
    return state.compat == 1;
}
