/*
 * Builds the assembler text of the folds that turn many voices into one output, and gives each end
 * point class its fold image. A table maps a primitive id to a template key, a fold and a packed
 * flag; the text functions join fixed pieces according to that row, and the constructors hand key
 * and text to the base. The resulting code walks the attached processes from the last to the
 * first, calls the poly program for each, and gathers the masked lanes in xmm0. Hop and selective
 * folds also read input 1, the first through a mask field, the second as a stream variable.
 */
#include "stream/PolyReductions.h"

#include "asm/image/DataMemoryOffsets.h"
#include "base/StreamLock.h"
#include "base/StringHelpers.h"
#include "catalogue/CreationTable.h"
#include "core/ConnectorIn.h"

namespace {

enum class Fold { Sum,
                  Maximum,
                  Minimum,
                  Hop,
                  Selective };

struct Reduction {
    short id;
    const char* key;
    Fold fold;
    // True leaves the four lanes of output 0 separate; false adds the closing lane fold. The
    // selective text is returned before this flag is read.
    bool packed;
};

// A template is shared by key, so rows whose texts differ need different keys, packed and unpacked
// forms included.
constexpr Reduction kReductions[] = {
    {8, "CInstStreamPolyToMono", Fold::Sum, false},
    {1173, "CInstStreamPolyToPackedMono", Fold::Sum, true},
    {1113, "CInstStreamPolyToMonoMax", Fold::Maximum, false},
    {1175, "CInstStreamPolyToPackedMonoMax", Fold::Maximum, true},
    {1112, "CInstStreamPolyToMonoMin", Fold::Minimum, false},
    {1174, "CInstStreamPolyToPackedMonoMin", Fold::Minimum, true},
    {1165, "CInstStreamPolyToMonoHop", Fold::Hop, false},
    {1176, "CInstStreamPolyToPackedMonoHop", Fold::Hop, true},
    {1177, "CInstStreamPolyToMonoSelective", Fold::Selective, true},
};

const Reduction& ReductionOf(short id) {
    for (const Reduction& reduction : kReductions) {
        if (reduction.id == id)
            return reduction;
    }
    // An id without a row gets the plain sum.
    return kReductions[0];
}

// Pieces of the fold templates. The poly program may change any register but
// rbp and rcx, so the loop keeps its state on the stack across the call and
// reloads the process's data pointer afterwards.
const char* const kSaveRegisters =
    "__const p_codeMem;__const p_nProcesses;__const p_dataMems;push rbx;push rdi;push rsi;push rax;push rdx;";
// Skips the whole fold, voice calls included, unless the counter in ecx has all mask bits clear. A
// mask of 7 lets samples 0, 8, 16 through; a mask of 0 lets every sample through.
const char* const kHopTest = "__const p_hopSamples;mov rbx,p_hopSamples;mov eax,[rbx];and eax,ecx;jnz hop;";
// The closing compare sets the flags for the jle that follows in the text, so nothing that changes
// flags may come between them.
const char* const kLoadProcessList =
    "mov rsi,p_codeMem;mov rsi,[rsi];mov rbx,p_nProcesses;mov ebx,[rbx];mov rdi,p_dataMems;cmp ebx,0;";
// The accumulator waits in outMono during the call, since the program may overwrite xmm0. The last
// xchg points rbp at the process's memory, which is where the following step finds the mask and
// inPoly; rdx then holds the main data pointer.
const char* const kCallPolyProgram =
    "next:dec ebx;movaps outMono,xmm0;mov rdx,[rdi+rbx*8];push rbx;push rdi;push rsi;call rsi;pop rsi;pop rdi;pop "
    "rbx;mov rdx,[rdi+rbx*8];xchg rbp,rdx;";
const char* const kNextProcess = "cmp ebx,0;jg next;fold:";
const char* const kRestoreRegisters = "pop rdx;pop rax;pop rsi;pop rdi;pop rbx;";

// Addresses the mask relative to rbp, so it belongs between the two xchg instructions, while rbp
// points at a process.
CString ChannelMask() {
    return FormatText("[rbp+%d]", DataMemoryOffset::kChannelMask);
}

// Adds the process's active lanes of inPoly to the accumulator (xmm0).
CString SumStep() {
    // The second xchg must come before outMono is read, because that variable lives in the main
    // memory. Masked-off lanes add 0.
    return "movaps xmm0," + ChannelMask() + ";andps xmm0,inPoly;xchg rbp,rdx;addps xmm0,outMono;";
}

// Inactive lanes take `reset`, active lanes inPoly; combined with the accumulator.
CString ExtremeStep(const char* op) {
    // Comparing the mask with itself for "ordered" inverts it: an all-ones lane is a NaN and gives
    // 0, a zero lane gives all ones. That selects reset for the inactive lanes only. As reset is
    // in the main memory, it is read after the xchg.
    return "movaps xmm1," + ChannelMask() +
           ";movaps xmm2,xmm1;andps xmm1,inPoly;xchg rbp,rdx;cmpps xmm2,xmm2,7;andps xmm2,reset;orps xmm1,xmm2;movaps "
           "xmm0,outMono;" +
           op + " xmm0,xmm1;";
}

// Leaves op over the four lanes in every lane.
CString LaneFold(const char* op) {
    // Lanes 1, 2, 3, 4 with addps become 4, 6, 4, 6 after the first step; shuffle 57 rotates the
    // copy to 6, 4, 6, 4, and the second step leaves 10 in every lane.
    return CString("movaps xmm1,xmm0;movhlps xmm1,xmm1;movlhps xmm0,xmm0;") + op +
           " xmm0,xmm1;movaps xmm1,xmm0;shufps xmm1,xmm1,57;" + op + " xmm0,xmm1;";
}

// The 32-bit pieces: the process table holds 4-byte pointers, and the
// constants are displacements.
const char* const kSaveRegisters32 =
    "__const p_codeMem;__const p_nProcesses;__const p_dataMems;push ebx;push esi;push eax;push edx;";
const char* const kHopTest32 = "__const p_hopSamples;mov eax,[p_hopSamples];and eax,ecx;jnz hop;";
const char* const kLoadProcessList32 = "mov esi,[p_codeMem];mov ebx,[p_nProcesses];cmp ebx,0;";
// The table address fits in the operand as a displacement, so no register holds it and edi needs
// no saving.
const char* const kCallPolyProgram32 =
    "next:dec ebx;movaps outMono,xmm0;mov edx,[p_dataMems+ebx*4];push ebx;push esi;call esi;pop esi;pop ebx;"
    "mov edx,[p_dataMems+ebx*4];xchg ebp,edx;";
const char* const kRestoreRegisters32 = "pop edx;pop eax;pop esi;pop ebx;";

CString ChannelMask32() {
    return FormatText("[ebp+%d]", DataMemoryOffset::kChannelMask);
}

CString SumStep32() {
    return "movaps xmm0," + ChannelMask32() + ";andps xmm0,inPoly;xchg ebp,edx;addps xmm0,outMono;";
}

CString ExtremeStep32(const char* op) {
    return "movaps xmm1," + ChannelMask32() +
           ";movaps xmm2,xmm1;andps xmm1,inPoly;xchg ebp,edx;cmpps xmm2,xmm2,7;andps xmm2,reset;orps xmm1,xmm2;movaps "
           "xmm0,outMono;" +
           op + " xmm0,xmm1;";
}

CString SelectiveText32() {
    return CString(kSaveRegisters32) + "xorps xmm0,xmm0;cvtss2si eax,inSelect;" + kLoadProcessList32 +
           "jle end;next:dec ebx;movaps outMono,xmm0;mov edx,[p_dataMems+ebx*4];push eax;push ebx;push esi;call "
           "esi;pop esi;pop ebx;pop eax;movaps xmm0,outMono;cmp eax,ebx;jne skip;mov edx,[p_dataMems+ebx*4];xchg "
           "ebp,edx;movaps xmm1," +
           ChannelMask32() + ";andps xmm1,inPoly;xchg ebp,edx;addps xmm0,xmm1;skip:cmp ebx,0;jg next;end:movaps outMono,xmm0;" +
           kRestoreRegisters32;
}

// Every process still runs, so unselected voices keep advancing; only the one whose index equals
// eax is added. The index is pushed around the call because the program may change rax. An index
// outside the list matches nothing and leaves output 0 at zero.
CString SelectiveText() {
    return CString(kSaveRegisters) + "xorps xmm0,xmm0;cvtss2si eax,inSelect;" + kLoadProcessList +
           "jle end;next:dec ebx;movaps outMono,xmm0;mov rdx,[rdi+rbx*8];push rax;push rbx;push rdi;push rsi;call "
           "rsi;pop rsi;pop rdi;pop rbx;pop rax;movaps xmm0,outMono;cmp eax,ebx;jne skip;mov rdx,[rdi+rbx*8];xchg "
           "rbp,rdx;movaps xmm1," +
           ChannelMask() + ";andps xmm1,inPoly;xchg rbp,rdx;addps xmm0,xmm1;skip:cmp ebx,0;jg next;end:movaps outMono,xmm0;" +
           kRestoreRegisters;
}

}  // namespace

