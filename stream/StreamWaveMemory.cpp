/*
 * Generates the assembler text of six sample-memory primitives and keeps the memory reference
 * inside that text current. A constructor passes its text builder to the shared base, which takes
 * the code template and binds the variable mem to input 0. When an input changes, the base
 * refreshes mem under the stream lock, copies the new block into the voices' processes that list
 * it, and in the same hold lets the subclass store constants the code reads by patched address.
 * The running code thus sees pointer, limits and constants change together, without a recompile.
 */
#include "stream/StreamWaveMemory.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <vector>

#include "asm/image/Var.h"
#include "asm/image/VarConnectorAccess.h"
#include "base/StreamLock.h"
#include "base/StringHelpers.h"
#include "catalogue/CreationTable.h"
#include "core/ConnectorIn.h"
#include "stream/InstStreamPolyToMonoBase.h"
#include "stream/PolyInitRecord.h"
#include "stream/SoundProcess.h"

namespace {

// One SSE register holds four floats. The packed clamps and compares in the texts work on that
// many lanes, and the loops unroll the scalar loads and stores to match.
constexpr int kLanes = 4;

// Indexes clamp with packed maximum and minimum before any access; a NaN
// index meets the maximum first and becomes 0.
const char* const kReadBody =
    "memrefin mem;int idx=0;float fZERO=0;"
    "mov rax,mem[0];cmp rax,0;jz end;mov rbx,mem[3];cmp rbx,0;jz end;"
    "movaps xmm0,in1;maxps xmm0,fZERO;minps xmm0,mem[4];cvtps2dq xmm0,xmm0;movaps idx,xmm0;"
    "cmp rbx,2;je stereo;";

// The 32-bit build reads the low half of the 8-byte pointer and count fields.
const char* const kReadBody32 =
    "memrefin mem;int idx=0;float fZERO=0;"
    "mov eax,mem[0];cmp eax,0;jz end;mov ebx,mem[3];cmp ebx,0;jz end;"
    "movaps xmm0,in1;maxps xmm0,fZERO;minps xmm0,mem[4];cvtps2dq xmm0,xmm0;movaps idx,xmm0;"
    "cmp ebx,2;je stereo;";

// Only a two-channel memory is read in frames: its last index counts frames,
// every other layout's counts floats, so reading those in pairs would leave
// the memory.
CString ReadLanes(int architecture) {
    // eax carries the sample pointer set by the head. The lanes use esi and edi as scratch, so the
    // pointer is loaded once for all four.
    if (architecture == CAsmMem::ArchitectureX86_32) {
        CString text = kReadBody32;
        // A single float goes to both outputs, so a mono memory appears on out0 and out1 alike.
        // Index 5 reads the float at byte 20.
        for (int lane = 0; lane < kLanes; ++lane)
            text += FormatText("mov esi,idx[%d];mov edi,[eax+esi*4];mov out0[%d],edi;mov out1[%d],edi;", lane, lane,
                               lane);
        // The jump keeps the mono path from falling into the frame loads; the label is the target
        // of the channel test at the end of the head.
        text += "jmp end;stereo:";
        // A frame is two floats, hence the scale of 8: index 5 reads byte 40 for out0 and byte 44
        // for out1.
        for (int lane = 0; lane < kLanes; ++lane)
            text += FormatText(
                "mov esi,idx[%d];mov edi,[eax+esi*8];mov out0[%d],edi;mov edi,[eax+esi*8+4];mov out1[%d],edi;", lane,
                lane, lane);
        // The head jumps here on a null pointer or a channel count of 0, so on those exits nothing
        // is stored to out0 or out1.
        return text + "end:";
    }
    // Writing esi clears the upper half of rsi, so the clamped 32-bit index can be used in a
    // 64-bit address without a separate extension.
    CString text = kReadBody;
    for (int lane = 0; lane < kLanes; ++lane)
        text += FormatText("mov esi,idx[%d];mov edi,[rax+rsi*4];mov out0[%d],edi;mov out1[%d],edi;", lane, lane, lane);
    text += "jmp end;stereo:";
    for (int lane = 0; lane < kLanes; ++lane)
        text += FormatText("mov esi,idx[%d];mov edi,[rax+rsi*8];mov out0[%d],edi;mov edi,[rax+rsi*8+4];mov out1[%d],edi;",
                           lane, lane, lane);
    return text + "end:";
}

// Lane 0 always; lanes 1 to 3 only in a poly process. `write` is the store
// of one lane, "%d" its lane number (three times).
CString WriterLanes(const char* write) {
    CString text;
    for (int lane = 0; lane < kLanes; ++lane) {
        // The test sits between lane 0 and lane 1, so a mono process leaves after one store and a
        // poly process runs on through the other three.
        if (lane == 1)
            text += "mov esi,TK_IS_POLY_PROCESS;cmp esi,0;jz end;";
        // ok holds what survived the range compare and the channel mask, so 0 means the lane must
        // not write. esi is loaded with the index last, because the store that follows addresses
        // through it.
        text += FormatText("mov esi,ok[%d];cmp esi,0;jz skip%d;mov esi,idx[%d];", lane, lane, lane);
        // The format takes as many of the three lane numbers as it needs: the mono store uses one,
        // the stereo store two.
        text += FormatText(write, lane, lane, lane);
        // The label carries the lane number because the four lanes share one text and their jump
        // targets must differ.
        text += FormatText("skip%d:", lane);
    }
    return text + "end:";
}

// Keeps the shift in HopMask defined, since a negative or oversized shift count is undefined in
// C++. The upper bound of 12 makes 4096 samples the longest hop.
int64_t ClampedHopExponent(int32_t exponent) {
    return std::clamp(exponent, 0, 12);
}

}  // namespace

