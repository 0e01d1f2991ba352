// MIDI into and out of the schematic: the host, the device tables and the
// computer keyboard.
#include <algorithm>

#include "base/Preferences.h"
#include "base/RunMode.h"
#include "core/InstCustom.h"
#include "engine/KeyboardNotes.h"
#include "engine/Synth.h"

// Routes MIDI between the host, the system's MIDI devices, the computer keyboard and the
// components that hold a table slot. BuildMidiTables lays out the input and output tables,
// attaching gives a slot to one listener at a time, and OnMidiIn carries device messages to that
// listener. Depending on the run mode, slot 0 is an extra entry without a device, so table index
// and device index can differ by one. Delivery and detaching share m_midiDeliveryLock and a count
// of running calls. ReleaseMidiDevices leaves the listeners in their slots, and
// ReattachMidiDevices reopens devices from them.
std::atomic<uint8_t> MidiDeliveryFlag{0};

namespace {

// -1 means no override, so the preference applies. Being thread local, a hold on a MIDI thread
// leaves painting on other threads as it was.
thread_local int t_navigatorUpdatesOverride = -1;

// Holds the navigator still on this thread while device MIDI is processed.
class NavigatorUpdatesHold {
public:
    NavigatorUpdatesHold() : m_saved(t_navigatorUpdatesOverride) {
        // Raises the setting to 2, which RefreshNavigatorByPreference takes as no refresh. With
        // preference 0 the outer hold saves -1 and sets 2; a nested hold saves 2 and puts 2 back,
        // and the outer one then restores -1.
        if (EffectiveNavigatorUpdates() < 2) t_navigatorUpdatesOverride = 2;
    }
    ~NavigatorUpdatesHold() { t_navigatorUpdatesOverride = m_saved; }
    NavigatorUpdatesHold(const NavigatorUpdatesHold&) = delete;
    NavigatorUpdatesHold& operator=(const NavigatorUpdatesHold&) = delete;

private:
    int m_saved;
};

class MidiDeliveryScope {
public:
    MidiDeliveryScope() { MidiDeliveryFlag.store(1); }
    ~MidiDeliveryScope() { MidiDeliveryFlag.store(0); }
    MidiDeliveryScope(const MidiDeliveryScope&) = delete;
    MidiDeliveryScope& operator=(const MidiDeliveryScope&) = delete;
};

// Control change 120 on any channel, whatever its value.
bool IsAllSoundOff(const MidiMessage& message) {
    return message.status == 0xB0 && message.data1 == 120 && message.sysexData == nullptr;
}

// A sysex message gets its own copy of the bytes, so it does not depend on the device's buffer
// afterwards. A null pointer or a zero length falls back to the packed short message.
MidiMessage FromDevice(const MidiDeviceMessage& message) {
    if (message.sysex == nullptr || message.sysexLength == 0) return MidiMessage::ConstructFromPacked(message.packed);
    auto buffer = std::make_unique<uint8_t[]>(message.sysexLength);
    std::copy_n(message.sysex, message.sysexLength, buffer.get());
    return MidiMessage::ConstructSysex(std::move(buffer), message.sysexLength);
}

// The result borrows the sysex bytes of the message, so it must not outlive it.
MidiDeviceMessage ToDevice(const MidiMessage& message) {
    MidiDeviceMessage deviceMessage;
    deviceMessage.packed = message.GetPacked();
    deviceMessage.sysex = message.sysexData.get();
    deviceMessage.sysexLength = message.sysexLength;
    return deviceMessage;
}

bool InTable(int32_t index, int32_t count) { return index >= 0 && index < count; }

// In modes 3 and 4 slot 0 stands for the host and in mode 2 for the first device, so computer keys
// play notes in modes 0 and 1 alone.
bool KeyboardRunMode() {
    const int runMode = RunMode.load();
    return runMode == 0 || runMode == 1;
}

// An unusable slot still adds a line, which keeps positions in the list equal to table indexes.
template <typename Slot>
void AppendNames(const Slot& table, int32_t count, CStringArray& names) {
    names.RemoveAll();
    for (int32_t i = 0; i < count; ++i) names.Add(table[i].usable != 0 ? table[i].name : CString("<not available>"));
}

}  // namespace

