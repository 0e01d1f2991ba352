// Runs one stream primitive of a given id in an engine, sample by sample,
// and writes every output's lanes.
//
//   tessark-primrun ID --samples N [--rate R] [--out FILE] [inputs and events]
//     --stream PIN FILE          lanes of a stream input for every sample: raw
//                                float32 (float64 for double streams), 4 lanes
//                                per sample, N samples
//     --lanes PIN V0 V1 V2 V3    the same input held at four values
//     --int PIN N | --float PIN X | --array PIN X,Y,...   a value input
//     --trigger PIN SAMPLE       a trigger at the input before that sample
//     --midi PIN SAMPLE STATUS D1 D2   a MIDI message (status without channel)
//     --mem PIN FILE CHANNELS    a Mem input: the raw float32 samples of FILE
//     --mem-array PIN LIST       a MemArray input: FILE:CHANNELS entries joined
//                                by commas, "-" for a missing entry
//     --mem-out FILE             after the last sample, the samples of every
//                                memory given, in the order given
//     --table NAME FILE          writes an assembler wave table and exits
//
// Output: per sample, the lanes of output 0, 1, ... (16 bytes each, 32 for
// double streams), raw, in the order rendered. Run mode 2 without wave-table
// cache files, so every table is complete before the first sample.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <map>
#include <string>
#include <vector>

#include "asm/wavetables/WaveTables.h"
#include "platform/win/UserFile.h"
#include "tests/stream/PrimitiveRig.h"
#include "tools/common/ToolMain.h"

namespace {

// Turns the command line into per-pin inputs and timed events, feeds them to a rig holding one
// primitive, and collects the rendered lanes in memory until the last sample is done. Parse only
// sorts the arguments into Options; whether a pin exists and takes that kind of input is checked
// in Run, because the pin types are known only once the rig is built. Initial values and memories
// go in before OnInit and Rebuild, then each sample takes its events and stream lanes before Step.
// LoadedMemories lives through the whole run, since the rig's values hold plain pointers into it.
// A leading --table bypasses all of this and dumps a wave table.
const ToolDescription Tool{"tessark-primrun",
                           "usage: tessark-primrun ID --samples N [--rate R] [--out FILE] [--stream PIN FILE]\n"
                           "         [--lanes PIN V0 V1 V2 V3] [--int PIN N] [--float PIN X] [--array PIN X,Y,...]\n"
                           "         [--trigger PIN SAMPLE] [--midi PIN SAMPLE STATUS D1 D2]\n"
                           "         [--mem PIN FILE CHANNELS] [--mem-array PIN LIST] [--mem-out FILE]\n"
                           "       tessark-primrun --table NAME FILE\n"
                           "  renders one stream primitive sample by sample and writes every output's lanes\n"};

// One timed input; the sample it is due at is not stored here but is the key in Options::events.
// The three data fields are used only when midi is true and are zero for a trigger.
struct Event {
    int pin;
    bool midi;
    int status, data1, data2;
};

// A memory of a Mem or MemArray input; the blocks keep their samples in place.
struct Memory {
    std::string path;
    int channels = 1;
    // Set for a "-" entry: Load then returns null without looking at path or channels, so the
    // entry keeps its place in the list.
    bool missing = false;
};

// Maps are keyed by pin, so repeating an option for a pin replaces the earlier value, except for
// --mem-array, which adds to the pin's list.
struct Options {
    int id = 0;
    int samples = 1;
    int rate = 48000;
    std::string out;
    std::map<int, std::vector<uint8_t>> streams;
    // Each entry has exactly four lanes, which SetHeld relies on when it indexes them.
    std::map<int, std::vector<double>> held;
    std::map<int, int> ints;
    std::map<int, float> floats;
    std::map<int, std::vector<float>> arrays;
    // Keyed by sample, not by pin. Events of the same sample keep the order in which they were
    // given.
    std::multimap<int, Event> events;
    std::map<int, Memory> mems;
    std::map<int, std::vector<Memory>> memArrays;
    std::string memOut;
};

// Owns the memory behind the pointers handed to the rig. Blocks are held through unique_ptr, so
// their addresses survive growth of the vector, and a map never moves its lists when another pin
// is added.
struct LoadedMemories {
    std::vector<SampleBuffer> buffers;
    std::vector<std::unique_ptr<MemBlock>> blocks;
    std::map<int, std::vector<MemBlock*>> lists;

