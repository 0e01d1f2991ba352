/*
 * Places voices on the lanes of sound processes and keeps those processes and their end points in
 * step. A new voice takes a free lane if there is one, otherwise a new process is created, filled
 * from a prepared memory template and attached to each end point. Later messages find their lane
 * by voice number. When the stream program is built or relinked, the end points are collected and
 * compiled again, and a build also renews the template. The process list, the end points and the
 * template are shared with the stream, so the entry points that use them take the stream lock.
 */
#include "components/midi/InstVoicesToPoly.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "asm/image/DataMemoryOffsets.h"
#include "base/StreamLock.h"
#include "base/StreamMessages.h"
#include "base/StringHelpers.h"
#include "core/ConnectorOut.h"
#include "engine/StreamInterfaces.h"
#include "engine/Synth.h"
#include "stream/InstFPVoices.h"
#include "stream/InstStreamBase.h"
#include "stream/PolyInitRecord.h"
#include "stream/SoundProcess.h"

namespace {

// Outputs whose slots the end points write for each voice.
constexpr int kPitchOutput = 0;
constexpr int kVoicesToPolyNoteOutput = 1;
constexpr int kVelocityOutput = 2;
constexpr int kTagOutput = 5;
constexpr int kValue2Output = 6;
constexpr int kChannelNumberOutput = 7;
constexpr int kOutputCount = 9;
// One slot is 16 bytes: four lanes of one 4-byte float each.
constexpr int kSlotSize = 16;
constexpr int kChannels = CSoundProcess::kChannels;

// The offset counts bytes. The caller must make sure that the whole slot lies inside the memory.
void FillLanes(uint8_t* data, int32_t offset, float value) {
    float* lanes = reinterpret_cast<float*>(data + offset);
    std::fill_n(lanes, kChannels, value);
}

void SetPolyFlags(uint8_t* data) {
    // -1 sets all 32 bits, which makes a full mask in each lane.
    std::fill_n(reinterpret_cast<int32_t*>(data + DataMemoryOffset::kIsPolyProcess), kChannels, -1);
}

}  // namespace

CInstVoicesToPoly::CInstVoicesToPoly(short id, CSynth* engine, CInstCustom* parent, short x, short y)
    : CInst(id, engine, parent, x, y), IPolyStreamStartPoint(engine), m_engine(engine) {
    m_outOffsets.reserve(kOutputCount);
    if (m_engine != nullptr) {
        StreamLockGuard streamLock;
        // Done under the lock because the stream may call a subscriber as soon as it is known.
        Subscribe();
    }
    RegisterWithModule();
}

CInstVoicesToPoly::~CInstVoicesToPoly() {
    {
        StreamLockGuard streamLock;
        // Processes must not tell a component that is gone.
        DeleteSoundProcesses();
        if (m_engine != nullptr)
            Unsubscribe();
        // Cleared after the processes are deleted, and still under the lock.
        m_endPoints.clear();
    }
    // Outside the block, so the stream lock is already released.
    UnregisterFromModule();
}

void CInstVoicesToPoly::Unplug() {
    CInst::Unplug();
    UnregisterFromModule();
}

void CInstVoicesToPoly::Replug() {
    CInst::Replug();
    RegisterWithModule();
}

void CInstVoicesToPoly::OnUnplug() {
    if (m_engine != nullptr) {
        StreamLockGuard streamLock;
        // The processes go first, then the subscription, then the end points, as in the
        // destructor.
        DeleteSoundProcesses();
        Unsubscribe();
        m_endPoints.clear();
    }
    CInst::OnUnplug();
}

void CInstVoicesToPoly::OnReplug() {
    if (m_engine == nullptr)
        return;
    StreamLockGuard streamLock;
    // End points are not restored here. They return with the next OnStreamProgramBuilt or ReLink;
    // until then StartVoice does nothing.
    Subscribe();
}

void CInstVoicesToPoly::OnProcessDetached(CSoundProcess* process) {
    StreamLockGuard streamLock;
    // Erasing a process that is no longer listed has no effect, so code here may take it out of
    // the list before deleting it.
    std::erase(m_processes, process);
}

bool CInstVoicesToPoly::OwnsSoundProcess(CSoundProcess* process) {
    StreamLockGuard streamLock;
    // Compares pointers without following them, so the question may also be asked about a process
    // that is already deleted.
    return std::find(m_processes.begin(), m_processes.end(), process) != m_processes.end();
}