int EffectiveNavigatorUpdates() {
    if (t_navigatorUpdatesOverride >= 0) return t_navigatorUpdatesOverride;
    return GetPreferences().m_navigatorUpdates;
}

// The number of input slots ahead of the first device. BuildMidiTables uses the same rule, and the
// two must agree or messages reach the wrong slot.
int CSynth::MidiExtraEntries() const { return RunMode.load() == 2 ? 0 : 1; }

// Run modes 3 and 4 put a host entry in slot 0 of both tables; other modes except 2 put the
// keyboard in input slot 0, and mode 2 has devices alone. With one extra entry and two input
// devices the count is 3, and slot 2 is device 1.
void CSynth::BuildMidiTables() {
    const int runMode = RunMode.load();
    const bool hosted = runMode == 3 || runMode == 4;
    const int inExtra = runMode == 2 ? 0 : 1;
    const int outExtra = hosted ? 1 : 0;
    if (hosted) {
        m_midiIn[0].Set("FL Studio", true);
        m_midiOut[0].Set("FL Studio", true);
    } else if (inExtra != 0) {
        m_midiIn[0].Set("PC Keyboard", true);
    }
    // Devices beyond the table size are dropped, which keeps the loops over the count inside the
    // array.
    m_midiInCount = std::min(kMidiTableSize, inExtra + GetMidiInDeviceCount());
    m_midiOutCount = std::min(kMidiTableSize, outExtra + GetMidiOutDeviceCount());
    for (int i = inExtra; i < kMidiTableSize; ++i) {
        // Slots past the count get an empty name and become unusable. A device without a name is
        // also unusable but keeps its slot, so the later indexes do not shift.
        const CString name = i < m_midiInCount ? CString(GetMidiInDeviceName(i - inExtra).c_str()) : CString();
        m_midiIn[i].Set(name, !name.IsEmpty());
    }
    for (int i = outExtra; i < kMidiTableSize; ++i) {
        const CString name = i < m_midiOutCount ? CString(GetMidiOutDeviceName(i - outExtra).c_str()) : CString();
        m_midiOut[i].Set(name, !name.IsEmpty());
    }
}

void CSynth::ReceiveHostMidi(const MidiMessage& message) {
    MidiDeliveryScope delivery;
    // The reset comes before the queueing, so it cannot wipe out what this message goes on to
    // cause.
    if (IsAllSoundOff(message)) ResetAudio();
    if (m_midiVstInput != nullptr) m_midiVstInput->QueueHostMidi(message);
}

void CSynth::OnMidiIn(int32_t deviceIndex, const MidiDeviceMessage& deviceMessage) {
    const int32_t index = deviceIndex + MidiExtraEntries();
    if (index < 0 || index >= m_midiInCount) return;
    MidiDeliveryScope delivery;
    NavigatorUpdatesHold navigatorHold;
    const MidiMessage message = FromDevice(deviceMessage);
    // Done before the call is counted, because ResetAudio takes the stream lock. It also runs when
    // no listener holds the slot.
    if (IsAllSoundOff(message)) ResetAudio();
    // The call is counted, and the stream lock is not taken while it is,
    // so a detach may wait for it even from inside a graph edit.
    MidiDeviceSlot<IMidiInputListener>& slot = m_midiIn[index];
    IMidiInputListener* listener = nullptr;
    {
        // Reading the listener and raising the count under one lock leaves ClearMidiInput two
        // cases: it clears first and this call stops here, or it sees the count and waits.
        std::lock_guard lock(m_midiDeliveryLock);
        listener = slot.listener;
        if (listener == nullptr) return;
        ++slot.inFlight;
    }
    // Called without the delivery lock, so other slots can deliver meanwhile.
    listener->OnMidiInput(message);
    std::lock_guard lock(m_midiDeliveryLock);
    if (--slot.inFlight == 0) m_midiDelivered.notify_all();
}

