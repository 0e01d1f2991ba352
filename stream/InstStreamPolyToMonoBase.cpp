/*
 * Compiles a poly section into programs of its own, keeps the list of sound processes that play
 * it, and adds code to the main program that folds their results into one mono slot.
 * AllocateOffsets fixes the process layout, Compile builds the sample and init programs for it,
 * and InitSound collects the variables, envelopes and voice slots that the lane methods use
 * afterwards. The main program's fold reaches the processes through m_sampleEntry, m_dataMems and
 * m_processCount, which change under the stream lock. A fault or an overlong program sets the
 * count to zero until a later Compile succeeds.
 */
#include "stream/InstStreamPolyToMonoBase.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "asm/image/DataMemoryOffsets.h"
#include "asm/image/Var.h"
#include "asm/listing/CodeListing.h"
#include "asm/listing/StreamCrashRecord.h"
#include "asm/templates/CodeTemplates.h"
#include "asm/templates/ExecutableStreamCodeWriter.h"
#include "base/RunMode.h"
#include "base/StreamLock.h"
#include "base/StreamMessages.h"
#include "base/StringHelpers.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "engine/Synth.h"
#include "platform/exec/FaultGuard.h"
#include "platform/win/Diagnostics.h"
#include "stream/InstStreamEnvelope.h"
#include "stream/SoundProcess.h"
#include "stream/StreamTemplateTable.h"

namespace {

// The order in which the sections run per sample: text stages 1, 2, 3.
constexpr int kPolyToMonoSampleSections[] = {2, 1, 3};
// One group of four 4-byte lanes, the width of an SSE register.
constexpr int kSlotSize = 16;
// The pitch value that gives 440 Hz in the hosted formula of VoiceFrequencyAndNote.
constexpr double kHostedConcertPitch = 57.0;

// Bundles the arguments of the guarded call, since RunGuardedBlock passes a single context
// pointer.
struct PolyToMonoInitRun {
    const void* entry;
    std::size_t size;
    void* data;
};

void PolyToMonoInitCall(void* context) {
    auto* run = static_cast<PolyToMonoInitRun*>(context);
    CallGuardedCode(run->entry, 0, run->data, run->entry, run->size);
}

bool MayRunGeneratedCode() {
    // The authoring mode makes no call while any fault is on record.
    return !(RunMode.load() == 0 && GetStreamCrashRecord().faultAddress.load() != 0);
}

// A sealed program made of one return instruction, so that the entry points are callable before
// the first Compile.
ExecutableBuffer ReturnOnlyProgram() {
    static constexpr std::uint8_t kReturn = 0xC3;
    ExecutableBuffer buffer(16);
    buffer.Append(&kReturn, 1);
    buffer.Seal();
    return buffer;
}

// A negative offset counts as no slot, and a group that does not fit completely is skipped: offset
// 112 needs 128 bytes.
void WriteLaneFloat(CSoundProcess* process, std::int32_t offset, int lane, float value) {
    if (offset < 0 || static_cast<std::size_t>(offset) + kSlotSize > process->GetDataSize())
        return;
    process->FloatLanes(offset)[lane] = value;
}

// Tests the prefix only, so a fold variable called "index" would also count as an input and get
// neither an offset nor a start value here.
bool IsInputName(const CString& name) {
    return name.Left(2) == "in";
}

bool IsOutputName(const CString& name) {
    return name.Left(3) == "out";
}

}  // namespace

// Works outwards from note 69 at 440 Hz, so note 81 gives 880 and note 57 gives 220. The chain is
// computed in double and rounded once at the end, which keeps float errors from adding up over the
// steps.
const std::array<float, 128>& GetMidiNoteFrequencies() {
    static const std::array<float, 128> table = [] {
        constexpr int kConcertA = 69;
        const double semitone = std::pow(2.0, 1.0 / 12.0);
        std::array<double, 128> exact{};
        exact[kConcertA] = 440.0;
        for (int note = kConcertA + 1; note < 128; ++note)
            exact[note] = exact[note - 1] * semitone;
        for (int note = kConcertA - 1; note >= 0; --note)
            exact[note] = exact[note + 1] / semitone;
        std::array<float, 128> rounded{};
        for (int note = 0; note < 128; ++note)
            rounded[note] = static_cast<float>(exact[note]);
        return rounded;
    }();
    return table;
}