// ---------------------------------------------------------------------------
// Layout.

void CInstVoicesToPoly::R2L_AllocateOffsets(uint32_t id, int& cursor, int) {
    // Several readers can reach this component in one layout pass; the cursor must advance only
    // for the first.
    if (!IsNewTriggerId(id, m_layoutPassId))
        return;
    m_outOffsets.clear();
    for (int output = 0; output < GetOutputCount(); ++output) {
        // Outputs with a fixed place also get a slot, which keeps m_outOffsets indexed by output
        // number.
        m_outOffsets.push_back(cursor);
        AdvanceStreamOffset(cursor, kSlotSize);
    }
}

// An index beyond the outputs answers the zero slot: -1 would place the
// reader's variable before the data memory.
int32_t CInstVoicesToPoly::R2L_GetOffset(uint32_t, int pin) {
    // These outputs live in the fixed region of the data memory, so their offsets do not depend on
    // the layout pass.
    switch (pin) {
        case kGateOutput:
            return DataMemoryOffset::kChannelGate;
        case kTriggerCountOutput:
            return DataMemoryOffset::kChannelTrigger;
        case kGlobalIdOutput:
            return DataMemoryOffset::kChannelGlobalId;
        default:
            break;
    }
    if (pin >= 0 && pin < static_cast<int>(m_outOffsets.size()))
        return m_outOffsets[pin];
    QueueStreamMessage(FormatText("CInstMidiToPoly::R2L_GetOffset> m_outOffsets.GetSize()=%d outIndex=%d",
                                  static_cast<int>(m_outOffsets.size()), pin));
    return 0;
}

void CInstVoicesToPoly::R2L_InitSound(uint32_t, PolyInitRecord* target, int) {
    // kChannelNumberOutput, 7, is the highest index used below, so at least 8 offsets must exist.
    // Otherwise the record is left unchanged.
    if (target == nullptr || m_outOffsets.size() <= static_cast<std::size_t>(kChannelNumberOutput))
        return;
    target->frequencyOffset = m_outOffsets[kPitchOutput];
    target->noteOffset = m_outOffsets[kVoicesToPolyNoteOutput];
    target->velocityOffset = m_outOffsets[kVelocityOutput];
    target->voiceValueOffset = m_outOffsets[kTagOutput];
    target->voiceValue2Offset = m_outOffsets[kValue2Output];
    target->laneNumberOffset = m_outOffsets[kChannelNumberOutput];
}

// ---------------------------------------------------------------------------
// New voices.

void CInstVoicesToPoly::L2R_VoiceNew(uint32_t id, int voice, uint8_t note, uint8_t velocity, int32_t tag,
                                     CInst* owner, int) {
    // A voice of this kind is described by its note; pitch and value2 stay 0.
    StartVoice(id, {voice, false, note, velocity, tag, 0.0f, 0.0f}, owner);
}

void CInstVoicesToPoly::L2R_NoteVoiceNew(uint32_t id, int voice, float pitch, float value2, int32_t tag,
                                         uint8_t velocity, CInst* owner, int) {
    // A hosted voice is described by its pitch. The note of 0 is only a filler that StoreVoice
    // does not copy.
    StartVoice(id, {voice, true, 0, velocity, tag, pitch, value2}, owner);
}

void CInstVoicesToPoly::StartVoice(uint32_t, const LaneVoice& voice, CInst* owner) {
    StreamLockGuard streamLock;
    // Without end points there is nothing to run the voice, so no process is made for it.
    if (m_endPoints.empty())
        return;
    // Free lanes are used up first: with one process of four lanes, four voices share it and the
    // fifth creates another.
    if (StartOnFreeLane(voice, owner))
        return;
    StartInNewProcess(voice, owner);
}

// Must run before the lane is activated and the end points are called, since they work from the
// values stored here.
void CInstVoicesToPoly::StoreVoice(CSoundProcess* process, int lane, const LaneVoice& voice, CInst* owner) {
    process->m_voiceId[lane] = voice.voice;
    if (!voice.host)
        process->m_note[lane] = voice.note;
    process->m_velocity[lane] = voice.velocity;
    // The lane memory holds floats, so tags are exact up to 16,777,216 in either direction.
    process->m_voiceValue[lane] = static_cast<float>(voice.tag);
    process->m_pitch[lane] = voice.pitch;
    process->m_voiceValue2[lane] = voice.value2;
    process->SetVoiceOwner(lane, owner);
}