// Works in two stages: the variable first takes its new block from the connector, then that block
// is copied to the same offset in the other processes that contain it. The processes are found
// through the poly end points the component's outputs lead to.
void RefreshMemoryVariable(CInstStreamBase& component, CVar& var, uint32_t triggerId) {
    StreamLockGuard streamLock;
    // Must come before the loop, because the loop copies out of the variable's own memory and
    // would otherwise spread the old block.
    var.UpdateFromConnector(triggerId);
    std::vector<IPolyStreamEndPoint*> points;
    component.L2R_GetPolyStreamEndPoints(component.NewTriggerId(), points, 0);
    // One past the variable's last byte in a process. A negative offset would wrap in the cast,
    // which is why the loop tests the sign separately before it relies on this sum.
    const std::size_t end = static_cast<std::size_t>(var.GetDataOffset()) + static_cast<std::size_t>(var.GetByteSize());
    for (IPolyStreamEndPoint* point : points) {
        auto* endPoint = dynamic_cast<CInstStreamPolyToMonoBase*>(point);
        if (endPoint == nullptr)
            continue;
        // The variable's offset has a meaning only in processes built from a record that lists it;
        // in others those bytes may belong to something else.
        const auto& listed = endPoint->GetInitRecord().variables;
        if (std::find(listed.begin(), listed.end(), &var) == listed.end())
            continue;
        for (CSoundProcess* process : endPoint->GetProcesses()) {
            // A process smaller than the block's end is passed over rather than written past its
            // data. With offset 96 and size 32 the process needs at least 128 bytes.
            if (process == nullptr || var.GetDataOffset() < 0 || process->GetDataSize() < end)
                continue;
            std::uint8_t* target = process->GetDataMemory() + var.GetDataOffset();
            // A variable cleared by a detach has no block to copy: place it
            // here, which refreshes it, and copy from this one on.
            const void* source = var.GetMemory();
            if (source == nullptr)
                var.PlaceInMemory(&component, process->GetDataMemory(), 0);
            else if (target != source)
                std::memcpy(target, source, static_cast<std::size_t>(var.GetByteSize()));
        }
    }
}

// ---------------------------------------------------------------------------

CInstStreamWaveMemoryBase::CInstStreamWaveMemoryBase(short id, CSynth* engine, CInstCustom* parent, short x, short y,
                                                     const char* className, CString (*build)(int))
    : CInstStreamBase(id, engine, parent, x, y) {
    TakeCodeTemplate(*this, className, build);
    // Without an image or an input there is nothing to bind: m_memory stays null, and
    // RefreshMemory then skips the variable.
    if (!m_image || GetInputCount() < 1)
        return;
    for (const auto& var : m_image->GetVars()) {
        if (var->GetName() == CString("mem")) {
            // A borrowed pointer into the image's variable list. It is valid only while this image
            // is kept, so a subclass that gives the image up has to clear it.
            m_memory = var.get();
            // From here on a refresh of the variable pulls its value through input 0.
            m_memory->SetConnector(m_inputs[0].get());
        }
    }
}

bool CInstStreamWaveMemoryBase::RefreshesOn(int pin, bool) const {
    return pin == 0;
}

// Does nothing by default: the plain readers and writers take all their limits from mem itself and
// have no constants to follow it.
void CInstStreamWaveMemoryBase::OnMemoryRefreshed(uint32_t, int) {}