const char* GetPolyReductionKey(short id) {
    return ReductionOf(id).key;
}

namespace {

CString GetPolyReductionText32(const Reduction& reduction) {
    if (reduction.fold == Fold::Selective)
        return SelectiveText32();
    CString text = kSaveRegisters32;
    if (reduction.fold == Fold::Hop)
        text += kHopTest32;
    CString step = SumStep32();
    const char* op = "addps";
    if (reduction.fold == Fold::Maximum) {
        text += "float reset=0xff800000;movaps xmm0,reset;";
        step = ExtremeStep32("maxps");
        op = "maxps";
    } else if (reduction.fold == Fold::Minimum) {
        text += "float reset=0x7f800000;movaps xmm0,reset;";
        step = ExtremeStep32("minps");
        op = "minps";
    } else {
        text += "xorps xmm0,xmm0;";
    }
    text += CString(kLoadProcessList32) + "jle fold;" + kCallPolyProgram32 + step + kNextProcess;
    if (!reduction.packed)
        text += LaneFold(op);
    text += reduction.fold == Fold::Hop ? "movaps outMono,xmm0;hop:" : "movaps outMono,xmm0;";
    return text + kRestoreRegisters32;
}

}  // namespace

// With no processes the jle goes straight to the fold label and the starting value is stored: 0
// for a sum, minus infinity for a maximum, plus infinity for a minimum.
CString GetPolyReductionText(short id, int architecture) {
    const Reduction& reduction = ReductionOf(id);
    if (architecture == CAsmMem::ArchitectureX86_32)
        return GetPolyReductionText32(reduction);
    if (reduction.fold == Fold::Selective)
        return SelectiveText();
    CString text = kSaveRegisters;
    if (reduction.fold == Fold::Hop)
        text += kHopTest;
    CString step = SumStep();
    const char* op = "addps";
    if (reduction.fold == Fold::Maximum) {
        text += "float reset=0xff800000;movaps xmm0,reset;";
        step = ExtremeStep("maxps");
        op = "maxps";
    } else if (reduction.fold == Fold::Minimum) {
        text += "float reset=0x7f800000;movaps xmm0,reset;";
        step = ExtremeStep("minps");
        op = "minps";
    } else {
        text += "xorps xmm0,xmm0;";
    }
    text += CString(kLoadProcessList) + "jle fold;" + kCallPolyProgram + step + kNextProcess;
    if (!reduction.packed)
        text += LaneFold(op);
    // The hop label sits after the store, so a skipped sample keeps the old output, but before the
    // pops, so the stack stays balanced on both paths.
    text += reduction.fold == Fold::Hop ? "movaps outMono,xmm0;hop:" : "movaps outMono,xmm0;";
    return text + kRestoreRegisters;
}