bool CInstVoicesToPoly::StartOnFreeLane(const LaneVoice& voice, CInst* owner) {
    for (CSoundProcess* process : m_processes) {
        const int lane = process->FindFreeChannel();
        if (lane < 0)
            continue;
        StoreVoice(process, lane, voice, owner);
        process->ActivateChannel(static_cast<short>(lane), false);
        if (m_engine != nullptr) {
            // Two passes on purpose: each end point has started the lane before the first one
            // initialises it.
            for (IPolyStreamEndPoint* endPoint : m_endPoints)
                endPoint->StartVoiceLane(NewTriggerId(), process, lane);
            for (IPolyStreamEndPoint* endPoint : m_endPoints)
                endPoint->InitLane(NewTriggerId(), process, lane);
        }
        // Comes last, so the host learns of the lane only when it is ready to run.
        AssignHostVoice(process, lane, voice, owner);
        return true;
    }
    return false;
}

void CInstVoicesToPoly::StartInNewProcess(const LaneVoice& voice, CInst* owner) {
    // An end point whose process list is full could not run the voice.
    for (IPolyStreamEndPoint* endPoint : m_endPoints) {
        // All end points are asked before anything is created, so a refusal here needs no cleanup.
        if (!endPoint->CanAttachProcess()) {
            RefuseVoice(voice, owner);
            return;
        }
    }
    CSoundProcess* process = CreateProcess();
    if (process == nullptr) {
        RefuseVoice(voice, owner);
        return;
    }
    StoreVoice(process, 0, voice, owner);
    process->ActivateChannel(0, true);
    // Listed before it is attached, so the failure path below has to take it out again.
    m_processes.push_back(process);
    process->AddComponent(this);
    for (IPolyStreamEndPoint* endPoint : m_endPoints) {
        if (m_engine != nullptr) {
            // The memory is new, so all lanes are started and not just lane 0, which holds the
            // voice.
            for (int lane = 0; lane < kChannels; ++lane)
                endPoint->StartVoiceLane(NewTriggerId(), process, lane);
        }
        if (!endPoint->AttachProcess(process)) {
            // Deleting the process tells the owner of lane 0 that the voice ended.
            std::erase(m_processes, process);
            process->DetachAndDelete(this);
            return;
        }
    }
    if (m_engine != nullptr) {
        // Waits until the process is attached to each end point.
        for (IPolyStreamEndPoint* endPoint : m_endPoints)
            endPoint->InitAllLanes(NewTriggerId(), process);
    }
    AssignHostVoice(process, 0, voice, owner);
}

CSoundProcess* CInstVoicesToPoly::CreateProcess() {
    // Never below the fixed region, even before any end point was laid out.
    const auto size = static_cast<std::size_t>(std::max(LargestDataSize(), DataMemoryOffset::kFirstVariable));
    // Found before the process exists; the search looks only at processes already in the list.
    const float base = ChannelBase();
    CSoundProcess* process = nullptr;
    try {
        process = new CSoundProcess(m_engine, size);
    } catch (const std::bad_alloc&) {
        // Running out of memory becomes a refused voice, not an exception on the caller's thread.
        return nullptr;
    }
    // Numbers run on across processes: base 4 gives lanes 4, 5, 6 and 7.
    for (int lane = 0; lane < kChannels; ++lane)
        process->m_laneNumber[lane] = base + static_cast<float>(lane);
    // A template made for another layout would not fit this memory.
    if (m_template != nullptr && m_templateSize == size)
        std::memcpy(process->GetDataMemory(), m_template, size);
    else
        SetPolyFlags(process->GetDataMemory());
    return process;
}

void CInstVoicesToPoly::RefuseVoice(const LaneVoice& voice, CInst* owner) {
    // Tells the owner that the voice has ended, so that it does not go on counting a voice that
    // has no lane.
    if (owner != nullptr)
        owner->OnVoiceReleased(voice.voice);
}

void CInstVoicesToPoly::AssignHostVoice(CSoundProcess* process, int lane, const LaneVoice& voice, CInst* owner) {
    if (!voice.host)
        return;
    // Owners of another class, and a null owner, fail the cast and are skipped.
    if (auto* hostVoices = dynamic_cast<CInstFPVoices*>(owner))
        hostVoices->SetVoiceProcess(process, lane, voice.voice);
}