// Holds the lock across both steps, so the audio side cannot run between the new memory and the
// constants that belong to it. The calls inside take the same lock again on this thread, so it has
// to allow nesting. The hook runs even when there is no variable.
void CInstStreamWaveMemoryBase::RefreshMemory(uint32_t id, int pin) {
    StreamLockGuard streamLock;
    if (m_memory != nullptr)
        RefreshMemoryVariable(*this, *m_memory, id);
    OnMemoryRefreshed(id, pin);
}

// A trigger ends here and is not handed to the base class, unlike a stream id.
void CInstStreamWaveMemoryBase::L2R_TriggerId(uint32_t id, int pin) {
    if (RefreshesOn(pin, true))
        RefreshMemory(id, pin);
}

// The memory is refreshed before the base class handles the id, and the base gets the id whether
// or not the pin refreshed anything.
void CInstStreamWaveMemoryBase::L2R_SetStreamId(uint32_t id, int pin) {
    if (RefreshesOn(pin, false))
        RefreshMemory(id, pin);
    CInstStreamBase::L2R_SetStreamId(id, pin);
}

// ---------------------------------------------------------------------------

CString CInstStreamWaveRead::GetTemplateText(int architecture) {
    return ReadLanes(architecture);
}

CInstStreamWaveRead::CInstStreamWaveRead(short id, CSynth* engine, CInstCustom* parent, short x, short y)
    : CInstStreamWaveMemoryBase(id, engine, parent, x, y, "CInstStreamWaveRead", GetTemplateText) {}

CString CInstStreamWaveReadHop::GetTemplateText(int architecture) {
    // ecx is the sample counter and the text in front of the reader leaves early on a non-zero
    // AND. With mask 3 the counters 0, 4 and 8 read, while 1, 2 and 3 jump to the reader's end
    // label and store nothing.
    if (architecture == CAsmMem::ArchitectureX86_32)
        return CString("__const p_hop;mov eax,[p_hop];and eax,ecx;cmp eax,0;jnz end;") + ReadLanes(architecture);
    // The constant's address goes through rax first here, where the 32-bit text uses it directly
    // as a memory operand.
    return CString("__const p_hop;mov rax,p_hop;mov eax,[rax];and eax,ecx;cmp eax,0;jnz end;") + ReadLanes(architecture);
}

int32_t CInstStreamWaveReadHop::HopMask(int32_t exponent) {
    // Exponent 4 gives 16 - 1 = 15, one read in 16 samples. Exponent 0 gives mask 0, which passes
    // each sample, and 20 is held to 12 and gives 4095.
    return static_cast<int32_t>((int64_t{1} << ClampedHopExponent(exponent)) - 1);
}

CInstStreamWaveReadHop::CInstStreamWaveReadHop(short id, CSynth* engine, CInstCustom* parent, short x, short y)
    : CInstStreamWaveMemoryBase(id, engine, parent, x, y, "CInstStreamWaveReadHop", GetTemplateText), m_hop(16) {
    // The code reads the hop mask at the block's address, so later changes are plain stores into
    // the block. If the blocks cannot be had, m_memory is cleared so that no refresh goes through
    // a variable of an image that was not kept.
    if (KeepImageOnlyWithBlocks(*this, "CInstStreamWaveReadHop", {&m_hop}))
        PatchAddress(*this, "p_hop", m_hop.Get());
    else
        m_memory = nullptr;
    QueueInitAfterLoad();
}

// A loaded schematic's hop input is read once, as a later change would be.
void CInstStreamWaveReadHop::OnInit() {
    CInstStreamBase::OnInit();
    // An unlinked hop pin leaves the block as it stands at this point; the refresh path below has
    // no such link test.
    if (GetInputCount() > 2 && m_inputs[2]->GetLinkCount() > 0)
        m_hop.StoreLane(0, HopMask(m_inputs[2]->GetInt(NewTriggerId())));
}

int32_t CInstStreamWaveReadHop::GetHopMask() const {
    // The mask is one independent value, so a relaxed load is enough. A missing block reports 0,
    // the same as a hop of one sample.
    int32_t* mask = m_hop.As<int32_t>();
    return mask != nullptr ? std::atomic_ref<int32_t>(*mask).load(std::memory_order_relaxed) : 0;
}

// The hop input counts as a memory change too, so its new mask is stored under the lock
// RefreshMemory holds.
bool CInstStreamWaveReadHop::RefreshesOn(int pin, bool) const {
    return pin == 0 || pin == 2;
}

