// MIDI devices of the system: counts, names, opening for a receiver and
// sending. A backend supplies the devices; the process has one at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

// One message from a device: a packed short message, or system-exclusive bytes.
struct MidiDeviceMessage {
    uint32_t packed = 0;
    const uint8_t* sysex = nullptr;
    uint32_t sysexLength = 0;
};

// Receives the messages of the input devices it opened, on the driver's thread.
class IMIDIInReceiver {
public:
    virtual ~IMIDIInReceiver() = default;
    virtual void OnMidiIn(int32_t deviceIndex, const MidiDeviceMessage& message) = 0;
};

// What a backend does; the device layer counts receivers and serialises
// delivery around it.
class MidiBackend {
public:
    virtual ~MidiBackend() = default;
    virtual int InCount() = 0;
    virtual std::string InName(int device) = 0;
    virtual int OutCount() = 0;
    virtual std::string OutName(int device) = 0;
    virtual bool OpenIn(int device) = 0;
    virtual void CloseIn(int device) = 0;
    virtual bool OpenOut(int device) = 0;
    virtual void CloseOut(int device) = 0;
    virtual bool Send(int device, const MidiDeviceMessage& message) = 0;
};

// Replaces the backend (null: no devices). Every device must be closed.
void SetMidiBackend(std::shared_ptr<MidiBackend> backend);

int GetMidiInDeviceCount();
std::string GetMidiInDeviceName(int device);
int GetMidiOutDeviceCount();
std::string GetMidiOutDeviceName(int device);

// Opens the device on its first receiver; a receiver already attached to it
// is not counted twice.
bool OpenMidiInDevice(int device, IMIDIInReceiver* receiver);
// Takes the receiver off every device, closing each device with its last
// receiver. Waits for a delivery in flight, so once it returns the receiver
// is never called again. Receivers are called without any lock of this
// layer; never detach while holding a lock that a receiver takes.
void DetachMidiInReceiver(IMIDIInReceiver* receiver);
// Counted per open; the device closes with its last close.
bool OpenMidiOutDevice(int device);
void CloseMidiOutDevice(int device);
// The backend's result; failures go to the debugger log, never to a box.
bool SendToMidiOutDevice(int device, const MidiDeviceMessage& message);

// Called by a backend on its driver thread.
void DeliverMidiIn(int device, const MidiDeviceMessage& message);