float GetMidiNoteFrequency(int note) {
    if (note < 0 || note >= 128)
        return 0.0f;
    return GetMidiNoteFrequencies()[note];
}

// The block comes from std::aligned_alloc in Compile and so has to go back through std::free, not
// delete.
void CInstStreamPolyToMonoBase::FreeAligned::operator()(std::uint8_t* block) const {
    std::free(block);
}

CInstStreamPolyToMonoBase::CInstStreamPolyToMonoBase(short primitiveId, CSynth* engine, CInstCustom* parent, short x,
                                                     short y)
    : CInst(primitiveId, engine, parent, x, y),
      m_engine(engine),
      m_sampleCode(ReturnOnlyProgram()),
      m_initCode(ReturnOnlyProgram()) {
    // Set before the engine learns of this end point, so the entry already points at the
    // return-only program.
    m_sampleEntry = m_sampleCode.Data();
    if (m_engine != nullptr) {
        StreamLockGuard streamLock;
        m_engine->AddPolyEndPoint(this);
    }
}

CInstStreamPolyToMonoBase::~CInstStreamPolyToMonoBase() {
    if (m_engine == nullptr) {
        ForgetProcesses();
        return;
    }
    StreamLockGuard streamLock;
    // The engine lets go of the end point first; then the processes are told to forget it.
    m_engine->RemovePolyEndPoint(this);
    ForgetProcesses();
}

// Processes that outlive the end point must not tell it of their end.
void CInstStreamPolyToMonoBase::ForgetProcesses() {
    for (CSoundProcess* process : m_processes)
        process->RemoveComponent(this);
    m_processes.clear();
    m_processCount = 0;
}

// The store is asked first. If it has no such key, the text chosen for the build architecture is
// compiled. The image is a clone because offsets and addresses are patched per instance. It stays
// null when no text is selected or compiling fails, and the main program's side then emits
// nothing.
void CInstStreamPolyToMonoBase::TakeTemplate(const CString& key, const CString& text) {
    const CAsmMem* found = FindCodeTemplate(key);
    if (found == nullptr) {
        if (const auto selected = SelectStreamTemplateText(key, text, CAsmMem::kBuildArchitecture))
            found = CompileCodeTemplate(key, *selected);
    }
    m_image = found != nullptr ? found->Clone() : nullptr;
}

void CInstStreamPolyToMonoBase::OnUnplug() {
    if (m_engine != nullptr) {
        StreamLockGuard streamLock;
        m_engine->RemovePolyEndPoint(this);
    }
    CInst::OnUnplug();
}

void CInstStreamPolyToMonoBase::OnReplug() {
    if (m_engine == nullptr)
        return;
    StreamLockGuard streamLock;
    m_engine->AddPolyEndPoint(this);
}

void CInstStreamPolyToMonoBase::OnInit() {
    if (GetSynth() == nullptr)
        return;
    const uint32_t id = NewTriggerId();
    // The stream id goes to pin 0 before the trigger reaches pin 1, both under one id.
    L2R_SetStreamId(id, 0);
    L2R_TriggerId(id, 1);
}

// ---------------------------------------------------------------------------
// The main program's side: the fold code and its output slot.

void CInstStreamPolyToMonoBase::R2L_AllocateOffsets(uint32_t id, int& cursor, int) {
    if (!IsNewTriggerId(id, m_mainLayoutPassId))
        return;
    // The output slot is reserved even without an image, so that R2L_GetOffset has a valid place
    // to report.
    m_outMonoOffset = cursor;
    AdvanceStreamOffset(cursor, kSlotSize);
    if (!m_image)
        return;
    m_image->SetVarOffset("outMono", m_outMonoOffset);
    PlaceInputVariables(id);
    // "outMono" has its slot already and inputs are left to PlaceInputVariables; each remaining
    // variable gets the cursor as it stood before being advanced by its size.
    for (const auto& var : m_image->GetVars()) {
        if (IsInputName(var->GetName()) || IsOutputName(var->GetName()))
            continue;
        const int offset = cursor;
        AdvanceStreamOffset(cursor, var->GetByteSize());
        m_image->SetVarOffset(var->GetName(), offset);
    }
}