// Runs for both pins, so new memory on input 0 also reads the hop input again.
void CInstStreamWaveReadHop::OnMemoryRefreshed(uint32_t id, int) {
    if (GetInputCount() > 2)
        m_hop.StoreLane(0, HopMask(m_inputs[2]->GetInt(id)));
}

// ---------------------------------------------------------------------------

// Memory w per lane, then its index within w's last index; lanes run from 3
// down, and a lane whose memory has no channels ends the loop there.
CString CInstStreamWaveArrayRead::GetTemplateText(int architecture) {
    // The code uses mem[2] as the last memory number, mem[7] as a table of last indexes, mem[4] as
    // a table of channel counts and mem[5] as a table of data pointers. An array with mem[0] at 0
    // is left at once.
    if (architecture == CAsmMem::ArchitectureX86_32) {
        // The data pointers' table keeps 8-byte entries in both builds.
        CString text =
            "memarrayrefin mem;int w=0;int idx=0;float lim=0;float fZERO=0;"
            "mov eax,mem[0];cmp eax,0;jz bypass;"
            "movaps xmm0,in1;maxps xmm0,fZERO;minps xmm0,mem[2];cvtps2dq xmm0,xmm0;movaps w,xmm0;mov eax,mem[7];";
        // Lanes may select memories of different length, so each fetches its own limit before the
        // packed clamp. With w = 0, 0, 2, 1 the lanes get the limits of memories 0, 0, 2 and 1.
        for (int lane = 0; lane < kLanes; ++lane)
            text += FormatText("mov esi,w[%d];mov edi,[eax+esi*4];mov lim[%d],edi;", lane, lane);
        // The clamp comes before the conversion because a float outside the integer range converts
        // to a negative number. An index of 900 in a memory whose limit is 99 reads 99.
        text += "movaps xmm1,in2;maxps xmm1,fZERO;minps xmm1,lim;cvtps2dq xmm1,xmm1;movaps idx,xmm1;";
        // If lane 2 selects a memory without channels, lane 3 has already stored its sample and
        // lanes 2, 1 and 0 store none.
        for (int lane = kLanes - 1; lane >= 0; --lane) {
            // eax serves in turn as channel table, pointer table and sample pointer, so it is
            // loaded afresh for each lane.
            text += FormatText(
                "mov esi,w[%d];mov eax,mem[4];mov ebx,[eax+esi*4];cmp ebx,0;jle bypass;mov eax,mem[5];"
                "mov eax,[eax+esi*8];mov edi,idx[%d];cmp ebx,2;je stereo%d;",
                lane, lane, lane);
            text += FormatText("mov ebx,[eax+edi*4];mov out0[%d],ebx;mov out1[%d],ebx;jmp next%d;", lane, lane, lane);
            // The next label closes the lane, so the mono jump and the end of the stereo loads
            // meet there before the lane below begins.
            text += FormatText(
                "stereo%d:mov ebx,[eax+edi*8];mov out0[%d],ebx;mov ebx,[eax+edi*8+4];mov out1[%d],ebx;next%d:", lane,
                lane, lane, lane);
        }
        return text + "bypass:";
    }
    // mem[0] is tested through eax in this build as well, as a 32-bit field, while the tables'
    // addresses need the full rax.
    CString text =
        "memarrayrefin mem;int w=0;int idx=0;float lim=0;float fZERO=0;"
        "mov eax,mem[0];cmp eax,0;jz bypass;"
        "movaps xmm0,in1;maxps xmm0,fZERO;minps xmm0,mem[2];cvtps2dq xmm0,xmm0;movaps w,xmm0;mov rax,mem[7];";
    for (int lane = 0; lane < kLanes; ++lane)
        text += FormatText("mov esi,w[%d];mov edi,[rax+rsi*4];mov lim[%d],edi;", lane, lane);
    text += "movaps xmm1,in2;maxps xmm1,fZERO;minps xmm1,lim;cvtps2dq xmm1,xmm1;movaps idx,xmm1;";
    for (int lane = kLanes - 1; lane >= 0; --lane) {
        text += FormatText(
            "mov esi,w[%d];mov rax,mem[4];mov ebx,[rax+rsi*4];cmp ebx,0;jle bypass;mov rax,mem[5];mov rax,[rax+rsi*8];"
            "mov edi,idx[%d];cmp ebx,2;je stereo%d;",
            lane, lane, lane);
        text += FormatText("mov ebx,[rax+rdi*4];mov out0[%d],ebx;mov out1[%d],ebx;jmp next%d;", lane, lane, lane);
        text += FormatText("stereo%d:mov ebx,[rax+rdi*8];mov out0[%d],ebx;mov ebx,[rax+rdi*8+4];mov out1[%d],ebx;next%d:",
                           lane, lane, lane, lane);
    }
    return text + "bypass:";
}

