/*
 * Shares the devices of one backend among many receivers and senders. Every call goes through the
 * single DeviceLayer: opening and closing count users under its lock and reach the backend only
 * for the first and the last of them. Input arrives through DeliverMidiIn, which copies the
 * receiver list under the lock and calls the receivers outside it. Sending takes no lock and reads
 * just the two atomic members.
 */
#include "platform/midi/MidiDevices.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <vector>

#include "platform/midi/AlsaSeqMidiBackend.h"
#include "platform/win/Diagnostics.h"

namespace {

constexpr int kMaxDevices = 100;

// The lock is a leaf: receivers are called without it, and detaching waits
// on `delivered` until no call to the receiver is in flight.
struct DeviceLayer {
    // Recursive, so a backend called under the lock may call back into this layer on the same
    // thread. That is also why `delivered` is a condition_variable_any, as the plain kind accepts
    // only std::mutex.
    std::recursive_mutex deliveryLock;
    std::condition_variable_any delivered;
    // The sequencer is asked for at the first query unless a backend was set.
    bool installed = false;
    std::shared_ptr<MidiBackend> backend;
    std::map<int, std::vector<IMIDIInReceiver*>> inReceivers;
    // Deliveries still owed to or running in each receiver. An entry is erased when it reaches
    // zero, so a missing key means the receiver is idle.
    std::map<IMIDIInReceiver*, int> inFlight;
    std::map<int, int> outOpens;
    // What senders read without the lock: the audio thread sends too.
    std::atomic<MidiBackend*> sendBackend{nullptr};
    // Mirrors outOpens for senders. Its fixed size is why a device number must pass InRange before
    // it is used as an index.
    std::array<std::atomic<bool>, kMaxDevices> outOpen{};
};

DeviceLayer& Layer() {
    static DeviceLayer layer;
    return layer;
}

bool InRange(int device) { return device >= 0 && device < kMaxDevices; }

// Under the lock.
MidiBackend* Backend(DeviceLayer& layer) {
    if (!layer.installed) {
        // Set before the attempt, so a failed open is not repeated at each query.
        layer.installed = true;
        std::string problem;
        layer.backend = OpenAlsaSeqMidiBackend(problem);
        if (!layer.backend) OutputDebugStringA(("No MIDI devices: " + problem + "\n").c_str());
        layer.sendBackend = layer.backend.get();
    }
    return layer.backend.get();
}

}  // namespace

void SetMidiBackend(std::shared_ptr<MidiBackend> backend) {
    DeviceLayer& layer = Layer();
    std::lock_guard lock(layer.deliveryLock);
    layer.inReceivers.clear();
    layer.outOpens.clear();
    for (std::atomic<bool>& open : layer.outOpen) open = false;
    // Marks even a null backend as chosen, otherwise the next query would open the sequencer.
    layer.installed = true;
    // The raw pointer has to be read before the move below empties the parameter.
    layer.sendBackend = backend.get();
    layer.backend = std::move(backend);
}

int GetMidiInDeviceCount() {
    DeviceLayer& layer = Layer();
    std::lock_guard lock(layer.deliveryLock);
    MidiBackend* backend = Backend(layer);
    return backend ? std::max(0, backend->InCount()) : 0;
}

std::string GetMidiInDeviceName(int device) {
    DeviceLayer& layer = Layer();
    std::lock_guard lock(layer.deliveryLock);
    MidiBackend* backend = Backend(layer);
    return backend && InRange(device) ? backend->InName(device) : std::string();
}

int GetMidiOutDeviceCount() {
    DeviceLayer& layer = Layer();
    std::lock_guard lock(layer.deliveryLock);
    MidiBackend* backend = Backend(layer);
    return backend ? std::max(0, backend->OutCount()) : 0;
}

std::string GetMidiOutDeviceName(int device) {
    DeviceLayer& layer = Layer();
    std::lock_guard lock(layer.deliveryLock);
    MidiBackend* backend = Backend(layer);
    return backend && InRange(device) ? backend->OutName(device) : std::string();
}

