/*
 * Generates the machine code that renders an audio output and runs it inside a fault guard.
 * BuildStreamProgram lays out the data memory, makes the sound process, writes the sample and
 * initialisation programs, fills in the start values and runs the initialisation;
 * RegenerateForRelink repeats just the writing and initialising. Process and ProcessSpanInto then
 * render blocks, with one call for a whole span where possible and one call per sample otherwise.
 * Both leave their progress in m_run, from which FinishRun settles the counter, the clock and a
 * fault. New programs are swapped in under the stream lock, which Process holds for its block.
 */
#include "stream/AudioOutputProcessing.h"

#include <cstring>
#include <new>

#include "asm/image/DataMemoryOffsets.h"
#include "asm/listing/StreamCrashRecord.h"
#include "asm/templates/CodeTemplates.h"
#include "asm/templates/ExecutableStreamCodeWriter.h"
#include "asm/templates/SpanRegisters.h"
#include "base/RunMode.h"
#include "base/StreamLock.h"
#include "base/StreamMessages.h"
#include "base/StringHelpers.h"
#include "core/ConnectorIn.h"
#include "core/Inst.h"
#include "engine/Synth.h"
#include "platform/exec/FaultGuard.h"
#include "platform/exec/GuardedSpanCall.h"
#include "stream/InstStreamBase.h"
#include "stream/SoundProcess.h"
#include "stream/StreamPitchTransport.h"

namespace {

// The order in which the sections run per sample: text stages 1, 2, 3.
constexpr int kSampleSections[] = {2, 1, 3};

// The arguments of one initialisation call in a single object, because the guard hands its
// callback one untyped pointer.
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
    // ReleaseProgram asks GetOwner, which is pure virtual again by the time this destructor runs.
    // A derived destructor therefore has to call ReleaseProgram first; m_process is then null here
    // and the owner is not asked for.
    ReleaseProgram();
}

void CAudioOutputProcessing::OutputSilence(std::int32_t, std::int32_t) {}

// The refusals of this and the next two functions are the cautious defaults: an output that
// overrides none of them gets an OutputSample call for each sample, and its span program runs one
// sample per call.
bool CAudioOutputProcessing::PlanSampleCopies(std::int32_t, SampleCopies&) {
    return false;
}

bool CAudioOutputProcessing::PlanSpanHandOver(SpanHandOver&) {
    return false;
}

bool CAudioOutputProcessing::GetSpanDestinations(std::int32_t, std::int32_t, float**) {
    return false;
}

// One call of the program per sample. Everything that stays the same for the
// block is read once, before the first call; what the program or the
// hand-over may change is read per sample.
template <typename Call, typename HandOver>
void CAudioOutputProcessing::RenderEachSample(Call call, HandOver handOver) {
    RenderRun& run = m_run;
    CSynth* const engine = run.engine;
    float* const frameLane = run.frameLane;
    const std::int32_t start = run.start;
    const std::int32_t count = run.count;
    const bool clockRuns = run.clockRuns;
    // The member counter is written back after each hand-over, so it counts finished samples
    // alone. Starting from 100, a fault in the call for k = 3 leaves it at 103.
    std::int32_t counter = m_sampleCounter;
    for (std::int32_t k = run.done; k < count; ++k) {
        // Where a fault leaves the block: sample k and the rest are silenced.
        run.done = k;
        call(counter);
        handOver(start + k);
        m_sampleCounter = ++counter;
        // The clock moves after the hand-over, so the program sees the position of the sample it
        // is making, and the frame lane ends the block on the position of the next one.
        if (clockRuns) {
            ++engine->m_samplePosition;
            engine->AdvanceStreamClock(engine->GetBeatsPerSample());
            *frameLane = static_cast<float>(engine->m_samplePosition);
        }
    }
    // Reached when no call faulted; with done equal to count, FinishRun finds nothing to silence.
    run.done = count;
}

