/*
 * Binds the engine's MIDI devices to components in three ways. The lists publish device count,
 * names and free marks; the selects hold at most one device in m_bound; the selectors hold a set
 * of devices as option marks. Input messages come in through OnMidiInput once AttachMidiInput has
 * succeeded, and output messages leave through SendMidiOut by device index. Unplugging releases
 * the devices but keeps m_bound or the marks, which the replug uses to bind the same devices
 * again. Module registration follows Unplug and Replug, while subscription and device binding
 * follow OnUnplug and OnReplug.
 */
#include "components/midi/InstMidiDevices.h"

#include "components/midi/MidiSends.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "engine/Synth.h"
#include "platform/mfc/Archive.h"
#include "platform/mfc/Exceptions.h"

namespace {

// Both bounds are inclusive: versions 12 and 147 read nothing, 13 and 146 read the full record.
constexpr short kFirstSkippedVersion = 13;
constexpr short kLastSkippedVersion = 146;
constexpr uint64_t kSkippedBytes = 12;

std::vector<CString> Names(const CStringArray& names) {
    std::vector<CString> result;
    for (int i = 0; i < names.GetSize(); ++i) result.push_back(names[i]);
    return result;
}

// Marks 1 for a free entry; true when the size or any mark changed.
template <typename IsFree>
bool RecomputeMarks(std::vector<int32_t>& marks, int32_t count, IsFree isFree) {
    // A negative count becomes an empty vector here, and the loop below then does not run.
    std::vector<int32_t> fresh(static_cast<size_t>(std::max(0, count)));
    for (int32_t i = 0; i < count; ++i) fresh[static_cast<size_t>(i)] = isFree(i) ? 1 : 0;
    // Vector comparison covers the length too: {1, 0} against {1, 0, 1} counts as a change even
    // though the common entries agree.
    if (fresh == marks) return false;
    marks = std::move(fresh);
    return true;
}

}  // namespace

void SkipMidiSelectRecord(CArchive& ar, short version) {
    if (version < kFirstSkippedVersion || version > kLastSkippedVersion) return;
    // The whole record is checked before the first read, so a truncated archive throws with
    // nothing of the record consumed.
    if (ar.GetBytesLeft() < kSkippedBytes) AfxThrowArchiveException(CArchiveException::endOfFile, ar.m_strFileName);
    int32_t unused = 0;
    // 12 bytes at 4 per value make three reads, which leave the archive at the first byte after
    // the record.
    for (uint64_t i = 0; i < kSkippedBytes / sizeof unused; ++i) ar >> unused;
}

// ---------------------------------------------------------------------------
// Device lists.

std::vector<CString>& CInstMidiInDevices::SharedNames() {
    // Built on the first call and kept for the rest of the process. Constructors fill it and
    // OnDevicesChanged leaves it alone, so the names stay as first read while the device count is
    // asked from the engine each time.
    static std::vector<CString> names;
    return names;
}

CInstMidiInDevices::CInstMidiInDevices(short id, CSynth* synth, CInstCustom* parent, short x, short y)
    : CInst(id, synth, parent, x, y), IMidiInputListener(synth) {
    if (synth != nullptr) {
        // An empty list also means that an earlier read found no device, so the next component
        // built with an engine asks again.
        if (SharedNames().empty()) {
            CStringArray names;
            synth->GetMidiInDeviceNames(names);
            SharedNames() = Names(names);
        }
        // The result is ignored because no trigger is sent from here; OnInit triggers all three
        // outputs.
        RecomputeMarks(m_freeMarks, synth->m_midiInCount, [&](int32_t i) { return synth->IsMidiInputFree(i); });
    }
    IMidiInputListener::Subscribe();
    QueueInitAfterLoad();
    RegisterWithModule();
}

// Leaves the listener list before m_freeMarks is destroyed, so that no OnDevicesChanged can write
// to it afterwards. After an OnUnplug this is a second Unsubscribe, which therefore has to accept
// being repeated.
CInstMidiInDevices::~CInstMidiInDevices() {
    IMidiInputListener::Unsubscribe();
    UnregisterFromModule();
}

void CInstMidiInDevices::Unplug() {
    CInst::Unplug();
    UnregisterFromModule();
}

void CInstMidiInDevices::Replug() {
    CInst::Replug();
    RegisterWithModule();
}

