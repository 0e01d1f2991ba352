/*
 * Compiles the stream section linked to in 0 into two programs, one for initialization and one per
 * sample, runs them on a data memory of its own and times each sample. A trigger at in 2 leads
 * through Analyse, CompileAndInit and Measure to RunPrograms. The order matters: layout gives the
 * memory size, the code is compiled against that memory, and the init data goes in before the run.
 * m_compiled tells whether the stored programs may be listed and measured. Results stay in
 * members, which the outputs hand out when pulled.
 */
#include "components/system/InstSignalAnalyser.h"

#include <x86intrin.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

#include "asm/image/DataMemoryOffsets.h"
#include "asm/listing/CodeListing.h"
#include "asm/listing/StreamCrashRecord.h"
#include "asm/templates/CodeTemplates.h"
#include "asm/templates/ExecutableStreamCodeWriter.h"
#include "base/RunMode.h"
#include "base/StreamLock.h"
#include "base/StreamMessages.h"
#include "catalogue/ConnectorTypes.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "core/InstCustom.h"
#include "engine/Synth.h"
#include "platform/exec/FaultGuard.h"
#include "stream/SoundProcess.h"

namespace {

enum SignalAnalyserPin : int {
    kSignalPin = 0,
    kCountPin = 1,
    kAnalysePin = 2,
};

enum OutputPin : int {
    kValuesOutput = 0,
    kListingOutput = 1,
    kCyclesOutput = 2,
};

constexpr const char* kTooLongText = "CInstSignalAnalyser::PolyStreamEndPointCompileAndInit> error: using more than 90000 bytes";

// The order in which the sections run per sample: text stages 1, 2, 3.
constexpr int kSampleSections[] = {2, 1, 3};

// A single x86 near return, so both program members hold sealed code before the first analysis.
ExecutableBuffer ReturnOnlyProgram() {
    static constexpr std::uint8_t kReturn = 0xC3;
    ExecutableBuffer buffer(16);
    buffer.Append(&kReturn, 1);
    buffer.Seal();
    return buffer;
}

bool MayRunGeneratedCode() {
    // The authoring mode makes no call while any fault is on record.
    return !(RunMode.load() == 0 && GetStreamCrashRecord().faultAddress.load() != 0);
}

// Trivial on purpose: the guard may leave the block with a long jump.
struct MeasureRun {
    const void* initEntry;
    std::size_t initSize;
    const void* sampleEntry;
    std::size_t sampleSize;
    void* memory;
    const std::uint8_t* value;  // null when the input's slot lies outside the memory
    std::int32_t count;
    std::uint32_t* values;
    std::uint64_t* cycles;
    // Counts samples whose results are stored. It belongs to the caller's frame, so it can still
    // be read after a fault has left the block.
    std::int32_t completed;
};

void RunMeasurement(void* context) {
    auto* run = static_cast<MeasureRun*>(context);
    // The init program runs once, before the first sample, on the same memory the sample program
    // then works on.
    CallGuardedCode(run->initEntry, 0, run->memory, run->initEntry, run->initSize);
    const GuardedCodeCaller program(run->sampleEntry, run->memory, run->sampleSize);
    for (std::int32_t i = 0; i < run->count; ++i) {
        const std::uint64_t start = __rdtsc();
        program.Call(i);
        // The counter is read again before the value is copied, which keeps the copy out of the
        // count; the cost of the call itself is included.
        run->cycles[i] = __rdtsc() - start;
        if (run->value != nullptr)
            std::memcpy(&run->values[i], run->value, sizeof(std::uint32_t));
        // Raised after both results are stored: a fault in sample 5 leaves 5 here, and samples 0
        // to 4 are complete.
        run->completed = i + 1;
    }
}

}  // namespace

CInstSignalAnalyser::CInstSignalAnalyser(short id, CSynth* engine, CInstCustom* parent, short x, short y)
    : CInst(id, engine, parent, x, y), m_sampleCode(ReturnOnlyProgram()), m_initCode(ReturnOnlyProgram()) {
    QueueInitAfterLoad();
}

CInstSignalAnalyser::~CInstSignalAnalyser() {
    DeleteProcess();
}

void CInstSignalAnalyser::DeleteProcess() {
    if (m_process == nullptr)
        return;
    // Both pointers are cleared before the process is deleted, so code reached from that call
    // finds no process here. A different process in m_soundProcess is left alone.
    if (m_soundProcess == m_process)
        m_soundProcess = nullptr;
    CSoundProcess* process = m_process;
    m_process = nullptr;
    process->DetachAndDelete(this);
}

void CInstSignalAnalyser::ReplaceProcess(std::size_t memorySize) {
    // The old memory goes first, so the two do not exist side by side. If the allocation fails,
    // m_process stays null and Analyse skips compiling.
    DeleteProcess();
    try {
        m_process = new CSoundProcess(nullptr, memorySize);
    } catch (const std::bad_alloc&) {
        m_process = nullptr;
    }
}

void CInstSignalAnalyser::OnInit() {
    L2R_SetStreamId(NewTriggerId(), kSignalPin);
}

