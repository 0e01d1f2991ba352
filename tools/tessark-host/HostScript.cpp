/*
 * Turns the text of a host script into two timed lists, MIDI messages and host commands, with
 * times in sample frames. Each line holds a time, a command and its arguments; one reader walks
 * through its words, and the first bad word throws a ScriptError with the line's number. A command
 * is tried as MIDI first, then as a host command, where the gui- names have a parser of their own.
 * Events of a MIDI file can be appended to the same list. Neither step puts anything in order, so
 * SortHostScript belongs after the last addition.
 */
#include "tools/tessark-host/HostScript.h"

#include "platform/audio/MidiFile.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <sstream>

namespace {

// Reads one line word by word. Its position is shared by the parsers it is passed to, so each must
// take exactly its own arguments.
class LineReader {
public:
    LineReader(const std::string& line, int number) : m_stream(line), m_number(number) {}

    bool Next(std::string& word) { return static_cast<bool>(m_stream >> word); }

    std::string Word(const char* what) {
        std::string word;
        if (!Next(word))
            Fail(std::string("missing ") + what);
        return word;
    }

    // The whole word has to be the number: "12x" fails because the parse stops at the x. The range
    // test is written as a negated "inside", so that a NaN, for which every comparison is false,
    // is refused too.
    template <typename T>
    T Number(const char* what, T lowest, T highest) {
        const std::string word = Word(what);
        T value{};
        const char* end = word.data() + word.size();
        const auto result = std::from_chars(word.data(), end, value);
        if (result.ec != std::errc() || result.ptr != end || !(value >= lowest && value <= highest))
            Fail(std::string("bad ") + what + " \"" + word + "\"");
        return value;
    }

    // Scripts count channels from 1 and MIDI from 0: channel 16 becomes 15, the low four bits of a
    // status byte.
    uint8_t Channel() { return static_cast<uint8_t>(Number<int>("channel", 1, 16) - 1); }
    uint8_t Data(const char* what) { return static_cast<uint8_t>(Number<int>(what, 0, 127)); }

    // Refuses words left over after the arguments, so that one too many is an error and is not
    // silently dropped.
    void End() {
        std::string extra;
        if (Next(extra))
            Fail("unexpected \"" + extra + "\"");
    }