CInstStreamPolyToMono::CInstStreamPolyToMono(short id, CSynth* engine, CInstCustom* parent, short x, short y)
    : CInstStreamPolyToMonoBase(id, engine, parent, x, y) {
    TakeTemplate(GetPolyReductionKey(id), GetPolyReductionText(id));
}

CInstStreamPolyToMonoMax::CInstStreamPolyToMonoMax(short id, CSynth* engine, CInstCustom* parent, short x, short y)
    : CInstStreamPolyToMonoBase(id, engine, parent, x, y) {
    TakeTemplate(GetPolyReductionKey(id), GetPolyReductionText(id));
}

CInstStreamPolyToMonoMin::CInstStreamPolyToMonoMin(short id, CSynth* engine, CInstCustom* parent, short x, short y)
    : CInstStreamPolyToMonoBase(id, engine, parent, x, y) {
    TakeTemplate(GetPolyReductionKey(id), GetPolyReductionText(id));
}

CInstStreamPolyToMonoHop::CInstStreamPolyToMonoHop(short id, CSynth* engine, CInstCustom* parent, short x, short y)
    : CInstStreamPolyToMonoBase(id, engine, parent, x, y) {
    TakeTemplate(GetPolyReductionKey(id), GetPolyReductionText(id));
    // The code reads the mask through this address, so a new hop takes effect without assembling
    // again. The image must not run after this object is gone.
    if (m_image)
        m_image->SetExternalAddress("p_hopSamples", &m_hopMask);
}

