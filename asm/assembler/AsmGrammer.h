#pragma once
// The assembler language. The grammar only recognises text; what its parts mean is
// up to an action policy (the assembler's encoder, or a colouring of the text).
// The rules are built once per process and never change; all per-text state lives
// in the policy object of the parse.

#include "asm/assembler/AsmInstructionTable.h"
#include "asm/assembler/AsmNameTable.h"

#include <string_view>

enum class AsmAction : unsigned char {
    // Directives and declarations: never suppressed.
    AddPredefinedConstantNames,
    SetCompat,
    SetArchFilter,
    CaptureDeclKind,
    CaptureDeclName,
    CaptureDeclCount,
    CaptureInitAll,
    CaptureInitLane0,
    CaptureInitLane1,
    CaptureInitLane2,
    CaptureInitLane3,
    MarkRandInit,
    CaptureRandLow,
    CaptureRandHigh,
    DeclareStreamInput,
    DeclareStreamOutput,
    DeclareArrayInput,
    DeclareMemRefInput,
    DeclareMemArrayRefInput,
    DeclareFloat,
    DeclareFloatArray,
    DeclareDouble,
    DeclareDoubleArray,
    DeclareInt,
    DeclareIntArray,
    DeclareBool,
    DeclareBoolArray,
    DeclareConst,
    // Spans that only a colouring of the text needs.
    MarkRandKeyword,
    CompleteArchDirective,  // the directive with its ";"
    CompleteStatement,      // a statement as parsed, also one whose actions were off
    // Statement actions: switched off in a section the image does not take.
    FirstStatementAction,
    CaptureStage = FirstStatementAction,
    ApplyStage,
    CaptureLabelDef,
    DefineLabel,
    ResetOperands,
    CaptureReg1,
    CaptureReg2,
    CaptureStIndex,
    CaptureImmediate,
    CaptureImmName,
    CaptureLabelRef,
    BeginMemOperand,
    CaptureVarName,
    CaptureBase,
    CaptureIndex,
    CaptureScale,
    CaptureDisplacement,
    MarkByteDisplacement,
    CaptureExternName,
    CaptureMnemonic,    // the mnemonic, before its forms are tried
    CaptureStRegister,  // "st(i)" from "st" to ")"
};

class AsmGrammarActions {
public:
    virtual ~AsmGrammarActions() = default;

    virtual bool IsCompat308() const = 0;
    virtual bool SectionMatchesArch() const = 0;
    virtual bool IsX64Allowed() const = 0;
    virtual const AsmNameTable& VariableNames() const = 0;
    virtual const AsmNameTable& ExternalNames() const = 0;
    // A name that the text declared before and may declare again identically.
    virtual bool IsRedeclarable(std::string_view name, bool constName) const = 0;

    // [first, last) is the matched text, without the white space skipped before it.
    virtual void OnAction(AsmAction action, const char* first, const char* last) = 0;
    // The statement from its mnemonic to its ";" matched this row.
    virtual void OnInstruction(const AsmInstructionRow& row, const char* first, const char* last) = 0;
};

struct AsmParseResult {
    bool full = false;           // the whole text matched, up to skippable text
    const char* stop = nullptr;  // where the match of the program ended
};

AsmParseResult ParseAsmText(const char* first, const char* last, AsmGrammarActions& actions);

// The program's parts one at a time, for a parse that stops and resumes at
// statement ends; ParseAsmText is the header and then statements while they match.
// The header (compatibility directives, then the predefined names) from the text's start.
const char* ParseAsmHeader(const char* first, const char* last, AsmGrammarActions& actions);
// One statement, blanks before it skipped; the end of its match, or null.
const char* ParseAsmStatement(const char* first, const char* last, AsmGrammarActions& actions);
// Nothing but blanks and comments in [first, last).
bool AsmOnlySkippableFrom(const char* first, const char* last);