bool OpenMidiInDevice(int device, IMIDIInReceiver* receiver) {
    DeviceLayer& layer = Layer();
    std::lock_guard lock(layer.deliveryLock);
    MidiBackend* backend = Backend(layer);
    if (backend == nullptr || receiver == nullptr || !InRange(device)) return false;
    std::vector<IMIDIInReceiver*>& receivers = layer.inReceivers[device];
    if (std::find(receivers.begin(), receivers.end(), receiver) != receivers.end()) return true;
    if (receivers.empty() && !backend->OpenIn(device)) {
        // The lookup above created an empty list. Left behind, it would make the next detach of
        // any receiver close a device that never opened.
        layer.inReceivers.erase(device);
        return false;
    }
    receivers.push_back(receiver);
    return true;
}

void DetachMidiInReceiver(IMIDIInReceiver* receiver) {
    DeviceLayer& layer = Layer();
    std::unique_lock lock(layer.deliveryLock);
    for (auto entry = layer.inReceivers.begin(); entry != layer.inReceivers.end();) {
        std::vector<IMIDIInReceiver*>& receivers = entry->second;
        receivers.erase(std::remove(receivers.begin(), receivers.end(), receiver), receivers.end());
        if (!receivers.empty()) {
            ++entry;
            continue;
        }
        if (layer.backend) layer.backend->CloseIn(entry->first);
        entry = layer.inReceivers.erase(entry);
    }
    // The wait releases the lock so that DeliverMidiIn can count down. A receiver must not detach
    // itself from its own OnMidiIn, because its count drops only after that call returns.
    layer.delivered.wait(lock, [&] { return layer.inFlight.count(receiver) == 0; });
}

bool OpenMidiOutDevice(int device) {
    DeviceLayer& layer = Layer();
    std::lock_guard lock(layer.deliveryLock);
    MidiBackend* backend = Backend(layer);
    if (backend == nullptr || !InRange(device)) return false;
    int& opens = layer.outOpens[device];
    if (opens == 0 && !backend->OpenOut(device)) {
        layer.outOpens.erase(device);
        return false;
    }
    ++opens;
    // Raised only after the backend has opened the device, so senders are refused until then.
    layer.outOpen[device] = true;
    return true;
}

void CloseMidiOutDevice(int device) {
    DeviceLayer& layer = Layer();
    std::lock_guard lock(layer.deliveryLock);
    auto entry = layer.outOpens.find(device);
    if (entry == layer.outOpens.end()) return;
    // After two opens the first close leaves 1 and returns here; the second reaches 0 and closes
    // the device.
    if (--entry->second > 0) return;
    layer.outOpens.erase(entry);
    // Lowered before CloseOut, so a sender that checks from here on is turned away.
    layer.outOpen[device] = false;
    if (layer.backend) layer.backend->CloseOut(device);
}

bool SendToMidiOutDevice(int device, const MidiDeviceMessage& message) {
    DeviceLayer& layer = Layer();
    // A device that is not open takes nothing.
    if (!InRange(device) || !layer.outOpen[device]) return false;
    MidiBackend* backend = layer.sendBackend;
    if (backend != nullptr && backend->Send(device, message)) return true;
    OutputDebugStringA("MIDI output: the device did not take the message\n");
    return false;
}

void DeliverMidiIn(int device, const MidiDeviceMessage& message) {
    DeviceLayer& layer = Layer();
    std::vector<IMIDIInReceiver*> receivers;
    {
        std::lock_guard lock(layer.deliveryLock);
        auto entry = layer.inReceivers.find(device);
        if (entry == layer.inReceivers.end()) return;
        receivers = entry->second;
        // Counted under the same lock as the copy. A concurrent detach therefore either removes
        // the receiver before it is copied or sees its count and waits.
        for (IMIDIInReceiver* receiver : receivers) ++layer.inFlight[receiver];
    }
    for (IMIDIInReceiver* receiver : receivers) {
        receiver->OnMidiIn(device, message);
        std::lock_guard lock(layer.deliveryLock);
        // The count can be above one when two devices deliver to the same receiver at once, so
        // only the last delivery erases it.
        if (--layer.inFlight[receiver] == 0) layer.inFlight.erase(receiver);
        layer.delivered.notify_all();
    }
}