template <typename Call>
void CAudioOutputProcessing::RenderEachSampleHandingOver(Call call) {
    const RenderRun& run = m_run;
    const SampleCopies& plan = run.copies;
    // The way of handing over is settled once for the block and compiled into its own loop, which
    // saves testing it for each sample.
    if (!run.copying) {
        const std::int32_t channels = run.channels;
        RenderEachSample(call, [this, channels](std::int32_t index) { OutputSample(index, channels); });
    } else if (plan.adding) {
        RenderEachSample(call, [&plan](std::int32_t index) {
            for (std::int32_t i = 0; i < plan.count; ++i)
                plan.copies[i].destination[index] += *plan.copies[i].source;
        });
    } else {
        RenderEachSample(call, [&plan](std::int32_t index) {
            for (std::int32_t i = 0; i < plan.count; ++i)
                plan.copies[i].destination[index] = *plan.copies[i].source;
        });
    }
}

void CAudioOutputProcessing::RenderCalls(void* context) {
    auto* self = static_cast<CAudioOutputProcessing*>(context);
    const RenderRun& run = self->m_run;
    const GuardedCodeCaller program(run.entry, run.data, run.size);
    self->RenderEachSampleHandingOver([&program](std::int32_t counter) { program.Call(counter); });
}

// A span program that cannot hand the samples over itself is called for one
// sample at a time with its hand-over aimed at the sink, and the samples are
// handed over as above. (A whole run is one CallGuardedSpan.)
void CAudioOutputProcessing::RenderSpanCalls(void* context) {
    auto* self = static_cast<CAudioOutputProcessing*>(context);
    RenderRun& run = self->m_run;
    const GuardedCodeCaller program(run.entry, run.data, run.size);
    const std::int32_t channels = self->m_spanChannels;
    // A count of zero means that no register holds a variable, and the guard then gets no
    // write-back list.
    const RegisterWriteBack* writeBack = self->m_spanWriteBack.count > 0 ? &self->m_spanWriteBack : nullptr;
    // The clock is stepped here, per sample, as for a per-sample program.
    run.span.frameStep = 0;
    self->RenderEachSampleHandingOver([&program, &run, channels, writeBack](std::int32_t counter) {
        // The program counts remaining down, so it must be set to 1 again before each call. The
        // sample for channel i lands in sink[i], away from the output's buffers, and the hand-over
        // that follows does the delivery.
        run.span.remaining = 1;
        for (std::int32_t i = 0; i < channels; ++i)
            run.span.destinations[i] = run.sink + i;
        program.CallSpan(counter, &run.span, writeBack);
    });
}

// The whole run goes to one span call when the program hands over what the
// output asks for and reads no clock that only the engine steps (the span
// steps the frame lane itself).
void CAudioOutputProcessing::PrepareSpan() {
    RenderRun& run = m_run;
    // A program without a planned hand-over has -1 channels and fails the first test; one planned
    // for 2 channels but asked for 1 fails the second. The output is asked last, as its answer
    // fills the destinations that only a whole span uses.
    run.spanning = m_spanChannels >= 0 && run.channels == m_spanChannels && !(m_readsClock && run.clockRuns) &&
                   GetSpanDestinations(run.channels, run.start, run.span.destinations);
    if (!run.spanning) {
        // Copies are planned just for the per-sample road; a spanning run does not look at
        // run.copying.
        run.copying = PlanSampleCopies(run.channels, run.copies);
        return;
    }
    run.span.remaining = run.count;
    // With the transport stopped, a step of 0 holds the frame lane still for the whole span.
    run.span.frameStep = run.clockRuns ? 1 : 0;
    run.span.framePosition = run.engine->m_samplePosition;
}

// The clock steps of a span, made after it: the program did not read them.
// The playback position takes one addition per sample, as per-sample steps
// would, so that it ends on the same bits.
void CAudioOutputProcessing::AdvanceSpanClock(std::int32_t samples) {
    CSynth* engine = m_run.engine;
    // A fault in the very first sample leaves nothing to add.
    if (samples <= 0)
        return;
    // The addition is made unsigned so that it wraps where a signed one would be undefined:
    // 2147483647 plus 1 becomes -2147483648.
    engine->m_samplePosition =
        static_cast<std::int32_t>(static_cast<std::uint32_t>(engine->m_samplePosition) + static_cast<std::uint32_t>(samples));
    engine->GetPlaybackInfo().AdvanceStreamClock(engine->GetBeatsPerSample(), samples);
    *m_run.frameLane = static_cast<float>(engine->m_samplePosition);
}

