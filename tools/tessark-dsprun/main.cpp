// Runs a translated DSP program without the engine, for checking its lanes.
//
// Case file: lines "samples N", "in NAME SAMPLE TYPE V0 V1 V2 V3" (TYPE float,
// double, int or bool; a value is decimal, true, false or a 0x bit pattern; it
// holds from that sample on), then a line "---" and the DSP program. The program
// is translated, assembled for x86_64 and laid out from the first variable offset
// in a zeroed data block. Stage 0 runs once, then stages 1, 2 and 3 run for every
// sample with the sample index as counter. Every output lane's bit pattern is
// printed: "SAMPLE NAME HEX HEX HEX HEX".
//
// The code is framed by the stream prologue and epilogue glue and runs through
// the fault guard. With --span the per-sample stages run inside the span glue
// instead, one call for each run of samples between input changes, through
// the register pass unless TESSARK_ASM_REGCACHE=0; every output lane is
// handed over as a channel of its own and printed the same way.

#include "asm/assembler/AsmCompiler.h"
#include "asm/templates/LoneProgram.h"
#include "asm/templates/SpanGlue.h"
#include "dsp/DspTranslator.h"
#include "platform/exec/ExecutableBuffer.h"
#include "platform/win/UserFile.h"
#include "stream/GuardedProgram.h"
#include "tools/common/ToolMain.h"

#include <bit>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <algorithm>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

// One "in" line of a case. The values stay as text here; LaneBits turns them into bit patterns
// when the setting is applied.
struct InputSetting {
    std::string name;
    std::string type;
    std::string values[4];
};

struct Case {
    int samples = 1;
    // The ordered map lets RunSpans find the next input change with upper_bound.
    std::map<int, std::vector<InputSetting>> inputs;  // by sample
    std::string program;
};

const ToolDescription Tool{"tessark-dsprun",
                           "usage: tessark-dsprun [--asm] CASE\n"
                           "       tessark-dsprun [--span] --each CASE...\n"
                           "  translates the case's DSP program, runs it sample by sample and prints every output\n"
                           "  lane; --asm prints the translated assembler text instead; --each runs every case in\n"
                           "  one process, each after a line \"case PATH\", and a case that fails prints\n"
                           "  \"failed MESSAGE\" (its first line) and the next one runs; --span runs the samples\n"
                           "  inside span programs\n"};

// Ends a single run with exit code 2; under --each, RunEachCase catches the exception and goes on
// to the next case.
[[noreturn]] void Fail(const std::string& message) {
    throw ToolFailure(2, message);
}

// Splits the file at the first line starting with "---" and parses what stands before it word by
// word. The search includes the preceding line break, so a file whose very first line is "---" is
// not split there.
Case ReadCase(const std::string& path) {
    const std::vector<uint8_t> bytes = ReadUserFile(path);
    const std::string text(bytes.begin(), bytes.end());
    const std::size_t separator = text.find("\n---");
    if (separator == std::string::npos)
        Fail("no --- line in " + path);
    Case result;
    std::istringstream head(text.substr(0, separator));
    std::string line;
    while (std::getline(head, line)) {
        std::istringstream words(line);
        std::string word;
        // Blank lines and lines starting with # are skipped.
        if (!(words >> word) || word[0] == '#')
            continue;
        if (word == "samples") {
            words >> result.samples;
        } else if (word == "in") {
            InputSetting setting;
            int sample = 0;
            words >> setting.name >> sample >> setting.type >> setting.values[0] >> setting.values[1] >>
                setting.values[2] >> setting.values[3];
            // The stream fails if the sample number is unreadable or any of the four lane values
            // is absent, so one value is not spread over the lanes.
            if (!words)
                Fail("bad input line: " + line);
            // Settings of the same sample keep their file order, so if a name occurs twice, the
            // later one wins.
            result.inputs[sample].push_back(setting);
        } else {
            Fail("unknown line: " + line);
        }
    }
    // Looks for the end of the "---" line itself, so anything after the dashes on that line is
    // dropped. If the file ends there, the program is empty.
    const std::size_t programStart = text.find('\n', separator + 1);
    result.program = programStart == std::string::npos ? std::string() : text.substr(programStart + 1);
    return result;
}

