#include "stream/AudioOutputProcessing.h"

#include <cstring>
#include <new>

#include "asm/image/DataMemoryOffsets.h"
#include "asm/listing/StreamCrashRecord.h"
#include "asm/templates/CodeTemplates.h"
#include "asm/templates/ExecutableStreamCodeWriter.h"
#include "core/ConnectorIn.h"
#include "core/Inst.h"
#include "engine/RunMode.h"
#include "engine/StreamLock.h"
#include "engine/StringHelpers.h"
#include "engine/Synth.h"
#include "platform/exec/FaultGuard.h"
#include "stream/InstStreamBase.h"
#include "stream/SoundProcess.h"
#include "stream/StreamMessages.h"

namespace {

// The order in which the sections run per sample: text stages 1, 2, 3.
constexpr int kSampleSections[] = {2, 1, 3};

struct InitRun {
    const void* entry;
    std::size_t size;
    std::int32_t counter;
    void* data;
};

void InitCall(void* context) {
    auto* run = static_cast<InitRun*>(context);
    CallGuardedCode(run->entry, run->counter, run->data, run->entry, run->size);
}

}  // namespace

CAudioOutputProcessing::~CAudioOutputProcessing() {
    ReleaseProgram();
}

void CAudioOutputProcessing::OutputSilence(std::int32_t, std::int32_t) {}

bool CAudioOutputProcessing::PlanSampleCopies(std::int32_t, SampleCopies&) {
    return false;
}

// Everything that stays the same for the block is read once, before the
// first call; what the program or the hand-over may change is read per sample.
template <typename HandOver>
void CAudioOutputProcessing::RenderSamples(const GuardedCodeCaller& program, HandOver handOver) {
    RenderRun& run = m_run;
    CSynth* const engine = run.engine;
    float* const frameLane = run.frameLane;
    const std::int32_t start = run.start;
    const std::int32_t count = run.count;
    const bool clockRuns = run.clockRuns;
    std::int32_t counter = m_sampleCounter;
    for (std::int32_t k = run.done; k < count; ++k) {
        // Where a fault leaves the block: sample k and the rest are silenced.
        run.done = k;
        program.Call(counter);
        handOver(start + k);
        m_sampleCounter = ++counter;
        if (clockRuns) {
            ++engine->m_samplePosition;
            engine->AdvanceStreamClock(engine->GetBeatsPerSample());
            *frameLane = static_cast<float>(engine->m_samplePosition);
        }
    }
    run.done = count;
}

void CAudioOutputProcessing::RenderCalls(void* context) {
    auto* self = static_cast<CAudioOutputProcessing*>(context);
    const RenderRun& run = self->m_run;
    const GuardedCodeCaller program(run.entry, run.data, run.size);
    const SampleCopies& plan = run.copies;
    if (!run.copying) {
        const std::int32_t channels = run.channels;
        self->RenderSamples(program, [self, channels](std::int32_t index) { self->OutputSample(index, channels); });
    } else if (plan.adding) {
        self->RenderSamples(program, [&plan](std::int32_t index) {
            for (std::int32_t i = 0; i < plan.count; ++i)
                plan.copies[i].destination[index] += *plan.copies[i].source;
        });
    } else {
        self->RenderSamples(program, [&plan](std::int32_t index) {
            for (std::int32_t i = 0; i < plan.count; ++i)
                plan.copies[i].destination[index] = *plan.copies[i].source;
        });
    }
}

void CAudioOutputProcessing::ReleaseProgram() {
    m_ready = false;
    CSoundProcess* process = m_process;
    m_process = nullptr;
    if (process != nullptr) {
        CInst* owner = GetOwner();
        CSynth* engine = owner != nullptr ? owner->GetSynth() : nullptr;
        if (engine != nullptr && engine->m_tearingDown == 0)
            process->DetachAndDelete(nullptr);
        else
            delete process;
        if (owner != nullptr && owner->m_soundProcess == process)
            owner->m_soundProcess = nullptr;
    }
    m_sampleCode = ExecutableBuffer();
    m_initCode = ExecutableBuffer();
}

