#include "platform/midi/MidiDevices.h"

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <vector>

#include "platform/win/Diagnostics.h"

namespace {

// The lock is a leaf: receivers are called without it, and detaching waits
// on `delivered` until no call to the receiver is in flight.
struct DeviceLayer {
    std::recursive_mutex deliveryLock;
    std::condition_variable_any delivered;
    std::shared_ptr<MidiBackend> backend;
    std::map<int, std::vector<IMIDIInReceiver*>> inReceivers;
    std::map<IMIDIInReceiver*, int> inFlight;
    std::map<int, int> outOpens;
};

DeviceLayer& Layer() {
    static DeviceLayer layer;
    return layer;
}

}  // namespace

void SetMidiBackend(std::shared_ptr<MidiBackend> backend) {
    DeviceLayer& layer = Layer();
    std::lock_guard lock(layer.deliveryLock);
    layer.inReceivers.clear();
    layer.outOpens.clear();
    layer.backend = std::move(backend);
}

int GetMidiInDeviceCount() {
    DeviceLayer& layer = Layer();
    std::lock_guard lock(layer.deliveryLock);
    return layer.backend ? std::max(0, layer.backend->InCount()) : 0;
}

std::string GetMidiInDeviceName(int device) {
    DeviceLayer& layer = Layer();
    std::lock_guard lock(layer.deliveryLock);
    return layer.backend ? layer.backend->InName(device) : std::string();
}

int GetMidiOutDeviceCount() {
    DeviceLayer& layer = Layer();
    std::lock_guard lock(layer.deliveryLock);
    return layer.backend ? std::max(0, layer.backend->OutCount()) : 0;
}

std::string GetMidiOutDeviceName(int device) {
    DeviceLayer& layer = Layer();
    std::lock_guard lock(layer.deliveryLock);
    return layer.backend ? layer.backend->OutName(device) : std::string();
}

bool OpenMidiInDevice(int device, IMIDIInReceiver* receiver) {
    DeviceLayer& layer = Layer();
    std::lock_guard lock(layer.deliveryLock);
    if (!layer.backend || receiver == nullptr) return false;
    std::vector<IMIDIInReceiver*>& receivers = layer.inReceivers[device];
    if (std::find(receivers.begin(), receivers.end(), receiver) != receivers.end()) return true;
    if (receivers.empty() && !layer.backend->OpenIn(device)) {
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
    layer.delivered.wait(lock, [&] { return layer.inFlight.count(receiver) == 0; });
}

bool OpenMidiOutDevice(int device) {
    DeviceLayer& layer = Layer();
    std::lock_guard lock(layer.deliveryLock);
    if (!layer.backend) return false;
    int& opens = layer.outOpens[device];
    if (opens == 0 && !layer.backend->OpenOut(device)) {
        layer.outOpens.erase(device);
        return false;
    }
    ++opens;
    return true;
}

void CloseMidiOutDevice(int device) {
    DeviceLayer& layer = Layer();
    std::lock_guard lock(layer.deliveryLock);
    auto entry = layer.outOpens.find(device);
    if (entry == layer.outOpens.end()) return;
    if (--entry->second > 0) return;
    layer.outOpens.erase(entry);
    if (layer.backend) layer.backend->CloseOut(device);
}

bool SendToMidiOutDevice(int device, const MidiDeviceMessage& message) {
    std::shared_ptr<MidiBackend> backend;
    {
        DeviceLayer& layer = Layer();
        std::lock_guard lock(layer.deliveryLock);
        backend = layer.backend;
    }
    if (backend && backend->Send(device, message)) return true;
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
        for (IMIDIInReceiver* receiver : receivers) ++layer.inFlight[receiver];
    }
    for (IMIDIInReceiver* receiver : receivers) {
        receiver->OnMidiIn(device, message);
        std::lock_guard lock(layer.deliveryLock);
        if (--layer.inFlight[receiver] == 0) layer.inFlight.erase(receiver);
        layer.delivered.notify_all();
    }
}
