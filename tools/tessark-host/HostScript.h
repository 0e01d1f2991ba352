#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

// What the host feeds the plug-in over time: MIDI bytes at a frame, and host
// commands applied before the block that holds their frame.

struct TimedMidi {
    int64_t frame = 0;
    std::vector<uint8_t> bytes;  // a channel message, or F0 ... F7 system exclusive
};

struct HostCommand {
    enum class Kind { Parameter,
                      Program,
                      Transport,
                      Tempo,
                      Gui };
    // What a Gui command does, with its numbers in gui (client pixels,
    // buttons, steps, notches) and a key's name in text.
    enum class Gesture { Move,
                         Press,
                         Release,
                         Drag,
                         Wheel,
                         Key };
    int64_t frame = 0;
    Kind kind = Kind::Parameter;
    int32_t index = 0;
    double value = 0;
    bool play = false;
    Gesture gesture = Gesture::Move;
    std::vector<int32_t> gui;
    std::string text;
};

struct HostScript {
    std::vector<TimedMidi> midi;
    std::vector<HostCommand> commands;

    bool HasGuiCommands() const;
};

class ScriptError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Lines: "<frame | seconds with s> <command> <args>", '#' starts a comment.
// Channels are 1 to 16. Throws ScriptError naming the line.
HostScript ParseHostScript(const std::string& text, uint32_t sampleRate);

// Adds a Standard MIDI File's channel messages.
void AddMidiFile(HostScript& script, const std::string& path, uint32_t sampleRate);

// Both lists stably sorted by frame, so equal frames keep their given order.
void SortHostScript(HostScript& script);
