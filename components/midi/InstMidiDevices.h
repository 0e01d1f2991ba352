// The components that bind the computer's MIDI devices through the engine's
// device tables: lists of the devices, selects that take a device index on a
// pin, and selectors that show the devices as options. Messages from an input
// device reach the schematic as timed events at the engine's current time.
#pragma once

#include <cstdint>
#include <vector>

#include "core/DeviceSelection.h"
#include "core/Inst.h"
#include "engine/EngineListeners.h"
#include "platform/mfc/String.h"
#include "stream/InstOptionSelector.h"

// Publishes the input devices on three outputs: 0 the count, 1 the names, 2 the free marks. It
// binds no device itself; it subscribes only to hear when devices are taken or released.
class CInstMidiInDevices : public CInst, public IMidiInputListener {
public:
    CInstMidiInDevices(short id, CSynth* synth, CInstCustom* parent, short x, short y);
    ~CInstMidiInDevices() override;

    void Unplug() override;
    void Replug() override;
    void OnUnplug() override;
    void OnReplug() override;
    void OnInit() override;
    int32_t R2L_GetInt(uint32_t id, int pin) override;
    std::vector<CString>* R2L_GetStringArray(uint32_t id, int pin) override;
    std::vector<int32_t>* R2L_GetIntArray(uint32_t id, int pin) override;

    // Triggers output 2 alone, and only if a mark or the number of marks changed.
    void OnDevicesChanged() override;

    // The names every list of the process shows, read once.
    static std::vector<CString>& SharedNames();

private:
    // One entry for each device, 1 while it is free and 0 while it is taken: {1, 0} means that
    // only device 0 can be bound. Output 2 hands out a pointer to this vector.
    std::vector<int32_t> m_freeMarks;
};

// The same three outputs for the output devices, with marks and names kept apart from those of the
// input side.
class CInstMidiOutDevices : public CInst, public IMidiOutputListener {
public:
    CInstMidiOutDevices(short id, CSynth* synth, CInstCustom* parent, short x, short y);
    ~CInstMidiOutDevices() override;

    void Unplug() override;
    void Replug() override;
    void OnUnplug() override;
    void OnReplug() override;
    void OnInit() override;
    int32_t R2L_GetInt(uint32_t id, int pin) override;
    std::vector<CString>* R2L_GetStringArray(uint32_t id, int pin) override;
    std::vector<int32_t>* R2L_GetIntArray(uint32_t id, int pin) override;

    void OnDevicesChanged() override;

    static std::vector<CString>& SharedNames();

private:
    std::vector<int32_t> m_freeMarks;
};

// Binds one input device, chosen by the index at input 0. Output 1 gives the bound index, and
// output 2 is triggered when a device is refused or released by ReleaseDevice.
class CInstMidiInSelect : public CInst, public IMidiInputListener {
public:
    CInstMidiInSelect(short id, CSynth* synth, CInstCustom* parent, short x, short y);
    ~CInstMidiInSelect() override;

    // Needed on the input side because the engine calls OnMidiInput on this object while it is
    // attached.
    void Dispose() override;
    void Unplug() override;
    void Replug() override;
    void OnUnplug() override;
    void OnReplug() override;
    void OnInit() override;
    void L2R_TriggerId(uint32_t id, int pin) override;
    int32_t R2L_GetInt(uint32_t id, int pin) override;
    void LoadBinData(CArchive& ar, short version) override;
    void SaveBinData(CArchive& ar) override;

    void OnMidiInput(const MidiMessage& message) override;
    // Replaces the current binding; any index outside the device table, such as -1, just unbinds.
    void SelectDevice(int32_t index) override;
    // The second argument is not used by the select or the selector.
    void ReleaseDevice(int32_t index, intptr_t argument) override;

    // While the component is unplugged this still gives the last index, although the device has
    // been released.
    int32_t GetBoundIndex() const { return m_bound; }

private:
    void ReadIndexAndSelect(uint32_t id);