// Gives one lane's bit pattern, in the low 32 bits for all but doubles and long hex patterns. A 0x
// value is taken as it stands whatever the type: 1 as float gives 3f800000, and 0x3f800000 gives
// the same. A true bool is all ones, the mask form that comparisons use, and any other word is 0.
// A type that is not bool, int or double is read as float.
std::uint64_t LaneBits(const std::string& type, const std::string& value) {
    if (value.size() > 2 && value[0] == '0' && value[1] == 'x')
        return std::strtoull(value.c_str() + 2, nullptr, 16);
    if (type == "bool")
        return value == "true" ? 0xFFFFFFFFu : 0;
    if (type == "int")
        return static_cast<std::uint32_t>(static_cast<std::int32_t>(std::strtol(value.c_str(), nullptr, 10)));
    double number = 0;
    std::from_chars(value.data(), value.data() + value.size(), number);
    if (type == "double")
        return std::bit_cast<std::uint64_t>(number);
    return std::bit_cast<std::uint32_t>(static_cast<float>(number));
}

std::unique_ptr<CAsmMem> Assemble(const std::string& text) {
    auto image = AssembleCode(CString(text), CAsmMem::kBuildArchitecture);
    if (image->HasError())
        Fail("the assembler rejected:\n" + text);
    return image;
}

// The number of bytes stored comes from the variable, not from the type in the case file, so the
// two have to agree. On little-endian x86 the copy takes the low bytes of bits, which is where
// LaneBits puts a 32-bit pattern.
void WriteLanes(std::uint8_t* data, const CVar& variable, const std::string& type, const std::string (&values)[4]) {
    const std::int32_t element = variable.GetElementSize();
    for (int lane = 0; lane < 4; ++lane) {
        const std::uint64_t bits = LaneBits(type, values[lane]);
        std::memcpy(data + variable.GetDataOffset() + element * lane, &bits, static_cast<std::size_t>(element));
    }
}

// Writes only the settings listed for exactly this sample. Values hold until a later line changes
// them because the data block is kept from one sample to the next.
void ApplyInputs(const Case& c, int sample, const CAsmMem& image, std::uint8_t* data) {
    const auto found = c.inputs.find(sample);
    if (found == c.inputs.end())
        return;
    for (const InputSetting& setting : found->second) {
        const CVar* variable = image.FindVar(CString(setting.name));
        if (!variable)
            Fail("no variable " + setting.name);
        WriteLanes(data, *variable, setting.type, setting.values);
    }
}

// Prints raw bits instead of decimal numbers, so that results can be compared exactly, including
// NaNs and the sign of zero.
void PrintOutputs(int sample, const CAsmMem& image, const std::uint8_t* data) {
    for (const AsmPinDecl& pin : image.GetOutputs()) {
        const CVar* variable = image.FindVar(pin.name);
        std::printf("%d %s", sample, pin.name.GetString());
        for (int lane = 0; lane < 4; ++lane) {
            const std::uint8_t* cell = data + variable->GetDataOffset() + variable->GetElementSize() * lane;
            if (variable->GetElementSize() == 8) {
                std::uint64_t bits = 0;
                std::memcpy(&bits, cell, 8);
                std::printf(" %016llx", static_cast<unsigned long long>(bits));
            } else {
                std::uint32_t bits = 0;
                std::memcpy(&bits, cell, 4);
                std::printf(" %08x", bits);
            }
        }
        std::printf("\n");
    }
}

// Runs a single sample; a count other than 1 is treated as a fault in the generated code.
void Run(GuardedProgram& program, std::intptr_t counter, std::uint8_t* data) {
    if (program.RunBlock(counter, 1, data) != 1)
        Fail("the generated code faulted");
}

// Span runs: every output lane is a channel that the hand-over writes.
struct LaneChannel {
    std::string name;
    std::int32_t element = 4;
    // The floats serve as 32-bit storage, whatever the lane's type. A lane of a double output
    // therefore takes two channels, the low word first.
    std::vector<float> samples;
};

// Bundles the arguments for CallSpan, because the guard passes its callback a single pointer. The
// pointers are borrowed: code, data and write-back record must outlive the call.
struct SpanRun {
    const ExecutableBuffer* code;
    std::uint8_t* data;
    const RegisterWriteBack* writeBack;
    std::int32_t first;
    StreamSpanRecord span;
};

void CallSpan(void* context) {
    auto* run = static_cast<SpanRun*>(context);
    const GuardedCodeCaller program(run->code->Data(), run->data, run->code->Size());
    program.CallSpan(run->first, &run->span, run->writeBack->count > 0 ? run->writeBack : nullptr);
}

