#include "asm/templates/SpanGlue.h"

#include <cstddef>
#include <vector>

#include "asm/image/DataMemoryOffsets.h"
#include "asm/templates/StreamCodeWriter.h"

namespace SpanGlue {
namespace {

static_assert(offsetof(StreamSpanRecord, remaining) == 0);
static_assert(offsetof(StreamSpanRecord, frameStep) == 4);
static_assert(offsetof(StreamSpanRecord, framePosition) == 8);
static_assert(offsetof(StreamSpanRecord, destinations) == 16);

// One instruction's bytes; a 32-bit field, when there is one, ends the
// instruction unless an 8-bit immediate follows it.
struct Piece {
    std::uint8_t bytes[8];
    std::uint8_t size;
};

constexpr Piece kEntry[] = {
    {{0x55}, 1},              // push rbp
    {{0x48, 0x89, 0xD5}, 3},  // mov rbp,rdx
    {{0x41, 0x50}, 2},        // push r8
    {{0x51}, 1},              // push rcx
};
constexpr Piece kHead[] = {
    {{0x48, 0x8B, 0x0C, 0x24}, 4},  // mov rcx,[rsp]
    {{0x48, 0x89, 0xEA}, 3},        // mov rdx,rbp
};
// A 32-bit displacement, as the assembler writes them: the crash listing reads no other.
constexpr Piece kLoadRecord = {{0x48, 0x8B, 0x84, 0x24, 0x08, 0x00, 0x00, 0x00}, 8};  // mov rax,[rsp+8]
constexpr Piece kLoadSource = {{0xF3, 0x0F, 0x10, 0x85}, 4};                          // movss xmm0,[rbp+disp32]
constexpr Piece kSilence = {{0x0F, 0x57, 0xC0}, 3};                                   // xorps xmm0,xmm0
constexpr Piece kLoadDestination = {{0x48, 0x8B, 0x90}, 3};                           // mov rdx,[rax+disp32]
constexpr Piece kStoreSample = {{0xF3, 0x0F, 0x11, 0x02}, 4};                         // movss [rdx],xmm0
constexpr Piece kAdvanceDestination = {{0x48, 0x83, 0x80}, 3};                        // add qword [rax+disp32],imm8
constexpr Piece kStoreDestination = {{0x48, 0x89, 0x90}, 3};                          // mov [rax+disp32],rdx
// The frame lane as a call per sample finds it: however the code forms the
// lane's address, it sees the clock step within the span.
constexpr Piece kLoadFrameStep = {{0x8B, 0x88, 0x04, 0x00, 0x00, 0x00}, 6};  // mov ecx,[rax+4]
constexpr Piece kTestFrameStep = {{0x85, 0xC9}, 2};                          // test ecx,ecx
constexpr Piece kSkipIfZero = {{0x0F, 0x84}, 2};                             // je rel32
constexpr Piece kFrameStep[] = {
    {{0x03, 0x88, 0x08, 0x00, 0x00, 0x00}, 6},  // add ecx,[rax+8]
    {{0x89, 0x88, 0x08, 0x00, 0x00, 0x00}, 6},  // mov [rax+8],ecx
    {{0xF3, 0x0F, 0x2A, 0xC1}, 4},              // cvtsi2ss xmm0,ecx
    {{0xF3, 0x0F, 0x11, 0x85}, 4},              // movss [rbp+disp32],xmm0
};
constexpr Piece kTail[] = {
    {{0x48, 0xFF, 0x04, 0x24}, 4},  // inc qword [rsp]
    {{0xFF, 0x08}, 2},              // dec dword [rax]
};
constexpr Piece kJumpIfNotZero = {{0x0F, 0x85}, 2};  // jnz rel32
constexpr Piece kExit[] = {
    {{0x48, 0x83, 0xC4, 0x10}, 4},  // add rsp,16
    {{0x5D}, 1},                    // pop rbp
    {{0xC3}, 1},                    // ret
};

// The register pass's glue: the kept registers' save slots lie below the
// counter and the record, so the head and hand-over find those where they were.
constexpr Piece kReserve = {{0x48, 0x81, 0xEC}, 3};  // sub rsp,imm32
constexpr Piece kRelease = {{0x48, 0x81, 0xC4}, 3};  // add rsp,imm32

class Emitter {
public:
    void Add(const Piece& piece) {
        for (std::uint8_t i = 0; i < piece.size; ++i)
            m_bytes.push_back(piece.bytes[i]);
    }
    template <std::size_t N>
    void Add(const Piece (&pieces)[N]) {
        for (const Piece& piece : pieces)
            Add(piece);
    }
    // Little-endian, as x86 reads it.
    void Add32(std::int32_t value) {
        const auto bits = static_cast<std::uint32_t>(value);
        for (int shift = 0; shift < 32; shift += 8)
            m_bytes.push_back(static_cast<std::uint8_t>(bits >> shift));
    }
    void Add8(std::uint8_t value) { m_bytes.push_back(value); }
    void Append(const Emitter& other) { m_bytes.insert(m_bytes.end(), other.m_bytes.begin(), other.m_bytes.end()); }
    // movaps between xmm `reg` and [rbp+disp32] or [rsp+disp32] (through a
    // SIB byte): opcode 28 loads, 29 stores; REX.R names xmm8 .. xmm15.
    void AddMove(std::uint8_t opcode, std::uint8_t reg, bool stack, std::int32_t displacement) {
        if (reg >= 8)
            Add8(0x44);
        Add8(0x0F);
        Add8(opcode);
        Add8(static_cast<std::uint8_t>(0x80 | ((reg & 7) << 3) | (stack ? 4 : 5)));
        if (stack)
            Add8(0x24);
        Add32(displacement);
    }
    std::size_t Size() const { return m_bytes.size(); }
    bool AppendTo(IStreamCodeWriter& writer) const { return writer.Append(m_bytes.data(), m_bytes.size()); }

private:
    std::vector<std::uint8_t> m_bytes;
};

std::int32_t DestinationSlot(int channel) {
    return static_cast<std::int32_t>(offsetof(StreamSpanRecord, destinations) + sizeof(float*) * channel);
}

constexpr std::uint8_t kLoad = 0x28;
constexpr std::uint8_t kStore = 0x29;

// The convention keeps xmm6 .. xmm15 across a call; xmm1 .. xmm5 need no save.
bool Saved(const KeptVariable& kept) {
    return kept.reg >= 6;
}

std::int32_t SaveArea(const KeptVariable* kept, int count) {
    std::int32_t saved = 0;
    for (int i = 0; i < count; ++i)
        saved += Saved(kept[i]) ? 1 : 0;
    return 16 * saved;
}

}  // namespace

bool AppendEntry(IStreamCodeWriter& writer, std::size_t& head, const KeptVariable* kept, int count) {
    if (!AppendEntryBeforeHead(writer, kept, count))
        return false;
    head = writer.GetPosition();
    Emitter loopHead;
    loopHead.Add(kHead);
    return loopHead.AppendTo(writer);
}

bool AppendEntryBeforeHead(IStreamCodeWriter& writer, const KeptVariable* kept, int count, const LoopSteps& steps) {
    Emitter entry;
    entry.Add(kEntry[0]);
    entry.Add(kEntry[1]);
    const std::int32_t area = SaveArea(kept, count);
    if (area > 0) {
        entry.Add(kReserve);
        entry.Add32(area);
        std::int32_t slot = 0;
        for (int i = 0; i < count; ++i) {
            if (Saved(kept[i]))
                entry.AddMove(kStore, kept[i].reg, true, 16 * slot++);
        }
    }
    entry.Add(kEntry[2]);
    entry.Add(kEntry[3]);
    for (int i = 0; i < count; ++i)
        entry.AddMove(kLoad, kept[i].reg, false, kept[i].offset);
    if (steps.recordInRax)
        entry.Add(kLoadRecord);
    if (steps.recordInRax && steps.destinationInRdx) {
        entry.Add(kLoadDestination);
        entry.Add32(DestinationSlot(0));
    }
    return entry.AppendTo(writer);
}

bool AppendHandOver(IStreamCodeWriter& writer, const std::int32_t* sources, int count) {
    if (count < 0 || count > StreamSpanRecord::kMaxChannels)
        return false;
    Emitter handOver;
    handOver.Add(kLoadRecord);
    for (int channel = 0; channel < count; ++channel) {
        if (sources[channel] == kSilentSource) {
            handOver.Add(kSilence);
        } else {
            handOver.Add(kLoadSource);
            handOver.Add32(sources[channel]);
        }
        handOver.Add(kLoadDestination);
        handOver.Add32(DestinationSlot(channel));
        handOver.Add(kStoreSample);
        handOver.Add(kAdvanceDestination);
        handOver.Add32(DestinationSlot(channel));
        handOver.Add8(sizeof(float));
    }
    return handOver.AppendTo(writer);
}

bool AppendTailAndExit(IStreamCodeWriter& writer, std::size_t head, const KeptVariable* kept, int count,
                       std::size_t* loopEnd, const LoopSteps& steps) {
    Emitter tail;
    if (steps.frameStep) {
        Emitter step;
        step.Add(kFrameStep);
        step.Add32(DataMemoryOffset::kFramePosition);
        tail.Add(kLoadFrameStep);
        tail.Add(kTestFrameStep);
        tail.Add(kSkipIfZero);
        tail.Add32(static_cast<std::int32_t>(step.Size()));
        tail.Append(step);
    }
    if (steps.counter)
        tail.Add(kTail[0]);
    tail.Add(kTail[1]);
    tail.Add(kJumpIfNotZero);
    const std::size_t next = writer.GetPosition() + tail.Size() + 4;
    const auto back = static_cast<std::ptrdiff_t>(head) - static_cast<std::ptrdiff_t>(next);
    tail.Add32(static_cast<std::int32_t>(back));
    if (loopEnd != nullptr)
        *loopEnd = next;
    if (steps.recordInRax && steps.destinationInRdx) {
        tail.Add(kStoreDestination);
        tail.Add32(DestinationSlot(0));
    }
    tail.Add(kExit[0]);
    for (int i = 0; i < count; ++i) {
        if (kept[i].written)
            tail.AddMove(kStore, kept[i].reg, false, kept[i].offset);
    }
    const std::int32_t area = SaveArea(kept, count);
    if (area > 0) {
        std::int32_t slot = 0;
        for (int i = 0; i < count; ++i) {
            if (Saved(kept[i]))
                tail.AddMove(kLoad, kept[i].reg, true, 16 * slot++);
        }
        tail.Add(kRelease);
        tail.Add32(area);
    }
    tail.Add(kExit[1]);
    tail.Add(kExit[2]);
    return tail.AppendTo(writer);
}

}  // namespace SpanGlue
