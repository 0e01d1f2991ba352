#pragma once
// The register pass over span programs: the variables that only one
// translated DSP program reads and writes, and the constants it reads, stay
// in xmm registers for the whole span instead of going through memory every
// sample. It works on the bytes that run; images and texts are unchanged.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "asm/image/AsmMem.h"
#include "asm/templates/SpanGlue.h"
#include "asm/templates/StreamCodeWriter.h"
#include "platform/exec/ExecutableBuffer.h"
#include "platform/exec/FaultGuard.h"

namespace SpanRegisters {

// TESSARK_ASM_REGCACHE=0 in the environment (read once) turns the pass off.
bool IsEnabled();
void SetEnabled(bool enabled);

// The data offsets of the 16-byte pieces of an image's own scalar variables
// (float, int, double) as laid out: not its declared pins, nor the names
// isPin claims, nor a variable without a 16-byte aligned place.
std::vector<std::int32_t> OwnScalarSlots(const CAsmMem& image, const std::function<bool(const CString&)>& isPin);

// What the pass makes of one loop body.
struct Plan {
    std::vector<SpanGlue::KeptVariable> kept;
    // The body with every access to a kept variable made a register access.
    std::vector<std::uint8_t> body;
    // The loop's glue keeps the record's address in rax, and channel 0's
    // destination in rdx (SpanGlue::LoopSteps).
    bool recordInRax = false;
    bool destinationInRdx = false;
    // The code sets rcx before it reads it: the loop needs no counter.
    bool counterLeftOut = false;
};

// The plan for the loop body at [head, bodyEnd) of code (the head glue, the
// per-sample code and the hand-over), from the notes of the code components
// that wrote into it. A slot is kept when it belongs to a translated
// program, every access to it in the body is a whole-register move or
// packed operation at its exact displacement inside that program's own
// code, and no other byte of the body holds a number inside it. Nothing is
// kept when the body holds anything the pass cannot follow: an instruction
// the listing cannot decode, a call, a return, a branch leaving the body, or
// hand-written code that computes an address.
Plan PlanBody(const std::uint8_t* code, std::size_t head, std::size_t bodyEnd, const std::vector<StreamCodeNote>& notes);

// The loop glue the per-sample code at [begin, end) needs. Everything is
// needed unless every instruction decodes and none calls, returns or jumps
// out. Then the frame lane (TK_FRAME_POS_OFFSET) needs no step when no number
// in the code lies inside the lane and only translated code (whose array
// reads stay inside their arrays) forms an address from a register other
// than rbp and rsp or names rbp outside an address; absolute addresses are
// the caller's to check. The counter is needed when any instruction names
// rcx or one of its parts, or the stack ([rsp]); rdx when any names rdx or
// one of its parts, or divides (idiv reads edx).
SpanGlue::LoopSteps PlanLoopSteps(const std::uint8_t* code, std::size_t begin, std::size_t end,
                                  const std::vector<StreamCodeNote>& notes);

// Whether the whole program at [code, code + size) decodes and leaves the
// caller's state alone: it calls nothing out, names none of rbx and r12-r15,
// and touches no x87, MMX or MXCSR state. Such a program needs no more of
// its thunk than a frame (TessarkCallLeanSpan).
bool LeavesCallerState(const std::uint8_t* code, std::size_t size);

// Rewrites a span program written as SpanGlue lays it out (entry and head,
// the body up to bodyEnd, tail and exit) when its plan keeps anything or
// steps leaves out a move of the head: the program is replaced and writeBack
// names the registers for the fault guard. steps are the loop glue the body
// needs (PlanLoopSteps; the tail as written). handOver, when given, is where
// the hand-over starts: its first load of a sample that the code stored from
// xmm0 just before is left out. False, with both left as they were, when
// nothing changes.
bool Apply(ExecutableBuffer& program, std::size_t head, std::size_t bodyEnd, const std::vector<StreamCodeNote>& notes,
           RegisterWriteBack& writeBack, const SpanGlue::LoopSteps& steps = {}, std::size_t handOver = SIZE_MAX);

}  // namespace SpanRegisters