CInstStreamWaveArrayRead::CInstStreamWaveArrayRead(short id, CSynth* engine, CInstCustom* parent, short x, short y)
    : CInstStreamWaveMemoryBase(id, engine, parent, x, y, "CInstStreamWaveArrayRead", GetTemplateText) {}

bool CInstStreamWaveArrayRead::RefreshesOn(int pin, bool trigger) const {
    // A trigger on any input refreshes the array, but a stream id does so only from the array
    // input itself.
    return trigger || pin == 0;
}

// ---------------------------------------------------------------------------

// The value passes on always; a lane writes where max(index, 0) is within
// the last index and its channel is on.
CString CInstStreamWaveWriteMono::GetTemplateText(int architecture) {
    // Passing in2 to out0 comes before the null test, so the signal goes through even without
    // memory. The compare (predicate 2, less or equal) works on the unrounded index: with a last
    // index of 99, 98.6 writes to 99, 99.4 and 100 write nothing, and -3 writes to 0.
    if (architecture == CAsmMem::ArchitectureX86_32)
        return CString(
                   "memrefin mem;int idx=0;int ok=0;float fZERO=0;"
                   "movaps xmm0,in2;movaps out0,xmm0;"
                   "mov eax,mem[0];cmp eax,0;jz end;"
                   "movaps xmm0,in1;maxps xmm0,fZERO;movaps xmm1,xmm0;cmpps xmm1,mem[4],2;"
                   "andps xmm1,TK_CHANNEL_MASK_OFFSET;movaps ok,xmm1;cvtps2dq xmm0,xmm0;movaps idx,xmm0;") +
               WriterLanes("mov edi,in2[%d];mov [eax+esi*4],edi;");
    return CString(
               "memrefin mem;int idx=0;int ok=0;float fZERO=0;"
               "movaps xmm0,in2;movaps out0,xmm0;"
               "mov rax,mem[0];cmp rax,0;jz end;"
               "movaps xmm0,in1;maxps xmm0,fZERO;movaps xmm1,xmm0;cmpps xmm1,mem[4],2;"
               "andps xmm1,TK_CHANNEL_MASK_OFFSET;movaps ok,xmm1;cvtps2dq xmm0,xmm0;movaps idx,xmm0;") +
           WriterLanes("mov edi,in2[%d];mov [rax+rsi*4],edi;");
}

CInstStreamWaveWriteMono::CInstStreamWaveWriteMono(short id, CSynth* engine, CInstCustom* parent, short x, short y)
    : CInstStreamWaveMemoryBase(id, engine, parent, x, y, "CInstStreamWaveWriteMono", GetTemplateText) {}

// The last frame comes from the float count: (floats / 2) - 1. Its float
// form rounds to nearest, so the rounded index is held to the integer too.
CString CInstStreamWaveWriteStereo::GetTemplateText(int architecture) {
    // Ten floats give 10 / 2 - 1 = 4 as last frame, and no floats give -1, which no clamped index
    // can meet. The integer test matters for long memories: a last frame of 16777219 becomes
    // 16777220 as a float, so index 16777220 passes the float compare and is stopped by pcmpgtd.
    if (architecture == CAsmMem::ArchitectureX86_32)
        return CString(
                   "memrefin mem;int idx=0;int ok=0;float fZERO=0;"
                   "movaps xmm0,in2;movaps out0,xmm0;movaps xmm0,in3;movaps out1,xmm0;"
                   "mov eax,mem[0];cmp eax,0;jz end;"
                   "mov esi,mem[2];shr esi,1;dec esi;movd xmm2,esi;shufps xmm2,xmm2,0;cvtdq2ps xmm3,xmm2;"
                   "movaps xmm0,in1;maxps xmm0,fZERO;movaps xmm1,xmm0;cmpps xmm1,xmm3,2;"
                   "cvtps2dq xmm0,xmm0;movaps idx,xmm0;pcmpgtd xmm0,xmm2;andnps xmm0,xmm1;"
                   "andps xmm0,TK_CHANNEL_MASK_OFFSET;movaps ok,xmm0;") +
               WriterLanes("mov edi,in2[%d];mov [eax+esi*8],edi;mov edi,in3[%d];mov [eax+esi*8+4],edi;");
    // Both samples of a frame hang on one ok test, so a frame is written whole or not at all.
    // Frame 4 covers bytes 32 to 39.
    return CString(
               "memrefin mem;int idx=0;int ok=0;float fZERO=0;"
               "movaps xmm0,in2;movaps out0,xmm0;movaps xmm0,in3;movaps out1,xmm0;"
               "mov rax,mem[0];cmp rax,0;jz end;"
               "mov esi,mem[2];shr esi,1;dec esi;movd xmm2,esi;shufps xmm2,xmm2,0;cvtdq2ps xmm3,xmm2;"
               "movaps xmm0,in1;maxps xmm0,fZERO;movaps xmm1,xmm0;cmpps xmm1,xmm3,2;"
               "cvtps2dq xmm0,xmm0;movaps idx,xmm0;pcmpgtd xmm0,xmm2;andnps xmm0,xmm1;"
               "andps xmm0,TK_CHANNEL_MASK_OFFSET;movaps ok,xmm0;") +
           WriterLanes("mov edi,in2[%d];mov [rax+rsi*8],edi;mov edi,in3[%d];mov [rax+rsi*8+4],edi;");
}

