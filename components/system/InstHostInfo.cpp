/*
 * Carries state held by the engine or supplied by the host to component outputs, and passes one
 * value, the plug-in's latency, the other way. The R2L_ methods look the state up when they are
 * called, so a trigger only says that it is worth reading again. Three of the four components sit
 * in a list through which changes reach them: construction and OnReplug enter it, OnUnplug and the
 * destructor leave it. For the playing state the work is split, as SetPlayingPending only raises
 * an atomic flag and Tick later sends the trigger.
 */
#include "components/system/InstHostInfo.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "base/RunMode.h"
#include "base/StreamLock.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "engine/EngineServices.h"
#include "engine/Synth.h"
#include "platform/win/Clock.h"
#include "platform/win/StringTable.h"

namespace {

bool IsHostInfoKnown() { return GetHostInformation().known; }

// The title ids of the hosted authoring run modes differ from the others'.
CString TextByRunMode(UINT usual, UINT hosted) {
    return LoadResourceString(IsHostedAuthoringMode() ? hosted : usual);
}

// An output the component does not have is skipped without a sign. Only the upper bound is tested,
// so the caller must pass a number that is not negative.
void SendOn(CInst& component, int output, uint32_t id) {
    if (output < component.GetOutputCount())
        component.m_outputs[output]->SendTrigger(id);
}

}  // namespace

// ---------------------------------------------------------------------------
// CInstVSTEditorOpen

CInstVSTEditorOpen::CInstVSTEditorOpen(short id, CSynth* engine, CInstCustom* parent, short x, short y)
    : CInst(id, engine, parent, x, y) {
    if (CSynth* synth = GetSynth())
        synth->AddEditorOpenComponent(this);
    RegisterWithModule();
}

CInstVSTEditorOpen::~CInstVSTEditorOpen() {
    // A component destroyed after OnUnplug asks for its removal a second time here, so the engine
    // must accept one that has already left.
    if (CSynth* synth = GetSynth())
        synth->RemoveEditorOpenComponent(this);
    UnregisterFromModule();
}

CString CInstVSTEditorOpen::GetTitle() { return TextByRunMode(26013, 26012); }

CString CInstVSTEditorOpen::GetHelpText() { return TextByRunMode(26015, 26014); }

void CInstVSTEditorOpen::Unplug() {
    CInst::Unplug();
    // Unplug and Replug pair the module registration, while OnUnplug and OnReplug pair the
    // engine's list; a change to one pair does not cover the other.
    UnregisterFromModule();
}

void CInstVSTEditorOpen::Replug() {
    CInst::Replug();
    RegisterWithModule();
}

void CInstVSTEditorOpen::OnUnplug() {
    if (CSynth* synth = GetSynth())
        synth->RemoveEditorOpenComponent(this);
    CInst::OnUnplug();
}

void CInstVSTEditorOpen::OnReplug() {
    if (CSynth* synth = GetSynth())
        synth->AddEditorOpenComponent(this);
}

bool CInstVSTEditorOpen::R2L_GetBoolean(uint32_t, int) {
    CSynth* synth = GetSynth();
    // Without an engine the editor counts as closed.
    return synth != nullptr && synth->m_editorOpen != 0;
}

// ---------------------------------------------------------------------------
// CInstVSTDelayCompensation

CInstVSTDelayCompensation::CInstVSTDelayCompensation(short id, CSynth* engine, CInstCustom* parent, short x, short y)
    : CInst(id, engine, parent, x, y) {}

CString CInstVSTDelayCompensation::GetTitle() { return TextByRunMode(26010, 26009); }

CString CInstVSTDelayCompensation::GetHelpText() { return LoadResourceString(26011); }

int32_t CInstVSTDelayCompensation::GetDelaySamples() {
    // A value pulled below leaves m_latencySet false, so another call before the first trigger
    // pulls again and sees a changed input. After a trigger the stored value is returned and the
    // input is left alone.
    if (m_latencySet || m_inputs.empty())
        return m_latency;
    m_latency = m_inputs[0]->GetInt(NewTriggerId());
    return m_latency;
}

// Every trigger is handled: a repeated id still reports the latency again.
void CInstVSTDelayCompensation::L2R_TriggerId(uint32_t id, int) {
    if (m_inputs.empty())
        return;
    // The value is stored with its sign and only the copy for the host is clamped: an input of -32
    // makes GetDelaySamples return -32 while the host is told 0.
    m_latency = m_inputs[0]->GetInt(id);
    m_latencySet = true;
    // Code 4 reaches the plug-in object in run mode 2 and the hosting side
    // in run modes 3 and 4; a host cannot use a negative initial delay.
    if (CSynth* synth = GetSynth())
        synth->NotifyHost(4, std::max(m_latency, 0));
}

// ---------------------------------------------------------------------------
// CInstVstHostInfo

CInstVstHostInfo::CInstVstHostInfo(short id, CSynth* engine, CInstCustom* parent, short x, short y)
    : CInst(id, engine, parent, x, y) {
    ListHostInformationComponent(this);
    RegisterWithModule();
}