void CInstMidiInDevices::OnUnplug() {
    CInst::OnUnplug();
    IMidiInputListener::Unsubscribe();
}

void CInstMidiInDevices::OnReplug() { IMidiInputListener::Subscribe(); }

void CInstMidiInDevices::OnInit() {
    const uint32_t id = NewTriggerId();
    // The three triggers share one id, as they announce a single event.
    for (int pin = 0; pin < 3; ++pin) m_outputs[pin]->SendTrigger(id);
}

// The pin is not looked at: an integer read from any output gives the device count, or 0 without
// an engine.
int32_t CInstMidiInDevices::R2L_GetInt(uint32_t, int) {
    CSynth* synth = GetSynth();
    return synth != nullptr ? synth->m_midiInCount : 0;
}

std::vector<CString>* CInstMidiInDevices::R2L_GetStringArray(uint32_t, int pin) {
    // The caller gets the process-wide vector itself and not a copy, so a write through this
    // pointer would change the names in every input list.
    return pin == 1 ? &SharedNames() : nullptr;
}

std::vector<int32_t>* CInstMidiInDevices::R2L_GetIntArray(uint32_t, int pin) {
    // The vector's address stays the same for the component's life, but RecomputeMarks replaces
    // its contents, so iterators and element pointers must not be kept across a device change.
    return pin == 2 ? &m_freeMarks : nullptr;
}

void CInstMidiInDevices::OnDevicesChanged() {
    CSynth* synth = GetSynth();
    if (synth == nullptr) return;
    // If device 0 of two free ones gets bound, the marks go from {1, 1} to {0, 1} and output 2 is
    // triggered. A notification that leaves the marks equal sends nothing.
    if (RecomputeMarks(m_freeMarks, synth->m_midiInCount, [&](int32_t i) { return synth->IsMidiInputFree(i); }))
        m_outputs[2]->SendTrigger(NewTriggerId());
}

// A list of its own, apart from the input names, with the same fill-once rule.
std::vector<CString>& CInstMidiOutDevices::SharedNames() {
    static std::vector<CString> names;
    return names;
}

CInstMidiOutDevices::CInstMidiOutDevices(short id, CSynth* synth, CInstCustom* parent, short x, short y)
    : CInst(id, synth, parent, x, y), IMidiOutputListener(synth) {
    if (synth != nullptr) {
        if (SharedNames().empty()) {
            CStringArray names;
            synth->GetMidiOutDeviceNames(names);
            SharedNames() = Names(names);
        }
        // Runs for every instance, also when the names were already there, since the marks belong
        // to the component and the names to the process.
        RecomputeMarks(m_freeMarks, synth->m_midiOutCount, [&](int32_t i) { return synth->IsMidiOutputFree(i); });
    }
    IMidiOutputListener::Subscribe();
    QueueInitAfterLoad();
    RegisterWithModule();
}

CInstMidiOutDevices::~CInstMidiOutDevices() {
    IMidiOutputListener::Unsubscribe();
    UnregisterFromModule();
}

void CInstMidiOutDevices::Unplug() {
    CInst::Unplug();
    UnregisterFromModule();
}

void CInstMidiOutDevices::Replug() {
    CInst::Replug();
    RegisterWithModule();
}

void CInstMidiOutDevices::OnUnplug() {
    CInst::OnUnplug();
    IMidiOutputListener::Unsubscribe();
}

// Only the subscription comes back here; the marks are next recomputed in OnDevicesChanged.
void CInstMidiOutDevices::OnReplug() { IMidiOutputListener::Subscribe(); }

void CInstMidiOutDevices::OnInit() {
    const uint32_t id = NewTriggerId();
    for (int pin = 0; pin < 3; ++pin) m_outputs[pin]->SendTrigger(id);
}

// As in the input list, any pin gives the count.
int32_t CInstMidiOutDevices::R2L_GetInt(uint32_t, int) {
    CSynth* synth = GetSynth();
    return synth != nullptr ? synth->m_midiOutCount : 0;
}

std::vector<CString>* CInstMidiOutDevices::R2L_GetStringArray(uint32_t, int pin) {
    return pin == 1 ? &SharedNames() : nullptr;
}

std::vector<int32_t>* CInstMidiOutDevices::R2L_GetIntArray(uint32_t, int pin) {
    return pin == 2 ? &m_freeMarks : nullptr;
}