// Only a component listed at its own place retypes its section: one being
// loaded or deleted is not.
void CInstSignalAnalyser::L2R_SetStreamId(uint32_t id, int) {
    // A pass that reaches the input again with the same id stops here, so the section is retyped
    // once per id.
    if (static_cast<int32_t>(id) == m_lastStreamId)
        return;
    m_lastStreamId = static_cast<int32_t>(id);
    if (m_parent == nullptr || GetInputCount() <= kSignalPin)
        return;
    const std::vector<CInst*>& listed = m_parent->GetContents().m_insts;
    const short index = GetIndex();
    if (index < 0 || static_cast<std::size_t>(index) >= listed.size() || listed[index] != this)
        return;
    m_inputs[kSignalPin]->R2L_SetInOutType(NewTriggerId(), ConnectorType::Poly);
}

void CInstSignalAnalyser::L2R_GetPolyStreamEndPoints(uint32_t, std::vector<IPolyStreamEndPoint*>& points, int) {
    // Several paths may lead here in one pass; the search keeps this component from being listed
    // twice.
    if (std::find(points.begin(), points.end(), this) == points.end())
        points.push_back(this);
}

void CInstSignalAnalyser::L2R_TriggerId(uint32_t, int pin) {
    if (pin == kAnalysePin)
        Analyse();
}

std::vector<float>* CInstSignalAnalyser::R2L_GetFloatArray(uint32_t, int pin) {
    // The member itself is handed out, not a copy, so the next analysis changes what the pointer
    // shows.
    if (pin == kValuesOutput)
        return &m_values;
    if (pin == kCyclesOutput)
        return &m_cycles;
    return nullptr;
}

CString CInstSignalAnalyser::R2L_GetString(uint32_t, int) {
    // Empty until a pair of programs has been compiled, and again after Unplug or a compile that
    // did not fit.
    if (m_compiled == 0)
        return "";
    return CString("***** Init ***** \r\n") +
           FormatCodeListing(m_initCode.Data(), m_initCodeSize, 0, kListedInstructions) +
           "\r\n***** Sample Rate ***** \r\n" +
           FormatCodeListing(m_sampleCode.Data(), m_sampleCodeSize, 0, kListedInstructions);
}

bool CInstSignalAnalyser::TriggerOnLink(int) {
    return false;
}

void CInstSignalAnalyser::Unplug() {
    m_compiled = 0;
    if (m_process != nullptr)
        m_process->DetachAll(this);
    CInst::Unplug();
}

// The section is laid out from the first variable's place on, into a memory
// of exactly that size.
void CInstSignalAnalyser::Analyse() {
    CSynth* engine = GetSynth();
    if (engine == nullptr || GetInputCount() <= kAnalysePin)
        return;
    {
        StreamLockGuard streamLock;
        const uint32_t id = NewTriggerId();
        // The section becomes poly before its offsets are allocated, because the layout below is
        // made for poly slots.
        L2R_SetStreamId(id, kSignalPin);
        int cursor = DataMemoryOffset::kFirstVariable;
        // Value outputs met on the way record their poly slots.
        const std::uint8_t wasPolyLayout = engine->m_polyLayout;
        engine->m_polyLayout = 1;
        m_inputs[kSignalPin]->R2L_AllocateOffsets(id, cursor);
        engine->m_polyLayout = wasPolyLayout;
        // The cursor now stands just past the last allocated slot, counted from the start of the
        // memory, so it serves as the size.
        ReplaceProcess(static_cast<std::size_t>(cursor));
        if (m_process != nullptr)
            CompileAndInit(id, m_process->GetDataMemory());
    }
    // The block above has released its own lock by now. If a caller still holds the stream lock,
    // the messages stay queued.
    if (!HoldsStreamLock())
        FlushStreamMessages();
}

// Every append is bounded by the buffer: code that does not fit leaves the
// overflow flag and is never sealed or run.
bool CInstSignalAnalyser::WriteProgram(uint32_t passId, void* streamMemory, ExecutableBuffer& buffer,
                                       bool sampleProgram) {
    ExecutableStreamCodeWriter writer(buffer);
    CopyGlueCodeStage(0, writer, 1);
    if (sampleProgram) {
        for (int section : kSampleSections)
            m_inputs[kSignalPin]->R2L_Compile(passId, streamMemory, section, writer);
    } else {
        m_inputs[kSignalPin]->R2L_Compile(passId, streamMemory, 0, writer);
    }
    CopyGlueCodeStage(1, writer, 1);
    // Passing the warning size queues the message but does not fail: code that is larger yet still
    // fits the buffer is run. An overflow alone makes the result false.
    if (writer.HasOverflowed() || buffer.Size() > kCodeWarningSize)
        QueueStreamMessage(kTooLongText);
    return !writer.HasOverflowed();
}