// Does nothing here. R2L_AllocateOffsets calls it once "outMono" is placed and gives no offset to
// names that begin with "in".
void CInstStreamPolyToMonoBase::PlaceInputVariables(uint32_t) {}

void CInstStreamPolyToMonoBase::R2L_Compile(uint32_t id, void*, int stage, IStreamCodeWriter& code, int) {
    if (stage < 0 || stage > 3 || !IsNewTriggerId(id, m_compilePassIds[stage]))
        return;
    // An offset of -1 means that the poly input has no link, so there is nothing to fold.
    if (!m_image || m_polyInputOffset == -1)
        return;
    // Runs for the first stage of a pass only. The image gets the addresses of the members, not
    // their values, so a new sample program or another process count takes effect without
    // recompiling the main program. The object must therefore stay at its address while that
    // program is in use.
    if (IsNewTriggerId(id, m_patchPassId)) {
        m_image->SetExternalAddress("p_codeMem", &m_sampleEntry);
        m_image->SetExternalAddress("p_dataMems", m_dataMems.data());
        m_image->SetExternalAddress("p_nProcesses", &m_processCount);
        m_image->SetVarOffset("inPoly", m_polyInputOffset);
    }
    AppendImageStage(code, *m_image, stage);
}

// Only the fold's own variables go into the main memory: "inPoly" lies in
// the poly processes' layout, which the main memory need not reach.
void CInstStreamPolyToMonoBase::R2L_InitData(uint32_t id, CSoundProcess* process, int) {
    // Stored before the memo test, so repeated visits update it too.
    m_soundProcess = process;
    if (!IsNewTriggerId(id, m_initDataPassId) || !m_image || process == nullptr)
        return;
    for (const auto& var : m_image->GetVars()) {
        if (IsInputName(var->GetName()))
            continue;
        for (int lane = 0; lane < 4; ++lane)
            var->PlaceInMemory(this, process->GetDataMemory(), lane);
    }
}

int32_t CInstStreamPolyToMonoBase::R2L_GetOffset(uint32_t, int) {
    return m_outMonoOffset;
}

void CInstStreamPolyToMonoBase::L2R_OffsetChange(uint32_t id, CInst*, int pin) {
    if (!m_image || !IsNewTriggerId(id, m_offsetChangePassId) || pin != 0)
        return;
    if (m_polyInputOffset != -1)
        m_image->SetVarOffset("inPoly", m_polyInputOffset);
}

// The relink has a memo of its own: the poly layout that follows a relink
// may carry the same id and must still run.
void CInstStreamPolyToMonoBase::L2R_ReLink(uint32_t id, int) {
    CSynth* engine = GetSynth();
    // Nothing is relinked while the engine is inside a change.
    if (engine == nullptr || engine->GetChangeDepth() != 0)
        return;
    if (IsNewTriggerId(id, m_relinkPassId)) {
        if (engine->m_inStreamPass != 0 && m_startPoint != nullptr)
            m_startPoint->ReLink(id);
        if (GetOutputCount() > 0)
            m_outputs[0]->L2R_ReLink(id);
    }
    // Sent on each call that gets this far, even when the id was already seen and the relink
    // itself is skipped.
    if (GetOutputCount() >= 2)
        m_outputs[1]->SendTrigger(NewTriggerId());
}

void CInstStreamPolyToMonoBase::L2R_GetPolyStreamEndPoints(uint32_t, std::vector<IPolyStreamEndPoint*>& points,
                                                           int) {
    // The list is searched instead of a pass memo, so an end point reached over several paths is
    // entered once.
    if (std::find(points.begin(), points.end(), this) == points.end())
        points.push_back(this);
}