void CInstMidiOutDevices::OnDevicesChanged() {
    CSynth* synth = GetSynth();
    if (synth == nullptr) return;
    // The marks are replaced before the trigger goes out, so a receiver that reads output 2 in
    // response gets the new ones.
    if (RecomputeMarks(m_freeMarks, synth->m_midiOutCount, [&](int32_t i) { return synth->IsMidiOutputFree(i); }))
        m_outputs[2]->SendTrigger(NewTriggerId());
}

// ---------------------------------------------------------------------------
// Selects.

CInstMidiInSelect::CInstMidiInSelect(short id, CSynth* synth, CInstCustom* parent, short x, short y)
    : CInst(id, synth, parent, x, y), IMidiInputListener(synth) {
    // -1 takes the out-of-range branch: nothing is attached and m_bound is -1. The virtual call
    // runs this class's own version because the constructor is still running. Without an engine it
    // returns at once and the member's initial -1 stands.
    SelectDevice(-1);
    IMidiInputListener::Subscribe();
    QueueInitAfterLoad();
    RegisterWithModule();
}

CInstMidiInSelect::~CInstMidiInSelect() {
    IMidiInputListener::Unsubscribe();
    UnregisterFromModule();
    // Repeats the removal made in Dispose and OnUnplug, for a component that is destroyed without
    // passing through either.
    if (CSynth* synth = GetSynth()) synth->RemoveMidiInputListener(this);
}

// A device call under way ends before any part of the component goes.
void CInstMidiInSelect::Dispose() {
    if (CSynth* synth = GetSynth()) synth->RemoveMidiInputListener(this);
    CInst::Dispose();
}

void CInstMidiInSelect::Unplug() {
    CInst::Unplug();
    UnregisterFromModule();
}

void CInstMidiInSelect::Replug() {
    CInst::Replug();
    RegisterWithModule();
}

void CInstMidiInSelect::OnUnplug() {
    CInst::OnUnplug();
    IMidiInputListener::Unsubscribe();
    // m_bound is left as it is although the device is released. OnReplug needs the index to bind
    // the device again.
    if (CSynth* synth = GetSynth()) synth->RemoveMidiInputListener(this);
}

void CInstMidiInSelect::OnReplug() {
    // If another listener took the device in the meantime, the attach fails, m_bound falls to -1
    // and output 2 reports it. An m_bound of -1 simply stays unbound.
    SelectDevice(m_bound);
    IMidiInputListener::Subscribe();
}

void CInstMidiInSelect::ReadIndexAndSelect(uint32_t id) {
    // Without a link the pin's own value is not asked for, so an unconnected select binds no
    // device instead of whatever index the pin would give.
    SelectDevice(m_inputs[0]->GetLinkCount() == 0 ? -1 : m_inputs[0]->GetInt(id));
}

void CInstMidiInSelect::OnInit() {
    if (GetSynth() != nullptr) ReadIndexAndSelect(NewTriggerId());
}

// A trigger at any input reads the index from input 0 again and rebinds, even when the index has
// not changed.
void CInstMidiInSelect::L2R_TriggerId(uint32_t id, int) { ReadIndexAndSelect(id); }

int32_t CInstMidiInSelect::R2L_GetInt(uint32_t, int) { return m_bound; }

void CInstMidiInSelect::LoadBinData(CArchive& ar, short version) { SkipMidiSelectRecord(ar, version); }

// Nothing is written, which matches what LoadBinData reads for versions above 146. The binding is
// not stored; OnInit takes it from input 0.
void CInstMidiInSelect::SaveBinData(CArchive&) {}

// Releases the old device first, so at most one is bound. With three devices, index 2 gives
// m_bound 2 if the attach succeeds; index 5 gives -1 and a trigger at output 1 alone; a refused
// index 2 gives -1 and triggers at outputs 1 and 2. In each case m_bound is set before the
// triggers, because a receiver may read it back at once through R2L_GetInt.
void CInstMidiInSelect::SelectDevice(int32_t index) {
    CSynth* synth = GetSynth();
    if (synth == nullptr) return;
    synth->RemoveMidiInputListener(this);
    const uint32_t id = NewTriggerId();
    if (index < 0 || index >= synth->m_midiInCount) {
        m_bound = -1;
        m_outputs[1]->SendTrigger(id);
    } else if (synth->AttachMidiInput(index, this)) {
        m_bound = index;
        m_outputs[1]->SendTrigger(id);
    } else {
        m_bound = -1;
        m_outputs[1]->SendTrigger(id);
        m_outputs[2]->SendTrigger(id);
    }
}

