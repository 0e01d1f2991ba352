// MIDI files come from users: reading must fail cleanly or give events in
// tick order whose frames never go backwards.
#include "platform/audio/MidiFile.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MidiFile file;
    try {
        file = ReadMidiFile(data, size);
    } catch (const MidiFileError&) {
        return 0;
    }
    uint64_t lastFrame = 0;
    uint64_t lastTick = 0;
    for (const MidiFileEvent& event : file.events) {
        if (event.tick < lastTick || event.size < 2 || event.size > 3 || (event.bytes[0] & 0x80) == 0)
            std::abort();
        const uint64_t frame = file.TickToFrame(event.tick, 48000);
        if (frame < lastFrame)
            std::abort();
        lastTick = event.tick;
        lastFrame = frame;
    }
    return 0;
}
