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
// the fault guard.

#include "asm/assembler/AsmCompiler.h"
#include "asm/templates/LoneProgram.h"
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
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct InputSetting {
    std::string name;
    std::string type;
    std::string values[4];
};

struct Case {
    int samples = 1;
    std::map<int, std::vector<InputSetting>> inputs;  // by sample
    std::string program;
};

const ToolDescription Tool{"tessark-dsprun",
                           "usage: tessark-dsprun [--asm] CASE\n"
                           "       tessark-dsprun --each CASE...\n"
                           "  translates the case's DSP program, runs it sample by sample and prints every output\n"
                           "  lane; --asm prints the translated assembler text instead; --each runs every case in\n"
                           "  one process, each after a line \"case PATH\", and a case that fails prints\n"
                           "  \"failed MESSAGE\" (its first line) and the next one runs\n"};

[[noreturn]] void Fail(const std::string& message) {
    throw ToolFailure(2, message);
}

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
        if (!(words >> word) || word[0] == '#')
            continue;
        if (word == "samples") {
            words >> result.samples;
        } else if (word == "in") {
            InputSetting setting;
            int sample = 0;
            words >> setting.name >> sample >> setting.type >> setting.values[0] >> setting.values[1] >>
                setting.values[2] >> setting.values[3];
            if (!words)
                Fail("bad input line: " + line);
            result.inputs[sample].push_back(setting);
        } else {
            Fail("unknown line: " + line);
        }
    }
    const std::size_t programStart = text.find('\n', separator + 1);
    result.program = programStart == std::string::npos ? std::string() : text.substr(programStart + 1);
    return result;
}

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

void WriteLanes(std::uint8_t* data, const CVar& variable, const std::string& type, const std::string (&values)[4]) {
    const std::int32_t element = variable.GetElementSize();
    for (int lane = 0; lane < 4; ++lane) {
        const std::uint64_t bits = LaneBits(type, values[lane]);
        std::memcpy(data + variable.GetDataOffset() + element * lane, &bits, static_cast<std::size_t>(element));
    }
}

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

void Run(GuardedProgram& program, std::intptr_t counter, std::uint8_t* data) {
    if (program.RunBlock(counter, 1, data) != 1)
        Fail("the generated code faulted");
}

struct FreeDeleter {
    void operator()(void* block) const { std::free(block); }
};

int RunCase(const std::string& path, bool assemblerOnly) {
    const Case c = ReadCase(path);
    DspTranslation translation;
    try {
        translation = TranslateDspCodeDetailed(c.program);
    } catch (const DspTranslateError& error) {
        Fail(std::string("translation error: ") + error.what());
    }
    if (!translation.accepted)
        Fail("syntax error at offset " + std::to_string(translation.stopOffset));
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
    std::memset(data, 0, blockSize);
    for (const auto& variable : image->GetVars())
        for (int lane = 0; lane < 4; ++lane)
            variable->PlaceInMemory(nullptr, data, lane);
    ApplyInputs(c, 0, *image, data);
    Run(init, 0, data);
    for (int sample = 0; sample < c.samples; ++sample) {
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
int RunEachCase(const std::vector<std::string>& paths) {
    for (const std::string& path : paths) {
        std::printf("case %s\n", path.c_str());
        try {
            RunCase(path, false);
        } catch (const std::exception& error) {
            const std::string message = error.what();
            std::printf("failed %s\n", message.substr(0, message.find('\n')).c_str());
        }
    }
    return 0;
}

int main(int argc, char** argv) {
    return RunTool(Tool, argc, argv, [](const std::vector<std::string>& arguments) {
        if (!arguments.empty() && arguments[0] == "--each") {
            if (arguments.size() == 1)
                throw ToolUsageError("no case file given");
            for (size_t i = 1; i < arguments.size(); ++i) {
                if (LooksLikeOption(arguments[i]))
                    RefuseArgument(arguments[i]);
            }
            return RunEachCase({arguments.begin() + 1, arguments.end()});
        }
        const bool assemblerOnly = arguments.size() == 2 && arguments[0] == "--asm";
        if (arguments.size() != 1 + (assemblerOnly ? 1 : 0))
            throw ToolUsageError(arguments.empty() ? "no case file given" : "unexpected argument " + arguments.back());
        if (arguments.back().size() > 1 && arguments.back()[0] == '-')
            throw ToolUsageError("unknown option " + arguments.back());
        return RunCase(arguments.back(), assemblerOnly);
    });
}