CInstStreamWaveWriteStereo::CInstStreamWaveWriteStereo(short id, CSynth* engine, CInstCustom* parent, short x,
                                                       short y)
    : CInstStreamWaveMemoryBase(id, engine, parent, x, y, "CInstStreamWaveWriteStereo", GetTemplateText) {}

// ---------------------------------------------------------------------------

namespace {

// NOT prev AND in3 marks the lanes where the reset has just turned on, and the final andnps zeroes
// the phase there. prev is stored before the table is tested, so edges are followed even while no
// table is present.
const char* const kTableReadHead =
    "memrefin mem;__const p_floatSampleMul;__const p_floatWaveLimit;__const p_intSampleMask;"
    "__const p_intWaveMask;__const p_intBits;"
    "int iONE=1;float fNEGHALF=-0.5;float fHALF=0.5;float ramp=0;float prev=0;float fLower=0;"
    "float fUpper=0;int tmp=0;int tmp2=0;"
    "float fALLONES=0xffffffff;float fABSMASK=0x7fffffff;float fTRUNCLIMIT=2147483648;"
    "movaps xmm1,prev;xorps xmm1,fALLONES;andps xmm1,in3;movaps xmm2,in3;movaps prev,xmm2;"
    "andnps xmm1,ramp;";

// The wave table's address is data, not a constant: edx holds it while the
// four lanes load.
CString TableLoads32(const char* indexVar) {
    // edx is saved and restored around its use as table base. The four values stay on the x87
    // stack with lane 3 on top, for the LaneStores text that follows each call.
    CString text = "push edx;mov edx,mem[0];";
    for (int lane = 0; lane < kLanes; ++lane)
        text += FormatText("mov eax,%s[%d];fld [edx+eax*4];", indexVar, lane);
    return text + "pop edx;";
}

}  // namespace

