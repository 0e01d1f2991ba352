/*
 * Turns the command line into a HostOptions, or throws UsageError at the first thing wrong. Two
 * local tables drive it: options with a value map to a handler that stores it, and bare flags map
 * to the bool they set. One pass over argv looks an argument up among the flags, then among the
 * value options, and takes what is left as the plug-in's path. Rules that span several options run
 * after the pass, so the order in which the user gives them does not matter. The usage text is
 * kept by hand, so a new option goes into a table and into that text.
 */
#include "tools/tessark-host/Options.h"

#include <charconv>
#include <cmath>
#include <functional>
#include <map>

namespace {

// Accepts the text only if from_chars consumes it to the last character and the number lies within
// lowest and highest, both included. For --block, "65536" passes, while "0", "512x", "" and " 5"
// throw. T is named at the call, so the literal limits convert to the option's type.
template <typename T>
T ParseNumber(const std::string& option, const std::string& text, T lowest, T highest) {
    T value{};
    const char* end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, value);
    // The range test is a negated "inside" so that NaN, which from_chars can read for a double, is
    // refused: it compares false with both limits. A number too large for T already fails through
    // ec.
    if (result.ec != std::errc() || result.ptr != end || !(value >= lowest && value <= highest))
        throw UsageError(option + ": bad value \"" + text + "\"");
    return value;
}

}  // namespace

// A string literal, so the caller frees nothing. The defaults in parentheses repeat the
// initialisers in HostOptions and must change with them.
const char* HostUsage() {
    return "usage: tessark-host [options] PLUGIN.so\n"
           "  --list                 print the plug-in's record, names, programs, parameters and pins\n"
           "  --rate HZ              sample rate (48000)\n"
           "  --block N              block size (512)\n"
           "  --frames N | --seconds S   length to render (default: the input file, else 1 s)\n"
           "  --in FILE.wav          audio for the inputs (PCM 16/24/32 or float32)\n"
           "  --midi FILE.mid        Standard MIDI File to play\n"
           "  --script FILE          timed MIDI and host commands\n"
           "  --bpm BPM              tempo (120)\n"
           "  --offline              answer the offline process level\n"
           "  --realtime             start no block before its time, as a live host's audio thread\n"
           "  --host-product TEXT, --host-vendor TEXT   the host's texts\n"
           "  --no-midi-out          refuse MIDI from the plug-in\n"
           "  --accumulate           render with process() into zeroed buffers\n"
           "  --program N            select a program before rendering\n"
           "  --load-chunk FILE [--preset]   give the plug-in a chunk before rendering\n"
           "  --save-chunk FILE      write the plug-in's chunk after rendering\n"
           "  --chunk-roundtrip      get, set and get the bank chunk and compare\n"
           "  --out FILE.wav         write the outputs\n"
           "  --out-format f32|s16|s24|s32   sample format of --out (f32)\n"
           "  --trace FILE           write every call between host and plug-in\n"
           "  --editor MS            open the editor for MS milliseconds (needs a display)\n"
           "  --editor-until FILE    close the editor early once FILE exists (a test's signal)\n"
           "  --screenshot FILE.png  save the editor's window\n"
           "  --memory               print the resident size with the library loaded and after rendering\n"
           "exit codes: 0 success, 1 usage, 2 load, 3 a file that cannot be read or written,\n"
           "4 a failed check or a request the plug-in refused (docs/tessark-host.md)\n";
}