CString CInstStreamPolyToMonoBase::R2L_GetString(uint32_t, int) {
    if (m_compiled == 0)
        return "No compiled yet";
    // Limits each listing to 400 instructions; the sizes printed above them still cover the whole
    // programs.
    constexpr std::int32_t kListedInstructions = 400;
    const CString initListing = FormatCodeListing(m_initCode.Data(), m_initCodeSize, 0, kListedInstructions);
    const CString sampleListing = FormatCodeListing(m_sampleCode.Data(), m_sampleCodeSize, 0, kListedInstructions);
    return FormatText("Data Size=%d\r\nInit Code Size=%d\r\nCode Size=%d\r\n", m_dataSize, m_initCodeSize,
                      m_sampleCodeSize) +
           "***** Init ***** \r\n" + initListing + "\r\n***** Sample Rate ***** \r\n" + sampleListing;
}

// ---------------------------------------------------------------------------
// The poly section: layout and programs.

bool CInstStreamPolyToMonoBase::SetStartPoint(IPolyStreamStartPoint* startPoint) {
    // An inactive end point refuses, and the impulse start point then drops it from its list
    // without compiling it.
    if (!IsActive())
        return false;
    m_startPoint = startPoint;
    return true;
}

bool CInstStreamPolyToMonoBase::IsActive() {
    return GetOutputCount() > 0 && m_outputs[0]->L2R_StreamIsActive(NewTriggerId());
}

// The two InitSound walks need different ids, or the pass memos of the upstream components would
// cut the second one short. The first empties the record; the second runs with the reset flag off
// and adds to it.
void CInstStreamPolyToMonoBase::CompileAndInit(uint32_t passId, void* mainData) {
    Compile(passId, mainData);
    InitSound(NewTriggerId(), true);
    InitSound(NewTriggerId(), false);
}

void CInstStreamPolyToMonoBase::AllocateOffsets(uint32_t passId, int32_t* offset) {
    if (offset == nullptr || GetInputCount() == 0 || !IsNewTriggerId(passId, m_layoutPassId))
        return;
    CSynth* engine = GetSynth();
    // Value outputs met on the way record their poly slots.
    const std::uint8_t wasPolyLayout = engine != nullptr ? engine->m_polyLayout : 0;
    // The earlier value is put back after the walk, so a layout started inside another poly layout
    // leaves the flag as it found it.
    if (engine != nullptr)
        engine->m_polyLayout = 1;
    int cursor = *offset;
    CConnectorIn& input = *m_inputs[0];
    input.R2L_AllocateOffsets(passId, cursor);
    // Read after the upstream layout has assigned it. -1 marks an unlinked input and keeps
    // R2L_Compile from emitting the fold.
    m_polyInputOffset = input.GetLinkCount() > 0 ? input.GetOffset(passId) : -1;
    if (engine != nullptr)
        engine->m_polyLayout = wasPolyLayout;
    // The end of the layout is also the number of bytes that a process needs; CanSetUpLane
    // compares against it.
    m_dataSize = cursor;
    *offset = cursor;
}

// The poly program counts from the voice's start: lane 0 of the sample
// positions is taken off the counter for the section's code.
// The 32-bit assembler takes no 64-bit register names.
CString CInstStreamPolyToMonoBase::RelativeCounterText(int architecture) {
    // With a counter of 1010 and a stored position of 1000 the section sees 10. The push keeps
    // 1010 for RestoreCounterText.
    const char* format = architecture == CAsmMem::ArchitectureX86_32 ? "push ecx;mov eax,[ebp+%d];sub ecx,eax;"
                                                                     : "push rcx;mov eax,[rbp+%d];sub ecx,eax;";
    return FormatText(format, DataMemoryOffset::kSamplePosition);
}

// Has to balance the push of RelativeCounterText before the closing glue code, or the stack would
// be off by one entry.
CString CInstStreamPolyToMonoBase::RestoreCounterText(int architecture) {
    return architecture == CAsmMem::ArchitectureX86_32 ? "pop ecx;" : "pop rcx;";
}

