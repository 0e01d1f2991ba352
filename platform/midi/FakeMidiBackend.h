// A scriptable backend for tests: named devices, failures on demand, and
// injection of input messages.
#pragma once

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/midi/MidiByteAssembler.h"
#include "platform/midi/MidiDevices.h"

class FakeMidiBackend : public MidiBackend {
public:
    struct Sent {
        int device;
        uint32_t packed;
        std::vector<uint8_t> sysex;
    };

    std::vector<std::string> inNames;
    std::vector<std::string> outNames;
    std::set<int> failingOpens;
    bool failSends = false;

    int InCount() override;
    std::string InName(int device) override;
    int OutCount() override;
    std::string OutName(int device) override;
    bool OpenIn(int device) override;
    void CloseIn(int device) override;
    bool OpenOut(int device) override;
    void CloseOut(int device) override;
    bool Send(int device, const MidiDeviceMessage& message) override;

    // As the driver thread would.
    void Inject(int device, uint32_t packed);
    // Raw MIDI bytes of the device, read as a driver reads them: system
    // exclusive arrives in pieces.
    void InjectBytes(int device, const std::vector<uint8_t>& bytes);

    int InOpenCalls() const;
    std::set<int> OpenInputs() const;
    std::set<int> OpenOutputs() const;
    std::vector<Sent> SentMessages() const;

private:
    mutable std::mutex m_lock;
    int m_inOpenCalls = 0;
    std::set<int> m_openIn;
    std::set<int> m_openOut;
    std::vector<Sent> m_sent;
    std::map<int, MidiByteAssembler> m_assemblers;
};