// For 5, hop grows 2, 4, 8 and the result is 7; 1 gives 1, and 5000 stops at 4096 and gives 4095.
// A power of two less one is required because the fold tests the counter with a bitwise and.
std::int32_t CInstStreamPolyToMonoHop::HopMaskFor(std::int32_t n) {
    if (n <= 0)
        return 0;
    std::int32_t hop = 2;
    while (hop < n && hop < kMaxHop)
        hop *= 2;
    return hop - 1;
}

void CInstStreamPolyToMonoHop::L2R_TriggerId(uint32_t id, int pin) {
    if (pin != 1 || GetInputCount() < 2 || GetSynth() == nullptr)
        return;
    // The input is evaluated before the lock is taken, so the lock covers only the store that the
    // running fold can observe.
    const std::int32_t mask = HopMaskFor(m_inputs[1]->GetInt(id));
    StreamLockGuard streamLock;
    m_hopMask = mask;
}

CInstStreamPolyToMonoSelective::CInstStreamPolyToMonoSelective(short id, CSynth* engine, CInstCustom* parent,
                                                               short x, short y)
    : CInstStreamPolyToMonoBase(id, engine, parent, x, y) {
    TakeTemplate(GetPolyReductionKey(id), GetPolyReductionText(id));
}

void CInstStreamPolyToMonoSelective::OnInit() {
    CInstStreamPolyToMonoBase::OnInit();
    if (GetSynth() != nullptr)
        L2R_SetStreamId(NewTriggerId(), 1);
}

// Input 1 is laid out here with the main program's cursor, ahead of the base's own layout.
void CInstStreamPolyToMonoSelective::R2L_AllocateOffsets(uint32_t id, int& cursor, int pin) {
    if (GetInputCount() > 1)
        m_inputs[1]->R2L_AllocateOffsets(id, cursor);
    CInstStreamPolyToMonoBase::R2L_AllocateOffsets(id, cursor, pin);
}

void CInstStreamPolyToMonoSelective::R2L_Compile(uint32_t id, void* memory, int stage, IStreamCodeWriter& code,
                                                 int pin) {
    // The select input's code goes in first, so inSelect is up to date when the fold reads it in
    // the same sample.
    if (GetInputCount() > 1)
        m_inputs[1]->R2L_Compile(id, memory, stage, code);
    CInstStreamPolyToMonoBase::R2L_Compile(id, memory, stage, code, pin);
}

void CInstStreamPolyToMonoSelective::R2L_InitData(uint32_t id, CSoundProcess* process, int pin) {
    if (GetInputCount() > 1)
        m_inputs[1]->R2L_InitData(id, process);
    CInstStreamPolyToMonoBase::R2L_InitData(id, process, pin);
}

void CInstStreamPolyToMonoSelective::PlaceInputVariables(uint32_t id) {
    if (!m_image || GetInputCount() < 2)
        return;
    // An offset of -1 means the input has no place in this layout, and inSelect is then left as it
    // was.
    const int32_t offset = m_inputs[1]->GetOffset(id);
    if (offset != -1)
        m_image->SetVarOffset("inSelect", offset);
}

void RegisterPolyReductionCreators() {
    RegisterCreator("CInstStreamPolyToMono", CreateInstOfClass<CInstStreamPolyToMono>);
    RegisterCreator("CInstStreamPolyToMonoMax", CreateInstOfClass<CInstStreamPolyToMonoMax>);
    RegisterCreator("CInstStreamPolyToMonoMin", CreateInstOfClass<CInstStreamPolyToMonoMin>);
    RegisterCreator("CInstStreamPolyToMonoHop", CreateInstOfClass<CInstStreamPolyToMonoHop>);
    RegisterCreator("CInstStreamPolyToMonoSelective", CreateInstOfClass<CInstStreamPolyToMonoSelective>);
}
