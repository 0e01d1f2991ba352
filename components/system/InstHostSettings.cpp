/*
 * Answers what a schematic asks about its surroundings and lets it request another sample rate.
 * Most answers are worked out when an output is pulled. Two are stored instead: the sample rate,
 * in one atomic shared by the process and written by OnSampleRateChanged, and the capability
 * answer, kept so that a later trigger goes on only if it changed. The capability and folder
 * components queue an initialisation in their constructors, and their OnInit sends the first
 * triggers.
 */
#include "components/system/InstHostSettings.h"

#include <algorithm>
#include <atomic>

#include "base/FileUtilities.h"
#include "base/Folders.h"
#include "base/Preferences.h"
#include "base/RunMode.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "engine/AudioDevices.h"
#include "engine/Synth.h"

namespace {

constexpr float kStartingRate = 44100.0f;
constexpr int32_t kLowestRate = 1000;
constexpr int32_t kHighestRate = 192000;
constexpr double kDefaultZoomLevel = 8.0;

// The static is built on the first call, so the starting rate is in place whichever component or
// caller asks first. Being atomic, it may be read on one thread while another writes it.
std::atomic<float>& SharedRate() {
    static std::atomic<float> rate{kStartingRate};
    return rate;
}

}  // namespace

// ---------------------------------------------------------------------------

CInstXSettings::CInstXSettings(short id, CSynth* synth, CInstCustom* parent, short x, short y)
    : CInstOptionSelector(id, synth, parent, x, y) {
    m_showRoute = false;
    m_outlineColour = 0xFF80C080;
    m_fillColour = 0xFF004000;
    BuildOptions();
}

void CInstXSettings::BuildOptions() {
    // The order is fixed by Value, which switches on the selected index: entry 0 must stay the
    // zoom level and entry 5 the granularity.
    m_options = {"Default Zoom Level", "Sample Rate", "ASIO Frames Prefered Size",
                 "ASIO Frames Min Size", "ASIO Frames Max Size", "ASIO Frames Granularity"};
}

double CInstXSettings::Value(int pin) {
    if (pin != 0) return 0.0;
    const int selected = GetSelectedIndex();
    // The zoom level is a constant, so it is answered before the engine is needed; the other
    // entries give 0 without one.
    if (selected == 0) return kDefaultZoomLevel;
    CSynth* synth = GetSynth();
    if (synth == nullptr) return 0.0;
    switch (selected) {
        case 1:
            return synth->GetSampleRate();
        case 2:
            return GetAsioBufferSize(*synth);
        case 3:
            return GetAsioMinBufferSize(*synth);
        case 4:
            return GetAsioMaxBufferSize(*synth);
        case 5:
            return GetAsioBufferGranularity(*synth);
        default:
            return 0.0;
    }
}

int32_t CInstXSettings::R2L_GetInt(uint32_t, int pin) { return static_cast<int32_t>(Value(pin)); }

float CInstXSettings::R2L_GetFloat(uint32_t, int pin) { return static_cast<float>(Value(pin)); }

void CInstXSettings::SelectOption(int index, bool notify) {
    CInstOptionSelector::SelectOption(index, notify);
    // Sent whatever notify holds, and after the base class has handled the index, so that a
    // receiver pulling in response finds the new selection.
    m_outputs[0]->SendTrigger(NewTriggerId());
}

CString CInstXSettings::GetEmptyListText() { return "<no devices>"; }

int CInstXSettings::GetMinHeight() {
    // Two units for each output plus three: one output asks for at least 5, unless the base class
    // needs more.
    return std::max(2 * GetOutputCount() + 3, CInstOptionSelector::GetMinHeight());
}

// ---------------------------------------------------------------------------

float CInstSampleRate::GetSharedRate() { return SharedRate().load(); }

void CInstSampleRate::ForgetSharedRate() { SharedRate().store(kStartingRate); }

CInstSampleRate::CInstSampleRate(short id, CSynth* synth, CInstCustom* parent, short x, short y)
    : CInst(id, synth, parent, x, y), ISampleRateListener(synth) {
    // Subscribing comes before the first reading, so a change of rate between the two is not lost.
    // With an engine present, that reading also fires output 0, which the base constructor must
    // have created by now.
    Subscribe();
    OnSampleRateChanged();
    RegisterWithModule();
}

CInstSampleRate::~CInstSampleRate() {
    Unsubscribe();
    UnregisterFromModule();
}

void CInstSampleRate::Unplug() {
    CInst::Unplug();
    UnregisterFromModule();
}

void CInstSampleRate::Replug() {
    CInst::Replug();
    RegisterWithModule();
}

void CInstSampleRate::OnUnplug() {
    CInst::OnUnplug();
    Unsubscribe();
}