ISoundProcess* CAudioOutputProcessing::GetSoundProcess() {
    return m_process;
}

void CAudioOutputProcessing::CreateSoundProcess(std::int64_t dataSize) {
    CInst* owner = GetOwner();
    CSynth* engine = owner != nullptr ? owner->GetSynth() : nullptr;
    if (m_process != nullptr) {
        CSoundProcess* old = m_process;
        m_process = nullptr;
        if (owner != nullptr && owner->m_soundProcess == old)
            owner->m_soundProcess = nullptr;
        old->DetachAndDelete(nullptr);
    }
    if (engine == nullptr)
        return;
    m_process = new CSoundProcess(engine, static_cast<std::size_t>(dataSize));
    engine->NotifyMainSoundProcess();
    owner->m_soundProcess = m_process;
}

void CAudioOutputProcessing::EnableAllChannels() {
    if (m_process == nullptr)
        return;
    std::int32_t* masks = m_process->IntLanes(DataMemoryOffset::kChannelMask);
    for (int lane = 0; lane < 4; ++lane)
        masks[lane] = -1;
}

void CAudioOutputProcessing::FailGeneration(const char* which, std::size_t size) {
    m_ready = false;
    QueueStreamMessage(FormatText("Stream %s too long (%d bytes)", which, static_cast<int>(size)));
}

bool CAudioOutputProcessing::WriteProgram(std::uint32_t passId, int firstSection, int sectionCount,
                                          ExecutableBuffer& buffer) {
    CInst* owner = GetOwner();
    ExecutableStreamCodeWriter writer(buffer);
    CopyGlueCodeStage(0, writer, 1);
    for (int i = 0; i < sectionCount; ++i) {
        const int section = sectionCount == 1 ? firstSection : kSampleSections[i];
        for (auto& input : owner->m_inputs)
            input->R2L_Compile(passId, m_process->GetDataMemory(), section, writer);
        if (CSynth* engine = owner->GetSynth())
            engine->GenerateEndPointCode(passId, nullptr, section, writer);
    }
    if (RunMode.load() == 0)
        CopyGlueCodeStage(2, writer, 1);
    CopyGlueCodeStage(1, writer, 1);
    return !writer.HasOverflowed();
}

bool CAudioOutputProcessing::GenerateStreamProgram(std::uint32_t passId) {
    m_ready = false;
    if (m_process == nullptr || GetOwner() == nullptr)
        return false;
    ExecutableBuffer sampleCode(ExecutableBuffer::kMaxCapacity);
    if (!WriteProgram(passId, 2, 3, sampleCode)) {
        FailGeneration("program", sampleCode.Size());
        return false;
    }
    ExecutableBuffer initCode(ExecutableBuffer::kMaxCapacity);
    if (!WriteProgram(passId, 0, 1, initCode)) {
        FailGeneration("initialisation program", initCode.Size());
        return false;
    }
    sampleCode.Seal();
    initCode.Seal();
    StreamLockGuard streamLock;
    m_sampleCode = std::move(sampleCode);
    m_initCode = std::move(initCode);
    m_faulted = false;
    m_ready = true;
    return true;
}

