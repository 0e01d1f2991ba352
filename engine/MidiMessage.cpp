/*
 * Converts between raw MIDI bytes and a record that keeps the message kind and the 1-based channel
 * apart. Both short-message factories split the status byte, and GetStatusByte joins it again for
 * GetPacked. System-exclusive data lives in an owned buffer that copies duplicate.
 */
#include "engine/MidiMessage.h"

#include <algorithm>

MidiMessage::MidiMessage(uint8_t status_, uint8_t channel_, uint8_t data1_, uint8_t data2_)
    : status(status_), channel(channel_), data1(data1_), data2(data2_) {
}

MidiMessage::MidiMessage(const MidiMessage& other) {
    CopyFrom(other);
}

// Copying onto itself must be skipped, because CopyFrom drops the buffer before reading the
// source.
MidiMessage& MidiMessage::operator=(const MidiMessage& other) {
    if (this != &other)
        CopyFrom(other);
    return *this;
}

// 0x93 becomes status 0x90 and channel 4. A system byte is split the same way: 0xF8 gives 0xF0 and
// channel 9, and GetStatusByte restores it.
MidiMessage MidiMessage::ConstructFromStatus(uint8_t statusByte, uint8_t data1, uint8_t data2) {
    return MidiMessage(statusByte & 0xF0, static_cast<uint8_t>((statusByte & 0x0F) + 1), data1, data2);
}

// The lowest byte is the status: 0x643C90 gives 0x90, 0x3C, 0x64. The top byte is ignored.
MidiMessage MidiMessage::ConstructFromPacked(uint32_t packed) {
    return ConstructFromStatus(static_cast<uint8_t>(packed & 0xFF), static_cast<uint8_t>((packed >> 8) & 0xFF),
                               static_cast<uint8_t>((packed >> 16) & 0xFF));
}

MidiMessage MidiMessage::ConstructSysex(std::unique_ptr<uint8_t[]> buffer, uint32_t length) {
    MidiMessage message;
    message.sysexData = std::move(buffer);
    message.sysexLength = length;
    return message;
}

void MidiMessage::CopyFrom(const MidiMessage& other) {
    port = other.port;
    status = other.status;
    channel = other.channel;
    data1 = other.data1;
    data2 = other.data2;
    sysexLength = other.sysexLength;
    sysexData.reset();
    if (other.sysexData && other.sysexLength != 0) {
        sysexData = std::make_unique<uint8_t[]>(other.sysexLength);
        std::copy_n(other.sysexData.get(), other.sysexLength, sysexData.get());
    }
}

uint8_t MidiMessage::GetStatusByte() const {
    if (channel == 0)
        return status;
    return static_cast<uint8_t>(status | (channel - 1));
}

// The buffer is not represented: a record from ConstructSysex packs to 0.
uint32_t MidiMessage::GetPacked() const {
    return (static_cast<uint32_t>(data2) << 16) | (static_cast<uint32_t>(data1) << 8) | GetStatusByte();
}
