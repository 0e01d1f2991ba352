/*
 * Publishes the names of audio devices and channels to a schematic and applies the choices made
 * there to the engine's DirectSound and ASIO streams. The names sit in one set of lists shared by
 * every instance, and the Rebuild functions fill them from the driver layers according to which
 * streams the engine has. List components rebuild, then trigger their outputs, and whatever is
 * connected reads the lists back through the R2L methods. Select components take an index into
 * those same lists, so the order of the entries and the soundCount split must agree on both sides.
 */
#include "components/midi/InstAudioDevices.h"

#include "base/RunMode.h"
#include "base/StringHelpers.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "engine/AudioDevices.h"
#include "engine/Synth.h"
#include "platform/mfc/Array.h"
#include "stream/InstStreamAsio.h"
#include "stream/InstStreamDirectSound.h"
#include "stream/devices/AsioDriverLayer.h"
#include "stream/devices/DirectSoundLayer.h"

namespace {

// Upper limit for the ASIO channel names listed in each direction; a driver with 64 outputs shows
// the first 32.
constexpr int32_t kMaxChannelNames = 32;

// Shared by every instance and engine; touched on the GUI thread only (the
// thread that builds and edits schematics: tests and tools build them on
// their own thread while a threaded GUI loop runs, so this is not asserted).
struct DeviceLists {
    // Sound outputs first, then ASIO drivers. With 3 sound outputs and 2 drivers, soundCount is 3
    // and index 4 means ASIO driver 1.
    std::vector<CString> combined;
    int32_t soundCount = 0;
    // The marks record which streams existed when combined was built; haveMarks is false until the
    // first build.
    bool haveMarks = false;
    bool markSoundOutput = false;
    bool markAsio = false;
    std::vector<CString> soundInputs;
    bool haveInputMark = false;
    bool markSoundInput = false;
    // The channel lists have no marks: they depend on the selected device, so RebuildChannels
    // fills them anew each time.
    std::vector<CString> inputChannels;
    std::vector<CString> outputChannels;
};

// The lists are created at first use and then stay at one address. Rebuilding changes their
// contents in place, so pointers handed out by R2L_GetStringArray keep pointing at the current
// list.
DeviceLists& Lists() {
    static DeviceLists lists;
    return lists;
}

// Keeps the names in the lister's order and drops the ids, so a position in the result is the
// device's index and not its id.
std::vector<CString> Names(void (*lister)(CStringArray&, std::vector<int32_t>&)) {
    CStringArray names;
    std::vector<int32_t> ids;
    lister(names, ids);
    std::vector<CString> result;
    for (INT_PTR i = 0; i < names.GetSize(); ++i) result.push_back(names[i]);
    return result;
}

void RebuildCombined(const CSynth* engine) {
    if (engine == nullptr) return;
    DeviceLists& lists = Lists();
    const bool soundOutput = engine->m_dsOut != nullptr;
    const bool asio = engine->m_asioIn != nullptr || engine->m_asioOut != nullptr;
    // Only the presence of the streams is compared. While that is unchanged the devices are not
    // listed again, even if others have been connected; ResetAudioDeviceLists must run first to
    // force it. Two engines with different streams make the shared list change back and forth.
    if (lists.haveMarks && soundOutput == lists.markSoundOutput && asio == lists.markAsio) return;
    lists.haveMarks = true;
    lists.markSoundOutput = soundOutput;
    lists.markAsio = asio;
    // Reset even when there is no sound output, so that ASIO drivers then start at index 0.
    lists.soundCount = 0;
    lists.combined.clear();
    if (soundOutput) {
        lists.combined = Names(DirectSoundGetOutputDevices);
        lists.soundCount = static_cast<int32_t>(lists.combined.size());
    }
    if (asio) {
        CStringArray drivers;
        AsioGetDriverNames(drivers);
        for (INT_PTR i = 0; i < drivers.GetSize(); ++i) lists.combined.push_back(drivers[i]);
    }
}

// Works like RebuildCombined, with its own mark, so a change to the input stream leaves the
// combined list alone.
void RebuildSoundInputs(const CSynth* engine) {
    if (engine == nullptr) return;
    DeviceLists& lists = Lists();
    const bool soundInput = engine->m_dsIn != nullptr;
    if (lists.haveInputMark && soundInput == lists.markSoundInput) return;
    lists.haveInputMark = true;
    lists.markSoundInput = soundInput;
    lists.soundInputs.clear();
    if (soundInput) lists.soundInputs = Names(DirectSoundGetInputDevices);
}

// "%s - Left" and "%s - Right" of the device with that id; false when none.
bool AppendSoundChannels(std::vector<CString>& target, int32_t deviceId,
                         void (*lister)(CStringArray&, std::vector<int32_t>&)) {
    // A negative id means that no device is selected.
    if (deviceId < 0) return false;
    CStringArray names;
    std::vector<int32_t> ids;
    lister(names, ids);
    // names and ids run in parallel. The id is searched for, since it need not equal the position
    // in the list.
    for (size_t i = 0; i < ids.size(); ++i) {
        if (ids[i] != deviceId) continue;
        const CString& name = names[static_cast<INT_PTR>(i)];
        target.push_back(FormatText("%s - Left", name.GetString()));
        target.push_back(FormatText("%s - Right", name.GetString()));
        return true;
    }
    return false;
}

// DirectSound takes precedence: if either its output or its input yields a device, no ASIO names
// are added, not even for the direction left empty. Both lists are cleared first, so nothing
// remains of an earlier selection.
void RebuildChannels(const CSynth* engine) {
    if (engine == nullptr) return;
    DeviceLists& lists = Lists();
    lists.inputChannels.clear();
    lists.outputChannels.clear();
    bool found = false;
    if (engine->m_dsOut != nullptr)
        found |= AppendSoundChannels(lists.outputChannels, engine->m_dsOut->GetSelectedDeviceId(),
                                     DirectSoundGetOutputDevices);
    if (engine->m_dsIn != nullptr)
        found |= AppendSoundChannels(lists.inputChannels, engine->m_dsIn->GetSelectedDeviceId(),
                                     DirectSoundGetInputDevices);
    if (found) return;
    // Channel names come from the ASIO layer, not from the stream object; the stream only tells
    // whether a driver is selected.
    if (engine->m_asioOut != nullptr && engine->m_asioOut->GetSelectedIndex() >= 0)
        for (int32_t i = 0; i < std::min(AsioGetOutputChannelCount(), kMaxChannelNames); ++i)
            lists.outputChannels.push_back(AsioGetOutputChannelName(i));
    if (engine->m_asioIn != nullptr && engine->m_asioIn->GetSelectedIndex() >= 0)
        for (int32_t i = 0; i < std::min(AsioGetInputChannelCount(), kMaxChannelNames); ++i)
            lists.inputChannels.push_back(AsioGetInputChannelName(i));
}

void RedrawUnlessExported(CSynth& engine) {
    if (RunMode.load() != 1) engine.RedrawSchematic(nullptr, false, nullptr, false, false);
}

}  // namespace

