// Messages for the MIDI component tests, written as their wire bytes.
#pragma once

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <memory>

#include "core/ConnectorOut.h"
#include "core/Inst.h"
#include "core/InstCustom.h"
#include "engine/MidiMessage.h"
#include "tests/components/bench/ComponentBench.h"

namespace miditest {

// A channel or system message from its status byte, as the host hands it in.
inline MidiMessage Wire(uint8_t statusByte, uint8_t data1 = 0, uint8_t data2 = 0) {
    return MidiMessage::ConstructFromStatus(statusByte, data1, data2);
}

inline MidiMessage Sysex(std::initializer_list<uint8_t> bytes) {
    auto buffer = std::make_unique<uint8_t[]>(bytes.size());
    std::copy(bytes.begin(), bytes.end(), buffer.get());
    return MidiMessage::ConstructSysex(std::move(buffer), static_cast<uint32_t>(bytes.size()));
}

inline MidiMessage WithPort(MidiMessage message, int16_t port) {
    message.port = port;
    return message;
}

// Takes the component out of the root module and deletes it, as the editor does.
inline void DeleteComponent(ComponentBench& bench, CInst* component) {
    std::erase(bench.Root().GetContents().m_insts, component);
    delete component;
}

}  // namespace miditest
