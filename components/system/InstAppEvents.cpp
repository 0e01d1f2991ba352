/*
 * Turns engine events into triggers on a component's first output. The close, load and offline
 * components register as listeners on construction, drop out while unplugged and in the
 * destructor, and come back on Replug; the duplicate component fires from OnInit instead. For
 * closing, an answer is also kept: OnAboutToClose latches a busy flag, IsStillClosing reports it,
 * and a trigger on in 1 clears it.
 */
#include "components/system/InstAppEvents.h"

#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "engine/Synth.h"

namespace {

constexpr int kWaitPin = 0;
constexpr int kDonePin = 1;

// A component without outputs drops the event quietly rather than indexing an empty list.
void SendFromFirstOutput(CInst& component, uint32_t id) {
    if (component.GetOutputCount() > 0)
        component.m_outputs[0]->SendTrigger(id);
}

}  // namespace

// ---------------------------------------------------------------------------
// CInstAboutToClose

CInstAboutToClose::CInstAboutToClose(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y)
    : CInst(primitiveId, synth, parent, x, y), IAboutToCloseListener(synth) {
    Subscribe();
}

CInstAboutToClose::~CInstAboutToClose() {
    // Unplug may already have unsubscribed, so Unsubscribe has to tolerate a second call in a row.
    Unsubscribe();
}

void CInstAboutToClose::Unplug() {
    // Leaves the listener list before the base class unplugs, so no close event is delivered to a
    // half-unplugged component; Replug reverses the order.
    Unsubscribe();
    CInst::Unplug();
}

void CInstAboutToClose::Replug() {
    CInst::Replug();
    Subscribe();
}

bool CInstAboutToClose::TriggerOnLink(int) {
    return false;
}

// The switch is latched before the trigger leaves, so a schematic that answers
// at once on in 1 clears the flag within this call.
void CInstAboutToClose::OnAboutToClose() {
    // Without in 0, or with it false, the flag stays false and the component does not report
    // itself as still closing.
    m_busy = GetInputCount() > kWaitPin && m_inputs[kWaitPin]->GetBoolean(NewTriggerId());
    SendFromFirstOutput(*this, NewTriggerId());
}

uint8_t CInstAboutToClose::IsStillClosing() {
    return m_busy ? 1 : 0;
}

void CInstAboutToClose::L2R_TriggerId(uint32_t, int pin) {
    if (pin == kDonePin)
        m_busy = false;
}

// ---------------------------------------------------------------------------
// CInstAfterLoad

CInstAfterLoad::CInstAfterLoad(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y)
    : CInst(primitiveId, synth, parent, x, y), IAfterLoadListener(synth) {
    Subscribe();
}

CInstAfterLoad::~CInstAfterLoad() {
    Unsubscribe();
}

void CInstAfterLoad::Unplug() {
    // Same order as in the close component: off the list first, and back on it after the base
    // class has replugged.
    Unsubscribe();
    CInst::Unplug();
}

void CInstAfterLoad::Replug() {
    CInst::Replug();
    Subscribe();
}

bool CInstAfterLoad::TriggerOnLink(int) {
    return false;
}

void CInstAfterLoad::OnAfterLoad() {
    SendFromFirstOutput(*this, NewTriggerId());
}

// ---------------------------------------------------------------------------
// CInstAfterDuplicate

void CInstAfterDuplicate::OnInit() {
    SendFromFirstOutput(*this, NewTriggerId());
}

bool CInstAfterDuplicate::TriggerOnLink(int) {
    return false;
}

// ---------------------------------------------------------------------------
// CInstOfflineMode

CInstOfflineMode::CInstOfflineMode(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y)
    : CInst(primitiveId, synth, parent, x, y), IPlaybackInfoListener(synth) {
    // Two registrations are kept in step, the offline listener and the one with the module; the
    // destructor and Unplug undo both, and Replug renews both.
    AddPlaybackInfoListener(PlaybackInfo::kOffline, this);
    RegisterWithModule();
}

CInstOfflineMode::~CInstOfflineMode() {
    RemovePlaybackInfoListener(PlaybackInfo::kOffline, this);
    UnregisterFromModule();
}

void CInstOfflineMode::Unplug() {
    CInst::Unplug();
    // OnUnplug and OnReplug handle the listener part alone; the module registration is left to
    // their callers here.
    OnUnplug();
    UnregisterFromModule();
}

void CInstOfflineMode::Replug() {
    CInst::Replug();
    OnReplug();
    RegisterWithModule();
}

void CInstOfflineMode::OnUnplug() {
    RemovePlaybackInfoListener(PlaybackInfo::kOffline, this);
}

void CInstOfflineMode::OnReplug() {
    AddPlaybackInfoListener(PlaybackInfo::kOffline, this);
}

bool CInstOfflineMode::R2L_GetBoolean(uint32_t, int) {
    // Read from the playback engine at each request, with no cached copy; without an engine the
    // answer is false.
    CSynth* synth = GetPlaybackEngine();
    return synth != nullptr && synth->GetPlaybackInfo().IsTrue(PlaybackInfo::kOffline);
}

// The event's own id is passed on instead of a new one. The trigger carries no value, so receivers
// ask R2L_GetBoolean for the state.
void CInstOfflineMode::OnPlaybackInfo(int, uint32_t eventId) {
    SendFromFirstOutput(*this, eventId);
}
