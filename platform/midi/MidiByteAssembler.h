// Turns the MIDI bytes of one source into device messages: short messages
// whole, system exclusive in pieces of at most kSysexPiece bytes, each piece
// handed on as it fills or when F7 arrives. The buffer is fixed, so a source
// that never ends its system exclusive costs nothing more.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>

#include "platform/midi/MidiDevices.h"

class MidiByteAssembler {
public:
    static constexpr uint32_t kSysexPiece = 1000;
    using Sink = std::function<void(const MidiDeviceMessage&)>;

    void Feed(const uint8_t* bytes, size_t count, const Sink& sink);
    // Forgets a half-read message (the source was closed or lost).
    void Reset();

    // The number of data bytes after a status byte; -1 for a byte that is no status.
    static int DataBytesAfter(uint8_t status);

private:
    void FeedByte(uint8_t byte, const Sink& sink);
    void FlushSysex(const Sink& sink);

    std::array<uint8_t, kSysexPiece> m_sysex{};
    uint32_t m_sysexLength = 0;
    bool m_inSysex = false;
    // The status that data bytes belong to (a channel status stays for
    // running status); 0 when data bytes have nothing to belong to.
    uint8_t m_status = 0;
    uint8_t m_data[2] = {0, 0};
    int m_have = 0;
};