// The counter change encloses exactly the section code and lies inside the glue code. The sections
// share one pass id, which works because components keep a memo per stage. An overflow is reported
// once, after everything has been written.
bool CInstStreamPolyToMonoBase::WriteSampleProgram(uint32_t passId, void* mainData, ExecutableBuffer& buffer) {
    ExecutableStreamCodeWriter writer(buffer);
    CopyGlueCodeStage(0, writer, 1);
    CopyCodeTemplateStage(RelativeCounterText(CAsmMem::kBuildArchitecture), writer, 1);
    // The numbers are compile stages, so stage 2 code runs before stage 1. Stage 0 is left to
    // WriteInitProgram.
    for (int section : kPolyToMonoSampleSections)
        m_inputs[0]->R2L_Compile(passId, mainData, section, writer);
    CopyCodeTemplateStage(RestoreCounterText(CAsmMem::kBuildArchitecture), writer, 1);
    CopyGlueCodeStage(1, writer, 1);
    return !writer.HasOverflowed();
}

// Emits stage 0 only and leaves the counter register as it is.
bool CInstStreamPolyToMonoBase::WriteInitProgram(uint32_t passId, void* mainData, ExecutableBuffer& buffer) {
    ExecutableStreamCodeWriter writer(buffer);
    CopyGlueCodeStage(0, writer, 1);
    m_inputs[0]->R2L_Compile(passId, mainData, 0, writer);
    CopyGlueCodeStage(1, writer, 1);
    return !writer.HasOverflowed();
}

// Both programs are written into fresh buffers and swapped in together under
// the lock; the old ones go when the swap is done.
void CInstStreamPolyToMonoBase::Compile(uint32_t passId, void* mainData) {
    if (GetInputCount() == 0)
        return;
    ExecutableBuffer sampleCode(ExecutableBuffer::kMaxCapacity);
    ExecutableBuffer initCode(ExecutableBuffer::kMaxCapacity);
    bool written = WriteSampleProgram(passId, mainData, sampleCode);
    if (!written)
        QueueStreamMessage(FormatText("Poly program too long (%d bytes)", static_cast<int>(sampleCode.Size())));
    if (written && !WriteInitProgram(passId, mainData, initCode)) {
        written = false;
        QueueStreamMessage(
            FormatText("Poly initialisation program too long (%d bytes)", static_cast<int>(initCode.Size())));
    }
    // The larger of data size and fixed region is rounded up to 16 bytes and gets one more group:
    // 100 becomes 112, then 128. The result is a multiple of 16, as std::aligned_alloc with that
    // alignment expects.
    const std::size_t scratchSize =
        (static_cast<std::size_t>(std::max(m_dataSize, DataMemoryOffset::kFirstVariable)) + 15) / 16 * 16 + 16;
    std::unique_ptr<std::uint8_t, FreeAligned> scratch(static_cast<std::uint8_t*>(std::aligned_alloc(16, scratchSize)));
    // Sealed before the lock is taken, so that finished programs are ready when they are swapped
    // in.
    if (written) {
        sampleCode.Seal();
        initCode.Seal();
    }
    {
        StreamLockGuard streamLock;
        // Set on failure as well: it records that a compile took place, while m_faulted decides
        // whether the programs may run.
        m_compiled = 1;
        if (written && scratch) {
            m_sampleCodeSize = static_cast<std::int32_t>(sampleCode.Size());
            m_initCodeSize = static_cast<std::int32_t>(initCode.Size());
            std::swap(m_sampleCode, sampleCode);
            std::swap(m_initCode, initCode);
            // Must follow the swap. The fold calls through this pointer, and the old buffer is
            // freed when this method returns.
            m_sampleEntry = m_sampleCode.Data();
            // The old block moves into the local pointer and is freed on return. InitLane relies
            // on the new size to bound its copy.
            std::swap(m_scratch, scratch);
            m_scratchSize = scratchSize;
            m_faulted = false;
        } else {
            // A program that did not fit is never run: the fold sees no process.
            m_faulted = true;
        }
        // Publishes the process count again, now that m_faulted has its new value.
        UpdateDataPointers();
    }
    // Sent after the lock is released, with the engine's current trigger id.
    if (GetOutputCount() >= 2 && GetSynth() != nullptr)
        m_outputs[1]->SendTrigger(GetSynth()->m_triggerId.load());
}