// Clears the marks along with the names, so the next rebuild asks the driver layers again.
void ResetAudioDeviceLists() { Lists() = DeviceLists{}; }

// ---------------------------------------------------------------------------

CInstAudioDeviceBase::CInstAudioDeviceBase(short id, CSynth* engine, CInstCustom* parent, short x, short y)
    : CInst(id, engine, parent, x, y), IAudioDeviceListener(engine) {
    Subscribe();
}

// Also runs for an instance destroyed while unplugged, which has unsubscribed once already, so
// Unsubscribe has to bear a second call.
CInstAudioDeviceBase::~CInstAudioDeviceBase() { Unsubscribe(); }

void CInstAudioDeviceBase::Unplug() {
    CInst::Unplug();
    OnUnplug();
}

void CInstAudioDeviceBase::Replug() {
    CInst::Replug();
    OnReplug();
}

// The subscription lasts only while the component is plugged in; OnReplug takes it up again.
// Overrides further down have to call these two, or the subscription gets out of step.
void CInstAudioDeviceBase::OnUnplug() {
    CInst::OnUnplug();
    Unsubscribe();
}

void CInstAudioDeviceBase::OnReplug() {
    CInst::OnReplug();
    Subscribe();
}

// Both pins send the same id, so what lies behind them can tell that it is one event. The count is
// checked because a component may have fewer than two outputs.
void CInstAudioDeviceBase::TriggerBothOutputs() {
    const uint32_t id = NewTriggerId();
    for (int pin = 0; pin < std::min(GetOutputCount(), 2); ++pin) m_outputs[pin]->SendTrigger(id);
}

void CInstAudioDeviceBase::TriggerOutput0() {
    if (GetOutputCount() > 0) m_outputs[0]->SendTrigger(NewTriggerId());
}

// ---------------------------------------------------------------------------

CInstAudioDevices::CInstAudioDevices(short id, CSynth* engine, CInstCustom* parent, short x, short y)
    : CInstAudioDeviceBase(id, engine, parent, x, y) {
    // The list is shared, so an earlier instance has often filled it. On a system without devices
    // it stays empty, and the marks then keep RebuildCombined from listing again.
    if (Lists().combined.empty()) RebuildCombined(GetSynth());
    QueueInitAfterLoad();
}