// On return no counted call into the old listener is running. Call it from outside that slot's own
// delivery, since the count would then include the caller and the wait would not end.
void CSynth::ClearMidiInput(int32_t index) {
    MidiDeviceSlot<IMidiInputListener>& slot = m_midiIn[index];
    std::unique_lock lock(m_midiDeliveryLock);
    slot.listener = nullptr;
    // Once cleared no new call starts, so the count only falls.
    m_midiDelivered.wait(lock, [&] { return slot.inFlight == 0; });
}

// Runs once and then returns false until AllowAudioReset clears the mark, so a run of
// all-sound-off messages causes a single reset.
bool CSynth::ResetAudio() {
    if (m_services->m_audioResetDone != 0) return false;
    {
        // Held across the whole sequence: playing components, voices and sound processes go first,
        // then the active output gets fresh stream data under a new trigger id, and its init code
        // runs on that data.
        StreamLockGuard streamLock;
        m_services->ResetPlayingComponents();
        if (m_fpVoices != nullptr) m_fpVoices->ReleaseAllVoices();
        for (IPolyStreamStartPoint* startPoint : m_polyStartPoints) startPoint->DeleteSoundProcesses();
        if (IAudioOutputProcessing* output = GetActiveOutputProcessing()) {
            output->InitStreamData(++m_triggerId);
            output->RunInitCode();
        }
    }
    m_services->m_audioResetDone = 1;
    return true;
}

void CSynth::AllowAudioReset() { m_services->m_audioResetDone = 0; }

void CSynth::SendMidiToHost(const MidiMessage& message) {
    if (RunMode.load() != 2) return;
    // The host receives the address of the message as an integer, not a copy.
    NotifyHost(1, reinterpret_cast<intptr_t>(&message));
}

// In modes 3 and 4 index 0 goes to the host callback and the rest move down by one, so index 3 is
// device 2. In other modes the index is the device number itself.
bool CSynth::SendMidiOut(int32_t index, const MidiMessage& message) {
    if (index < 0) return false;
    const int runMode = RunMode.load();
    int device = index;
    if (runMode == 3 || runMode == 4) {
        if (index == 0) {
            if (m_hostedCallback == nullptr || m_hostedContext == nullptr) return false;
            m_hostedCallback(m_hostedContext, 1, reinterpret_cast<intptr_t>(&message));
            return true;
        }
        device = index - 1;
    }
    return SendToMidiOutDevice(device, ToDevice(message));
}

void CSynth::GetMidiInDeviceNames(CStringArray& names) const { AppendNames(m_midiIn, m_midiInCount, names); }

void CSynth::GetMidiOutDeviceNames(CStringArray& names) const { AppendNames(m_midiOut, m_midiOutCount, names); }

void CSynth::TellMidiInputComponents() {
    for (IMidiInputListener* component : m_midiInputListeners) component->OnDevicesChanged();
}

void CSynth::TellMidiOutputComponents() {
    for (IMidiOutputListener* component : m_midiOutputListeners) component->OnDevicesChanged();
}

// Attaching the present holder again succeeds without opening or notifying. A slot held by another
// listener, or an unusable one, is refused.
bool CSynth::AttachMidiInput(int32_t index, IMidiInputListener* listener) {
    if (!InTable(index, m_midiInCount)) return false;
    MidiDeviceSlot<IMidiInputListener>& slot = m_midiIn[index];
    if (slot.listener == listener) return true;
    if (slot.listener != nullptr || slot.usable == 0) return false;
    const int extra = MidiExtraEntries();
    // The extra entry has no device to open. The listener is stored after a successful open, so a
    // failure leaves the slot free.
    if (index >= extra && !OpenMidiInDevice(index - extra, this)) return false;
    slot.listener = listener;
    TellMidiInputComponents();
    return true;
}