    // Reads the file anew for each entry, so two entries naming the same file get separate
    // samples. The size passed to the block is in bytes, not in samples or frames.
    MemBlock* Load(const Memory& memory) {
        if (memory.missing)
            return nullptr;
        const std::vector<uint8_t> bytes = ReadUserFile(memory.path);
        SampleBuffer buffer = SampleBuffer::Allocate(static_cast<int64_t>(bytes.size()));
        if (!buffer)
            throw ToolFailure(2, "no memory for " + memory.path);
        // The data pointer of an empty vector may be null, which memcpy does not allow even for
        // zero bytes.
        if (!bytes.empty())
            std::memcpy(buffer.GetData(), bytes.data(), bytes.size());
        blocks.push_back(std::make_unique<MemBlock>(buffer.GetData(), static_cast<int32_t>(bytes.size()), memory.channels));
        buffers.push_back(std::move(buffer));
        return blocks.back().get();
    }
};

// Base 0 takes decimal, hexadecimal and octal: "0x90" gives 144 and "010" gives 8. Empty text or
// trailing characters, as in "12k", are refused.
int Number(const std::string& text) {
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 0);
    if (end == text.c_str() || *end != '\0')
        throw ToolUsageError("not a number: " + text);
    return static_cast<int>(value);
}

double Real(const std::string& text) {
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (end == text.c_str() || *end != '\0')
        throw ToolUsageError("not a number: " + text);
    return value;
}

