/*
 * Stands in for real MIDI devices in memory: the name lists define the devices, opens and sends
 * are recorded, and input is injected by the caller. One lock guards the open sets, the call count
 * and the sent messages, and the query methods return copies taken under it.
 */
#include "platform/midi/FakeMidiBackend.h"

namespace {

std::string NameAt(const std::vector<std::string>& names, int device) {
    if (device < 0 || device >= static_cast<int>(names.size())) return std::string();
    return names[device];
}

}  // namespace

int FakeMidiBackend::InCount() { return static_cast<int>(inNames.size()); }

std::string FakeMidiBackend::InName(int device) { return NameAt(inNames, device); }

int FakeMidiBackend::OutCount() { return static_cast<int>(outNames.size()); }

std::string FakeMidiBackend::OutName(int device) { return NameAt(outNames, device); }

// The call is counted even when it fails. A device listed in failingOpens is refused although its
// number is valid.
bool FakeMidiBackend::OpenIn(int device) {
    std::lock_guard lock(m_lock);
    ++m_inOpenCalls;
    if (failingOpens.count(device) != 0 || device < 0 || device >= InCount()) return false;
    m_openIn.insert(device);
    return true;
}

void FakeMidiBackend::CloseIn(int device) {
    std::lock_guard lock(m_lock);
    m_openIn.erase(device);
}

bool FakeMidiBackend::OpenOut(int device) {
    std::lock_guard lock(m_lock);
    if (failingOpens.count(device) != 0 || device < 0 || device >= OutCount()) return false;
    m_openOut.insert(device);
    return true;
}

void FakeMidiBackend::CloseOut(int device) {
    std::lock_guard lock(m_lock);
    m_openOut.erase(device);
}

// Does not check that the device is open or exists; only failSends makes it fail.
bool FakeMidiBackend::Send(int device, const MidiDeviceMessage& message) {
    std::lock_guard lock(m_lock);
    if (failSends) return false;
    Sent sent{device, message.packed, {}};
    // Copies the data, so the record stays valid after the caller's buffer is gone.
    if (message.sysex != nullptr) sent.sysex.assign(message.sysex, message.sysex + message.sysexLength);
    m_sent.push_back(std::move(sent));
    return true;
}

// Delivers on the calling thread, whether or not the device is open, and without m_lock, so a
// receiver may call CloseIn.
void FakeMidiBackend::Inject(int device, uint32_t packed) {
    MidiDeviceMessage message;
    message.packed = packed;
    DeliverMidiIn(device, message);
}

void FakeMidiBackend::InjectBytes(int device, const std::vector<uint8_t>& bytes) {
    // Assembler state is kept per device, so a message may be split over several calls.
    m_assemblers[device].Feed(bytes.data(), bytes.size(),
                              [device](const MidiDeviceMessage& message) { DeliverMidiIn(device, message); });
}

int FakeMidiBackend::InOpenCalls() const {
    std::lock_guard lock(m_lock);
    return m_inOpenCalls;
}

std::set<int> FakeMidiBackend::OpenInputs() const {
    std::lock_guard lock(m_lock);
    return m_openIn;
}

std::set<int> FakeMidiBackend::OpenOutputs() const {
    std::lock_guard lock(m_lock);
    return m_openOut;
}

std::vector<FakeMidiBackend::Sent> FakeMidiBackend::SentMessages() const {
    std::lock_guard lock(m_lock);
    return m_sent;
}
