/*
 * Cuts a raw byte stream into MIDI messages, one byte at a time. The half-read message lives in
 * the members, so one message may span several Feed calls. FeedByte tests for real-time bytes
 * first, then data bytes, then F7, then the other statuses. The sink runs inside Feed, and a
 * system-exclusive message points into the member buffer, so the sink must copy what it wants to
 * keep.
 */
#include "platform/midi/MidiByteAssembler.h"

int MidiByteAssembler::DataBytesAfter(uint8_t status) {
    if (status < 0x80) return -1;
    switch (status & 0xF0) {
        case 0xC0:
        case 0xD0:
            return 1;
        case 0xF0:
            break;
        default:
            return 2;
    }
    switch (status) {
        case 0xF1:
        case 0xF3:
            return 1;
        case 0xF2:
            return 2;
        default:
            return 0;
    }
}

void MidiByteAssembler::Reset() {
    m_sysexLength = 0;
    m_inSysex = false;
    m_status = 0;
    m_have = 0;
}

void MidiByteAssembler::Feed(const uint8_t* bytes, size_t count, const Sink& sink) {
    for (size_t i = 0; i < count; ++i) FeedByte(bytes[i], sink);
}

void MidiByteAssembler::FlushSysex(const Sink& sink) {
    if (m_sysexLength == 0) return;
    MidiDeviceMessage message;
    message.sysex = m_sysex.data();
    message.sysexLength = m_sysexLength;
    m_sysexLength = 0;
    sink(message);
}

void MidiByteAssembler::FeedByte(uint8_t byte, const Sink& sink) {
    if (byte >= 0xF8) {
        // Real-time bytes may come anywhere, even inside system exclusive.
        MidiDeviceMessage message;
        message.packed = byte;
        sink(message);
        return;
    }
    if (byte < 0x80) {
        if (m_inSysex) {
            m_sysex[m_sysexLength++] = byte;
            // Flushing as soon as the buffer is full keeps m_sysexLength below kSysexPiece between
            // bytes, which the unchecked writes to m_sysex rely on.
            if (m_sysexLength == kSysexPiece) FlushSysex(sink);
            return;
        }
        if (m_status == 0) return;
        m_data[m_have++] = byte;
        // With 90 3C 40 the third byte completes 0x403C90. The status stays, so a following 3E 40
        // gives 0x403E90.
        if (m_have < DataBytesAfter(m_status)) return;
        MidiDeviceMessage message;
        message.packed = m_status | (m_have > 0 ? m_data[0] << 8 : 0) | (m_have > 1 ? m_data[1] << 16 : 0);
        m_have = 0;
        // Only channel statuses run on; data after a finished system message is dropped.
        if (m_status >= 0xF0) m_status = 0;
        sink(message);
        return;
    }
    if (byte == 0xF7) {
        if (!m_inSysex) return;
        m_sysex[m_sysexLength++] = byte;
        m_inSysex = false;
        FlushSysex(sink);
        return;
    }
    // Any other status ends an unfinished system exclusive as it stands.
    if (m_inSysex) {
        m_inSysex = false;
        FlushSysex(sink);
    }
    m_have = 0;
    m_status = 0;
    if (byte == 0xF0) {
        m_inSysex = true;
        m_sysex[m_sysexLength++] = byte;
        return;
    }
    if (DataBytesAfter(byte) == 0) {
        MidiDeviceMessage message;
        message.packed = byte;
        sink(message);
        return;
    }
    m_status = byte;
}
