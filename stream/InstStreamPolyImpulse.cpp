/*
 * Starts one sound process per trigger and plays it on lane 0 through the poly end points
 * downstream. OnStreamProgramBuilt has to come first: it collects the end points that accept this
 * start point and has them compile. StartVoice then builds a process, sets up its lane and
 * attaches it to each end point. m_busy turns further triggers away until the process detaches or
 * is deleted, and the stream lock guards these steps.
 */
#include "stream/InstStreamPolyImpulse.h"

#include <algorithm>
#include <new>

#include "asm/image/DataMemoryOffsets.h"
#include "base/StreamLock.h"
#include "core/ConnectorOut.h"
#include "engine/Synth.h"
#include "stream/SoundProcess.h"

const char* const CInstStreamPolyImpulse::kTemplateKey = "CInstStreamPolyImpulse";
// freq is written to out0 and then cleared, so the output runs 1, 0, 0 and so on.
const char* const CInstStreamPolyImpulse::kTemplateText =
    "float freq=1.0;movaps xmm0,freq;movaps out0,xmm0;xorps xmm0,xmm0;movaps freq,xmm0;";

CInstStreamPolyImpulse::CInstStreamPolyImpulse(short id, CSynth* engine, CInstCustom* parent, short x, short y)
    : CInstStreamBase(id, engine, parent, x, y), IPolyStreamStartPoint(engine) {
    if (!TryCodeTemplate(kTemplateKey))
        SetCodeTemplate(kTemplateKey, kTemplateText);
    if (m_engine != nullptr) {
        StreamLockGuard streamLock;
        Subscribe();
    }
}

CInstStreamPolyImpulse::~CInstStreamPolyImpulse() {
    if (m_engine == nullptr)
        return;
    StreamLockGuard streamLock;
    Unsubscribe();
    // Processes must not tell a component that is gone.
    DeleteSoundProcesses();
}

// One process serves every end point, so it takes the largest size: 400 and 640 give at least 640.
// With no end points the fixed region remains.
std::int64_t CInstStreamPolyImpulse::VoiceDataSize() {
    std::int64_t size = DataMemoryOffset::kFirstVariable;
    for (IPolyStreamEndPoint* endPoint : m_endPoints)
        size = std::max<std::int64_t>(size, endPoint->GetDataSize());
    return size;
}

// The whole handler holds the lock: between the activation and the
// attachment a block could otherwise retire the channel and delete the
// process.
void CInstStreamPolyImpulse::L2R_TriggerId(uint32_t, int) {
    if (m_engine == nullptr)
        return;
    StreamLockGuard streamLock;
    if (m_busy != 0)
        return;
    m_busy = 1;
    StartVoice();
}

void CInstStreamPolyImpulse::StartVoice() {
    CSoundProcess* process = nullptr;
    try {
        process = new CSoundProcess(m_engine, static_cast<std::size_t>(VoiceDataSize()));
    } catch (const std::bad_alloc&) {
        // Cleared so that a later trigger can try again.
        m_busy = 0;
        return;
    }
    // -1 sets all bits, so the flag also works as a full mask in each of the four lanes.
    std::int32_t* polyFlags = process->IntLanes(DataMemoryOffset::kIsPolyProcess);
    std::fill(polyFlags, polyFlags + CSoundProcess::kChannels, -1);
    process->ActivateChannel(0, true);
    process->ReleaseChannelVoice(0);
    m_processes.push_back(process);
    process->AddComponent(this);
    // The lane is filled before the process is attached, because attaching makes its memory
    // visible to the fold.
    for (IPolyStreamEndPoint* endPoint : m_endPoints) {
        endPoint->WriteValueOutputs(process->GetDataMemory());
        endPoint->StartVoiceLane(NewTriggerId(), process, 0);
        if (!endPoint->AttachProcess(process)) {
            // An end point that cannot run the voice refuses it.
            std::erase(m_processes, process);
            // The process has already left the list, so DeleteSoundProcesses cannot delete it a
            // second time.
            m_busy = 0;
            process->DetachAndDelete(this);
            return;
        }
    }
    // Set only after all end points have taken the process.
    process->m_setUp[0] = 1;
}

void CInstStreamPolyImpulse::OnProcessDetached(CSoundProcess* process) {
    StreamLockGuard streamLock;
    m_busy = 0;
    std::erase(m_processes, process);
}

void CInstStreamPolyImpulse::OnStreamProgramBuilt(uint32_t passId) {
    StreamLockGuard streamLock;
    DeleteSoundProcesses();
    m_endPoints.clear();
    for (auto& output : m_outputs)
        output->L2R_GetPolyStreamEndPoints(passId, m_endPoints);
    ISoundProcess* main = m_engine != nullptr ? m_engine->GetActiveSoundProcess() : nullptr;
    auto* mainProcess = dynamic_cast<CSoundProcess*>(main);
    void* mainData = mainProcess != nullptr ? mainProcess->GetDataMemory() : nullptr;
    // Observers are dropped before SetStartPoint is tried, so they are not bound to this start
    // point.
    std::erase_if(m_endPoints,
                  [this](IPolyStreamEndPoint* endPoint) { return endPoint->IsObserver() || !endPoint->SetStartPoint(this); });
    for (IPolyStreamEndPoint* endPoint : m_endPoints)
        endPoint->CompileAndInit(passId, mainData);
}

// Also called with the lock held, so the lock must allow nested use by one thread. Each process
// leaves the list before it is deleted, so a detach callback finds nothing left to erase.
void CInstStreamPolyImpulse::DeleteSoundProcesses() {
    StreamLockGuard streamLock;
    while (!m_processes.empty()) {
        CSoundProcess* process = m_processes.back();
        m_processes.pop_back();
        process->DetachAndDelete(this);
    }
    m_busy = 0;
}

void CInstStreamPolyImpulse::SetFloatAtOffset(int32_t offset, float value) {
    StreamLockGuard streamLock;
    for (CSoundProcess* process : m_processes) {
        // Processes too small for the whole 16-byte group are skipped; in the others all four
        // lanes get the value.
        if (offset < 0 || static_cast<std::size_t>(offset) + 16 > process->GetDataSize())
            continue;
        std::fill_n(process->FloatLanes(offset), CSoundProcess::kChannels, value);
    }
}