    [[noreturn]] void Fail(const std::string& reason) const {
        throw ScriptError("script line " + std::to_string(m_number) + ": " + reason);
    }

private:
    std::istringstream m_stream;
    int m_number;
};

// A time is a frame number, or seconds when it ends in s: at 48000 Hz "1.5s" and "72000" are the
// same frame. A fraction is only accepted with the s, and seconds stop at 86400, one day.
int64_t ParseTime(LineReader& reader, uint32_t sampleRate) {
    const std::string word = reader.Word("time");
    // Safe on the last character, because a word read from the stream has at least one. A lone "s"
    // leaves an empty number, which the parse below refuses.
    const bool isSeconds = word.back() == 's';
    const std::string number = isSeconds ? word.substr(0, word.size() - 1) : word;
    const char* end = number.data() + number.size();
    if (isSeconds) {
        double seconds = 0;
        const auto result = std::from_chars(number.data(), end, seconds);
        if (result.ec != std::errc() || result.ptr != end || !(seconds >= 0 && seconds <= 86400))
            reader.Fail("bad time \"" + word + "\"");
        return static_cast<int64_t>(std::llround(seconds * sampleRate));
    }
    int64_t frame = 0;
    const auto result = std::from_chars(number.data(), end, frame);
    if (result.ec != std::errc() || result.ptr != end || frame < 0)
        reader.Fail("bad time \"" + word + "\"");
    return frame;
}

// Takes the rest of the line as hexadecimal bytes without a prefix: "90 3C 64" gives three bytes,
// while "0x90" fails at the x.
std::vector<uint8_t> ParseRaw(LineReader& reader) {
    std::vector<uint8_t> bytes;
    std::string word;
    while (reader.Next(word)) {
        unsigned value = 0;
        const char* end = word.data() + word.size();
        const auto result = std::from_chars(word.data(), end, value, 16);
        if (result.ec != std::errc() || result.ptr != end || value > 0xFF)
            reader.Fail("bad byte \"" + word + "\"");
        bytes.push_back(static_cast<uint8_t>(value));
    }
    // A message starting with F0 may have any length but must end in F7, so a lone F0 is refused.
    // Others have one to three bytes, and the first must have its top bit set.
    const bool sysex = !bytes.empty() && bytes.front() == 0xF0;
    if (bytes.empty() || (bytes.front() & 0x80) == 0 || (!sysex && bytes.size() > 3) ||
        (sysex && bytes.back() != 0xF7))
        reader.Fail("raw needs a status byte and at most 2 data bytes, or F0 ... F7");
    return bytes;
}

// Returns false without having taken a word from the reader, so the caller can go on to
// ParseHostCommand with the same reader.
bool ParseMidiCommand(const std::string& command, LineReader& reader, std::vector<uint8_t>& bytes) {
    struct ChannelCommand {
        const char* name;
        uint8_t status;
        // Names of the arguments for error messages; a null second name marks a message with one
        // data byte.
        const char* first;
        const char* second;
    };
    static const ChannelCommand kCommands[] = {{"note-on", 0x90, "note", "velocity"},
                                               {"note-off", 0x80, "note", "velocity"},
                                               {"cc", 0xB0, "controller", "value"},
                                               {"program-change", 0xC0, "program", nullptr}};
    for (const ChannelCommand& entry : kCommands) {
        if (command != entry.name)
            continue;
        const uint8_t channel = reader.Channel();
        // "note-on 1 60 100" gives 90 3C 64: the status with channel 0 in its low bits, then the
        // two data bytes.
        bytes = {static_cast<uint8_t>(entry.status | channel), reader.Data(entry.first)};
        if (entry.second != nullptr)
            bytes.push_back(reader.Data(entry.second));
        return true;
    }
    if (command == "pitch-bend") {
        const uint8_t channel = reader.Channel();
        const int value = reader.Number<int>("bend (0 to 16383)", 0, 16383);
        // The 14 bits go out as two groups of seven, the low one first. The centre 8192 gives 00
        // and 40, the highest value 16383 gives 7F and 7F.
        bytes = {static_cast<uint8_t>(0xE0 | channel), static_cast<uint8_t>(value & 0x7F),
                 static_cast<uint8_t>(value >> 7)};
        return true;
    }
    if (command == "raw") {
        bytes = ParseRaw(reader);
        return true;
    }
    return false;
}

// Positions are the editor window's client pixels.
void ParseGuiCommand(const std::string& command, LineReader& reader, HostCommand& host) {
    using Gesture = HostCommand::Gesture;
    // The bound also keeps the arithmetic of a drag inside 32 bits: the longest way is 131072
    // pixels, and times 10000 steps that is 1310720000.
    constexpr int32_t kFar = 1 << 16;
    host.kind = HostCommand::Kind::Gui;
    const auto position = [&] {
        host.gui.push_back(reader.Number<int32_t>("x", -kFar, kFar));
        host.gui.push_back(reader.Number<int32_t>("y", -kFar, kFar));
    };
    if (command == "gui-move") {
        host.gesture = Gesture::Move;
        position();
    } else if (command == "gui-press" || command == "gui-release") {
        host.gesture = command == "gui-press" ? Gesture::Press : Gesture::Release;
        host.gui.push_back(reader.Number<int32_t>("button (1 to 5)", 1, 5));
    } else if (command == "gui-drag") {
        host.gesture = Gesture::Drag;
        // Start first, then end; PerformGui reads the five numbers by index, so this order must
        // stay.
        position();
        position();
        host.gui.push_back(reader.Number<int32_t>("steps", 1, 10000));
    } else if (command == "gui-wheel") {
        host.gesture = Gesture::Wheel;
        host.gui.push_back(reader.Number<int32_t>("notches", -1000, 1000));
    } else if (command == "gui-key") {
        host.gesture = Gesture::Key;
        // Any word passes here. Whether it names a key is found out only when the gesture is
        // performed.
        host.text = reader.Word("key name");
    } else {
        reader.Fail("unknown command \"" + command + "\"");
    }
}

// Here "program" is a command to the host, whereas "program-change" has already been taken as a
// MIDI message.
HostCommand ParseHostCommand(const std::string& command, LineReader& reader) {
    HostCommand host;
    if (command == "param") {
        host.kind = HostCommand::Kind::Parameter;
        host.index = reader.Number<int32_t>("parameter index", 0, INT32_MAX);
        host.value = reader.Number<double>("parameter value", 0, 1);
    } else if (command == "program") {
        host.kind = HostCommand::Kind::Program;
        host.index = reader.Number<int32_t>("program", 0, INT32_MAX);
    } else if (command == "transport") {
        host.kind = HostCommand::Kind::Transport;
        const std::string state = reader.Word("play or stop");
        if (state != "play" && state != "stop")
            reader.Fail("transport takes play or stop");
        host.play = state == "play";
    } else if (command == "tempo") {
        host.kind = HostCommand::Kind::Tempo;
        host.value = reader.Number<double>("tempo", 1, 1000);
    } else if (command.rfind("gui-", 0) == 0) {
        ParseGuiCommand(command, reader, host);
    } else {
        reader.Fail("unknown command \"" + command + "\"");
    }
    return host;
}

}  // namespace

