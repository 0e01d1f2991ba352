/*
 * Brings time into a schematic from two sources. One component reads the local clock when a
 * trigger arrives and keeps that reading, so pulls between triggers give the same moment. The
 * others answer pulls with the engine's current playback value and turn its change notices into
 * triggers that carry the event's id. These listeners add themselves on construction and on
 * Replug, and remove themselves on Unplug and on destruction.
 */
#include "components/system/InstClock.h"

#include "core/ConnectorOut.h"
#include "engine/Synth.h"
#include "platform/mfc/Archive.h"

namespace {

constexpr int kClockOutputs = 8;

// The clock asks for a fixed eight outputs, so an index past the component's last output is
// skipped, not used to index m_outputs.
void SendFrom(CInst& component, int output, uint32_t id) {
    if (output < component.GetOutputCount())
        component.m_outputs[output]->SendTrigger(id);
}

}  // namespace

// ---------------------------------------------------------------------------
// CInstSystemTime

CInstSystemTime::CInstSystemTime(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y)
    : CInst(primitiveId, synth, parent, x, y) {
    // A pull before the first trigger then answers the time of construction.
    GetLocalTime(&m_time);
}

// The incoming id is the one remembered: a fresh id passed on would let the
// same trigger arriving over a second link read the clock again.
void CInstSystemTime::L2R_TriggerId(uint32_t id, int pin) {
    if (pin != 0 || !IsNewTriggerId(id, m_lastTriggerId))
        return;
    const uint32_t passed = NextTriggerId(id);
    // The clock is read before the first send because a receiver may pull the fields while its
    // trigger is still being handled.
    GetLocalTime(&m_time);
    for (int output = 0; output < kClockOutputs; ++output)
        SendFrom(*this, output, passed);
}

int32_t CInstSystemTime::R2L_GetInt(uint32_t, int pin) {
    switch (pin) {
        case 0:
            return m_time.wDayOfWeek;
        case 1:
            return m_time.wDay;
        case 2:
            return m_time.wMonth;
        case 3:
            return m_time.wYear;
        case 4:
            return m_time.wHour;
        case 5:
            return m_time.wMinute;
        case 6:
            return m_time.wSecond;
        case 7:
            return m_time.wMilliseconds;
        default:
            return 0;
    }
}

// Eight little-endian 16-bit fields, in the order of the outputs.
void CInstSystemTime::LoadBinData(CArchive& ar, short) {
    // The fields go into a local first, so an exception from the archive halfway leaves the
    // earlier reading whole.
    SYSTEMTIME time;
    ar >> time.wDayOfWeek >> time.wDay >> time.wMonth >> time.wYear >> time.wHour >> time.wMinute >> time.wSecond >>
        time.wMilliseconds;
    m_time = time;
}

// The order must match LoadBinData. It is not the member order of SYSTEMTIME, so the struct cannot
// be written as one block.
void CInstSystemTime::SaveBinData(CArchive& ar) {
    ar << m_time.wDayOfWeek << m_time.wDay << m_time.wMonth << m_time.wYear << m_time.wHour << m_time.wMinute
       << m_time.wSecond << m_time.wMilliseconds;
}

// ---------------------------------------------------------------------------
// The host components

CInstHostPlaybackBase::CInstHostPlaybackBase(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y)
    : CInst(primitiveId, synth, parent, x, y), IPlaybackInfoListener(synth) {}

void CInstHostPlaybackBase::Unplug() {
    CInst::Unplug();
    OnUnplug();
    UnregisterFromModule();
}

void CInstHostPlaybackBase::Replug() {
    CInst::Replug();
    OnReplug();
    RegisterWithModule();
}

// Without an engine the answer comes from a default-built PlaybackInfo, shared by these components
// and never changed.
double CInstHostPlaybackBase::GetHostValue(int kind) const {
    static const PlaybackInfo kInitial;
    CSynth* synth = GetPlaybackEngine();
    return synth != nullptr ? synth->GetPlaybackInfo().GetValue(kind) : kInitial.GetValue(kind);
}

CInstTempo::CInstTempo(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y)
    : CInstHostPlaybackBase(primitiveId, synth, parent, x, y) {
    // A virtual call made in the base constructor would not reach this class's OnReplug, so each
    // derived constructor subscribes for itself. The destructors unsubscribe here for the same
    // reason.
    OnReplug();
    RegisterWithModule();
}

CInstTempo::~CInstTempo() {
    OnUnplug();
    UnregisterFromModule();
}

void CInstTempo::OnUnplug() {
    RemovePlaybackInfoListener(PlaybackInfo::kTempo, this);
}

void CInstTempo::OnReplug() {
    AddPlaybackInfoListener(PlaybackInfo::kTempo, this);
}

float CInstTempo::R2L_GetFloat(uint32_t, int) {
    return static_cast<float>(GetHostValue(PlaybackInfo::kTempo));
}

void CInstTempo::OnPlaybackInfo(int, uint32_t eventId) {
    SendFrom(*this, 0, eventId);
}

CInstTimeSignature::CInstTimeSignature(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y)
    : CInstHostPlaybackBase(primitiveId, synth, parent, x, y) {
    OnReplug();
    RegisterWithModule();
}

CInstTimeSignature::~CInstTimeSignature() {
    OnUnplug();
    UnregisterFromModule();
}

void CInstTimeSignature::OnUnplug() {
    RemovePlaybackInfoListener(PlaybackInfo::kTimeSigNumerator, this);
    RemovePlaybackInfoListener(PlaybackInfo::kTimeSigDenominator, this);
}

void CInstTimeSignature::OnReplug() {
    AddPlaybackInfoListener(PlaybackInfo::kTimeSigNumerator, this);
    AddPlaybackInfoListener(PlaybackInfo::kTimeSigDenominator, this);
}

float CInstTimeSignature::R2L_GetFloat(uint32_t, int pin) {
    if (pin == 0)
        return static_cast<float>(GetHostValue(PlaybackInfo::kTimeSigNumerator));
    if (pin == 1)
        return static_cast<float>(GetHostValue(PlaybackInfo::kTimeSigDenominator));
    return 0.0f;
}

// One handler serves both subscriptions, and the kind picks the output: a new numerator fires out
// 0 alone.
void CInstTimeSignature::OnPlaybackInfo(int kind, uint32_t eventId) {
    if (kind == PlaybackInfo::kTimeSigNumerator)
        SendFrom(*this, 0, eventId);
    else if (kind == PlaybackInfo::kTimeSigDenominator)
        SendFrom(*this, 1, eventId);
}
