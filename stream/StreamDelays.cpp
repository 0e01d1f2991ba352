/*
 * Builds the assembly text for a one-sample delay, a ring delay and a sample counter, each in a
 * version for four floats and one for four doubles. The one-sample delays keep their state in a
 * variable of the generated code. The ring delay and the counter keep theirs in memory owned by
 * the object, with its address patched into the code, so the trigger and init methods change the
 * very data that the generated code reads.
 */
#include "stream/StreamDelays.h"

#include <atomic>

#include "base/StreamLock.h"
#include "base/StringHelpers.h"
#include "catalogue/CreationTable.h"
#include "core/ConnectorIn.h"

CString CInstStreamDelaySample::GetTemplateText() {
    // prev carries in0 from stage 3 of one sample to stage 1 of the next, so the first output is
    // 0.
    return "float prev=0;stage 3;movaps xmm0,in0;movaps prev,xmm0;stage 1;movaps xmm0,prev;movaps out0,xmm0;";
}

CInstStreamDelaySample::CInstStreamDelaySample(short id, CSynth* engine, CInstCustom* parent, short x, short y)
    : CInstStreamBase(id, engine, parent, x, y) {
    TakeCodeTemplate(*this, "CInstStreamDelaySample", GetTemplateText);
}

CString CInstStreamDelaySampleDouble::GetTemplateText() {
    return "streamdoublein in0;streamdoubleout out0;double prev=0;stage 3;movapd xmm0,in0[0];movapd xmm1,in0[2];"
           "movapd prev[0],xmm0;movapd prev[2],xmm1;stage 1;movapd xmm0,prev[0];movapd xmm1,prev[2];"
           "movapd out0[0],xmm0;movapd out0[2],xmm1;";
}

CInstStreamDelaySampleDouble::CInstStreamDelaySampleDouble(short id, CSynth* engine, CInstCustom* parent, short x,
                                                           short y)
    : CInstStreamBase(id, engine, parent, x, y) {
    TakeCodeTemplate(*this, "CInstStreamDelaySampleDouble", GetTemplateText);
}

// ---------------------------------------------------------------------------
// Ring-buffer delay.

CString CInstStreamDelay::GetTemplateText(int frameBytes, int architecture) {
    const bool isDouble = frameBytes == 32;
    // Equals (kFrames - 1) * frameBytes. As kFrames is a power of two, one AND both wraps an
    // offset and keeps it on a frame boundary. With 16-byte frames the mask is 4194288; the last
    // offset plus 16 is 4194304, which masks to 0.
    const int wrapMask = kFrames * frameBytes - frameBytes;
    const CString publish = isDouble ? "movapd out0[0],xmm0;movapd out0[2],xmm1;" : "movaps out0,xmm0;";
    const CString take = isDouble ? "movapd xmm0,in0[0];movapd xmm1,in0[2];" : "movaps xmm0,in0;";
    const CString head = CString(isDouble ? "streamdoublein in0;streamdoubleout out0;" : "") +
                         "int cnt = 0;__const p_delayBytes;__const p_buffer;stage 1;";
    if (architecture == CAsmMem::ArchitectureX86_32) {
        const CString read =
            isDouble ? "movapd xmm0,[eax+p_buffer];movapd xmm1,[eax+p_buffer+16];" : "movaps xmm0,[eax+p_buffer];";
        const CString write =
            isDouble ? "movapd [eax+p_buffer],xmm0;movapd [eax+p_buffer+16],xmm1;" : "movaps [eax+p_buffer],xmm0;";
        // Stage 1 reads at cnt and then advances it; stage 3 writes p_delayBytes beyond the
        // advanced cnt. From cnt 0 with 48 delay bytes and 16-byte frames, stage 1 reads offset 0
        // and sets cnt to 16, and stage 3 writes at offset 64.
        return head + "mov eax,cnt;" + read + FormatText("add eax,%d;", frameBytes) + publish +
               FormatText("and eax,%d;", wrapMask) + "mov cnt,eax;stage 3;" + take +
               "mov eax,cnt;add eax,[p_delayBytes];" + FormatText("and eax,%d;", wrapMask) + write;
    }
    const CString read = isDouble ? "movapd xmm0,[rax+rcx];movapd xmm1,[rax+rcx+16];" : "movaps xmm0,[rax+rcx];";
    const CString write = isDouble ? "movapd [rax+rcx],xmm0;movapd [rax+rcx+16],xmm1;" : "movaps [rax+rcx],xmm0;";
    // The 64-bit addresses go through rcx. Other stream templates read ecx as their sample
    // counter, so each stage saves rcx and restores it. The 32-bit operations on eax clear the
    // upper half of rax, which makes rax + rcx a valid address.
    return head + "push rcx;mov eax,cnt;mov rcx,p_buffer;" + read + FormatText("add eax,%d;", frameBytes) + publish +
           FormatText("and eax,%d;", wrapMask) + "mov cnt,eax;pop rcx;stage 3;push rcx;" + take +
           "mov eax,cnt;mov rcx,p_delayBytes;add eax,[rcx];" + FormatText("and eax,%d;", wrapMask) +
           "mov rcx,p_buffer;" + write + "pop rcx;";
}