HostScript ParseHostScript(const std::string& text, uint32_t sampleRate) {
    HostScript script;
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    while (std::getline(lines, line)) {
        ++number;
        // A # cuts off the rest of the line wherever it stands, even inside a word.
        const size_t comment = line.find('#');
        if (comment != std::string::npos)
            line.erase(comment);
        LineReader reader(line, number);
        std::string first;
        {
            // A second reader looks for a first word, so that blank and comment-only lines are
            // skipped and the real reader still stands before the time. The line number has been
            // counted by then and stays right for later errors.
            LineReader probe(line, number);
            if (!probe.Next(first))
                continue;
        }
        const int64_t frame = ParseTime(reader, sampleRate);
        const std::string command = reader.Word("command");
        TimedMidi midi;
        if (ParseMidiCommand(command, reader, midi.bytes)) {
            midi.frame = frame;
            script.midi.push_back(std::move(midi));
        } else {
            HostCommand host = ParseHostCommand(command, reader);
            host.frame = frame;
            reader.End();
            script.commands.push_back(host);
            continue;
        }
        reader.End();
    }
    return script;
}

bool HostScript::HasGuiCommands() const {
    return std::any_of(commands.begin(), commands.end(),
                       [](const HostCommand& command) { return command.kind == HostCommand::Kind::Gui; });
}

void AddMidiFile(HostScript& script, const std::string& path, uint32_t sampleRate) {
    const MidiFile file = ReadMidiFileAt(path);
    for (const MidiFileEvent& event : file.events) {
        TimedMidi midi;
        // Ticks become frames at the given rate, so these events can be sorted together with those
        // of the script.
        midi.frame = static_cast<int64_t>(file.TickToFrame(event.tick, sampleRate));
        midi.bytes.assign(event.bytes, event.bytes + event.size);
        script.midi.push_back(std::move(midi));
    }
}

void SortHostScript(HostScript& script) {
    const auto byFrame = [](const auto& a, const auto& b) { return a.frame < b.frame; };
    // Stable, so entries on the same frame keep the order in which they were added. The two lists
    // are sorted apart: nothing here tells whether a message or a command on the same frame comes
    // first.
    std::stable_sort(script.midi.begin(), script.midi.end(), byFrame);
    std::stable_sort(script.commands.begin(), script.commands.end(), byFrame);
}