void CInstStreamPolyToMonoBase::InitSound(uint32_t passId, bool reset) {
    if (GetInputCount() == 0)
        return;
    StreamLockGuard streamLock;
    // Only a reset pass empties the record. A later pass adds to the same lists, so the order in
    // CompileAndInit matters.
    if (reset) {
        m_record.Clear();
        m_record.collecting = 1;
        m_record.passId = static_cast<std::int32_t>(passId);
    }
    m_record.startPoint = m_startPoint;
    m_record.reset = reset ? 1 : 0;
    m_inputs[0]->R2L_InitSound(passId, &m_record);
}

// ---------------------------------------------------------------------------
// Processes and lanes.

void CInstStreamPolyToMonoBase::UpdateDataPointers() {
    // Entry i belongs to m_processes[i]. Entries past the count may be old, but the count keeps
    // the fold away from them, and it is written after the pointers. In the faulted state the
    // pointers are still refreshed, so only the count has to change later.
    StreamLockGuard streamLock;
    const int count = static_cast<int>(std::min<std::size_t>(m_processes.size(), kMaxProcesses));
    for (int i = 0; i < count; ++i)
        m_dataMems[i] = m_processes[i]->GetDataMemory();
    m_processCount = m_faulted ? 0 : count;
}

bool CInstStreamPolyToMonoBase::AttachProcess(CSoundProcess* process) {
    if (process == nullptr)
        return false;
    StreamLockGuard streamLock;
    // Attaching twice counts as success and adds no second entry, which would make the fold run
    // the process twice per sample.
    if (std::find(m_processes.begin(), m_processes.end(), process) != m_processes.end())
        return true;
    if (m_processes.size() >= kMaxProcesses) {
        OutputDebugStringA(FormatText("CInstStreamPolyToMonoBase::AttachProcess> %d processes already; refused\n",
                                      kMaxProcesses)
                               .GetString());
        return false;
    }
    m_processes.push_back(process);
    UpdateDataPointers();
    // Registers for the end of the process, which arrives in OnProcessDetached.
    process->AddComponent(this);
    return true;
}

// The answer holds only until the lock is released, so AttachProcess tests the limit again.
bool CInstStreamPolyToMonoBase::CanAttachProcess() {
    StreamLockGuard streamLock;
    return m_processes.size() < kMaxProcesses;
}

void CInstStreamPolyToMonoBase::OnProcessDetached(CSoundProcess* process) {
    StreamLockGuard streamLock;
    auto found = std::find(m_processes.begin(), m_processes.end(), process);
    if (found == m_processes.end())
        return;
    // Later processes move up: of A, B and C, losing B leaves A and C, and UpdateDataPointers
    // rewrites the table to match.
    m_processes.erase(found);
    for (CVar* var : m_record.variables)
        var->ClearMemory();
    UpdateDataPointers();
}

// A process made for a smaller layout is refused, since the offsets of the current program could
// lie past its end. A negative size is raised to 0 first, because the cast to std::size_t would
// turn it into a huge number.
bool CInstStreamPolyToMonoBase::CanSetUpLane(const CSoundProcess* process, int lane) const {
    return process != nullptr && lane >= 0 && lane < CSoundProcess::kChannels && m_compiled != 0 &&
           process->GetDataSize() >= static_cast<std::size_t>(std::max(m_dataSize, 0));
}