bool CSynth::IsMidiInputFree(int32_t index) const {
    return InTable(index, m_midiInCount) && m_midiIn[index].usable != 0 && m_midiIn[index].listener == nullptr;
}

// Frees the slot for its present holder alone. The device stays open, and OnMidiIn drops its
// messages while the slot is empty.
bool CSynth::DetachMidiInput(int32_t index, IMidiInputListener* listener) {
    if (!InTable(index, m_midiInCount) || m_midiIn[index].listener != listener) return false;
    ClearMidiInput(index);
    TellMidiInputComponents();
    return true;
}

bool CSynth::RemoveMidiInputListener(IMidiInputListener* listener) {
    bool removed = false;
    for (int32_t i = 0; i < m_midiInCount; ++i) {
        if (m_midiIn[i].listener != listener) continue;
        ClearMidiInput(i);
        removed = true;
    }
    // One notice after the sweep, when the slots are already free, however many the listener held.
    if (removed) TellMidiInputComponents();
    return removed;
}

bool CSynth::AttachMidiOutput(int32_t index, IMidiOutputListener* listener) {
    if (!InTable(index, m_midiOutCount)) return false;
    MidiDeviceSlot<IMidiOutputListener>& slot = m_midiOut[index];
    if (slot.listener == listener) return true;
    if (slot.listener != nullptr || slot.usable == 0) return false;
    const int runMode = RunMode.load();
    const int extra = runMode == 3 || runMode == 4 ? 1 : 0;
    if (index >= extra) {
        if (!OpenMidiOutDevice(index - extra)) return false;
        // Remembered for ReleaseMidiDevices, which closes one device per entry. Detaching an
        // output does not touch this list.
        m_openedMidiOutputs.push_back(index - extra);
    }
    slot.listener = listener;
    TellMidiOutputComponents();
    return true;
}

bool CSynth::IsMidiOutputFree(int32_t index) const {
    return InTable(index, m_midiOutCount) && m_midiOut[index].usable != 0 && m_midiOut[index].listener == nullptr;
}

bool CSynth::DetachMidiOutput(int32_t index, IMidiOutputListener* listener) {
    if (!InTable(index, m_midiOutCount) || m_midiOut[index].listener != listener) return false;
    m_midiOut[index].listener = nullptr;
    TellMidiOutputComponents();
    return true;
}

bool CSynth::RemoveMidiOutputListener(IMidiOutputListener* listener) {
    bool removed = false;
    for (int32_t i = 0; i < m_midiOutCount; ++i) {
        if (m_midiOut[i].listener != listener) continue;
        m_midiOut[i].listener = nullptr;
        removed = true;
    }
    if (removed) TellMidiOutputComponents();
    return removed;
}

void CSynth::ReattachMidiDevices() {
    const int inExtra = MidiExtraEntries();
    for (int32_t i = 0; i < m_midiInCount; ++i) {
        IMidiInputListener* listener = m_midiIn[i].listener;
        if (listener == nullptr || i < inExtra) continue;
        // The slot still names its listener from before the devices were released. If the device
        // no longer opens, the listener is asked to let go of it.
        if (!OpenMidiInDevice(i - inExtra, this)) listener->ReleaseDevice(i, 0);
    }
    const int runMode = RunMode.load();
    const int outExtra = runMode == 3 || runMode == 4 ? 1 : 0;
    for (int32_t i = 0; i < m_midiOutCount; ++i) {
        IMidiOutputListener* listener = m_midiOut[i].listener;
        if (listener == nullptr || i < outExtra) continue;
        if (OpenMidiOutDevice(i - outExtra))
            m_openedMidiOutputs.push_back(i - outExtra);
        else
            listener->ReleaseDevice(i);
    }
}