CInstStreamDelay::CInstStreamDelay(short id, CSynth* engine, CInstCustom* parent, short x, short y)
    : CInstStreamDelay(id, engine, parent, x, y, 16, "CInstStreamDelay") {
}

CInstStreamDelay::CInstStreamDelay(short id, CSynth* engine, CInstCustom* parent, short x, short y, int frameBytes,
                                   const char* className)
    : CInstStreamBase(id, engine, parent, x, y),
      m_frameBytes(frameBytes),
      m_buffer(static_cast<std::size_t>(kFrames) * static_cast<std::size_t>(frameBytes)),
      m_delayBytes(40 * frameBytes) {
    TakeCodeTemplate(*this, className, [frameBytes] { return GetTemplateText(frameBytes); });
    // The patched code holds raw addresses of the ring and of a member, so the object must stay
    // where it is for as long as that code can run.
    if (KeepImageOnlyWithBlocks(*this, className, {&m_buffer})) {
        PatchAddress(*this, "p_buffer", m_buffer.Get());
        PatchAddress(*this, "p_delayBytes", &m_delayBytes);
    }
    QueueInitAfterLoad();
}

int32_t CInstStreamDelay::GetDelayBytes() const {
    return std::atomic_ref<const int32_t>(m_delayBytes).load(std::memory_order_relaxed);
}

void CInstStreamDelay::OnInit() {
    CInstStreamBase::OnInit();
    UpdateLength(NewTriggerId());
}

// The pin is ignored: a trigger at any input reads the length again and empties the ring.
void CInstStreamDelay::L2R_TriggerId(uint32_t id, int) {
    UpdateLength(id);
}

void CInstStreamDelay::UpdateLength(uint32_t id) {
    if (GetSynth() == nullptr || GetInputCount() < 2)
        return;
    StreamLockGuard streamLock;
    int32_t samples = m_inputs[1]->GetInt(id);
    // The length ends up between 1 and 262143 samples. A length of kFrames would wrap to the same
    // offset as a length of 0.
    if (samples >= kFrames)
        samples = kFrames - 1;
    if (samples <= 0)
        samples = 1;
    // The generated code loads this value in every stage 3, so a new length needs no new code. The
    // largest value, with double frames, is 262143 * 32 = 8388576 bytes.
    std::atomic_ref<int32_t>(m_delayBytes).store(samples * m_frameBytes, std::memory_order_relaxed);
    // cnt stays where it is. With the whole ring at zero its position does not matter, and no
    // frame written for the old length can come out.
    m_buffer.Clear();
}

void CInstStreamDelay::R2L_InitSound(uint32_t id, PolyInitRecord* target, int pin) {
    CInstStreamBase::R2L_InitSound(id, target, pin);
    m_buffer.Clear();
}