void CInstStreamPolyToMonoBase::VoiceFrequencyAndNote(const CSoundProcess* process, int lane, float& frequency,
                                                      float& note) {
    CSynth* engine = GetSynth();
    const double rate = engine != nullptr ? engine->GetSampleRate() : CSynth::kDefaultSampleRate;
    // The two branches use different scales that meet at the same result. At 48000 Hz, pitch 69 in
    // hosted mode is 880 / 48000, about 0.01833; note 69 otherwise is 440 / 24000, the same
    // number. Changing the reference pitch or the divisor in one branch alone would set them an
    // octave or more apart.
    const bool hosted = IsHostedAuthoringMode() && engine != nullptr && engine->m_fpVoices != nullptr;
    if (hosted) {
        const double pitch = process->m_pitch[lane];
        frequency = static_cast<float>(440.0 * std::pow(2.0, (pitch - kHostedConcertPitch) / 12.0) / rate);
        note = process->m_pitch[lane];
    } else {
        frequency = static_cast<float>(GetMidiNoteFrequency(process->m_note[lane]) / (rate / 2.0));
        note = static_cast<float>(process->m_note[lane]);
    }
}

// The frequency slot is written once when a voice starts, so a voice held
// across a rate change would keep sounding at the old rate's pitch.
void CInstStreamPolyToMonoBase::RetuneVoiceLanes() {
    StreamLockGuard streamLock;
    for (CSoundProcess* process : m_processes) {
        for (int lane = 0; lane < CSoundProcess::kChannels; ++lane) {
            // Free lanes have no voice to retune. In the others only the frequency slot is
            // rewritten, so the rest of the voice's state runs on.
            if (process->m_free[lane] != 0 || !CanSetUpLane(process, lane))
                continue;
            float frequency = 0.0f;
            float note = 0.0f;
            VoiceFrequencyAndNote(process, lane, frequency, note);
            WriteLaneFloat(process, m_record.frequencyOffset, lane, frequency);
        }
    }
}

// The offsets come from the record that InitSound collected, and WriteLaneFloat skips slots that
// do not exist. Velocity is scaled to 0 to 1: 127 gives 1.0 and 64 about 0.504.
void CInstStreamPolyToMonoBase::WriteVoiceValues(CSoundProcess* process, int lane) {
    float frequency = 0.0f;
    float note = 0.0f;
    VoiceFrequencyAndNote(process, lane, frequency, note);
    WriteLaneFloat(process, m_record.frequencyOffset, lane, frequency);
    WriteLaneFloat(process, m_record.noteOffset, lane, note);
    WriteLaneFloat(process, m_record.velocityOffset, lane, static_cast<float>(process->m_velocity[lane]) / 127.0f);
    WriteLaneFloat(process, m_record.voiceValueOffset, lane, process->m_voiceValue[lane]);
    WriteLaneFloat(process, m_record.voiceValue2Offset, lane, process->m_voiceValue2[lane]);
    WriteLaneFloat(process, m_record.laneNumberOffset, lane, process->m_laneNumber[lane]);
}

// Stores the same start in all four lanes. The poly program subtracts lane 0 for the whole group,
// so the lanes of a process share one origin, and setting up one lane moves it for the others too.
void CInstStreamPolyToMonoBase::SetSamplePositions(CSoundProcess* process) {
    CSynth* engine = GetSynth();
    const std::int32_t counter = engine != nullptr ? engine->GetOutputBlockCount() : 0;
    std::int32_t* positions = process->IntLanes(DataMemoryOffset::kSamplePosition);
    for (int lane = 0; lane < CSoundProcess::kChannels; ++lane)
        positions[lane] = counter;
}

// Voice values and variables come first and the envelopes last, so a stage cell has been placed in
// the lane before the process is given its address. The init program is not run here; InitLane and
// InitAllLanes do that.
void CInstStreamPolyToMonoBase::StartVoiceLane(uint32_t passId, CSoundProcess* process, int lane) {
    StreamLockGuard streamLock;
    if (!CanSetUpLane(process, lane))
        return;
    WriteVoiceValues(process, lane);
    for (CVar* var : m_record.variables)
        var->PlaceInMemory(this, process->GetDataMemory(), lane);
    for (CInstStreamEnvelope* envelope : m_record.envelopes)
        envelope->InitChannelData(passId, process, lane, 0);
}

// Changes the voice values and restarts the counter but does not place the variables again, so
// filters, envelopes and other state in the lane carry on.
void CInstStreamPolyToMonoBase::UpdateVoiceLane(uint32_t, CSoundProcess* process, int lane) {
    StreamLockGuard streamLock;
    if (!CanSetUpLane(process, lane))
        return;
    WriteVoiceValues(process, lane);
    SetSamplePositions(process);
}