void CInstMidiInSelect::ReleaseDevice(int32_t index, intptr_t) {
    CSynth* synth = GetSynth();
    // The detach result decides: if the engine did not release this index from this component,
    // m_bound and the outputs stay untouched.
    if (synth == nullptr || !synth->DetachMidiInput(index, this)) return;
    m_bound = -1;
    const uint32_t id = NewTriggerId();
    m_outputs[1]->SendTrigger(id);
    // Output 2 tells a device that was lost or refused apart from a plain change of index, which
    // triggers output 1 only.
    m_outputs[2]->SendTrigger(id);
}

void CInstMidiInSelect::OnMidiInput(const MidiMessage& message) {
    if (CSynth* synth = GetSynth()) QueueMidiAtOutput(*this, *synth, message, synth->GetCurrentTime());
}

CInstMidiOutSelect::CInstMidiOutSelect(short id, CSynth* synth, CInstCustom* parent, short x, short y)
    : CInst(id, synth, parent, x, y), IMidiOutputListener(synth) {
    // Starts unbound in the same way as the input select, with the trigger going to output 0.
    SelectDevice(-1);
    IMidiOutputListener::Subscribe();
    QueueInitAfterLoad();
    RegisterWithModule();
}

CInstMidiOutSelect::~CInstMidiOutSelect() {
    IMidiOutputListener::Unsubscribe();
    UnregisterFromModule();
    if (CSynth* synth = GetSynth()) synth->RemoveMidiOutputListener(this);
}

void CInstMidiOutSelect::Unplug() {
    CInst::Unplug();
    UnregisterFromModule();
}

void CInstMidiOutSelect::Replug() {
    CInst::Replug();
    RegisterWithModule();
}

void CInstMidiOutSelect::OnUnplug() {
    CInst::OnUnplug();
    IMidiOutputListener::Unsubscribe();
    // Releases the device but keeps m_bound for OnReplug.
    if (CSynth* synth = GetSynth()) synth->RemoveMidiOutputListener(this);
}

void CInstMidiOutSelect::OnReplug() {
    SelectDevice(m_bound);
    IMidiOutputListener::Subscribe();
}

void CInstMidiOutSelect::OnInit() {
    // The pin number passed here has no effect, since L2R_TriggerId ignores it.
    if (GetSynth() != nullptr) L2R_TriggerId(NewTriggerId(), 1);
}

void CInstMidiOutSelect::L2R_TriggerId(uint32_t id, int) {
    // The index comes from input 1 here, not from input 0 as in the input select. An unlinked
    // input again means no device.
    SelectDevice(m_inputs[1]->GetLinkCount() == 0 ? -1 : m_inputs[1]->GetInt(id));
}

// Also with no device bound: the engine refuses an index outside its table.
void CInstMidiOutSelect::L2R_Midi(uint32_t, const MidiMessage& message, int) {
    if (CSynth* synth = GetSynth()) synth->SendMidiOut(m_bound, message);
}

int32_t CInstMidiOutSelect::R2L_GetInt(uint32_t, int) { return m_bound; }

void CInstMidiOutSelect::LoadBinData(CArchive& ar, short version) { SkipMidiSelectRecord(ar, version); }

void CInstMidiOutSelect::SaveBinData(CArchive&) {}

// Keeps the order of the input select: release, attach, set m_bound, then trigger. The outputs sit
// one lower: 0 for every change of the index, 1 in addition when the engine refuses the device.
void CInstMidiOutSelect::SelectDevice(int32_t index) {
    CSynth* synth = GetSynth();
    if (synth == nullptr) return;
    synth->RemoveMidiOutputListener(this);
    const uint32_t id = NewTriggerId();
    if (index < 0 || index >= synth->m_midiOutCount) {
        m_bound = -1;
        m_outputs[0]->SendTrigger(id);
    } else if (synth->AttachMidiOutput(index, this)) {
        m_bound = index;
        m_outputs[0]->SendTrigger(id);
    } else {
        m_bound = -1;
        m_outputs[0]->SendTrigger(id);
        m_outputs[1]->SendTrigger(id);
    }
}