// Each sample picks a wave by frequency, advances the phase, and blends two neighbouring samples
// of that wave. The output uses the phase from before the advance, since xmm1 keeps it while ramp
// takes the new one.
CString CInstStreamTableRead::GetTemplateText(int architecture) {
    if (architecture == CAsmMem::ArchitectureX86_32)
        return CString(kTableReadHead) +
               "mov eax,mem[0];cmp eax,0;jz end;mov eax,[p_intBits];cmp eax,0;jz end;"
               "rcpps xmm7,in1;minps xmm7,[p_floatWaveLimit];addps xmm7,fNEGHALF;cvtps2dq xmm7,xmm7;"
               "pand xmm7,[p_intWaveMask];pslld xmm7,[p_intBits];"
               "movaps xmm2,in1;mulps xmm2,fHALF;addps xmm2,xmm1;"
               "movaps xmm3,xmm2;andps xmm3,fABSMASK;cmpps xmm3,fTRUNCLIMIT,1;"
               "cvttps2dq xmm4,xmm2;cvtdq2ps xmm4,xmm4;andps xmm4,xmm3;andnps xmm3,xmm2;orps xmm4,xmm3;"
               "subps xmm2,xmm4;movaps ramp,xmm2;"
               "addps xmm1,in2;mulps xmm1,[p_floatSampleMul];cvtps2dq xmm2,xmm1;cvtdq2ps xmm3,xmm2;"
               "subps xmm1,xmm3;addps xmm1,fHALF;"
               "movaps xmm4,xmm2;pand xmm4,[p_intSampleMask];paddd xmm4,xmm7;movaps tmp,xmm4;"
               "paddd xmm2,iONE;pand xmm2,[p_intSampleMask];paddd xmm2,xmm7;movaps tmp2,xmm2;" +
               TableLoads32("tmp") + LaneStores("fLower", false) + TableLoads32("tmp2") + LaneStores("fUpper", false) +
               "movaps xmm0,fUpper;subps xmm0,fLower;mulps xmm0,xmm1;addps xmm0,fLower;movaps out0,xmm0;end:";
    // With 256 waves a rate of 0.03 gives about 33.3, less a half rounds to wave 33, and shifting
    // by 9 finds its start at sample 16896. A phase of 0.9 and a rate of 0.4 make 1.1, stored as
    // 0.1. Position 10.3 takes samples 10 and 11 with weight 0.8, position 10.7 samples 11 and 12
    // with weight 0.2. The sample mask turns 512 into 0, so a wave wraps onto itself.
    return CString(
               "memrefin mem;__const p_floatSampleMul;__const p_floatWaveLimit;__const p_intSampleMask;"
               "__const p_intWaveMask;__const p_intBits;"
               "int iONE=1;float fNEGHALF=-0.5;float fHALF=0.5;float ramp=0;float prev=0;float fLower=0;"
               "float fUpper=0;int tmp=0;int tmp2=0;"
               "float fALLONES=0xffffffff;float fABSMASK=0x7fffffff;float fTRUNCLIMIT=2147483648;"
               // p = 0 on a rising reset edge, else ramp.
               "movaps xmm1,prev;xorps xmm1,fALLONES;andps xmm1,in3;movaps xmm2,in3;movaps prev,xmm2;"
               "andnps xmm1,ramp;"
               // No table (or one under a wave of two samples): nothing moves.
               "mov rax,mem[0];cmp rax,0;jz end;mov rax,p_intBits;mov eax,[rax];cmp eax,0;jz end;"
               // The richest wave below the Nyquist frequency.
               "rcpps xmm7,in1;mov rax,p_floatWaveLimit;minps xmm7,[rax];addps xmm7,fNEGHALF;cvtps2dq xmm7,xmm7;"
               "mov rax,p_intWaveMask;pand xmm7,[rax];mov rax,p_intBits;pslld xmm7,[rax];"
               // ramp = fractional part of p + rate / 2 (value less its truncation).
               "movaps xmm2,in1;mulps xmm2,fHALF;addps xmm2,xmm1;"
               "movaps xmm3,xmm2;andps xmm3,fABSMASK;cmpps xmm3,fTRUNCLIMIT,1;"
               "cvttps2dq xmm4,xmm2;cvtdq2ps xmm4,xmm4;andps xmm4,xmm3;andnps xmm3,xmm2;orps xmm4,xmm3;"
               "subps xmm2,xmm4;movaps ramp,xmm2;"
               // Position, its two neighbours in the wave and the weight.
               "addps xmm1,in2;mov rax,p_floatSampleMul;mulps xmm1,[rax];cvtps2dq xmm2,xmm1;cvtdq2ps xmm3,xmm2;"
               "subps xmm1,xmm3;addps xmm1,fHALF;"
               "mov rax,p_intSampleMask;movaps xmm4,xmm2;pand xmm4,[rax];paddd xmm4,xmm7;movaps tmp,xmm4;"
               "paddd xmm2,iONE;pand xmm2,[rax];paddd xmm2,xmm7;movaps tmp2,xmm2;") +
           TableLoads("mem[0]", "tmp", false) + LaneStores("fLower", false) + TableLoads("mem[0]", "tmp2", false) +
           LaneStores("fUpper", false) +
           "movaps xmm0,fUpper;subps xmm0,fLower;mulps xmm0,xmm1;addps xmm0,fLower;movaps out0,xmm0;end:";
}

int32_t CInstStreamTableRead::WavesOf(int64_t bytes) {
    // Keeps a negative size away from the square root, whose NaN result could not be converted to
    // an integer.
    if (bytes <= 0)
        return 0;
    // b waves of 2b four-byte floats take 8 * b * b bytes. 524288 bytes give sqrt(65536) = 256,
    // and 520000 bytes give 254.95, truncated to 254.
    return static_cast<int32_t>(std::sqrt(static_cast<double>(bytes) * 0.125));
}

