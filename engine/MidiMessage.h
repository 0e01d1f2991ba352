// MidiMessage: one MIDI message, copied by value through the system.
#pragma once

#include <cstdint>
#include <memory>

struct MidiMessage {
    int16_t port = -1;
    // The status byte with its low nibble cleared; 0 in a system-exclusive record.
    uint8_t status = 0;
    // The status byte's low nibble + 1 (1..16); 0 when the status is used alone.
    uint8_t channel = 0;
    uint8_t data1 = 0;
    uint8_t data2 = 0;
    std::unique_ptr<uint8_t[]> sysexData;
    uint32_t sysexLength = 0;

    MidiMessage() = default;
    MidiMessage(uint8_t status, uint8_t channel, uint8_t data1, uint8_t data2);
    MidiMessage(const MidiMessage& other);
    MidiMessage& operator=(const MidiMessage& other);
    MidiMessage(MidiMessage&&) noexcept = default;
    MidiMessage& operator=(MidiMessage&&) noexcept = default;
    ~MidiMessage() = default;

    static MidiMessage ConstructFromStatus(uint8_t statusByte, uint8_t data1, uint8_t data2);
    static MidiMessage ConstructFromPacked(uint32_t packed);
    // Takes ownership of the buffer.
    static MidiMessage ConstructSysex(std::unique_ptr<uint8_t[]> buffer, uint32_t length);

    void CopyFrom(const MidiMessage& other);
    uint8_t GetStatusByte() const;
    uint32_t GetPacked() const;
};
