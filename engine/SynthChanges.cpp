// The change bracket, rebuilds and the regeneration of the stream program.
#include <algorithm>
#include <utility>
#include <vector>

#include "core/InstCustom.h"
#include "engine/AudioDevices.h"
#include "core/InstWireless.h"
#include "base/RunMode.h"
#include "engine/Synth.h"
#include "platform/win/RunLoop.h"
#include "base/StreamMessages.h"

namespace {

// Codes 5 and 6 go out holding the change lock and then the stream lock. A
// bracket opened where the stream lock is already held (a host call, a block)
// may not wait for the change lock, which comes first; the stream lock it
// holds keeps the other brackets' notifications out, as they hold it too.
class BracketNotifyLock {
public:
    explicit BracketNotifyLock(CMutex& changeLock) : m_changeLock(&changeLock) {
        if (!HoldsStreamLock()) m_changeLock.Lock();
        LockStreamMutex();
    }
    ~BracketNotifyLock() { UnlockStreamMutex(); }
    BracketNotifyLock(const BracketNotifyLock&) = delete;
    BracketNotifyLock& operator=(const BracketNotifyLock&) = delete;

private:
    CSingleLock m_changeLock;
};

}  // namespace

// Brackets nest (a program change inside a preset trigger): only the
// outermost close releases the hold, resumes audio and runs the work that
// inner closes could not.
void CSynth::BeginChange(bool willChange, bool pauseAudio, bool resetListeners) {
    {
        BracketNotifyLock notifyLock(m_changeLock);
        if (pauseAudio && m_bracketPaused == 0) {
            PauseAudioDevices();
            m_bracketPaused = 1;
            NotifyHost(5);
        }
    }
    if (pauseAudio) m_audioSuspended = 1;
    {
        StreamLockGuard streamLock;
        ++m_initDepth;
        ++m_changeDepth;
        m_loadInProgress = 1;
        m_rebuildSuspended = 1;
        if (resetListeners) ResetStreamListeners();
    }
    if (!willChange) ++m_quietChanges;
}

void CSynth::EndChange(bool changed, bool redraw, bool fullRebuild) {
    bool outermost = false;
    {
        StreamLockGuard streamLock;
        --m_initDepth;
        if (m_changeDepth > 0) --m_changeDepth;
        outermost = m_changeDepth == 0;
        if (outermost) {
            m_loadInProgress = 0;
            m_rebuildSuspended = 0;
            m_audioSuspended = 0;
        }
    }
    if (!changed) {
        --m_quietChanges;
    } else {
        const PendingChange change = fullRebuild ? PendingChange::Regenerate : PendingChange::Relink;
        m_pendingChange = std::max(m_pendingChange, change);
    }
    if (outermost) {
        const PendingChange pending = m_pendingChange;
        m_pendingChange = PendingChange::None;
        RunChange(pending);
    }
    if (changed) {
        if (redraw) RedrawAfterChange();
        // The hosting side of the authoring run modes hears only 5 and 6.
        if (!IsHostedAuthoringMode()) NotifyHost(0);
    }
    if (!outermost) return;
    BracketNotifyLock notifyLock(m_changeLock);
    ResumeAudioDevices();
    m_bracketPaused = 0;
    NotifyHost(6);
}

void CSynth::RunChange(PendingChange change) {
    if (change == PendingChange::Regenerate) {
        for (IPreCompileListener* listener : m_preCompileListeners) listener->OnPreCompile();
        RegenerateStreams(true);
    } else if (change == PendingChange::Relink) {
        const uint32_t triggerId = ++m_triggerId;
        RelinkPolyEndPoints(triggerId);
        if (m_streamsGenerated != 0) RelinkActiveOutput(triggerId);
    }
}

void CSynth::RequestSymbolRedraw(CInst*) {
    RedrawAfterChange();
}

void CSynth::RegenerateStreams(bool resetListeners) {
    if (m_loadInProgress != 0) return;
    IAudioOutputProcessing* output = GetActiveOutputProcessing();
    if (output == nullptr) return;
    {
        StreamLockGuard streamLock;
        if (ISoundProcess* process = output->GetSoundProcess()) process->DetachAll();
        if (resetListeners) ResetStreamListeners();
        LayoutPolyEndPoints(m_triggerId, kFirstStreamOffset);
        output->BuildStreamProgram();
        NotifyPolyStartPoints(m_triggerId);
    }
    // Messages of the passes are shown only once the lock is free.
    FlushStreamMessages();
    ++m_triggerId;
    m_streamsGenerated = 1;
}

void CSynth::ResetStreamListeners() {
    if (m_fpVoices != nullptr) m_fpVoices->ReleaseAllVoices();
    for (IPolyStreamStartPoint* startPoint : m_polyStartPoints) startPoint->DeleteSoundProcesses();
}