// Splits at commas: "0.5,-1" finds the comma at 3, reads "0.5", and goes on from 4 to read "-1".
// Empty text gives an empty array, but an empty piece, as after a trailing comma, reaches Real and
// is refused.
std::vector<float> Array(const std::string& text) {
    std::vector<float> values;
    size_t start = 0;
    while (start <= text.size() && !text.empty()) {
        const size_t comma = text.find(',', start);
        // Without a further comma the length is npos minus start, still far beyond the text, and
        // substr cuts it off at the end.
        values.push_back(static_cast<float>(Real(text.substr(start, comma - start))));
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return values;
}

int WriteTable(const std::string& name, const std::string& path) {
    streamtest::PluginTables tables;
    const void* table = GetWaveTableAddress(CString(name.c_str()));
    if (table == nullptr)
        throw ToolFailure(2, "no wave table " + name);
    // The address comes without a length, so the name decides how much is written. The float sine
    // tables take 2 * 65536 * 4 = 524288 bytes, the double ones twice that; a name matched by no
    // branch gets the size of the double saw table.
    size_t bytes = 0;
    if (name == "sine" || name == "cosine")
        bytes = 2 * 65536 * sizeof(float);
    else if (name == "dsine" || name == "dcosine")
        bytes = 2 * 65536 * sizeof(double);
    else if (name == "sawtooth" || name == "triangle")
        bytes = WaveTableByteSize(BandLimitedTable::SawFloat);
    else
        bytes = WaveTableByteSize(BandLimitedTable::SawDouble);
    WriteUserFile(path, table, bytes);
    return 0;
}

// The first argument must be the id; options may follow in any order. Stream files are read here
// already, while memory files are read only in Run.
Options Parse(const std::vector<std::string>& arguments) {
    Options options;
    size_t i = 0;
    // Advances the same index as the loop below, so values taken here are not seen again as
    // options. A value is taken as it stands, which lets negative numbers through.
    auto next = [&](const std::string& option) -> const std::string& {
        if (++i >= arguments.size())
            throw ToolUsageError(option + " needs more values");
        return arguments[i];
    };
    if (arguments.empty())
        throw ToolUsageError("no primitive id given");
    options.id = Number(arguments[0]);
    for (i = 1; i < arguments.size(); ++i) {
        const std::string option = arguments[i];
        if (option == "--samples") {
            options.samples = Number(next(option));
        } else if (option == "--rate") {
            options.rate = Number(next(option));
        } else if (option == "--out") {
            options.out = next(option);
        } else if (option == "--stream") {
            const int pin = Number(next(option));
            options.streams[pin] = ReadUserFile(next(option));
        } else if (option == "--lanes") {
            const int pin = Number(next(option));
            std::vector<double> lanes;
            for (int lane = 0; lane < 4; ++lane)
                lanes.push_back(Real(next(option)));
            options.held[pin] = lanes;
        } else if (option == "--int") {
            const int pin = Number(next(option));
            options.ints[pin] = Number(next(option));
        } else if (option == "--float") {
            const int pin = Number(next(option));
            options.floats[pin] = static_cast<float>(Real(next(option)));
        } else if (option == "--array") {
            const int pin = Number(next(option));
            options.arrays[pin] = Array(next(option));
        } else if (option == "--trigger") {
            const int pin = Number(next(option));
            options.events.emplace(Number(next(option)), Event{pin, false, 0, 0, 0});
        } else if (option == "--midi") {
            // The values are read one by one into locals because the arguments of a call may be
            // evaluated in any order. "--midi 2 100 0x90 60 127" becomes an event at sample 100
            // for pin 2 with status 144.
            const int pin = Number(next(option));
            const int sample = Number(next(option));
            const int status = Number(next(option));
            const int data1 = Number(next(option));
            options.events.emplace(sample, Event{pin, true, status, data1, Number(next(option))});
        } else if (option == "--mem") {
            const int pin = Number(next(option));
            const std::string path = next(option);
            options.mems[pin] = Memory{path, Number(next(option)), false};
        } else if (option == "--mem-array") {
            const int pin = Number(next(option));
            std::vector<Memory>& list = options.memArrays[pin];
            const std::string text = next(option);
            size_t start = 0;
            // "a.raw:2,-" gives a.raw with 2 channels, then a missing entry. Empty text yields one
            // empty entry, which is refused for lacking a colon.
            while (start <= text.size()) {
                const size_t comma = text.find(',', start);
                const std::string entry = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
                // The last colon separates the channels, so a path may contain colons itself; it
                // cannot contain commas.
                const size_t colon = entry.rfind(':');
                if (entry == "-")
                    list.push_back(Memory{"", 0, true});
                else if (colon == std::string::npos)
                    throw ToolUsageError("a memory entry is FILE:CHANNELS or -");
                else
                    list.push_back(Memory{entry.substr(0, colon), Number(entry.substr(colon + 1)), false});
                if (comma == std::string::npos)
                    break;
                start = comma + 1;
            }
        } else if (option == "--mem-out") {
            options.memOut = next(option);
        } else {
            throw ToolUsageError("unknown option " + option);
        }
    }
    // Zero is accepted: the rig is still built and checked, and the output is empty.
    if (options.samples < 0)
        throw ToolUsageError("--samples must not be negative");
    return options;
}

// The range test comes first, so InputType is never asked about a pin that does not exist. Call
// this before touching a pin through Value or SetLanes.
void CheckPin(const streamtest::PrimitiveRig& rig, int pin, bool stream) {
    const CInst* primitive = rig.Primitive();
    if (pin < 0 || pin >= primitive->GetInputCount() || streamtest::IsStreamPin(rig.InputType(pin)) != stream)
        throw ToolFailure(2, "input " + std::to_string(pin) + (stream ? " is not a stream input" : " is not a value input"));
}

void SetHeld(streamtest::PrimitiveRig& rig, int pin, const std::vector<double>& lanes) {
    // Room for four 8-byte lanes. A float input fills only the first 16 bytes, at offsets 0, 4, 8
    // and 12.
    uint8_t bytes[32] = {};
    for (int lane = 0; lane < 4; ++lane) {
        if (streamtest::LaneBytes(rig.InputType(pin)) == 8)
            std::memcpy(bytes + 8 * lane, &lanes[lane], 8);
        else {
            const float value = static_cast<float>(lanes[lane]);
            std::memcpy(bytes + 4 * lane, &value, 4);
        }
    }
    rig.SetLanes(pin, bytes);
}

int Run(const Options& options) {
    streamtest::PrimitiveRig rig(options.id, options.rate);
    for (const auto& [pin, value] : options.ints) {
        CheckPin(rig, pin, false);
        rig.Value(pin).m_int = value;
    }
    for (const auto& [pin, value] : options.floats) {
        CheckPin(rig, pin, false);
        rig.Value(pin).m_float = value;
    }
    for (const auto& [pin, values] : options.arrays) {
        CheckPin(rig, pin, false);
        // Set for an empty list as well, so an empty --array still counts as an array given.
        rig.Value(pin).m_hasArray = true;
        rig.Value(pin).m_array = values;
    }
    LoadedMemories memories;
    for (const auto& [pin, memory] : options.mems) {
        CheckPin(rig, pin, false);
        rig.Value(pin).m_mem = memories.Load(memory);
    }
    for (const auto& [pin, list] : options.memArrays) {
        CheckPin(rig, pin, false);
        // Must be a reference to the list inside memories: its address is stored in the rig's
        // value below and has to outlast this loop.
        std::vector<MemBlock*>& blocks = memories.lists[pin];
        for (const Memory& memory : list)
            blocks.push_back(memories.Load(memory));
        rig.Value(pin).m_memArray = &blocks;
    }
    for (const auto& [pin, lanes] : options.held) {
        CheckPin(rig, pin, true);
        SetHeld(rig, pin, lanes);
    }
    for (const auto& [pin, bytes] : options.streams) {
        CheckPin(rig, pin, true);
        // For 48000 samples of a float input this is 48000 * 4 * 4 = 768000 bytes. A longer file
        // is accepted and its tail ignored. Checking here keeps the reads in the sample loop
        // within the file.
        const size_t needed = static_cast<size_t>(options.samples) * 4 * streamtest::LaneBytes(rig.InputType(pin));
        if (bytes.size() < needed)
            throw ToolFailure(2, "the stream of input " + std::to_string(pin) + " is shorter than the samples asked for");
    }
    // Values set before the first sample reach the primitive as after a load.
    rig.Primitive()->OnInit();
    rig.Rebuild();
    if (!rig.IsReady())
        throw ToolFailure(1, "the stream program was not built");
    std::vector<uint8_t> output;
    for (int sample = 0; sample < options.samples; ++sample) {
        // Events come before Step, so one at sample 0 acts on the first rendered sample. Those
        // outside 0 to samples - 1 never come due, and their pins are not checked.
        const auto due = options.events.equal_range(sample);
        for (auto event = due.first; event != due.second; ++event) {
            CheckPin(rig, event->second.pin, false);
            if (event->second.midi)
                rig.Midi(event->second.pin, static_cast<uint8_t>(event->second.status),
                         static_cast<uint8_t>(event->second.data1), static_cast<uint8_t>(event->second.data2));
            else
                rig.Trigger(event->second.pin);
        }
        // Runs for every sample, so a pin given both --lanes and --stream plays the stream. For a
        // float input, sample 3 starts at byte 48.
        for (const auto& [pin, bytes] : options.streams) {
            const size_t size = 4 * streamtest::LaneBytes(rig.InputType(pin));
            rig.SetLanes(pin, bytes.data() + size * static_cast<size_t>(sample));
        }
        rig.Step();
        for (int pin = 0; pin < rig.OutputCount(); ++pin) {
            const uint8_t* slot = rig.OutputSlot(pin);
            // Appended at once, before the next Step. One float and one double output add 16 + 32
            // = 48 bytes per sample.
            output.insert(output.end(), slot, slot + 4 * streamtest::LaneBytes(rig.OutputType(pin)));
        }
    }
    if (!options.memOut.empty()) {
        std::vector<uint8_t> samples;
        // Blocks are in load order: the --mem inputs by ascending pin, then the --mem-array lists
        // by ascending pin. Missing entries have no block and add nothing.
        for (const auto& block : memories.blocks) {
            const auto* first = static_cast<const uint8_t*>(block->m_data);
            samples.insert(samples.end(), first, first + block->m_size);
        }
        WriteUserFile(options.memOut, samples.data(), samples.size());
    }
    // Nothing rendered is written until here, so a failure during the samples leaves no partial
    // output.
    if (options.out.empty())
        std::fwrite(output.data(), 1, output.size(), stdout);
    else
        WriteUserFile(options.out, output.data(), output.size());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    return RunTool(Tool, argc, argv, [](const std::vector<std::string>& arguments) {
        // Recognised only as the first argument, before Parse would try to read it as an id.
        if (!arguments.empty() && arguments[0] == "--table") {
            if (arguments.size() != 3)
                throw ToolUsageError("--table needs a name and a file");
            return WriteTable(arguments[1], arguments[2]);
        }
        return Run(Parse(arguments));
    });
}