HostOptions ParseHostOptions(int argc, char** argv) {
    HostOptions options;
    using Handler = std::function<void(const std::string&)>;
    // The handlers hold options by reference and run only within this call. A repeated option
    // overwrites its earlier value, so the last one wins.
    const std::map<std::string, Handler> withValue = {
        {"--rate", [&](const std::string& v) { options.sampleRate = ParseNumber<uint32_t>("--rate", v, 1000, 1536000); }},
        {"--block", [&](const std::string& v) { options.blockSize = ParseNumber<int32_t>("--block", v, 1, 65536); }},
        {"--frames", [&](const std::string& v) { options.frames = ParseNumber<int64_t>("--frames", v, 0, int64_t{1} << 32); }},
        {"--seconds", [&](const std::string& v) { options.seconds = ParseNumber<double>("--seconds", v, 0, 86400); }},
        {"--in", [&](const std::string& v) { options.inPath = v; }},
        {"--midi", [&](const std::string& v) { options.midiPath = v; }},
        {"--script", [&](const std::string& v) { options.scriptPath = v; }},
        {"--bpm", [&](const std::string& v) { options.bpm = ParseNumber<double>("--bpm", v, 1, 1000); }},
        {"--host-product", [&](const std::string& v) { options.hostProduct = v; }},
        {"--host-vendor", [&](const std::string& v) { options.hostVendor = v; }},
        {"--program", [&](const std::string& v) { options.program = ParseNumber<int32_t>("--program", v, 0, INT32_MAX); }},
        {"--load-chunk", [&](const std::string& v) { options.loadChunkPath = v; }},
        {"--save-chunk", [&](const std::string& v) { options.saveChunkPath = v; }},
        {"--out", [&](const std::string& v) { options.outPath = v; }},
        {"--out-format",
         [&](const std::string& v) {
             if (!ParseWavSampleFormat(v, options.outFormat))
                 throw UsageError("--out-format: bad value \"" + v + "\"");
         }},
        {"--trace", [&](const std::string& v) { options.tracePath = v; }},
        {"--editor", [&](const std::string& v) { options.editorMilliseconds = ParseNumber<int32_t>("--editor", v, 0, 3600000); }},
        {"--screenshot", [&](const std::string& v) { options.screenshotPath = v; }},
        {"--editor-until", [&](const std::string& v) { options.editorUntilPath = v; }},
    };
    // Pointers into the local options, valid during this call. A flag can only be switched on, so
    // repeating one changes nothing.
    const std::map<std::string, bool*> flags = {
        {"--list", &options.list},
        {"--offline", &options.offline},
        {"--realtime", &options.realtime},
        {"--no-midi-out", &options.noMidiOut},
        {"--accumulate", &options.accumulate},
        {"--preset", &options.preset},
        {"--chunk-roundtrip", &options.chunkRoundTrip},
        {"--memory", &options.memory},
    };
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        // Help ends the parse at once, before later arguments are looked at. After an option that
        // needs a value, as in "--out --help", it is taken as that value instead.
        if (argument == "--help" || argument == "-h")
            throw UsageError("");
        if (auto flag = flags.find(argument); flag != flags.end()) {
            *flag->second = true;
            continue;
        }
        if (auto handler = withValue.find(argument); handler != withValue.end()) {
            if (i + 1 >= argc)
                throw UsageError(argument + " needs a value");
            // The next argument is the value whatever it looks like, and the increment keeps the
            // loop from reading it again as an option or a path.
            handler->second(argv[++i]);
            continue;
        }
        // Names must match whole, so "--rate=48000" ends here as unknown. A lone "-" passes on as
        // a path.
        if (argument.size() > 1 && argument[0] == '-')
            throw UsageError("unknown option " + argument);
        if (!options.pluginPath.empty())
            throw UsageError("more than one plug-in given");
        options.pluginPath = argument;
    }
    if (options.pluginPath.empty())
        throw UsageError("no plug-in given");
    // Tests whether the options were given, not their values: "--frames 0 --seconds 0" is refused
    // as well. In the same way "--editor 0" satisfies the two checks below.
    if (options.frames && options.seconds)
        throw UsageError("--frames and --seconds exclude each other");
    if (!options.screenshotPath.empty() && !options.editorMilliseconds)
        throw UsageError("--screenshot needs --editor");
    if (!options.editorUntilPath.empty() && !options.editorMilliseconds)
        throw UsageError("--editor-until needs --editor");
    return options;
}