void CInstStreamDelay::R2L_InitData(uint32_t id, CSoundProcess* process, int pin) {
    CInstStreamBase::R2L_InitData(id, process, pin);
    m_buffer.Clear();
}

CInstStreamDelayDouble::CInstStreamDelayDouble(short id, CSynth* engine, CInstCustom* parent, short x, short y)
    : CInstStreamDelay(id, engine, parent, x, y, 32, "CInstStreamDelayDouble") {
}

// ---------------------------------------------------------------------------
// Counter.

CString CInstStreamCounter::GetTemplateText(int architecture) {
    // The count goes to out0 before the increment, so the first output is 0. A float lane counts
    // exactly up to 16777216, where adding 1 no longer changes it.
    if (architecture == CAsmMem::ArchitectureX86_32)
        return "float f_increment = 1;__const p_counter;movaps xmm0,[p_counter];movaps out0,xmm0;"
               "addps xmm0,f_increment;movaps [p_counter],xmm0;";
    return "float f_increment = 1;__const p_counter;mov rax,p_counter;movaps xmm0,[rax];movaps out0,xmm0;"
           "addps xmm0,f_increment;movaps [rax],xmm0;";
}

CInstStreamCounter::CInstStreamCounter(short id, CSynth* engine, CInstCustom* parent, short x, short y)
    : CInstStreamCounter(id, engine, parent, x, y, false) {
}

CInstStreamCounter::CInstStreamCounter(short id, CSynth* engine, CInstCustom* parent, short x, short y,
                                       bool isDouble)
    : CInstStreamBase(id, engine, parent, x, y), m_cell(isDouble ? 32 : 16) {
    const char* className = isDouble ? "CInstStreamCounterDouble" : "CInstStreamCounter";
    TakeCodeTemplate(*this, className, isDouble ? CInstStreamCounterDouble::GetTemplateText : GetTemplateText);
    if (KeepImageOnlyWithBlocks(*this, className, {&m_cell}))
        PatchAddress(*this, "p_counter", m_cell.Get());
}

void CInstStreamCounter::L2R_TriggerId(uint32_t, int pin) {
    if (pin == 0)
        m_cell.Clear();
}

CString CInstStreamCounterDouble::GetTemplateText(int architecture) {
    if (architecture == CAsmMem::ArchitectureX86_32)
        return "streamdoubleout out0;double f_increment = 1;__const p_counter;movapd xmm0,[p_counter];"
               "movapd xmm1,[p_counter+16];movapd out0[0],xmm0;movapd out0[2],xmm1;addpd xmm0,f_increment[0];"
               "addpd xmm1,f_increment[2];movapd [p_counter],xmm0;movapd [p_counter+16],xmm1;";
    return "streamdoubleout out0;double f_increment = 1;__const p_counter;mov rax,p_counter;movapd xmm0,[rax];"
           "movapd xmm1,[rax+16];movapd out0[0],xmm0;movapd out0[2],xmm1;addpd xmm0,f_increment[0];"
           "addpd xmm1,f_increment[2];movapd [rax],xmm0;movapd [rax+16],xmm1;";
}

CInstStreamCounterDouble::CInstStreamCounterDouble(short id, CSynth* engine, CInstCustom* parent, short x, short y)
    : CInstStreamCounter(id, engine, parent, x, y, true) {
}

void RegisterStreamDelayCreators() {
    RegisterCreator("CInstStreamDelaySample", CreateInstOfClass<CInstStreamDelaySample>);
    RegisterCreator("CInstStreamDelaySampleDouble", CreateInstOfClass<CInstStreamDelaySampleDouble>);
    RegisterCreator("CInstStreamDelay", CreateInstOfClass<CInstStreamDelay>);
    RegisterCreator("CInstStreamDelayDouble", CreateInstOfClass<CInstStreamDelayDouble>);
    RegisterCreator("CInstStreamCounter", CreateInstOfClass<CInstStreamCounter>);
    RegisterCreator("CInstStreamCounterDouble", CreateInstOfClass<CInstStreamCounterDouble>);
}