CInstStreamTableRead::CInstStreamTableRead(short id, CSynth* engine, CInstCustom* parent, short x, short y)
    : CInstStreamWaveMemoryBase(id, engine, parent, x, y, "CInstStreamTableRead", GetTemplateText) {
    // The text names five constants, so the addresses are patched only when all five blocks exist.
    if (KeepImageOnlyWithBlocks(*this, "CInstStreamTableRead", {&m_sampleMul, &m_waveLimit, &m_sampleMask, &m_waveMask, &m_bits})) {
        PatchAddress(*this, "p_floatSampleMul", m_sampleMul.Get());
        PatchAddress(*this, "p_floatWaveLimit", m_waveLimit.Get());
        PatchAddress(*this, "p_intSampleMask", m_sampleMask.Get());
        PatchAddress(*this, "p_intWaveMask", m_waveMask.Get());
        PatchAddress(*this, "p_intBits", m_bits.Get());
    } else {
        m_memory = nullptr;
    }
}

void CInstStreamTableRead::R2L_InitData(uint32_t id, CSoundProcess* process, int pin) {
    CInstStreamBase::R2L_InitData(id, process, pin);
    // A process being set up gets sizes pulled afresh under a new id, after the base class has
    // done its part.
    if (process != nullptr)
        UpdateBlocks(NewTriggerId());
}

void CInstStreamTableRead::OnMemoryRefreshed(uint32_t id, int) {
    UpdateBlocks(id);
}

// In the memory's lock hold, so no sample pairs a new table with old sizes.
void CInstStreamTableRead::UpdateBlocks(uint32_t id) {
    if (!m_bits || GetInputCount() < 1)
        return;
    StreamLockGuard streamLock;
    VarConnectorAccess::MemView table;
    // A failed pull or a null table leaves the sizes as they are; the code tests the table pointer
    // itself before it uses them.
    if (!VarConnectorAccess::PullMem(m_inputs[0].get(), id, table) || table.data == nullptr)
        return;
    const int32_t waves = WavesOf(table.byteSize);
    // Clearing the blocks sets the shift to 0, which is the code's sign for no usable table.
    if (waves == 0) {
        for (const PrimitiveBlock* block : {&m_sampleMul, &m_waveLimit, &m_sampleMask, &m_waveMask, &m_bits})
            block->Clear();
        return;
    }
    // Counts the binary digits of waves. 256 needs 9, and 2 to the 9th is 512, the samples in one
    // wave, so shifting a wave number by it gives the wave's first sample.
    int32_t bits = 0;
    while ((waves >> bits) != 0)
        ++bits;
    // These four are packed operands, so each lane needs its own copy. For 256 waves they are 512,
    // 255, 511 and 255.
    for (int lane = 0; lane < kLanes; ++lane) {
        m_sampleMul.StoreLane(lane, static_cast<float>(2 * waves));
        m_waveLimit.StoreLane(lane, static_cast<float>(waves - 1));
        m_sampleMask.StoreLane(lane, 2 * waves - 1);
        m_waveMask.StoreLane(lane, waves - 1);
    }
    // pslld takes its count from the low 64 bits of the operand, so lane 1 has to be 0 or the
    // count would be huge and shift everything out.
    m_bits.StoreLane(0, bits);
    m_bits.StoreLane(1, 0);
}

int32_t CInstStreamTableRead::GetWaveCount() const {
    int32_t* bits = m_bits.As<int32_t>();
    int32_t* mask = m_waveMask.As<int32_t>();
    // The shift is tested first because a cleared wave mask is 0 and would otherwise count as one
    // wave.
    if (bits == nullptr || mask == nullptr || std::atomic_ref<int32_t>(*bits).load(std::memory_order_relaxed) == 0)
        return 0;
    return std::atomic_ref<int32_t>(*mask).load(std::memory_order_relaxed) + 1;
}

// The names match those the constructors pass when they take their code templates.
void RegisterStreamWaveMemoryCreators() {
    RegisterCreator("CInstStreamWaveRead", CreateInstOfClass<CInstStreamWaveRead>);
    RegisterCreator("CInstStreamWaveReadHop", CreateInstOfClass<CInstStreamWaveReadHop>);
    RegisterCreator("CInstStreamWaveArrayRead", CreateInstOfClass<CInstStreamWaveArrayRead>);
    RegisterCreator("CInstStreamWaveWriteMono", CreateInstOfClass<CInstStreamWaveWriteMono>);
    RegisterCreator("CInstStreamWaveWriteStereo", CreateInstOfClass<CInstStreamWaveWriteStereo>);
    RegisterCreator("CInstStreamTableRead", CreateInstOfClass<CInstStreamTableRead>);
}