// Stops the sample program as well, because the fold now sees a count of zero. A later successful
// Compile clears the flag.
void CInstStreamPolyToMonoBase::MarkFaulted() {
    m_faulted = true;
    UpdateDataPointers();
}

// Returns false both when the program may not run and when it faults. A fault also marks the end
// point and logs the address taken from the crash record.
bool CInstStreamPolyToMonoBase::RunInitProgram(void* data) {
    if (m_faulted || !m_initCode.IsSealed() || !MayRunGeneratedCode())
        return false;
    PolyToMonoInitRun run{m_initCode.Data(), m_initCode.Size(), data};
    StreamCrashRecord& record = GetStreamCrashRecord();
    if (RunGuardedBlock(&PolyToMonoInitCall, &run, record))
        return true;
    MarkFaulted();
    WriteAssemblerExceptionLine(reinterpret_cast<const void*>(record.faultAddress.load()));
    return false;
}

// The program runs on a copy, so that only the lane's bytes change.
void CInstStreamPolyToMonoBase::InitLane(uint32_t, CSoundProcess* process, int lane) {
    StreamLockGuard streamLock;
    if (!CanSetUpLane(process, lane) || !m_scratch)
        return;
    std::uint8_t* data = process->GetDataMemory();
    // The size is rounded up to whole groups, 100 to 112 for example, and capped at the scratch
    // block that the last Compile allocated.
    const std::size_t size = std::min((process->GetDataSize() + 15) / 16 * 16, m_scratchSize);
    std::uint8_t* copy = m_scratch.get();
    std::memcpy(copy, data, size);
    if (RunInitProgram(copy)) {
        // Takes this lane's four bytes out of each 16-byte group: for lane 2 these are bytes 8 to
        // 11, then 24 to 27. It relies on the data being laid out in groups of four 4-byte lanes.
        // If the program did not run, the lane keeps its old contents.
        for (std::size_t group = 0; group + kSlotSize <= size; group += kSlotSize)
            std::memcpy(data + group + 4 * lane, copy + group + 4 * lane, 4);
    }
    SetSamplePositions(process);
}

void CInstStreamPolyToMonoBase::InitAllLanes(uint32_t, CSoundProcess* process) {
    StreamLockGuard streamLock;
    if (!CanSetUpLane(process, 0))
        return;
    // Works directly on the process memory, since every lane is meant to change and no copy is
    // needed.
    RunInitProgram(process->GetDataMemory());
    SetSamplePositions(process);
}

void CInstStreamPolyToMonoBase::RegisterLaneEnvelopes(uint32_t passId) {
    StreamLockGuard streamLock;
    for (CSoundProcess* process : m_processes) {
        // Testing lane 0 is enough for the whole process, as the loop below keeps the lane number
        // in range.
        if (!CanSetUpLane(process, 0))
            continue;
        for (int lane = 0; lane < CSoundProcess::kChannels; ++lane) {
            // A free lane has no voice whose end an envelope could report.
            if (process->m_free[lane] != 0)
                continue;
            for (CInstStreamEnvelope* envelope : m_record.envelopes)
                envelope->InitChannelData(passId, process, lane, 0);
        }
    }
}

// Writes the value outputs found by InitSound into the given memory. It takes no lock itself; the
// impulse start point calls it with the lock held, before StartVoiceLane.
void CInstStreamPolyToMonoBase::WriteValueOutputs(void* data) {
    for (CConnectorOut* output : m_record.valueOutputs)
        output->WriteStreamValue(data, true);
}

// The poly program subtracts the stored positions from the running counter, so a shift of that
// counter has to reach each attached process, or held voices would see a jump in their time.
void CInstStreamPolyToMonoBase::RebaseSamplePositions(uint32_t mark, int32_t amount) {
    for (CSoundProcess* process : m_processes)
        process->RebaseSamplePositions(mark, amount);
}