void CInstMidiOutSelect::ReleaseDevice(int32_t index) {
    CSynth* synth = GetSynth();
    // A failed detach ends the call early, so a release meant for another device does not clear
    // m_bound.
    if (synth == nullptr || !synth->DetachMidiOutput(index, this)) return;
    m_bound = -1;
    const uint32_t id = NewTriggerId();
    m_outputs[0]->SendTrigger(id);
    m_outputs[1]->SendTrigger(id);
}

// ---------------------------------------------------------------------------
// Selectors.

namespace {

// Unmarks every marked option and toggles it again, so that its device is
// bound again through the veto and SelectOption.
void ReselectMarked(CInstOptionSelector& selector, std::vector<uint8_t>& marks) {
    for (size_t i = 0; i < marks.size(); ++i) {
        if (marks[i] != 1) continue;
        // Cleared first because toggling an option that is still marked would deselect it. If the
        // device is refused, the mark stays cleared: {1, 0, 1} with device 2 taken ends as {1, 0,
        // 0}.
        marks[i] = 0;
        selector.ToggleOption(static_cast<int>(i));
    }
}

}  // namespace

CInstMidiInputSelector::CInstMidiInputSelector(short id, CSynth* synth, CInstCustom* parent, short x, short y)
    : CInstOptionSelector(id, synth, parent, x, y), IMidiInputListener(synth) {
    // Several devices can be marked at the same time, and their messages all leave through the
    // same output.
    m_singleSelect = false;
    if (synth != nullptr) {
        CStringArray names;
        synth->GetMidiInDeviceNames(names);
        // Each selector reads the names itself and does not use the lists' SharedNames. An
        // option's position is also its device index.
        m_options = Names(names);
    }
    // Used for its subscription, and to bind any options already marked. It follows the filling of
    // m_options and runs this class's own version.
    OnReplug();
    RegisterWithModule();
}

CInstMidiInputSelector::~CInstMidiInputSelector() {
    IMidiInputListener::Unsubscribe();
    UnregisterFromModule();
    if (CSynth* synth = GetSynth()) synth->RemoveMidiInputListener(this);
}

void CInstMidiInputSelector::Dispose() {
    if (CSynth* synth = GetSynth()) synth->RemoveMidiInputListener(this);
    CInst::Dispose();
}

void CInstMidiInputSelector::Unplug() {
    CInst::Unplug();
    UnregisterFromModule();
}

void CInstMidiInputSelector::Replug() {
    CInst::Replug();
    RegisterWithModule();
}

void CInstMidiInputSelector::OnUnplug() {
    CInst::OnUnplug();
    IMidiInputListener::Unsubscribe();
    // Detaches by listener and not by index, and leaves the marks alone, so OnReplug still knows
    // which devices to bind.
    if (CSynth* synth = GetSynth()) synth->RemoveMidiInputListener(this);
}

void CInstMidiInputSelector::OnReplug() {
    // Rebinds before subscribing, the same order as in the selects.
    ReselectMarked(*this, m_marks);
    IMidiInputListener::Subscribe();
}

void CInstMidiInputSelector::SelectOption(int index, bool notify) {
    CSynth* synth = GetSynth();
    // The attach comes first and the base class marks the option only if it succeeds, so a device
    // that was refused never shows as selected.
    if (synth != nullptr && synth->AttachMidiInput(index, this)) CInstOptionSelector::SelectOption(index, notify);
}

void CInstMidiInputSelector::DeselectOption(int index) {
    CInstOptionSelector::DeselectOption(index);
    if (CSynth* synth = GetSynth()) synth->DetachMidiInput(index, this);
}

bool CInstMidiInputSelector::IsOptionUnavailable(int index) {
    CSynth* synth = GetSynth();
    // Without an engine every option counts as unavailable.
    return synth == nullptr || !synth->IsMidiInputFree(index);
}

CString CInstMidiInputSelector::GetEmptyListText() { return "<no devices>"; }

void CInstMidiInputSelector::OnMidiInput(const MidiMessage& message) {
    if (CSynth* synth = GetSynth()) QueueMidiAtOutput(*this, *synth, message, synth->GetCurrentTime());
}