// The lane words of each output, as the hand-over's sources.
std::vector<std::int32_t> OutputSources(const CAsmMem& image, std::vector<LaneChannel>& channels, int samples) {
    std::vector<std::int32_t> sources;
    for (const AsmPinDecl& pin : image.GetOutputs()) {
        const CVar* variable = image.FindVar(pin.name);
        // Counts words, not lanes: four floats (16 bytes) give 4 sources, four doubles (32 bytes)
        // give 8.
        for (std::int32_t word = 0; word < variable->GetByteSize() / 4; ++word) {
            sources.push_back(variable->GetDataOffset() + 4 * word);
            channels.push_back({pin.name.GetString(), variable->GetElementSize(), std::vector<float>(samples)});
        }
    }
    return sources;
}

// Puts the lanes back together from the word channels, relying on the order in which OutputSources
// appended them. For a float output, lane takes the values 0, 1, 2, 3; for a double output 0, 2,
// 4, 6, each joined with the word after it as its high half.
void PrintSpanOutputs(const std::vector<LaneChannel>& channels, int samples) {
    for (int sample = 0; sample < samples; ++sample) {
        for (std::size_t c = 0; c < channels.size();) {
            const LaneChannel& first = channels[c];
            std::printf("%d %s", sample, first.name.c_str());
            const std::size_t words = first.element == 8 ? 8 : 4;
            for (std::size_t lane = 0; lane < words; lane += first.element / 4) {
                std::uint32_t low = 0;
                std::memcpy(&low, &channels[c + lane].samples[sample], 4);
                if (first.element == 8) {
                    std::uint32_t high = 0;
                    std::memcpy(&high, &channels[c + lane + 1].samples[sample], 4);
                    std::printf(" %016llx", static_cast<unsigned long long>(high) << 32 | low);
                } else {
                    std::printf(" %08x", low);
                }
            }
            std::printf("\n");
            c += words;
        }
    }
}

// A span program hands over at most kMaxChannels lanes: more run the case
// again from the start (reset) for each further group of lanes.
void RunSpans(const Case& c, const CAsmMem& image, std::uint8_t* data, const std::function<void()>& reset) {
    if (CAsmMem::kBuildArchitecture != CAsmMem::ArchitectureX86_64)
        Fail("span programs are built in the 64-bit build only");
    std::vector<LaneChannel> channels;
    const std::vector<std::int32_t> sources = OutputSources(image, channels, c.samples);
    constexpr std::size_t kGroup = StreamSpanRecord::kMaxChannels;
    for (std::size_t group = 0; group < sources.size(); group += kGroup) {
        const int count = static_cast<int>(std::min(kGroup, sources.size() - group));
        // Belongs to the program built for this group, and each call of that program is given it.
        RegisterWriteBack writeBack;
        std::optional<ExecutableBuffer> code = BuildLoneSpanProgram(image, sources.data() + group, count, writeBack);
        if (!code)
            Fail("the span program does not fit its code buffer");
        // RunCase has already reset the block for the first group. Later groups need the same
        // starting state, or their lanes would come from a run that carried on from the last
        // sample.
        if (group > 0)
            reset();
        for (int first = 0; first < c.samples;) {
            if (first > 0)
                ApplyInputs(c, first, image, data);
            // Ends the span at the next input change or at the last sample. With 10 samples and
            // inputs at 0, 4 and 12, the spans are 0 to 3 and 4 to 9, and the setting for 12 is
            // never applied. As upper_bound looks strictly past first, each span has at least one
            // sample.
            const auto next = c.inputs.upper_bound(first);
            const int end = next == c.inputs.end() ? c.samples : std::min(c.samples, next->first);
            SpanRun run{&*code, data, &writeBack, first, {}};
            run.span.remaining = end - first;
            for (int i = 0; i < count; ++i)
                run.span.destinations[i] = channels[group + static_cast<std::size_t>(i)].samples.data() + first;
            CodeFaultRecord record;
            if (!RunGuardedBlock(&CallSpan, &run, record))
                Fail("the generated code faulted");
            first = end;
        }
    }
    // Printing waits until all groups have run, because each printed sample needs the lanes of
    // every group.
    PrintSpanOutputs(channels, c.samples);
}

// Memory from aligned_alloc has to be released with free, not delete.
struct FreeDeleter {
    void operator()(void* block) const { std::free(block); }
};