    // -1 when no device is bound, otherwise an index that the engine accepted in AttachMidiInput.
    int32_t m_bound = -1;
};

// Binds one output device, chosen by the index at input 1, and sends it the messages that arrive.
// Output 0 gives the bound index and output 1 reports a refused or released device.
class CInstMidiOutSelect : public CInst, public IMidiOutputListener {
public:
    CInstMidiOutSelect(short id, CSynth* synth, CInstCustom* parent, short x, short y);
    ~CInstMidiOutSelect() override;

    void Unplug() override;
    void Replug() override;
    void OnUnplug() override;
    void OnReplug() override;
    void OnInit() override;
    void L2R_TriggerId(uint32_t id, int pin) override;
    // Passes the message on at once, without the timed queue that the input side uses.
    void L2R_Midi(uint32_t id, const MidiMessage& message, int pin) override;
    int32_t R2L_GetInt(uint32_t id, int pin) override;
    void LoadBinData(CArchive& ar, short version) override;
    void SaveBinData(CArchive& ar) override;

    void SelectDevice(int32_t index) override;
    void ReleaseDevice(int32_t index) override;

    int32_t GetBoundIndex() const { return m_bound; }

private:
    // Follows the same rule as in the input select, and is also the index given to SendMidiOut.
    int32_t m_bound = -1;
};

// Lets the user mark several input devices at once. The base class's marks are the only record of
// what is bound, so selecting and deselecting must go through the overrides below, which attach
// and detach the device along with the mark.
class CInstMidiInputSelector : public CInstOptionSelector, public IMidiInputListener, public IMidiInputSelector {
public:
    CInstMidiInputSelector(short id, CSynth* synth, CInstCustom* parent, short x, short y);
    ~CInstMidiInputSelector() override;

    void Dispose() override;
    void Unplug() override;
    void Replug() override;
    void OnUnplug() override;
    void OnReplug() override;

    // CInstOptionSelector
    void SelectOption(int index, bool notify) override;
    // Also the way out for ReleaseDevice, so a release from the engine and one made through the
    // options take the same path.
    void DeselectOption(int index) override;
    bool IsOptionUnavailable(int index) override;
    CString GetEmptyListText() override;

    // IMidiInputListener
    void OnMidiInput(const MidiMessage& message) override;
    void OnDevicesChanged() override;
    // Adds to the selection and never removes from it, so it cannot be used to switch from one
    // device to another.
    void SelectDevice(int32_t index) override;
    void ReleaseDevice(int32_t index, intptr_t argument) override;

    // IMidiInputSelector
    bool IsMidiInputSelected(int option) override;
    void SelectMidiInput(int option) override;
};

// The output counterpart: each message that arrives goes to every marked device.
class CInstMidiOutputSelector : public CInstOptionSelector, public IMidiOutputListener {
public:
    CInstMidiOutputSelector(short id, CSynth* synth, CInstCustom* parent, short x, short y);
    ~CInstMidiOutputSelector() override;

    void Unplug() override;
    void Replug() override;
    void OnUnplug() override;
    void OnReplug() override;
    void L2R_Midi(uint32_t id, const MidiMessage& message, int pin) override;

    // CInstOptionSelector
    void SelectOption(int index, bool notify) override;
    void DeselectOption(int index) override;
    // True without an engine or when the device is not free; SelectDevice uses it to skip such
    // options.
    bool IsOptionUnavailable(int index) override;
    CString GetEmptyListText() override;

    // IMidiOutputListener
    void OnDevicesChanged() override;
    void SelectDevice(int32_t index) override;
    void ReleaseDevice(int32_t index) override;
};

// The stored data of the select components: schematics of versions 13 to
// 146 hold three unused 32-bit values, checked against the bytes left.
void SkipMidiSelectRecord(CArchive& ar, short version);