void CAudioOutputProcessing::ReleaseProgram() {
    m_ready = false;
    CSoundProcess* process = m_process;
    // The member is cleared before the process goes, so nothing can reach a half-destroyed process
    // through this object. A second call finds null and skips the whole branch.
    m_process = nullptr;
    if (process != nullptr) {
        CInst* owner = GetOwner();
        CSynth* engine = owner != nullptr ? owner->GetSynth() : nullptr;
        // This must come before the deletion: the cells can point into this data memory, and its
        // address and size are read from the process.
        ParkSamplePositionCells(engine, process->GetDataMemory(), process->GetDataSize());
        // Detaching needs a live engine. Without one, or while it is being torn down, the process
        // is deleted directly.
        if (engine != nullptr && engine->m_tearingDown == 0)
            process->DetachAndDelete(nullptr);
        else
            delete process;
        // The owner's pointer is cleared just when it still names this process; one set to another
        // process since then is left alone.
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
        // The old process is let go before the new one is allocated, so a failed allocation leaves
        // m_process null instead of pointing at a deleted object.
        m_process = nullptr;
        if (owner != nullptr && owner->m_soundProcess == old)
            owner->m_soundProcess = nullptr;
        ParkSamplePositionCells(engine, old->GetDataMemory(), old->GetDataSize());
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
    // A mask of -1 has every bit set, which switches the lane on; the masks lie in the process's
    // own data memory and so must be set again for each new process.
    std::int32_t* masks = m_process->IntLanes(DataMemoryOffset::kChannelMask);
    for (int lane = 0; lane < 4; ++lane)
        masks[lane] = -1;
}

void CAudioOutputProcessing::FailGeneration(const char* which, std::size_t size) {
    m_ready = false;
    QueueStreamMessage(FormatText("Stream %s too long (%d bytes)", which, static_cast<int>(size)));
}

void CAudioOutputProcessing::WriteSections(std::uint32_t passId, int firstSection, int sectionCount,
                                           IStreamCodeWriter& writer) {
    CInst* owner = GetOwner();
    for (int i = 0; i < sectionCount; ++i) {
        // A single section is taken as given, so the initialisation program's (0, 1) writes
        // section 0. With three sections the table decides, and firstSection is not used.
        const int section = sectionCount == 1 ? firstSection : kSampleSections[i];
        // One section is written for all inputs, then for the end points, before the next section
        // begins. Code in a later section can thus count on the earlier one having run for every
        // input.
        for (auto& input : owner->m_inputs)
            input->R2L_Compile(passId, m_process->GetDataMemory(), section, writer);
        if (CSynth* engine = owner->GetSynth())
            engine->GenerateEndPointCode(passId, nullptr, section, writer);
    }
    if (RunMode.load() == 0)
        CopyGlueCodeStage(2, writer, 1);
}

bool CAudioOutputProcessing::WriteProgram(std::uint32_t passId, int firstSection, int sectionCount,
                                          ExecutableBuffer& buffer, StreamCodeReferences* references,
                                          bool* reachesFrameLane) {
    ExecutableStreamCodeWriter writer(buffer);
    CopyGlueCodeStage(0, writer, 1);
    // The scan for the frame lane starts here, so that the glue in front does not count as section
    // code.
    const std::size_t sectionsBegin = writer.GetPosition();
    WriteSections(passId, firstSection, sectionCount, writer);
    // This has to be asked before the closing glue is added, because the scan runs up to the
    // writer's current position.
    if (reachesFrameLane != nullptr)
        *reachesFrameLane = PlanLoopSteps(buffer, sectionsBegin, writer).frameStep;
    CopyGlueCodeStage(1, writer, 1);
    if (references != nullptr)
        *references = writer.GetReferences();
    // Overflow is tested once, at the end; the caller discards the buffer if it occurred.
    return !writer.HasOverflowed();
}

bool CAudioOutputProcessing::WriteSpanProgram(std::uint32_t passId, ExecutableBuffer& buffer, std::int32_t& channels,
                                              StreamCodeReferences& references, SpanBody& body) {
    ExecutableStreamCodeWriter writer(buffer);
    std::size_t head = 0;
    if (!SpanGlue::AppendEntry(writer, head))
        return false;
    const std::size_t sectionsBegin = writer.GetPosition();
    WriteSections(passId, 2, 3, writer);
    // Planned before the hand-over is appended, so the steps depend on the sections' code and not
    // on the loop's own glue.
    body.steps = PlanLoopSteps(buffer, sectionsBegin, writer);
    SpanHandOver plan{};
    // A plan with a negative channel count or more than kMaxChannels counts as none: the hand-over
    // is written for 0 channels, channels becomes -1, and PrepareSpan will refuse whole spans.
    const bool planned =
        PlanSpanHandOver(plan) && plan.channels >= 0 && plan.channels <= StreamSpanRecord::kMaxChannels;
    channels = planned ? plan.channels : -1;
    body.handOver = writer.GetPosition();
    SpanGlue::AppendHandOver(writer, plan.sources, planned ? plan.channels : 0);
    body.head = head;
    // The end is taken before the tail goes in, so the register pass gets the sections and the
    // hand-over but not the loop's closing code.
    body.end = writer.GetPosition();
    body.notes = writer.GetNotes();
    SpanGlue::AppendTailAndExit(writer, head, nullptr, 0, nullptr, body.steps);
    references = writer.GetReferences();
    return !writer.HasOverflowed();
}

// The span's loop steps the counter, rdx and the frame lane per sample only
// for code that may read them; with the register pass off it always does.
SpanGlue::LoopSteps CAudioOutputProcessing::PlanLoopSteps(const ExecutableBuffer& buffer, std::size_t sectionsBegin,
                                                          const ExecutableStreamCodeWriter& writer) {
    // An overflowed buffer is not worth scanning, since its program will be thrown away.
    if (!SpanRegisters::IsEnabled() || writer.HasOverflowed())
        return {};
    SpanGlue::LoopSteps steps =
        SpanRegisters::PlanLoopSteps(buffer.Data(), sectionsBegin, writer.GetPosition(), writer.GetNotes());
    const float* lane = m_process->FloatLanes(DataMemoryOffset::kFramePosition);
    // Code can also reach the lane by a relocated address, which the scan of the instructions may
    // not show. The range is half open and covers the lane's four floats.
    steps.frameStep = steps.frameStep || writer.GetReferences().ReferencesAddressIn(lane, lane + 4);
    return steps;
}

// The engine's clock outside the data memory reaches code only through
// relocations: the frame count, the playback record and the sample-position
// cells (which point at a frame lane).
bool CAudioOutputProcessing::ReadsEngineClock(const StreamCodeReferences& references) {
    CInst* owner = GetOwner();
    CSynth* engine = owner != nullptr ? owner->GetSynth() : nullptr;
    if (engine == nullptr)
        return false;
    const PlaybackInfo* playback = &engine->GetPlaybackInfo();
    const SamplePositionCellRange cells = GetSamplePositionCellRange(engine);
    // Each range is half open, from an object's address to one past it. The cells are tested only
    // if the engine has some.
    return references.ReferencesAddressIn(&engine->m_samplePosition, &engine->m_samplePosition + 1) ||
           references.ReferencesAddressIn(playback, playback + 1) ||
           (cells.first != nullptr && references.ReferencesAddressIn(cells.first, cells.end));
}

bool CAudioOutputProcessing::GenerateStreamProgram(std::uint32_t passId) {
    // Lowered before anything can fail. After a failure the old buffers are still there, but
    // Process gives silence because this flag stays false.
    m_ready = false;
    if (m_process == nullptr || GetOwner() == nullptr)
        return false;
    const bool span = !UsesPerSampleRendering() && CAsmMem::kBuildArchitecture == CAsmMem::ArchitectureX86_64;
    // Both programs are written into local buffers, so the ones in use stay untouched until both
    // new ones have fitted.
    ExecutableBuffer sampleCode(ExecutableBuffer::kMaxCapacity);
    std::int32_t spanChannels = -1;
    StreamCodeReferences references;
    SpanBody spanBody;
    const bool written = span ? WriteSpanProgram(passId, sampleCode, spanChannels, references, spanBody)
                              : WriteProgram(passId, 2, 3, sampleCode, &references);
    if (!written) {
        FailGeneration("program", sampleCode.Size());
        return false;
    }
    ExecutableBuffer initCode(ExecutableBuffer::kMaxCapacity);
    bool initReachesFrameLane = true;
    if (!WriteProgram(passId, 0, 1, initCode, nullptr, &initReachesFrameLane)) {
        FailGeneration("initialisation program", initCode.Size());
        return false;
    }
    // The frame lane is kept per sample however the code reaches it; the
    // host's time is wanted too where user code may read it (in a span
    // program or its initialisation that the register pass cannot clear).
    const bool readsClock = ReadsEngineClock(references);
    const bool userCodeMayReadClock = !span || spanBody.steps.frameStep || initReachesFrameLane;
    // Two answers are kept apart: readsClock decides whether a span may run whole while the
    // transport plays, and this wider one just tells the engine whether the host's time is wanted.
    const bool wantsClock = readsClock || (references.userCode && userCodeMayReadClock);
    RegisterWriteBack writeBack{};
    // The register pass rewrites the code in place and so has to run before the buffer is sealed.
    if (span && SpanRegisters::IsEnabled())
        SpanRegisters::Apply(sampleCode, spanBody.head, spanBody.end, spanBody.notes, writeBack, spanBody.steps,
                             spanBody.handOver);
    // Asked after the register pass, since that pass can change which registers the code uses.
    const bool leanCall = span && SpanRegisters::LeavesCallerState(sampleCode.Data(), sampleCode.Size());
    sampleCode.Seal();
    initCode.Seal();
    // Writing is done by now, so a plain build holds the lock just for the swap.
    // RegenerateForRelink already holds it at this point, so the lock has to be re-entrant. The
    // code and the fields that describe it change together; a block that saw new code with the old
    // channel count or write-back list would go wrong.
    StreamLockGuard streamLock;
    m_sampleCode = std::move(sampleCode);
    m_initCode = std::move(initCode);
    m_spanProgram = span;
    m_spanChannels = spanChannels;
    m_spanWriteBack = writeBack;
    m_spanLeanCall = leanCall;
    m_readsClock = readsClock;
    if (CSynth* engine = GetOwner()->GetSynth())
        engine->SetStreamReadsClock(wantsClock);
    // A fresh program starts with a clean slate: an earlier fault of the old one no longer bars
    // it.
    m_faulted = false;
    m_ready = true;
    return true;
}

void CAudioOutputProcessing::BuildStreamProgram() {
    CInst* owner = GetOwner();
    CSynth* engine = owner != nullptr ? owner->GetSynth() : nullptr;
    if (engine == nullptr)
        return;
    // Read once, so that layout, code and start values all belong to the same pass.
    const std::uint32_t passId = engine->m_triggerId.load();
    m_ready = false;
    ResetStreamLayoutOverflow();
    // The cursor starts behind the fixed lanes and is moved on by each input and then by the end
    // points; where it stops is the size of the data memory.
    int cursor = DataMemoryOffset::kFirstVariable;
    for (auto& input : owner->m_inputs)
        input->R2L_AllocateOffsets(passId, cursor);
    engine->LayoutEndPoints(passId, &cursor);
    // Tested before the allocation, as the cursor cannot be used as a size after an overflow. The
    // output stays not ready.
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
    // The start values go in before the initialisation program runs, because that program works on
    // the same data memory and may read or replace them.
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

bool CAudioOutputProcessing::RegenerateForRelink(std::uint32_t passId) {
    CInst* owner = GetOwner();
    CSynth* engine = owner != nullptr ? owner->GetSynth() : nullptr;
    // The pass id is tested last, so a pass turned away for want of an engine or during a change
    // is not used up by the test.
    if (engine == nullptr || engine->GetChangeDepth() != 0 || !IsNewTriggerId(passId, m_relinkPassId))
        return false;
    // Held over both steps, so that no block of Process can run between the new program's arrival
    // and its initialisation. The process and its data memory are kept; just the code is new.
    StreamLockGuard streamLock;
    if (GenerateStreamProgram(passId))
        RunInitCode();
    // True means that the pass was taken up, even if its programs did not fit.
    return true;
}

bool CAudioOutputProcessing::MayCall() const {
    // This output's own fault bars it in every mode until a new program has been generated.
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
    // A fault here also stops the sample program: Process then hands out silence until a later
    // generation succeeds.
    m_faulted = true;
    m_ready = false;
    WriteAssemblerExceptionLine(reinterpret_cast<const void*>(record.faultAddress.load()));
}

void CAudioOutputProcessing::Process(std::int32_t start, std::int32_t count, std::int32_t channels) {
    CInst* owner = GetOwner();
    CSynth* engine = owner != nullptr ? owner->GetSynth() : nullptr;
    if (engine == nullptr || count <= 0)
        return;
    // Held for the whole block, so the code and the process cannot be swapped while they are
    // running.
    StreamLockGuard streamLock;
    // On this road neither the counter nor the clock moves.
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
    // Cleared first because an earlier span may have left it set, and PrepareSpan, which sets it
    // anew, is called for span programs only.
    m_run.spanning = false;
    if (m_spanProgram)
        PrepareSpan();
    else
        m_run.copying = PlanSampleCopies(channels, m_run.copies);
    *frameLane = static_cast<float>(engine->m_samplePosition);
    StreamCrashRecord& record = GetStreamCrashRecord();
    // A whole span is one guarded call. Otherwise the entire loop runs inside one guard, so a
    // fault leaves the loop for good and m_run.done tells at which sample.
    const bool ran = m_run.spanning
                         ? CallGuardedSpan(m_run.entry, m_sampleCounter, m_run.data, &m_run.span, m_run.size, record,
                                           nullptr, m_spanWriteBack.count > 0 ? &m_spanWriteBack : nullptr)
                         : RunGuardedBlock(m_spanProgram ? &RenderSpanCalls : &RenderCalls, this, record);
    FinishRun(ran, engine);
}

// Process's spanning road with the block's state read once and the clock's
// steps made here: nothing is asked of the owner or of a virtual.
bool CAudioOutputProcessing::ProcessSpanInto(std::int32_t start, std::int32_t count, std::int32_t channels,
                                             float* const* buffers, CSynth* engine) {
    // Every refusal comes before the first write, so the caller can still pass the same block to
    // Process. Unlike Process, this function takes no stream lock itself.
    if (engine == nullptr || count <= 0 || !m_ready || !m_spanProgram || m_faulted || m_process == nullptr ||
        channels != m_spanChannels || !m_sampleCode.IsSealed())
        return false;
    StreamCrashRecord& record = GetStreamCrashRecord();
    // MayCall: the authoring mode makes no call while any fault is on record.
    if (RunMode.load(std::memory_order_relaxed) == 0 && record.faultAddress.load() != 0)
        return false;
    const bool clockRuns = engine->GetServices()->m_playing != 0;
    if (m_readsClock && clockRuns)
        return false;
    StreamSpanRecord& span = m_run.span;
    // With start 64 and count 32, each channel's samples fill places 64 to 95 of its buffer.
    for (std::int32_t i = 0; i < channels; ++i)
        span.destinations[i] = buffers[i] + start;
    span.remaining = count;
    span.frameStep = clockRuns ? 1 : 0;
    span.framePosition = engine->m_samplePosition;
    float* const frameLane = m_process->FloatLanes(DataMemoryOffset::kFramePosition);
    *frameLane = static_cast<float>(engine->m_samplePosition);
    const bool ran = CallGuardedSpan(m_sampleCode.Data(), m_sampleCounter, m_process->GetDataMemory(), &span,
                                     m_sampleCode.Size(), record, nullptr,
                                     m_spanWriteBack.count > 0 ? &m_spanWriteBack : nullptr);
    // The limit is written as a subtraction so that the sum cannot overflow. If the wrap were at
    // 1000 and count 64, a counter of 936 would end on 1000 and stay on this short road; 937 would
    // end on 1001 and need FinishRun.
    if (ran && m_sampleCounter <= kCounterWrap - count) {
        // FinishRun for a whole span that wraps no counter.
        m_sampleCounter += count;
        if (clockRuns) {
            engine->m_samplePosition = static_cast<std::int32_t>(static_cast<std::uint32_t>(engine->m_samplePosition) +
                                                                 static_cast<std::uint32_t>(count));
            engine->GetPlaybackInfo().AdvanceStreamClock(engine->GetBeatsPerSample(), count);
            *frameLane = static_cast<float>(engine->m_samplePosition);
        }
        return true;
    }
    // FinishRun adds the finished samples itself, so neither counter nor clock may have been
    // stepped before this.
    RecordSpanRun(frameLane, engine, start, count, channels, clockRuns);
    FinishRun(ran, engine);
    return true;
}

bool CAudioOutputProcessing::PlanSpanInto(QuietBlockPlan& plan, std::int32_t channels) {
    if (!m_ready || !m_spanProgram || m_faulted || m_process == nullptr || channels != m_spanChannels ||
        !m_sampleCode.IsSealed())
        return false;
    // The plan holds bare pointers into this object, its code and its process, and owns none of
    // them; a new program makes them stale.
    plan.entry = m_sampleCode.Data();
    plan.codeSize = m_sampleCode.Size();
    plan.dataMemory = m_process->GetDataMemory();
    plan.span = &m_run.span;
    plan.writeBack = m_spanWriteBack.count > 0 ? &m_spanWriteBack : nullptr;
#if defined(__x86_64__)
    // The lean thunk suits just a program found to leave the caller's state alone; any other needs
    // the full one.
    plan.thunk = m_spanLeanCall ? &TessarkCallLeanSpan : kFullSpanThunk;
#endif
    plan.record = &GetStreamCrashRecord();
    plan.frameLane = m_process->FloatLanes(DataMemoryOffset::kFramePosition);
    plan.sampleCounter = &m_sampleCounter;
    plan.channels = channels;
    // The clock is not tested here, as the transport may start or stop while the plan is kept;
    // whoever uses the plan has to weigh this flag for each block.
    plan.readsClock = m_readsClock;
    return true;
}

void CAudioOutputProcessing::FinishFaultedSpan(std::int32_t start, std::int32_t count, std::int32_t channels,
                                               bool clockRuns, CSynth* engine) {
    // The caller must not have stepped the counter or clock for this span. The number of finished
    // samples is taken from m_run.span, to which the plan's span points.
    RecordSpanRun(m_process->FloatLanes(DataMemoryOffset::kFramePosition), engine, start, count, channels, clockRuns);
    FinishRun(false, engine);
}

// The run's state, which only a fault or a wrap reads.
void CAudioOutputProcessing::RecordSpanRun(float* frameLane, CSynth* engine, std::int32_t start, std::int32_t count,
                                           std::int32_t channels, bool clockRuns) {
    m_run.frameLane = frameLane;
    m_run.engine = engine;
    m_run.start = start;
    m_run.count = count;
    m_run.channels = channels;
    // A placeholder, since FinishRun works out the real number from span.remaining. That field is
    // left alone here because it holds the result of the call.
    m_run.done = 0;
    m_run.clockRuns = clockRuns;
    m_run.spanning = true;
}

void CAudioOutputProcessing::FinishRun(bool ran, CSynth* engine) {
    const std::int32_t start = m_run.start;
    const std::int32_t count = m_run.count;
    if (m_run.spanning) {
        // If a span of 64 faults with 24 remaining, 40 are done: counter and clock move by 40, and
        // samples 40 to 63 are silenced below. Per-sample runs have already stepped both in their
        // loop.
        m_run.done = count - m_run.span.remaining;
        m_sampleCounter += m_run.done;
        if (m_run.clockRuns)
            AdvanceSpanClock(m_run.done);
    }
    if (!ran) {
        m_faulted = true;
        m_ready = false;
        WriteAssemblerExceptionLine(reinterpret_cast<const void*>(GetStreamCrashRecord().faultAddress.load()));
        for (std::int32_t k = m_run.done; k < count; ++k)
            OutputSilence(start + k, m_run.channels);
    }
    if (m_sampleCounter > kCounterWrap) {
        // Subtracting instead of zeroing keeps the overshoot: a counter 5 past the wrap goes on
        // from 5.
        m_sampleCounter -= kCounterWrap;
        // Poly voices count relative to the active output's counter from
        // their start positions: those move too.
        if (engine->GetActiveOutputProcessing() == this)
            engine->RebasePolySamplePositions(kCounterWrap);
    }
}