void CInstMidiInputSelector::OnDevicesChanged() { RedrawOptions(); }

void CInstMidiInputSelector::SelectDevice(int32_t index) {
    // Adds the device to the current selection, unlike the selects, which replace theirs. An index
    // that is already selected or not free is ignored without any signal.
    if (!IsOptionSelected(index) && !IsOptionUnavailable(index)) SelectOption(index, true);
}

void CInstMidiInputSelector::ReleaseDevice(int32_t index, intptr_t) {
    // The check makes a release of an unselected device harmless to the marks and keeps
    // DetachMidiInput from being called for it.
    if (IsOptionSelected(index)) DeselectOption(index);
}

bool CInstMidiInputSelector::IsMidiInputSelected(int option) { return IsOptionSelected(option); }

// Goes through SelectDevice rather than SelectOption to get its checks for selected and
// unavailable options.
void CInstMidiInputSelector::SelectMidiInput(int option) { SelectDevice(option); }

CInstMidiOutputSelector::CInstMidiOutputSelector(short id, CSynth* synth, CInstCustom* parent, short x, short y)
    : CInstOptionSelector(id, synth, parent, x, y), IMidiOutputListener(synth) {
    m_singleSelect = false;
    m_optionsOnLeft = false;
    if (synth != nullptr) {
        CStringArray names;
        synth->GetMidiOutDeviceNames(names);
        m_options = Names(names);
    }
    OnReplug();
    RegisterWithModule();
}

CInstMidiOutputSelector::~CInstMidiOutputSelector() {
    IMidiOutputListener::Unsubscribe();
    UnregisterFromModule();
    if (CSynth* synth = GetSynth()) synth->RemoveMidiOutputListener(this);
}

void CInstMidiOutputSelector::Unplug() {
    CInst::Unplug();
    UnregisterFromModule();
}

void CInstMidiOutputSelector::Replug() {
    CInst::Replug();
    RegisterWithModule();
}

void CInstMidiOutputSelector::OnUnplug() {
    CInst::OnUnplug();
    IMidiOutputListener::Unsubscribe();
    if (CSynth* synth = GetSynth()) synth->RemoveMidiOutputListener(this);
}

void CInstMidiOutputSelector::OnReplug() {
    // Devices refused during the replug lose their marks, so L2R_Midi no longer sends to them.
    ReselectMarked(*this, m_marks);
    IMidiOutputListener::Subscribe();
}

void CInstMidiOutputSelector::L2R_Midi(uint32_t, const MidiMessage& message, int) {
    CSynth* synth = GetSynth();
    if (synth == nullptr) return;
    // The mark's position is the device index: with marks {1, 0, 1} the same message goes to
    // device 0 and then to device 2. With nothing marked the message is dropped.
    for (size_t i = 0; i < m_marks.size(); ++i) {
        if (m_marks[i] == 1) synth->SendMidiOut(static_cast<int32_t>(i), message);
    }
}

void CInstMidiOutputSelector::SelectOption(int index, bool notify) {
    CSynth* synth = GetSynth();
    if (synth != nullptr && synth->AttachMidiOutput(index, this)) CInstOptionSelector::SelectOption(index, notify);
}

void CInstMidiOutputSelector::DeselectOption(int index) {
    // The base call comes first, so the option is deselected before its device is detached.
    CInstOptionSelector::DeselectOption(index);
    if (CSynth* synth = GetSynth()) synth->DetachMidiOutput(index, this);
}

bool CInstMidiOutputSelector::IsOptionUnavailable(int index) {
    CSynth* synth = GetSynth();
    return synth == nullptr || !synth->IsMidiOutputFree(index);
}

CString CInstMidiOutputSelector::GetEmptyListText() { return "<no devices>"; }

// Availability is asked from the engine in IsOptionUnavailable, so a redraw is enough and no marks
// need recomputing.
void CInstMidiOutputSelector::OnDevicesChanged() { RedrawOptions(); }

void CInstMidiOutputSelector::SelectDevice(int32_t index) {
    if (!IsOptionSelected(index) && !IsOptionUnavailable(index)) SelectOption(index, true);
}

void CInstMidiOutputSelector::ReleaseDevice(int32_t index) {
    // DeselectOption also detaches the device, so the option and the binding end together.
    if (IsOptionSelected(index)) DeselectOption(index);
}
