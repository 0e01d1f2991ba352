#pragma once

#include <cstddef>
#include <cstdint>

class IStreamCodeWriter;

// What a span program and its caller share: the caller fills it before the
// call, the program counts `remaining` down as it goes and advances each
// destination by one float per sample. After a fault `remaining` still tells
// how many samples were left, the faulting one included.
struct StreamSpanRecord {
    static constexpr int kMaxChannels = 64;
    std::int32_t remaining;
    // 1 while the transport plays: after each sample the program steps
    // `framePosition` and shows it in its frame lane, as a call per sample
    // would find it. 0 leaves both alone.
    std::int32_t frameStep;
    std::int32_t framePosition;
    // At 16 in both builds.
    alignas(8) float* destinations[kMaxChannels];
};

// The glue of a span program (64-bit only). The per-sample code of sections
// 2, 1 and 3 and the capture glue are copied between the head and the
// hand-over, unchanged; the glue around them makes a loop, so that one call
// renders a whole span:
//
//   entry     push rbp; mov rbp,rdx; push r8; push rcx     (called like a
//             per-sample program, with the span record in r8)
//   head      mov rcx,[rsp]; mov rdx,rbp                   (each sample starts
//             as a per-sample call would: counter in rcx, data in rdx)
//   ...       the per-sample code
//   hand-over mov rax,[rsp+8]; per channel: movss xmm0,[rbp+source] (or
//             xorps xmm0,xmm0 for a silent channel); mov rdx,[rax+slot];
//             movss [rdx],xmm0; add qword [rax+slot],4
//   frame     mov ecx,[rax+frameStep]; test ecx,ecx; je tail;
//             add ecx,[rax+framePosition]; mov [rax+framePosition],ecx;
//             cvtsi2ss xmm0,ecx; movss [rbp+frame lane],xmm0
//   tail      inc qword [rsp]; dec dword [rax]; jnz head
//   exit      add rsp,16; pop rbp; ret
//
// The stack keeps the counter at [rsp] and the record at [rsp+8] and stays
// 16-byte aligned at the head, as it is inside a per-sample program. No xmm
// register is saved unless the register pass keeps variables in them (see
// KeptVariable): the per-sample code names xmm0 .. xmm7 only.
// Written as bytes because the assembler language names neither r8 nor
// operand sizes.
namespace SpanGlue {

// Channel source for a silent channel: the hand-over writes 0.0.
constexpr std::int32_t kSilentSource = -1;

// A variable that the register pass keeps in xmm register `reg` for the
// whole span: loaded before the loop, stored back after it when written.
struct KeptVariable {
    std::uint8_t reg;
    std::int32_t offset;
    bool written;
};

// What the loop's glue does per sample besides the hand-over and the count
// of samples left. The register pass leaves out what the per-sample code
// cannot read: the counter, the data memory's base in rdx, the frame lane.
struct LoopSteps {
    bool counter = true;    // mov rcx,[rsp] at the head, inc qword [rsp] in the tail
    bool dataBase = true;   // mov rdx,rbp at the head
    bool frameStep = true;  // the frame lane stepped after each sample while the clock runs
    // Kept across the loop by the register pass when the code names neither
    // register: the record's address in rax (loaded in the entry, not by the
    // hand-over) and channel 0's destination in rdx (stored back at the exit).
    bool recordInRax = false;
    bool destinationInRdx = false;
};

// Appends the entry and the head; the head's position (where every sample
// starts) through `head`. With kept variables the entry also saves their
// registers on the stack below the counter and record (the convention keeps
// xmm6 .. xmm15; xmm1 .. xmm5 need no save) and loads them. False when it did
// not fit.
bool AppendEntry(IStreamCodeWriter& writer, std::size_t& head, const KeptVariable* kept = nullptr, int count = 0);
// The entry alone: the head follows at the writer's position.
bool AppendEntryBeforeHead(IStreamCodeWriter& writer, const KeptVariable* kept, int count,
                           const LoopSteps& steps = {});

// Appends the hand-over of channels 0 .. count - 1 (at most kMaxChannels):
// channel i's sample is the float at data offset sources[i], or 0.0.
bool AppendHandOver(IStreamCodeWriter& writer, const std::int32_t* sources, int count);

// Appends the frame step, the tail, jumping back to `head`, and the exit; with kept
// variables the exit stores the written ones and restores the registers.
// loopEnd, when given, is where the tail's jump ends. Without the frame step
// the tail leaves the frame lane alone (the caller's step after the span
// leaves the same lane), without the counter it leaves [rsp] alone.
bool AppendTailAndExit(IStreamCodeWriter& writer, std::size_t head, const KeptVariable* kept = nullptr, int count = 0,
                       std::size_t* loopEnd = nullptr, const LoopSteps& steps = {});

}  // namespace SpanGlue