// In mode 2 slot 0 is the first device, not an extra entry, so its listener does not count.
bool CSynth::HasKeyboardListener() const { return RunMode.load() != 2 && m_midiIn[0].listener != nullptr; }

namespace {

// Depth first through the module tree; modules themselves are not candidates.
CInst* FindFirstOfPrimitive(CInstCustom* module, int primitiveId) {
    for (CInst* component : module->GetContents().m_insts) {
        if (auto* child = dynamic_cast<CInstCustom*>(component)) {
            if (CInst* found = FindFirstOfPrimitive(child, primitiveId)) return found;
            continue;
        }
        if (component->GetPrimitiveId() == primitiveId) return component;
    }
    return nullptr;
}

}  // namespace

// Works as a switch: a holder of slot 0 is asked to release it, otherwise the first input selector
// in the root module's tree is asked to take it. Without a selector the cast yields null and
// nothing happens.
void CSynth::OfferKeyboard(intptr_t argument) {
    if (RunMode.load() != 2) {
        if (IMidiInputListener* listener = m_midiIn[0].listener) {
            listener->ReleaseDevice(0, argument);
            return;
        }
    }
    if (m_rootModule == nullptr) return;
    CInst* selector = FindFirstOfPrimitive(m_rootModule, kMidiInputSelectorPrimitiveId);
    if (auto* listener = dynamic_cast<IMidiInputListener*>(selector)) listener->SelectDevice(0);
}

void CSynth::ReleaseMidiDevices() {
    // Inputs are detached together through the receiver, outputs one by one from the list of
    // opened devices.
    DetachMidiInReceiver(this);
    for (int device : m_openedMidiOutputs) CloseMidiOutDevice(device);
    m_openedMidiOutputs.clear();
}

namespace {

// The note of a key on the keyboard entry; -1 when it plays none.
int NoteOfKey(int virtualKey) {
    if (!IsNoteKey(virtualKey)) return -1;
    return ScanCodeToNote(VirtualKeyToScanCode(virtualKey));
}

void TellKeyComponents(const std::vector<CInst*>& components, int virtualKey, int repeat, int flags) {
    for (CInst* component : components) {
        if (auto* key = dynamic_cast<IKeyComponent*>(component)) key->OnKey(virtualKey, repeat, flags);
    }
}

}  // namespace

void CSynth::KeyDown(int virtualKey, int repeat, int flags) {
    // Components hear repeats too and in any run mode; the checks below concern notes alone.
    TellKeyComponents(m_keyDownComponents, virtualKey, repeat, flags);
    if (!KeyboardRunMode() || virtualKey < 0 || virtualKey > 255) return;
    uint8_t& held = m_keyState[virtualKey];
    // A held key repeats its key-down, and the mark keeps the note from starting again. It is set
    // even when no listener is attached or the key plays no note.
    if (held != 0) return;
    held = 1;
    IMidiInputListener* listener = m_midiIn[0].listener;
    const int note = NoteOfKey(virtualKey);
    if (listener == nullptr || note < 0) return;
    listener->OnMidiInput(MidiMessage(0x90, GetPreferences().m_keyboardMidiChannel, static_cast<uint8_t>(note), 127));
}

void CSynth::KeyUp(int virtualKey, int repeat, int flags) {
    TellKeyComponents(m_keyUpComponents, virtualKey, repeat, flags);
    if (!KeyboardRunMode() || virtualKey < 0 || virtualKey > 255) return;
    uint8_t& held = m_keyState[virtualKey];
    // A release without a recorded press sends no note-off, for example when the press happened in
    // a run mode without keyboard notes.
    if (held == 0) return;
    IMidiInputListener* listener = m_midiIn[0].listener;
    const int note = NoteOfKey(virtualKey);
    if (listener != nullptr && note >= 0)
        listener->OnMidiInput(MidiMessage(0x80, GetPreferences().m_keyboardMidiChannel, static_cast<uint8_t>(note), 127));
    held = 0;
}