// Finds the lowest multiple of kChannels that no process uses, so gaps are filled again: with
// processes at 0 and 8 the answer is 4. The list is finite, so the loop ends.
float CInstVoicesToPoly::ChannelBase() const {
    for (long base = 0;; base += kChannels) {
        const bool taken = std::any_of(m_processes.begin(), m_processes.end(), [base](const CSoundProcess* process) {
            return std::lround(process->m_laneNumber[0]) == base;
        });
        if (!taken)
            return static_cast<float>(base);
    }
}

// A process is shared by all end points and must fit the largest: sizes 512 and 2048 give 2048.
// The result is 0 without an engine or end points, which callers must handle.
int32_t CInstVoicesToPoly::LargestDataSize() {
    if (m_engine == nullptr)
        return 0;
    int32_t size = 0;
    for (IPolyStreamEndPoint* endPoint : m_endPoints)
        size = std::max(size, endPoint->GetDataSize());
    return size;
}

// ---------------------------------------------------------------------------
// Attack, update and release of voices that play.

template <typename Action>
void CInstVoicesToPoly::ForEachLaneOf(int voice, Action action) {
    // 0 is no voice: every unused lane holds it.
    if (voice == 0)
        return;
    // Goes on after a match, so a voice present in several processes is reached in each, at the
    // lane found there. The caller holds the stream lock, and the action must not add or remove
    // processes while the list is walked.
    for (CSoundProcess* process : m_processes) {
        const int lane = process->FindChannelByVoiceId(voice);
        if (lane >= 0)
            action(process, lane);
    }
}

void CInstVoicesToPoly::UpdateEndPoints(CSoundProcess* process, int lane) {
    if (m_engine == nullptr)
        return;
    // A fresh id per end point, so that components shared by two end points do not take the second
    // walk for a repeat.
    for (IPolyStreamEndPoint* endPoint : m_endPoints)
        endPoint->UpdateVoiceLane(NewTriggerId(), process, lane);
}

void CInstVoicesToPoly::L2R_VoiceAttack(uint32_t, int voice, uint8_t note, uint8_t velocity, int32_t tag, int) {
    StreamLockGuard streamLock;
    ForEachLaneOf(voice, [&](CSoundProcess* process, int lane) {
        // The lane's values are written first; the end points then update from them.
        process->StartChannelVoice(static_cast<short>(lane), note, velocity, tag, 0.0f, 0.0f);
        UpdateEndPoints(process, lane);
    });
}

void CInstVoicesToPoly::L2R_VoiceUpdate(uint32_t, int voice, uint8_t note, uint8_t velocity, int32_t tag, int) {
    StreamLockGuard streamLock;
    ForEachLaneOf(voice, [&](CSoundProcess* process, int lane) {
        process->UpdateChannelVoice(static_cast<short>(lane), note, velocity, tag, 0.0f, 0.0f);
        // Velocity 0 is a fast release: the lane's values stay.
        if (velocity != 0)
            UpdateEndPoints(process, lane);
    });
}

void CInstVoicesToPoly::L2R_VoiceRelease(uint32_t, int voice, uint8_t note, uint8_t, int32_t, int) {
    StreamLockGuard streamLock;
    ForEachLaneOf(voice, [&](CSoundProcess* process, int lane) {
        // The note of the release message replaces the lane's note before the release starts.
        process->m_note[lane] = note;
        process->ReleaseChannelVoice(static_cast<short>(lane));
    });
}

void CInstVoicesToPoly::L2R_NoteVoiceRelease(uint32_t, int voice, int) {
    StreamLockGuard streamLock;
    // The message brings no note, so the lane's note stays as it is.
    ForEachLaneOf(voice,
                  [](CSoundProcess* process, int lane) { process->ReleaseChannelVoice(static_cast<short>(lane)); });
}

void CInstVoicesToPoly::L2R_NoteVoiceStart(uint32_t, int voice, float pitch, float value2, int32_t tag,
                                           uint8_t velocity, int) {
    StreamLockGuard streamLock;
    ForEachLaneOf(voice, [&](CSoundProcess* process, int lane) {
        // Hosted voices pass their pitch and value2, with 0 in place of a note.
        process->StartChannelVoice(static_cast<short>(lane), 0, velocity, tag, pitch, value2);
        UpdateEndPoints(process, lane);
    });
}