CInstVstHostInfo::~CInstVstHostInfo() {
    UnlistHostInformationComponent(this);
    UnregisterFromModule();
}

CString CInstVstHostInfo::GetTitle() { return LoadResourceString(26374); }

CString CInstVstHostInfo::GetHelpText() { return LoadResourceString(26373); }

void CInstVstHostInfo::Unplug() {
    CInst::Unplug();
    UnregisterFromModule();
}

void CInstVstHostInfo::Replug() {
    CInst::Replug();
    RegisterWithModule();
}

void CInstVstHostInfo::OnUnplug() {
    UnlistHostInformationComponent(this);
    CInst::OnUnplug();
}

void CInstVstHostInfo::OnReplug() { ListHostInformationComponent(this); }

CString CInstVstHostInfo::R2L_GetString(uint32_t id, int pin) {
    if (pin != 0 && pin != 1)
        return CString();
    // One local copy is both tested and read, so the known flag and the text returned belong to
    // the same call.
    const HostInformation information = GetHostInformation();
    if (information.known)
        return pin == 0 ? information.vendor : information.product;
    // The fallback input has the same number as the output; if it does not exist, the text is
    // empty.
    return pin < GetInputCount() ? m_inputs[pin]->GetString(id) : CString();
}

int32_t CInstVstHostInfo::R2L_GetInt(uint32_t id, int pin) {
    if (pin != 2)
        return 0;
    const HostInformation information = GetHostInformation();
    if (information.known)
        return information.version;
    return pin < GetInputCount() ? m_inputs[pin]->GetInt(id) : 0;
}

void CInstVstHostInfo::L2R_TriggerId(uint32_t id, int pin) {
    // Once the host's values are known the outputs no longer depend on the inputs, so input
    // triggers end here.
    if (pin < 0 || pin > 2 || IsHostInfoKnown())
        return;
    SendOn(*this, pin, id);
}

// ---------------------------------------------------------------------------
// CInstIsPlayingBool

CInstIsPlayingBool::CInstIsPlayingBool(short id, CSynth* engine, CInstCustom* parent, short x, short y)
    : CInstTicker10(id, engine, parent, x, y) {
    JoinPlayingList();
}

CInstIsPlayingBool::~CInstIsPlayingBool() { LeavePlayingList(); }

// The services walk the list under the stream lock, possibly on the audio
// thread.
void CInstIsPlayingBool::JoinPlayingList() {
    CSynth* synth = GetSynth();
    if (synth == nullptr)
        return;
    StreamLockGuard streamLock;
    std::list<CInst*>& list = synth->GetServices()->m_playingComponents;
    // The search keeps the component in the list at most once, even if it joins again without
    // having left.
    if (std::find(list.begin(), list.end(), this) == list.end())
        list.push_back(this);
}

void CInstIsPlayingBool::LeavePlayingList() {
    CSynth* synth = GetSynth();
    if (synth == nullptr || synth->GetServices() == nullptr)
        return;
    StreamLockGuard streamLock;
    // Removing a component that is not in the list does nothing, so the destructor may follow
    // OnUnplug.
    synth->GetServices()->m_playingComponents.remove(this);
}

CString CInstIsPlayingBool::GetTitle() { return TextByRunMode(22629, 22628); }

CString CInstIsPlayingBool::GetHelpText() { return LoadResourceString(22630); }

void CInstIsPlayingBool::OnUnplug() {
    LeavePlayingList();
    CInstTicker10::OnUnplug();
}

void CInstIsPlayingBool::OnReplug() {
    JoinPlayingList();
    CInstTicker10::OnReplug();
}

bool CInstIsPlayingBool::R2L_GetBoolean(uint32_t, int) {
    CSynth* synth = GetSynth();
    return synth != nullptr && synth->GetServices()->m_playing != 0;
}

void CInstIsPlayingBool::SetPlayingPending() { m_pending = true; }

// Pending is taken before the trigger, so a change that arrives meanwhile
// fires on the next tick.
void CInstIsPlayingBool::Tick() {
    CSynth* synth = GetSynth();
    // The exchange reads and clears the flag in one step. A start and a stop between two ticks
    // therefore give one trigger, and the receiver reads the state as it is by then. Without an
    // engine the exchange is not reached and the change stays pending.
    if (synth == nullptr || !m_pending.exchange(false))
        return;
    SendOn(*this, 0, NewTriggerId());
    // The stop time is that of the tick that finds the transport stopped, so the wait in
    // ResetPlayingState counts from here and not from the change itself.
    if (synth->GetServices()->m_playing == 0)
        m_stopTime = GetTickCount();
}

void CInstIsPlayingBool::ResetPlayingState() {
    if (GetSynth() == nullptr)
        return;
    // With a stop time of 0xFFFFFFF0 and a tick count of 0x64 the difference is 116, so output 2
    // fires; at a count of 0x50 it is 96 and nothing happens. Exactly 100 is still too early.
    if (GetTickCount() - m_stopTime.load() > kResetAfterStop)
        SendOn(*this, 2, NewTriggerId());
}
