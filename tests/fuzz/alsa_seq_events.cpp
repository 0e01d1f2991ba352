// Sequencer events from other programs, as the input thread turns them into
// device messages. The input is a stream of events: a byte whose low two bits
// name the source and whose bit 2 says system exclusive (then a length byte
// and that many bytes follow) or a short event (then its 1 to 3 bytes, the
// count in bits 3-4 plus one). Each source has its own assembler. No piece
// passes 1000 bytes, and each source's pieces, put together, are exactly the
// system-exclusive bytes that a plain reading of its stream finds, in order.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/midi/MidiByteAssembler.h"

namespace {

constexpr int kSources = 4;

// What a source's system exclusive holds: from F0 to F7, or up to the status
// that cuts it short; real-time bytes inside are not part of it.
struct Reference {
    bool inSysex = false;
    std::vector<uint8_t> sysex;

    void Feed(uint8_t byte) {
        if (byte >= 0xF8) return;
        if (byte == 0xF0) {
            inSysex = true;
            sysex.push_back(byte);
        } else if (byte == 0xF7) {
            if (inSysex) sysex.push_back(byte);
            inSysex = false;
        } else if (byte >= 0x80) {
            inSysex = false;
        } else if (inSysex) {
            sysex.push_back(byte);
        }
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MidiByteAssembler assemblers[kSources];
    Reference references[kSources];
    std::vector<uint8_t> received[kSources];
    size_t at = 0;
    while (at < size) {
        const uint8_t head = data[at++];
        const int source = head & 3;
        size_t length = ((head >> 3) & 3) + 1;
        if ((head & 4) != 0) {
            if (at >= size) break;
            length = data[at++];
        }
        if (length > size - at) length = size - at;
        const uint8_t* bytes = data + at;
        at += length;
        for (size_t i = 0; i < length; ++i) references[source].Feed(bytes[i]);
        assemblers[source].Feed(bytes, length, [&](const MidiDeviceMessage& message) {
            if (message.sysex == nullptr) {
                if (message.sysexLength != 0 || (message.packed & 0x80) == 0) __builtin_trap();
                return;
            }
            if (message.sysexLength == 0 || message.sysexLength > MidiByteAssembler::kSysexPiece) __builtin_trap();
            received[source].insert(received[source].end(), message.sysex, message.sysex + message.sysexLength);
        });
    }
    for (int source = 0; source < kSources; ++source) {
        // What is still gathering has not been handed on yet.
        const std::vector<uint8_t>& expected = references[source].sysex;
        if (received[source].size() > expected.size()) __builtin_trap();
        if (!std::equal(received[source].begin(), received[source].end(), expected.begin())) __builtin_trap();
        if (!references[source].inSysex && received[source].size() != expected.size()) __builtin_trap();
        if (expected.size() - received[source].size() >= MidiByteAssembler::kSysexPiece) __builtin_trap();
    }
    static_assert(sizeof(MidiByteAssembler) < 2 * MidiByteAssembler::kSysexPiece, "the buffer is fixed");
    return 0;
}