void CInstVoicesToPoly::L2R_NoteVoiceUpdate(uint32_t, int voice, float pitch, float value2, int32_t tag,
                                            uint8_t velocity, int) {
    StreamLockGuard streamLock;
    ForEachLaneOf(voice, [&](CSoundProcess* process, int lane) {
        process->UpdateChannelVoice(static_cast<short>(lane), 0, velocity, tag, pitch, value2);
        // Unlike L2R_VoiceUpdate, this also updates the end points when the velocity is 0.
        UpdateEndPoints(process, lane);
    });
}

// ---------------------------------------------------------------------------
// The stream program around the processes.

void CInstVoicesToPoly::CollectEndPoints(uint32_t) {
    // The list is built anew each time, so end points that are no longer linked drop out.
    m_endPoints.clear();
    // A fresh id: another start point may have walked the section with the pass id.
    const uint32_t walkId = NewTriggerId();
    for (auto& output : m_outputs)
        output->L2R_GetPolyStreamEndPoints(walkId, m_endPoints);
    // Filtered before SetStartPoint, so observers and inactive end points are not bound to this
    // component.
    std::erase_if(m_endPoints,
                  [](IPolyStreamEndPoint* endPoint) { return endPoint->IsObserver() || !endPoint->IsActive(); });
    for (IPolyStreamEndPoint* endPoint : m_endPoints)
        endPoint->SetStartPoint(this);
}

// Null without an engine, or when the active process is missing or of another class. Callers then
// skip compiling but carry on with the rest.
void* CInstVoicesToPoly::MainData() {
    if (m_engine == nullptr)
        return nullptr;
    auto* main = dynamic_cast<CSoundProcess*>(m_engine->GetActiveSoundProcess());
    return main != nullptr ? main->GetDataMemory() : nullptr;
}

void CInstVoicesToPoly::OnStreamProgramBuilt(uint32_t generation) {
    StreamLockGuard streamLock;
    // While audio is not active the present end points and template are left as they are.
    if (m_engine != nullptr && !m_engine->IsAudioActive())
        return;
    CollectEndPoints(generation);
    if (void* mainData = MainData()) {
        for (IPolyStreamEndPoint* endPoint : m_endPoints)
            endPoint->CompileAndInit(generation, mainData);
    }
    // Has to follow compiling, because the template takes its size and its values from the end
    // points.
    RebuildTemplate();
}

void CInstVoicesToPoly::RebuildTemplate() {
    m_templateBlock.clear();
    m_templateBlock.shrink_to_fit();
    // Reset before the early return below, so without a size there is no template and
    // CreateProcess sets only the flags.
    m_template = nullptr;
    m_templateSize = 0;
    const int32_t size = LargestDataSize();
    if (size <= 0)
        return;
    // The 16 extra bytes leave room to move the start up to a 16-byte boundary.
    m_templateBlock.assign(static_cast<std::size_t>(size) + kSlotSize, 0);
    const auto address = reinterpret_cast<std::uintptr_t>(m_templateBlock.data());
    // An address with remainder 8 moves up by 8. With remainder 0 the inner term is 16, which the
    // outer modulo turns into 0.
    m_template = m_templateBlock.data() + ((kSlotSize - address % kSlotSize) % kSlotSize);
    m_templateSize = static_cast<std::size_t>(size);
    // A smaller template would not contain the flag slot.
    if (m_templateSize >= static_cast<std::size_t>(DataMemoryOffset::kIsPolyProcess + kSlotSize))
        SetPolyFlags(m_template);
    for (IPolyStreamEndPoint* endPoint : m_endPoints)
        endPoint->WriteValueOutputs(m_template);
}