void CAudioOutputProcessing::BuildStreamProgram() {
    CInst* owner = GetOwner();
    CSynth* engine = owner != nullptr ? owner->GetSynth() : nullptr;
    if (engine == nullptr)
        return;
    const std::uint32_t passId = engine->m_triggerId.load();
    m_ready = false;
    ResetStreamLayoutOverflow();
    int cursor = DataMemoryOffset::kFirstVariable;
    for (auto& input : owner->m_inputs)
        input->R2L_AllocateOffsets(passId, cursor);
    engine->LayoutEndPoints(passId, &cursor);
    if (HasStreamLayoutOverflowed()) {
        QueueStreamMessage(FormatText("Stream data too large (over %d bytes)", static_cast<int>(kMaxStreamDataSize)));
        return;
    }
    try {
        CreateSoundProcess(cursor);
    } catch (const std::bad_alloc&) {
        m_process = nullptr;
        owner->m_soundProcess = nullptr;
        QueueStreamMessage(FormatText("Stream data of %d bytes could not be allocated", cursor));
        return;
    }
    m_sampleCounter = 0;
    EnableAllChannels();
    if (!GenerateStreamProgram(passId))
        return;
    InitStreamData(passId);
    RunInitCode();
}

void CAudioOutputProcessing::InitStreamData(std::uint32_t passId) {
    CInst* owner = GetOwner();
    CSynth* engine = owner != nullptr ? owner->GetSynth() : nullptr;
    if (owner == nullptr)
        return;
    for (auto& input : owner->m_inputs)
        input->R2L_InitData(passId, m_process);
    if (engine != nullptr)
        engine->InitEndPoints(passId, m_process);
}

bool CAudioOutputProcessing::MayCall() const {
    if (m_faulted || m_process == nullptr)
        return false;
    // The authoring mode makes no call while any fault is on record.
    return !(RunMode.load() == 0 && GetStreamCrashRecord().faultAddress.load() != 0);
}

void CAudioOutputProcessing::RunInitCode() {
    if (!m_initCode.IsSealed() || m_initCode.Size() == 0 || !MayCall())
        return;
    InitRun run{m_initCode.Data(), m_initCode.Size(), m_sampleCounter, m_process->GetDataMemory()};
    StreamCrashRecord& record = GetStreamCrashRecord();
    if (RunGuardedBlock(&InitCall, &run, record))
        return;
    m_faulted = true;
    m_ready = false;
    WriteAssemblerExceptionLine(reinterpret_cast<const void*>(record.faultAddress.load()));
}

void CAudioOutputProcessing::Process(std::int32_t start, std::int32_t count, std::int32_t channels) {
    CInst* owner = GetOwner();
    CSynth* engine = owner != nullptr ? owner->GetSynth() : nullptr;
    if (engine == nullptr || count <= 0)
        return;
    StreamLockGuard streamLock;
    if (!m_ready || !MayCall() || !m_sampleCode.IsSealed()) {
        for (std::int32_t k = 0; k < count; ++k)
            OutputSilence(start + k, channels);
        return;
    }
    float* frameLane = m_process->FloatLanes(DataMemoryOffset::kFramePosition);
    m_run.entry = m_sampleCode.Data();
    m_run.size = m_sampleCode.Size();
    m_run.data = m_process->GetDataMemory();
    m_run.frameLane = frameLane;
    m_run.engine = engine;
    m_run.start = start;
    m_run.count = count;
    m_run.channels = channels;
    m_run.done = 0;
    m_run.clockRuns = engine->GetServices()->m_playing != 0;
    m_run.copying = PlanSampleCopies(channels, m_run.copies);
    *frameLane = static_cast<float>(engine->m_samplePosition);
    StreamCrashRecord& record = GetStreamCrashRecord();
    if (!RunGuardedBlock(&RenderCalls, this, record)) {
        m_faulted = true;
        m_ready = false;
        WriteAssemblerExceptionLine(reinterpret_cast<const void*>(record.faultAddress.load()));
        for (std::int32_t k = m_run.done; k < count; ++k)
            OutputSilence(start + k, channels);
    }
    if (m_sampleCounter > kCounterWrap) {
        m_sampleCounter -= kCounterWrap;
        // Poly voices count relative to the active output's counter from
        // their start positions: those move too.
        if (engine->GetActiveOutputProcessing() == this)
            engine->RebasePolySamplePositions(kCounterWrap);
    }
}
