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
// The code is framed by a least prologue and epilogue of our own (the frame
// register takes the data block, xmm6 and xmm7 are kept in their engine cells).

#include "asm/assembler/AsmCompiler.h"
#include "asm/image/DataMemoryOffsets.h"
#include "dsp/DspTranslator.h"
#include "platform/exec/ExecutableBuffer.h"

#include <bit>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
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
    std::map<int, std::vector<InputSetting>> inputs; // by sample
    std::string program;
};

[[noreturn]] void Fail(const std::string& message)
{
    std::cerr << "tessark-dsprun: " << message << "\n";
    std::exit(2);
}

Case ReadCase(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        Fail("cannot open " + path);
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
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

std::uint64_t LaneBits(const std::string& type, const std::string& value)
{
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

bool IsDoubleClass(AsmVariableSpec::Class cls)
{
    return cls == AsmVariableSpec::Double || cls == AsmVariableSpec::DoubleArray;
}

// Data offsets of the image's variables, laid out like a stream component's.
struct Layout {
    std::map<std::string, std::int32_t> offsets;
    std::size_t size = DataMemoryOffset::kFirstVariable;
};

Layout LayOut(const AsmBufferImage& image)
{
    Layout layout;
    for (const auto& variable : image.Variables()) {
        layout.offsets[variable.spec.name] = static_cast<std::int32_t>(layout.size);
        const std::size_t element = IsDoubleClass(variable.spec.cls) ? 32 : 16;
        layout.size += element * static_cast<std::size_t>(variable.spec.count > 0 ? variable.spec.count : 1);
    }
    return layout;
}

void WriteLane(std::uint8_t* data, std::int32_t offset, bool isDouble, int lane, std::uint64_t bits)
{
    if (isDouble) {
        std::memcpy(data + offset + 8 * lane, &bits, 8);
    } else {
        const auto low = static_cast<std::uint32_t>(bits);
        std::memcpy(data + offset + 4 * lane, &low, 4);
    }
}

void PlaceInitialValues(const AsmBufferImage& image, const Layout& layout, std::uint8_t* data)
{
    for (const auto& variable : image.Variables()) {
        if (variable.spec.count > 1 || variable.spec.initKind >= 2)
            continue; // arrays and rand starts stay zero here
        for (int lane = 0; lane < 4; ++lane)
            WriteLane(data, layout.offsets.at(variable.spec.name), IsDoubleClass(variable.spec.cls), lane,
                      variable.spec.lanes[lane]);
    }
}

std::vector<std::uint8_t> PatchedSection(const AsmBufferImage& image, const Layout& layout, int section)
{
    std::vector<std::uint8_t> bytes = image.Stage(section);
    for (const auto& variable : image.Variables()) {
        for (const auto& reference : variable.references) {
            if (reference.stage != section)
                continue;
            const auto value = static_cast<std::uint32_t>(layout.offsets.at(variable.spec.name)) +
                               static_cast<std::uint32_t>(reference.addend);
            std::memcpy(bytes.data() + reference.offset, &value, 4);
        }
    }
    if (!image.Relocations().empty())
        Fail("external addresses are not supported here");
    return bytes;
}

std::unique_ptr<AsmBufferImage> Assemble(const std::string& text)
{
    auto image = AssembleCode(text, 2);
    if (image->GetError())
        Fail("the assembler rejected:\n" + text);
    return image;
}

// A prologue and an epilogue: rbp holds the data block, xmm6 and xmm7 are kept
// in their engine cells across the call.
struct Glue {
    std::vector<std::uint8_t> prologue;
    std::vector<std::uint8_t> epilogue;
};

Glue BuildGlue()
{
    const std::string declarations = "float _saved6, _saved7;\r\n";
    const auto prologue = Assemble(declarations + "push rbp;\r\nmov rbp,rdx;\r\nmovaps _saved6,xmm6;\r\nmovaps _saved7,xmm7;\r\n");
    const auto epilogue = Assemble(declarations + "movaps xmm6,_saved6;\r\nmovaps xmm7,_saved7;\r\npop rbp;\r\nret;\r\n");
    Layout cells;
    cells.offsets["_saved6"] = DataMemoryOffset::kSavedXmm6;
    cells.offsets["_saved7"] = DataMemoryOffset::kSavedXmm7;
    return {PatchedSection(*prologue, cells, 1), PatchedSection(*epilogue, cells, 1)};
}

ExecutableBuffer BuildProgram(const Glue& glue, const std::vector<std::vector<std::uint8_t>>& sections)
{
    std::size_t size = glue.prologue.size() + glue.epilogue.size();
    for (const auto& section : sections)
        size += section.size();
    ExecutableBuffer buffer(size);
    buffer.Append(glue.prologue.data(), glue.prologue.size());
    for (const auto& section : sections)
        buffer.Append(section.data(), section.size());
    buffer.Append(glue.epilogue.data(), glue.epilogue.size());
    buffer.Seal();
    return buffer;
}

void ApplyInputs(const Case& c, int sample, const AsmBufferImage& image, const Layout& layout, std::uint8_t* data)
{
    const auto found = c.inputs.find(sample);
    if (found == c.inputs.end())
        return;
    for (const InputSetting& setting : found->second) {
        const auto* variable = image.FindVar(setting.name);
        if (!variable)
            Fail("no variable " + setting.name);
        for (int lane = 0; lane < 4; ++lane)
            WriteLane(data, layout.offsets.at(setting.name), IsDoubleClass(variable->spec.cls), lane,
                      LaneBits(setting.type, setting.values[lane]));
    }
}

void PrintOutputs(int sample, const AsmBufferImage& image, const Layout& layout, const std::uint8_t* data)
{
    for (const auto& pin : image.Outputs()) {
        const bool isDouble = IsDoubleClass(image.FindVar(pin.name)->spec.cls);
        std::printf("%d %s", sample, pin.name.c_str());
        for (int lane = 0; lane < 4; ++lane) {
            if (isDouble) {
                std::uint64_t bits = 0;
                std::memcpy(&bits, data + layout.offsets.at(pin.name) + 8 * lane, 8);
                std::printf(" %016llx", static_cast<unsigned long long>(bits));
            } else {
                std::uint32_t bits = 0;
                std::memcpy(&bits, data + layout.offsets.at(pin.name) + 4 * lane, 4);
                std::printf(" %08x", bits);
            }
        }
        std::printf("\n");
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2 && !(argc == 3 && std::strcmp(argv[1], "--asm") == 0)) {
        std::cerr << "usage: tessark-dsprun [--asm] CASE\n";
        return 2;
    }
    const Case c = ReadCase(argv[argc - 1]);
    DspTranslation translation;
    try {
        translation = TranslateDspCodeDetailed(c.program);
    } catch (const DspTranslateError& error) {
        Fail(std::string("translation error: ") + error.what());
    }
    if (!translation.accepted)
        Fail("syntax error at offset " + std::to_string(translation.stopOffset));
    if (argc == 3) {
        std::fwrite(translation.text.data(), 1, translation.text.size(), stdout);
        return 0;
    }
    const auto image = Assemble(translation.text);
    const Layout layout = LayOut(*image);
    const Glue glue = BuildGlue();
    // Sections: stage 0 is section 0; stages 1, 2, 3 are sections 2, 1, 3.
    const ExecutableBuffer init = BuildProgram(glue, {PatchedSection(*image, layout, 0)});
    const ExecutableBuffer perSample = BuildProgram(
        glue, {PatchedSection(*image, layout, 2), PatchedSection(*image, layout, 1), PatchedSection(*image, layout, 3)});

    const std::size_t blockSize = (layout.size + 15) / 16 * 16;
    auto* data = static_cast<std::uint8_t*>(std::aligned_alloc(16, blockSize));
    std::memset(data, 0, blockSize);
    PlaceInitialValues(*image, layout, data);
    ApplyInputs(c, 0, *image, layout, data);
    CallGeneratedCode(init.Data(), 0, data);
    for (int sample = 0; sample < c.samples; ++sample) {
        if (sample > 0)
            ApplyInputs(c, sample, *image, layout, data);
        CallGeneratedCode(perSample.Data(), sample, data);
        PrintOutputs(sample, *image, layout, data);
    }
    std::free(data);
    return 0;
}