void CInstVoicesToPoly::ReLink(uint32_t relinkId) {
    StreamLockGuard streamLock;
    if (m_engine != nullptr && !m_engine->IsAudioActive())
        return;
    // The same relink id can arrive more than once; the work is done for the first only.
    if (static_cast<int32_t>(relinkId) == m_relinkId)
        return;
    m_relinkId = static_cast<int32_t>(relinkId);
    CollectEndPoints(relinkId);
    if (void* mainData = MainData()) {
        for (IPolyStreamEndPoint* endPoint : m_endPoints)
            endPoint->Compile(relinkId, mainData);
    }
    uint32_t id = relinkId;
    // All end points are initialised with reset true before the first gets false: for A and B the
    // order is A true, B true, A false, B false. The first call uses the relink id and each later
    // one a fresh id.
    for (bool reset : {true, false}) {
        for (IPolyStreamEndPoint* endPoint : m_endPoints) {
            endPoint->InitSound(id, reset);
            id = NewTriggerId();
        }
    }
    // The old release addresses must go before the envelopes are registered again, or they would
    // remain beside the new ones.
    for (CSoundProcess* process : m_processes)
        process->DeleteReleaseAddresses();
    for (IPolyStreamEndPoint* endPoint : m_endPoints)
        endPoint->RegisterLaneEnvelopes(NewTriggerId());
    // Forces a release on each lane of each process, so voices do not play on across the relink.
    for (CSoundProcess* process : m_processes) {
        for (int lane = 0; lane < kChannels; ++lane)
            process->ForceChannelRelease(static_cast<short>(lane));
    }
}

void CInstVoicesToPoly::DeleteSoundProcesses() {
    StreamLockGuard streamLock;
    while (!m_processes.empty()) {
        CSoundProcess* process = m_processes.back();
        // Taken out of the list before it is deleted. The loop thus moves on whatever the process
        // reports back, and OnProcessDetached finds nothing left to erase.
        m_processes.pop_back();
        process->DetachAndDelete(this);
    }
}

void CInstVoicesToPoly::SetFloatAtOffset(int32_t offset, float value) {
    {
        StreamLockGuard streamLock;
        // Offset 0 is what R2L_GetOffset answers for an unknown output, so it is refused here
        // together with negative values.
        if (offset < 1) {
            QueueStreamMessage("Error: undefined float offset. This is a fault in the program; please report it.");
        } else {
            // Only where the four lanes lie inside the memory.
            const std::size_t end = static_cast<std::size_t>(offset) + kSlotSize;
            for (CSoundProcess* process : m_processes) {
                if (end <= process->GetDataSize())
                    FillLanes(process->GetDataMemory(), offset, value);
            }
            // The template gets the value too, so processes created later start with it.
            if (m_template != nullptr && end <= m_templateSize)
                FillLanes(m_template, offset, value);
        }
    }
    // The block above has given up its own lock, but the caller may still hold one; the messages
    // are then left for later.
    if (!HoldsStreamLock())
        FlushStreamMessages();
}

// ---------------------------------------------------------------------------
// The process dump.

CString CInstVoicesToPoly::R2L_GetString(uint32_t, int) {
    StreamLockGuard streamLock;
    if (m_processes.empty())
        return "No Sound Processes";
    CString text = FormatText("Sound Processes = %u\r\n", static_cast<unsigned>(m_processes.size()));
    // The owner of lane 0 in the first process decides whether the counts of hosted voices are
    // shown.
    if (auto* hostVoices = dynamic_cast<CInstFPVoices*>(m_processes.front()->GetVoiceOwner(0))) {
        text += FormatText("Voices = %d  ", static_cast<int>(hostVoices->GetVoices().size()));
        text += FormatText("Stolen = %d\r\n", static_cast<int>(hostVoices->GetPendingVoices().size()));
    }
    int number = 1;
    for (const CSoundProcess* process : m_processes) {
        // m_free holds 0 for a lane in use, so counting zeros gives the number of voices.
        const auto used = std::count(process->m_free.begin(), process->m_free.end(), uint8_t{0});
        text += FormatText("\r\n***** Process %d : ", number++);
        text += FormatText("Notes = %d ****\r\n\r\n", static_cast<int>(used));
        for (int lane = 0; lane < kChannels; ++lane) {
            // Lanes are printed from 1 within each process, while chanId is the number that runs
            // on across processes.
            text += FormatText("Channel %d ", lane + 1);
            text += FormatText("midi=%d ", static_cast<int>(process->m_note[lane]));
            text += FormatText("note=%s ", process->m_held[lane] != 0 ? "On" : "Off");
            text += FormatText("tag=%f ", static_cast<double>(process->m_voiceValue[lane]));
            text += FormatText("chanId=%f ", static_cast<double>(process->m_laneNumber[lane]));
            text += FormatText("channel=%s ", process->m_free[lane] != 0 ? "Free" : "Used");
            text += FormatText("releases=%d\r\n", process->GetReleaseCount(lane));
        }
    }
    return text;
}
