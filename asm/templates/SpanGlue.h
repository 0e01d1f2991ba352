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
    std::int32_t unused;
    float* destinations[kMaxChannels];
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
//   tail      inc qword [rsp]; dec dword [rax]; jnz head
//   exit      add rsp,16; pop rbp; ret
//
// The stack keeps the counter at [rsp] and the record at [rsp+8] and stays
// 16-byte aligned at the head, as it is inside a per-sample program. No xmm
// register is saved: the thunk's caller keeps none across the call.
// Written as bytes because the assembler language names neither r8 nor
// operand sizes.
namespace SpanGlue {

// Channel source for a silent channel: the hand-over writes 0.0.
constexpr std::int32_t kSilentSource = -1;

// Appends the entry and the head; the head's position (where every sample
// starts) through `head`. False when it did not fit.
bool AppendEntry(IStreamCodeWriter& writer, std::size_t& head);

// Appends the hand-over of channels 0 .. count - 1 (at most kMaxChannels):
// channel i's sample is the float at data offset sources[i], or 0.0.
bool AppendHandOver(IStreamCodeWriter& writer, const std::int32_t* sources, int count);

// Appends the tail, jumping back to `head`, and the exit.
bool AppendTailAndExit(IStreamCodeWriter& writer, std::size_t head);

// Memory that the engine's stream clock writes outside the data memory.
struct AddressRange {
    const void* first;
    const void* end;
};

// Whether code may read the engine's stream clock: true when its bytes hold,
// anywhere, a 32-bit value inside the frame lane's 16 bytes of the data
// memory or a pointer-sized value inside one of the ranges, as a
// displacement, an immediate or an address would. A program that computes such an address
// from other numbers is not seen.
bool MayReadStreamClock(const std::uint8_t* code, std::size_t size, const AddressRange* ranges, int rangeCount);

}  // namespace SpanGlue