void CInstSignalAnalyser::CompileAndInit(uint32_t passId, void* streamMemory) {
    if (GetInputCount() <= kAnalysePin)
        return;
    StreamLockGuard streamLock;
    ExecutableBuffer sampleCode(kCodeCapacity);
    ExecutableBuffer initCode(kCodeCapacity);
    // Both programs are written before either result is tested. They go into local buffers, so the
    // members are replaced only when both fit.
    const bool sampleFits = WriteProgram(passId, streamMemory, sampleCode, true);
    const bool initFits = WriteProgram(passId, streamMemory, initCode, false);
    if (!sampleFits || !initFits) {
        m_compiled = 0;
        return;
    }
    sampleCode.Seal();
    initCode.Seal();
    m_sampleCode = std::move(sampleCode);
    m_initCode = std::move(initCode);
    m_sampleCodeSize = static_cast<std::int32_t>(m_sampleCode.Size());
    m_initCodeSize = static_cast<std::int32_t>(m_initCode.Size());
    m_compiled = 1;
    // Sent before measuring, so the listing can be pulled even when the run then faults.
    if (GetOutputCount() > kListingOutput)
        m_outputs[kListingOutput]->SendTrigger(passId);
    Measure(passId);
}

void CInstSignalAnalyser::Measure(uint32_t passId) {
    if (m_process != nullptr)
        m_process->DetachAll(this);
    if (m_compiled == 0 || m_process == nullptr)
        return;
    const std::int32_t asked = m_inputs[kCountPin]->GetInt(NewTriggerId());
    // Keeps the count between 1 and kMaxSamples: 0 or -5 becomes 1. The arrays below rely on it
    // for their size.
    m_sampleCount = std::clamp(asked, 1, kMaxSamples);
    std::vector<std::uint32_t> values(static_cast<std::size_t>(m_sampleCount), 0);
    std::vector<std::uint64_t> cycles(static_cast<std::size_t>(m_sampleCount), 0);
    m_soundProcess = m_process;
    CConnectorIn& input = *m_inputs[kSignalPin];
    input.R2L_InitData(passId, m_process);
    // Asked with the id of the layout pass; RunPrograms reads this place in the data memory after
    // each sample.
    const std::int32_t position = input.GetOffset(passId);
    // -1 sets all bits of each lane. The memory is new for each analysis, so both masks are set
    // before the programs run.
    std::fill_n(m_process->IntLanes(DataMemoryOffset::kChannelMask), CSoundProcess::kChannels, -1);
    std::fill_n(m_process->IntLanes(DataMemoryOffset::kIsPolyProcess), CSoundProcess::kChannels, -1);
    // When running is not allowed, RunPrograms is skipped and arrays of zeros in full length are
    // kept and sent. After a fault the partial results are already stored, hence the return.
    if (MayRunGeneratedCode() && !RunPrograms(position, values, cycles))
        return;
    KeepResults(values, cycles, values.size());
    // Both arrays are stored before either trigger leaves, so a receiver reached from the first
    // output can already pull the second. The two triggers share one id.
    const uint32_t sendId = NewTriggerId();
    for (int output : {kValuesOutput, kCyclesOutput}) {
        if (GetOutputCount() > output)
            m_outputs[output]->SendTrigger(sendId);
    }
}

// A fault ends the analysis: it stays on record, and the values measured
// before it are kept without anything being sent.
bool CInstSignalAnalyser::RunPrograms(std::int32_t position, std::vector<std::uint32_t>& values,
                                      std::vector<std::uint64_t>& cycles) {
    // All four bytes must lie inside: with 256 bytes, position 252 passes and 253 does not.
    // Outside, the samples still run and are timed, but their values stay 0.
    const bool inside = position >= 0 && static_cast<std::size_t>(position) + sizeof(std::uint32_t) <=
                                             m_process->GetDataSize();
    MeasureRun run{m_initCode.Data(),
                   m_initCode.Size(),
                   m_sampleCode.Data(),
                   m_sampleCode.Size(),
                   m_process->GetDataMemory(),
                   inside ? m_process->GetDataMemory() + position : nullptr,
                   m_sampleCount,
                   values.data(),
                   cycles.data(),
                   0};
    StreamCrashRecord& record = GetStreamCrashRecord();
    if (RunGuardedBlock(&RunMeasurement, &run, record))
        return true;
    WriteAssemblerExceptionLine(reinterpret_cast<const void*>(record.faultAddress.load()));
    // A fault in the init program leaves completed at 0, which empties both result arrays.
    KeepResults(values, cycles, static_cast<std::size_t>(run.completed));
    return false;
}

// The values are the slot's bits taken as floats.
void CInstSignalAnalyser::KeepResults(const std::vector<std::uint32_t>& values,
                                      const std::vector<std::uint64_t>& cycles, std::size_t count) {
    // The count may be smaller than the arrays, which cuts off samples that did not finish. Bits
    // 0x3F800000, for example, become 1.0, while cycle counts are converted by value.
    m_values.resize(count);
    for (std::size_t i = 0; i < count; ++i)
        m_values[i] = std::bit_cast<float>(values[i]);
    m_cycles.assign(cycles.begin(), cycles.begin() + static_cast<std::ptrdiff_t>(count));
}