void CSynth::RecompileAllStreams() {
    for (IPreCompileListener* listener : m_preCompileListeners) listener->OnPreCompile();
    RegenerateStreams(true);
}

void CSynth::Rebuild(bool recompile, bool relinkWireless, bool resetComponents) {
    if (m_rebuildSuspended != 0) return;
    StreamLockGuard streamLock;
    if (relinkWireless) RelinkWireless();
    if (recompile) RecompileAllStreams();
    if (!resetComponents || m_viewedModule == nullptr) return;
    for (CInst* component : m_viewedModule->GetContents().m_insts) {
        if (!component->IsModule()) component->Reset();
    }
    RefreshPresetManagers();
}

void CSynth::RelinkWireless() {
    StreamLockGuard streamLock;
    const std::vector<CInstWirelessOut*> outputs = m_wirelessOutputs;
    for (CInstWirelessOut* output : outputs) output->Relink();
}

// After a whole load: the outputs take their stored targets, accepted without
// a match test while the loading flag is up.
void CSynth::RelinkWirelessOutputs() {
    struct LoadingFlag {
        uint8_t& flag;
        uint8_t previous;
        ~LoadingFlag() { flag = previous; }
    } loading{m_collectInitList, std::exchange(m_collectInitList, uint8_t{1})};
    const std::vector<CInstWirelessOut*> outputs = m_wirelessOutputs;
    for (CInstWirelessOut* output : outputs) output->ResolveStoredTargets();
}

void CSynth::RelinkPolyEndPoints(uint32_t triggerId) {
    StreamLockGuard streamLock;
    for (IPolyStreamEndPoint* endPoint : m_polyEndPoints) {
        if (auto* component = dynamic_cast<CInst*>(endPoint)) component->L2R_ReLink(triggerId, 0);
    }
}

void CSynth::LayoutPolyEndPoints(uint32_t triggerId, int32_t firstOffset) {
    m_inStreamPass = 1;
    int32_t offset = firstOffset;
    for (IPolyStreamEndPoint* endPoint : m_polyEndPoints) endPoint->AllocateOffsets(triggerId, &offset);
    m_inStreamPass = 0;
}

void CSynth::NotifyPolyStartPoints(uint32_t triggerId) {
    m_inStreamPass = 1;
    for (IPolyStreamStartPoint* startPoint : m_polyStartPoints) startPoint->OnStreamProgramBuilt(triggerId);
    m_inStreamPass = 0;
}

// End points that share processes see one mark, so each process moves once.
void CSynth::RebasePolySamplePositions(int32_t amount) {
    const uint32_t mark = ++m_triggerId;
    for (IPolyStreamEndPoint* endPoint : m_polyEndPoints) endPoint->RebaseSamplePositions(mark, amount);
}

// The build passes hold the stream lock, which their relays take again, before
// the walk lock.
void CSynth::GenerateEndPointCode(uint32_t passId, int32_t* offset, int32_t stage, IStreamCodeWriter& code) {
    StreamLockGuard streamLock;
    m_streamEndPoints.ForEach([&](IStreamEndPoint* endPoint) { endPoint->Compile(passId, offset, stage, code); });
}

void CSynth::LayoutEndPoints(uint32_t triggerId, int32_t* offset) {
    StreamLockGuard streamLock;
    m_streamEndPoints.ForEach([&](IStreamEndPoint* endPoint) { endPoint->LayOut(triggerId, offset); });
}

void CSynth::InitEndPoints(uint32_t triggerId, CSoundProcess* process) {
    StreamLockGuard streamLock;
    m_streamEndPoints.ForEach([&](IStreamEndPoint* endPoint) { endPoint->InitData(triggerId, process); });
}

void CSynth::RefreshPresetManagers() {
    ++m_initDepth;
    // A manager's inputs never add or remove managers; the copy keeps the walk safe anyway.
    const std::list<IPresetManager*> managers = m_presetManagers;
    for (IPresetManager* manager : managers) manager->ApplyInputs(true);
    // Only the hosted authoring environment rebuilds the root's table; the
    // plug-in builds it once after loading.
    if (IsHostedAuthoringMode() && m_topModule != nullptr) {
        for (IPresetManager* manager : m_presetManagers) {
            if (manager->ManagesModule(m_topModule.get())) {
                manager->RebuildParameterTable();
                break;
            }
        }
    }
    if (IsHostedAuthoringMode() && m_hostedCallback != nullptr && m_hostedContext != nullptr)
        m_hostedCallback(m_hostedContext, 2, 0);
    --m_initDepth;
}