void CInstAudioDevices::OnInit() { TriggerBothOutputs(); }

// Gives the count whichever pin asks, and brings the list up to date first. R2L_GetStringArray
// does not rebuild; it returns the list as it stands.
int32_t CInstAudioDevices::R2L_GetInt(uint32_t, int) {
    RebuildCombined(GetSynth());
    return static_cast<int32_t>(Lists().combined.size());
}

// Points into the shared list: a change made through it would show in every instance.
std::vector<CString>* CInstAudioDevices::R2L_GetStringArray(uint32_t, int pin) {
    return pin == 1 ? &Lists().combined : nullptr;
}

// The rebuild comes before the trigger, because connected components may read the list in answer
// to it. Without an engine the list stays as it is and the trigger is still sent.
void CInstAudioDevices::OnDevicesChanged() {
    if (GetSynth() != nullptr) RebuildCombined(GetSynth());
    OnInit();
}

CInstAudioSelect::CInstAudioSelect(short id, CSynth* engine, CInstCustom* parent, short x, short y)
    : CInstAudioDeviceBase(id, engine, parent, x, y) {
    QueueInitAfterLoad();
}

void CInstAudioSelect::OnInit() {
    // With nothing linked there is no choice to apply, so the engine's current selection is left
    // alone.
    if (GetInputCount() > 0 && m_inputs[0]->GetLinkCount() > 0) L2R_TriggerId(NewTriggerId(), 0);
}

void CInstAudioSelect::L2R_TriggerId(uint32_t id, int) {
    CSynth* engine = GetSynth();
    if (engine == nullptr || GetInputCount() < 1) return;
    const int32_t index = m_inputs[0]->GetInt(id);
    // Has to come before soundCount is read: a stream added or removed since the last build moves
    // the border between sound outputs and ASIO drivers.
    RebuildCombined(engine);
    const int32_t soundCount = Lists().soundCount;
    if (index < 0) {
        // A negative index means no device. Each selection is read afresh just before its toggle,
        // so a stream that has lost its selection in the meantime is not toggled back on.
        for (CInstOptionSelector* selector : {static_cast<CInstOptionSelector*>(engine->m_asioIn),
                                              static_cast<CInstOptionSelector*>(engine->m_asioOut),
                                              static_cast<CInstOptionSelector*>(engine->m_dsOut)})
            if (selector != nullptr && selector->GetSelectedIndex() >= 0)
                selector->ToggleOption(selector->GetSelectedIndex());
    } else if (index >= soundCount) {
        // One ASIO stream is enough to pass the choice on; the input is preferred and the output
        // serves when there is no input. The index is made relative to the drivers: 4 with 3 sound
        // outputs becomes 1.
        CInstOptionSelector* asio = engine->m_asioIn != nullptr ? static_cast<CInstOptionSelector*>(engine->m_asioIn)
                                                                : static_cast<CInstOptionSelector*>(engine->m_asioOut);
        if (asio != nullptr) asio->ToggleOption(index - soundCount);
    } else if (engine->m_dsOut != nullptr) {
        engine->m_dsOut->ToggleOption(index);
    }
    RedrawUnlessExported(*engine);
}

// The reverse of L2R_TriggerId: a selected sound output is reported as it is, an ASIO driver with
// soundCount added, so driver 1 after 3 sound outputs reads 4.
int32_t CInstAudioSelect::R2L_GetInt(uint32_t, int) {
    const CSynth* engine = GetSynth();
    if (engine == nullptr) return -1;
    if (engine->m_dsOut != nullptr && engine->m_dsOut->GetSelectedIndex() >= 0)
        return engine->m_dsOut->GetSelectedIndex();
    const CInstOptionSelector* asio = engine->m_asioIn != nullptr
                                          ? static_cast<const CInstOptionSelector*>(engine->m_asioIn)
                                          : static_cast<const CInstOptionSelector*>(engine->m_asioOut);
    const int selected = asio != nullptr ? asio->GetSelectedIndex() : -1;
    // A negative value must go through unshifted: -1 plus 3 would read as sound output 2.
    return selected < 0 ? selected : selected + Lists().soundCount;
}

CInstAudioInOuts::CInstAudioInOuts(short id, CSynth* engine, CInstCustom* parent, short x, short y)
    : CInstAudioDeviceBase(id, engine, parent, x, y) {
    // One empty list is enough to rebuild both, so a device with inputs only causes this for each
    // new instance.
    if (Lists().inputChannels.empty() || Lists().outputChannels.empty()) RebuildChannels(GetSynth());
    QueueInitAfterLoad();
}

