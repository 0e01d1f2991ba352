#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

// Standard MIDI Files of format 0 and 1 (format 2 is read as format 1): the
// channel messages of every track, with running status, timed in audio
// frames through the file's tempo map.

class MidiFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct MidiFileEvent {
    uint64_t tick = 0;
    uint32_t track = 0;
    uint8_t bytes[3] = {0, 0, 0};
    uint8_t size = 0;
};

struct MidiTempoChange {
    uint64_t tick = 0;
    uint32_t microsecondsPerQuarter = 500000;
};

struct MidiFile {
    uint16_t format = 0;
    uint16_t trackCount = 0;
    uint16_t division = 0;                  // ticks per quarter, or SMPTE when the top bit is set
    std::vector<MidiFileEvent> events;      // by tick; ties keep track then file order
    std::vector<MidiTempoChange> tempoMap;  // by tick

    // The frame at which a tick sounds, rounded to the nearest frame.
    uint64_t TickToFrame(uint64_t tick, uint32_t sampleRate) const;
};

// Throws MidiFileError on a malformed file.
MidiFile ReadMidiFile(const uint8_t* data, size_t size);
// A file that cannot be read throws UserFileError (platform/win/UserFile.h).
MidiFile ReadMidiFileAt(const std::string& path);