// Takes one case from file to printed lanes: translate, assemble, build the two programs, prepare
// the data block, then run either sample by sample or in spans. Every failure on the way goes
// through Fail, so the caller sees an exception.
int RunCase(const std::string& path, bool assemblerOnly, bool spans) {
    const Case c = ReadCase(path);
    DspTranslation translation;
    try {
        translation = TranslateDspCodeDetailed(c.program);
    } catch (const DspTranslateError& error) {
        Fail(std::string("translation error: ") + error.what());
    }
    if (!translation.accepted)
        Fail("syntax error at offset " + std::to_string(translation.stopOffset));
    // Returns before assembling, so the text can be inspected even if the assembler would reject
    // it.
    if (assemblerOnly) {
        std::fwrite(translation.text.data(), 1, translation.text.size(), stdout);
        return 0;
    }
    const auto image = Assemble(translation.text);
    std::string error;
    std::optional<LoneProgram> program = MakeLoneProgram(*image, error);
    if (!program)
        Fail(error);
    const std::size_t blockSize = program->dataSize;
    // Stage 0 is the image's buffer 0; the per-sample stages run from buffers 2, 1, 3.
    GuardedProgram init(std::move(program->init));
    GuardedProgram perSample(std::move(program->perSample));

    std::unique_ptr<std::uint8_t, FreeDeleter> block(static_cast<std::uint8_t*>(std::aligned_alloc(16, blockSize)));
    std::uint8_t* data = block.get();
    // The order matters: the block is cleared, the variables are placed, the inputs of sample 0
    // overwrite theirs, and only then does stage 0 run, so that it sees those inputs. RunSpans
    // calls this again for each further group of lanes.
    const auto reset = [&] {
        std::memset(data, 0, blockSize);
        for (const auto& variable : image->GetVars())
            for (int lane = 0; lane < 4; ++lane)
                variable->PlaceInMemory(nullptr, data, lane);
        ApplyInputs(c, 0, *image, data);
        Run(init, 0, data);
    };
    reset();
    if (spans) {
        RunSpans(c, *image, data, reset);
        return 0;
    }
    for (int sample = 0; sample < c.samples; ++sample) {
        // The inputs of sample 0 were applied by reset before stage 0; writing them again would
        // undo any change stage 0 made to them.
        if (sample > 0)
            ApplyInputs(c, sample, *image, data);
        Run(perSample, sample, data);
        PrintOutputs(sample, *image, data);
    }
    return 0;
}

}  // namespace

// Checkers run hundreds of cases: one process for all of them spares the
// start-up of the library for each.
int RunEachCase(const std::vector<std::string>& paths, bool spans) {
    for (const std::string& path : paths) {
        std::printf("case %s\n", path.c_str());
        // A failing case must not stop the rest. Lines it printed before failing stay in the
        // output, ahead of its "failed" line.
        try {
            RunCase(path, false, spans);
        } catch (const std::exception& error) {
            const std::string message = error.what();
            // Cuts the message at its first line break, so a rejected program is not printed in
            // full. Without a break, find gives npos and the whole message is kept.
            std::printf("failed %s\n", message.substr(0, message.find('\n')).c_str());
        }
    }
    // The result is 0 even if cases failed, so a caller has to look for the "failed" lines.
    return 0;
}

int main(int argc, char** argv) {
    return RunTool(Tool, argc, argv, [](std::vector<std::string> arguments) {
        // Only recognised as the first argument; once removed, the rest is parsed as if it had not
        // been there.
        const bool spans = !arguments.empty() && arguments[0] == "--span";
        if (spans)
            arguments.erase(arguments.begin());
        if (!arguments.empty() && arguments[0] == "--each") {
            if (arguments.size() == 1)
                throw ToolUsageError("no case file given");
            // All paths are checked before the first case runs, so a wrong call prints no results.
            for (size_t i = 1; i < arguments.size(); ++i) {
                if (LooksLikeOption(arguments[i]))
                    RefuseArgument(arguments[i]);
            }
            return RunEachCase({arguments.begin() + 1, arguments.end()}, spans);
        }
        const bool assemblerOnly = arguments.size() == 2 && arguments[0] == "--asm";
        // Exactly one path is expected besides --asm. A lone "--asm" counts as that path here and
        // is then refused below as an unknown option.
        if (arguments.size() != 1 + (assemblerOnly ? 1 : 0))
            throw ToolUsageError(arguments.empty() ? "no case file given" : "unexpected argument " + arguments.back());
        if (arguments.back().size() > 1 && arguments.back()[0] == '-')
            throw ToolUsageError("unknown option " + arguments.back());
        return RunCase(arguments.back(), assemblerOnly, spans);
    });
}