void CInstSampleRate::OnReplug() {
    // The rate may have changed while the component was not subscribed, so it is read again and
    // announced even if it is the same.
    Subscribe();
    OnSampleRateChanged();
}

// This is the value shared by the process, not a question to the component's own engine, so it can
// show a rate that another engine wrote last.
float CInstSampleRate::R2L_GetFloat(uint32_t, int) { return GetSharedRate(); }

void CInstSampleRate::OnSampleRateChanged() {
    CSynth* synth = GetSynth();
    if (synth == nullptr) return;
    // Stored before the trigger, because a receiver that pulls in response reads the shared value.
    SharedRate().store(synth->GetSampleRate());
    m_outputs[0]->SendTrigger(NewTriggerId());
}

// ---------------------------------------------------------------------------

void CInstSetSampleRate::L2R_TriggerId(uint32_t id, int pin) {
    CSynth* synth = GetSynth();
    // Input 0 only supplies the rate; a trigger there does nothing until one arrives at input 1.
    if (pin != 1 || synth == nullptr) return;
    const int32_t asked = m_inputs[0]->GetInt(id);
    if (static_cast<float>(asked) == synth->GetSampleRate()) return;
    const int32_t rate = std::clamp(asked, kLowestRate, kHighestRate);
    // Output 0 reports that the wish was not met exactly. Asking for 500 sets 1000 and fires even
    // if the engine accepts it, while an accepted 48000 stays silent.
    if (!synth->SetSampleRate(rate, false) || rate != asked) m_outputs[0]->SendTrigger(id);
}

// ---------------------------------------------------------------------------

CInstVstCanDo::CInstVstCanDo(short id, CSynth* synth, CInstCustom* parent, short x, short y)
    : CInst(id, synth, parent, x, y) {
    QueueInitAfterLoad();
}

bool CInstVstCanDo::Ask() {
    // The text from input 1 names the capability, and the question goes to whatever is linked to
    // input 0.
    const CString capability = m_inputs[1]->GetString(NewTriggerId());
    return m_inputs[0]->R2L_GetVstCanDo(NewTriggerId(), capability);
}

void CInstVstCanDo::OnInit() {
    m_answer = Ask();
    // The first answer is sent without a comparison: m_answer starts as false, so a first answer
    // of false would otherwise go unannounced.
    m_outputs[1]->SendTrigger(NewTriggerId());
}

bool CInstVstCanDo::R2L_GetBoolean(uint32_t, int) { return m_answer; }

void CInstVstCanDo::L2R_TriggerId(uint32_t id, int) {
    const bool answer = Ask();
    // An unchanged answer stops here. A changed one is stored before the trigger, since
    // R2L_GetBoolean returns the stored value and does not ask again.
    if (answer == m_answer) return;
    m_answer = answer;
    m_outputs[1]->SendTrigger(id);
}

// ---------------------------------------------------------------------------

CInstPluginFolder::CInstPluginFolder(short id, CSynth* synth, CInstCustom* parent, short x, short y)
    : CInst(id, synth, parent, x, y) {
    QueueInitAfterLoad();
}

void CInstPluginFolder::OnInit() { m_outputs[0]->SendTrigger(NewTriggerId()); }

void CInstPluginFolder::L2R_TriggerId(uint32_t id, int pin) {
    if (pin == 0) m_outputs[0]->SendTrigger(id);
}

// This is the 64-bit build: while authoring, its export folder preference.
CString CInstPluginFolder::R2L_GetString(uint32_t id, int) {
    // Outside authoring the actual plug-in folder is returned even if the input is linked. While
    // authoring, a link takes precedence over the preference.
    if (!IsAuthoringRunMode()) return GetPluginFolder();
    if (m_inputs[0]->GetLinkCount() > 0) return m_inputs[0]->GetString(id);
    return GetPreferences().m_vst64.m_pluginsFolder;
}

// ---------------------------------------------------------------------------

CInstSchematicFolder::CInstSchematicFolder(short id, CSynth* synth, CInstCustom* parent, short x, short y)
    : CInst(id, synth, parent, x, y) {
    QueueInitAfterLoad();
}

void CInstSchematicFolder::OnInit() {
    // The outputs are parts of the same path, so they all fire under one id.
    const uint32_t id = NewTriggerId();
    for (const auto& output : m_outputs) output->SendTrigger(id);
}

CString CInstSchematicFolder::R2L_GetString(uint32_t, int pin) {
    CSynth* synth = GetSynth();
    if (synth == nullptr) return CString();
    const CString path = synth->GetSchematicPath();
    // Pin 0 gives the folder and every other pin the file name.
    return pin == 0 ? GetFolderPart(path) : GetFileNamePart(path);
}
