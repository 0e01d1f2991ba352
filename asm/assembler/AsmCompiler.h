#pragma once
// The assembler: turns assembler text into machine code for x86_32, x86_64 or both.

#include "asm/assembler/AsmGrammer.h"
#include "asm/image/AsmMem.h"

#include <memory>

struct AsmState;

// Assembles the text for the architecture (1 x86_32, 2 x86_64, 3 both) into a new
// image that the caller owns. On a syntax or assembly error the image is empty,
// its error flag is set and one "ASM Code Error near: " line goes to the debugger
// output. Re-entrant: every call has a state of its own.
std::unique_ptr<CAsmMem> AssembleCode(const CString& text, int architecture);

// The same into an existing image, which is reset first; false on an error.
bool AssembleInto(CAsmMem& image, const CString& text, int architecture);

// One rewrite of the text's machine code, never of its text: a load of a whole
// xmm register (movaps, movapd, movups, movupd) from the memory operand that
// the instruction just before stored that same register to, with no label
// between, is left out (an unaligned store is followed only by an unaligned
// load, so that no alignment fault goes missing). On unless
// TESSARK_ASM_PEEPHOLE=0 was in the environment when first asked; the switch
// is for the tests that compare both.
bool UsesAssemblerPeephole();
void SetAssemblerPeephole(bool enabled);

// Follows an assembly action by action, each after the assembler's own action
// ran on the state (the syntax colouring does); it sees exactly what the
// assembler sees, so both accept the same texts and stop at the same place.
class AsmActionObserver {
public:
    virtual ~AsmActionObserver() = default;
    virtual void OnAction(AsmAction action, const char* first, const char* last, const AsmState& state) = 0;
};

// AssembleInto with an observer (may be null). Returns -1 on success, else the
// offset in the text at which the assembly stopped: where the parse ended, or,
// after a whole parse, where the text of the first assembly error starts.
int AssembleIntoAt(CAsmMem& image, const CString& text, int architecture, AsmActionObserver* observer);