void CInstAudioInOuts::OnInit() { TriggerBothOutputs(); }

std::vector<CString>* CInstAudioInOuts::R2L_GetStringArray(uint32_t, int pin) {
    if (pin == 0) return &Lists().inputChannels;
    if (pin == 1) return &Lists().outputChannels;
    return nullptr;
}

// Answers a change of selection, not of the device list, since the channel names belong to the
// selected device.
void CInstAudioInOuts::OnDeviceSelected() {
    if (GetSynth() != nullptr) RebuildChannels(GetSynth());
    OnInit();
}

CInstDSInDevices::CInstDSInDevices(short id, CSynth* engine, CInstCustom* parent, short x, short y)
    : CInstAudioDeviceBase(id, engine, parent, x, y) {
    if (Lists().soundInputs.empty()) RebuildSoundInputs(GetSynth());
    QueueInitAfterLoad();
}

void CInstDSInDevices::OnInit() { TriggerBothOutputs(); }

// As in CInstAudioDevices, asking for the count is what refreshes the list, here the one of sound
// inputs.
int32_t CInstDSInDevices::R2L_GetInt(uint32_t, int) {
    RebuildSoundInputs(GetSynth());
    return static_cast<int32_t>(Lists().soundInputs.size());
}

std::vector<CString>* CInstDSInDevices::R2L_GetStringArray(uint32_t, int pin) {
    return pin == 1 ? &Lists().soundInputs : nullptr;
}

// Refreshes before triggering, so that readers set off by the trigger find the new names.
void CInstDSInDevices::OnDevicesChanged() {
    if (GetSynth() != nullptr) RebuildSoundInputs(GetSynth());
    OnInit();
}

CInstDSInSelect::CInstDSInSelect(short id, CSynth* engine, CInstCustom* parent, short x, short y)
    : CInstAudioDeviceBase(id, engine, parent, x, y) {
    QueueInitAfterLoad();
}

void CInstDSInSelect::OnInit() {
    if (GetInputCount() > 0 && m_inputs[0]->GetLinkCount() > 0) L2R_TriggerId(NewTriggerId(), 0);
}

void CInstDSInSelect::L2R_TriggerId(uint32_t id, int) {
    CSynth* engine = GetSynth();
    if (engine == nullptr || GetInputCount() < 1) return;
    const int32_t index = m_inputs[0]->GetInt(id);
    // Sound inputs have a list of their own with no ASIO part, so the index goes to the stream
    // without an offset.
    CInstStreamDirectSoundIn* input = engine->m_dsIn;
    if (input != nullptr) {
        if (index < 0) {
            // A negative index switches off the current input. With none selected there is nothing
            // to toggle, and -1 must not be passed on.
            if (input->GetSelectedIndex() >= 0) input->ToggleOption(input->GetSelectedIndex());
        } else {
            input->ToggleOption(index);
        }
    }
    RedrawUnlessExported(*engine);
}

// Gives -1 both when there is no input stream and when the engine is missing, so readers cannot
// tell the two apart.
int32_t CInstDSInSelect::R2L_GetInt(uint32_t, int) {
    const CSynth* engine = GetSynth();
    return engine != nullptr && engine->m_dsIn != nullptr ? engine->m_dsIn->GetSelectedIndex() : -1;
}

CInstASIOPanel::CInstASIOPanel(short id, CSynth* engine, CInstCustom* parent, short x, short y)
    : CInstAudioDeviceBase(id, engine, parent, x, y) {}

void CInstASIOPanel::L2R_TriggerId(uint32_t, int) {
    CSynth* engine = GetSynth();
    // Uses the same test as R2L_GetBoolean, so the trigger does nothing exactly when that reads
    // false.
    if (engine != nullptr && IsAsioDeviceSelected(*engine)) AsioShowControlPanel();
}

bool CInstASIOPanel::R2L_GetBoolean(uint32_t, int) {
    const CSynth* engine = GetSynth();
    return engine != nullptr && IsAsioDeviceSelected(*engine);
}

// Derives from CInst directly: it shows no device state and so needs no subscription to device
// changes.
CInstClearAudio::CInstClearAudio(short id, CSynth* engine, CInstCustom* parent, short x, short y)
    : CInst(id, engine, parent, x, y) {}

// Acts on every stream of the engine, not just on those linked to this component.
void CInstClearAudio::L2R_TriggerId(uint32_t, int) {
    if (CSynth* engine = GetSynth()) engine->RecompileAllStreams();
}
