/*
 * Turns a time in milliseconds into a ramp length in samples and writes it as text into an Int box
 * of the contained module. UpdateRampLength does this on construction, replug and init, when input
 * 1 triggers and when the sample rate changes. The rate subscription is taken on replug and
 * dropped on unplug.
 */
#include "stream/InstStreamDezip.h"

#include <algorithm>
#include <cmath>

#include "base/StringHelpers.h"
#include "core/ConnectorIn.h"
#include "core/StateData.h"
#include "engine/Synth.h"
#include "platform/crt/Arithmetic.h"

namespace {

constexpr short kIntBoxId = 29;
constexpr double kDefaultMilliseconds = 40.0;
constexpr int32_t kHop = 128;
constexpr double kMaxHops = 8388608.0;  // 2^30 samples

}  // namespace

CInstStreamDezip::CInstStreamDezip(short, CSynth* synth, CInstCustom* parent, short x, short y)
    : CInstCustomPrimitive(kPrimitiveId, synth, parent, x, y, kResourceId), ISampleRateListener(synth) {
    // Only the base step runs here, since the class's own OnReplug would subscribe and update too.
    CInstCustom::OnReplug();
    Subscribe();
    UpdateRampLength();
    QueueInitAfterLoad();
    RegisterWithModule();
}

CInstStreamDezip::~CInstStreamDezip() {
    Unsubscribe();
    CInstCustom::OnUnplug();
}

// At 44100 Hz, 40 ms gives 40 * 44100 / 128000 = 13.78 hops, so the result is 13 * 128 = 1664
// samples.
int32_t CInstStreamDezip::RampLength(double milliseconds, double sampleRate) {
    if (milliseconds == 0.0 || std::isnan(milliseconds))
        milliseconds = kDefaultMilliseconds;
    double hops = milliseconds * sampleRate / (1000.0 * kHop);
    // An infinite time at a rate of 0 makes NaN, which clamp would pass on to the integer
    // conversion.
    if (std::isnan(hops))
        hops = 0.0;
    hops = std::clamp(hops, -kMaxHops, kMaxHops);
    return DoubleToInt32(hops) * kHop;
}

void CInstStreamDezip::UpdateRampLength() {
    CSynth* synth = GetSynth();
    if (synth == nullptr)
        return;
    // Without an input 1 the time is 0, which RampLength replaces by the default.
    const float milliseconds = GetInputCount() > 1 ? m_inputs[1]->GetFloat(NewTriggerId()) : 0.0f;
    const int32_t samples = RampLength(milliseconds, synth->GetSampleRate());
    CInst* box = FindInstByTypeId(kIntBoxId);
    if (box == nullptr)
        return;
    CEditBaseStateData text(FormatText("%d", samples));
    box->SetData(&text);
}

void CInstStreamDezip::LoadBin(CArchive& ar, short version) {
    CInst::LoadBin(ar, version);
}

void CInstStreamDezip::SaveBin(CArchive& ar) {
    CInst::SaveBin(ar);
}

CInst* CInstStreamDezip::Duplicate(CInstCustom* module) {
    return CInst::Duplicate(module);
}

Gdiplus::RectF CInstStreamDezip::GetBoundsRect(float zoom) {
    return CInst::GetBoundsRect(zoom);
}

void CInstStreamDezip::Draw(Gdiplus::Graphics& graphics, float x, float y, float zoom) {
    CInst::Draw(graphics, x, y, zoom);
}

void CInstStreamDezip::Unplug() {
    CInstCustom::Unplug();
    OnUnplug();
}

void CInstStreamDezip::Replug() {
    CInstCustom::Replug();
    OnReplug();
}

void CInstStreamDezip::OnUnplug() {
    Unsubscribe();
    CInstCustom::OnUnplug();
}

void CInstStreamDezip::OnReplug() {
    CInstCustom::OnReplug();
    Subscribe();
    UpdateRampLength();
}

void CInstStreamDezip::OnInit() {
    CInstCustom::OnInit();
    UpdateRampLength();
}

void CInstStreamDezip::L2R_TriggerId(uint32_t id, int pin) {
    CInstCustom::L2R_TriggerId(id, pin);
    if (pin == 1)
        UpdateRampLength();
}

void CInstStreamDezip::OnSampleRateChanged() {
    UpdateRampLength();
}
