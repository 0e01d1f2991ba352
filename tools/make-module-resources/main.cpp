// make-module-resources OUT.cpp: builds the built-in modules with the graph
// API and writes them as byte arrays in a C++ source that registers them as
// "MODULE" resources (int32 length after the version word, uint16 version,
// module record). The bytes depend on nothing but this code.
#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "catalogue/ConnectorTypes.h"
#include "catalogue/CreationTable.h"
#include "core/GraphState.h"
#include "core/InstCustom.h"
#include "core/ModulePorts.h"
#include "core/SchematicIO.h"
#include "drawing/BitmapResources.h"
#include "engine/Synth.h"
#include "platform/win/UserFile.h"
#include "tools/common/ToolMain.h"
#include "tools/make-module-resources/EditorModules.h"

namespace {

struct BuiltInModule {
    int id;
    std::function<void(CInstCustom&)> build;
};

CInst* Add(CInstCustom& module, int id, short x, short y, const char* label) {
    CInst* component = CreateInstById(id, module.GetSynth(), &module, x, y);
    if (!component)
        throw std::runtime_error("no creator for id " + std::to_string(id));
    component->SetLabel(label);
    module.GetContents().AddInst(component);
    return component;
}

// The labels of the replacement modules 4500 to 4565, in resource order.
constexpr const char* kReplacementLabels[] = {
    "Dummy", "ADSR", "Slider - Horizontal", "Server", "Client", "Int Add", "To PolyInt", "Float Array to Poly",
    "Int to Float", "Float to Int", "Read Int", "Read Nibbles", "Write Byte", "Is Playing", "MonoToGraph", "ADSR",
    "ADSR", "MIDI to Poly", "RampLFO", "SineLFO", "TimeInfo", "Down", "DCounter", "Biquad", "Clock", "PSection",
    "TextFile", "WFile", "GtoF", "Envelope", "MsgLog", "ARGBtoBitmap", "BmpToARGB", "Dbg", "Debug", "Graph",
    "1st Channel", "Dead Primitive", "Table", "Mem2FA", "MemAddress (32Bit ONLY)", "Read", "Read", "ReadByte",
    "Wave Array Read", "Wave Array Read", "Table Read", "vlcBitmap", "VLC", "", "Crash", "Block (depcrated)", "Chord",
    "FFT Display", "XBox360", "XBox360", "GUI (deprecated)", "FFT", "iFFT", "RealImg", "MagPhase", "GraphFFT",
    "GraphLines", "LynxMotion PS2", "Wave Display", "Log"};
constexpr int kFirstReplacement = 4500;
constexpr int kInputPort = 138;
constexpr int kOutputPort = 139;
constexpr int kIntBoxId = 29;
constexpr int kGlideId = 533;
constexpr int kDezipperModule = 4005;

// A retired component whose pins nobody knows any more: one input port
// passed through to one output port.
void BuildPassThrough(CInstCustom& module, const char* label) {
    module.SetLabel(label);
    CInst* in = Add(module, kInputPort, 1, 2, "");
    CInst* out = Add(module, kOutputPort, 10, 2, "");
    module.LinkInsts(in, out, 0, 0);
    module.ArrangePorts();
}

// A retired component that became a current one: ports in the order of the
// inner component's pins, each linked to its pin.
void BuildAround(CInstCustom& module, const char* label, int innerId) {
    module.SetLabel(label);
    CInst* inner = Add(module, innerId, 8, 2, "");
    for (int i = 0; i < inner->GetInputCount(); ++i)
        module.LinkInsts(Add(module, kInputPort, 1, static_cast<short>(2 + 2 * i), ""), inner, 0, i);
    for (int i = 0; i < inner->GetOutputCount(); ++i)
        module.LinkInsts(inner, Add(module, kOutputPort, 16, static_cast<short>(2 + 2 * i), ""), i, 0);
    module.ArrangePorts();
}

// The old panel: View into the front panel, an Area port that the retired
// component's initialisation reads through module input 1, View out.
void BuildOldPanel(CInstCustom& module, const char* label) {
    module.SetLabel(label);
    CInst* panel = Add(module, 1191, 8, 2, "");
    module.LinkInsts(Add(module, kInputPort, 1, 2, ""), panel, 0, 0);
    Add(module, kInputPort, 1, 4, "");
    module.LinkInsts(panel, Add(module, kOutputPort, 16, 2, ""), 0, 0);
    module.ArrangePorts();
}

// 4005: the de-zipper. Input 1 carries the signal into a glide whose glide
// time is the Int box's value, the ramp length in samples that the de-zipper
// writes there; input 2 (the time in milliseconds) is read by the de-zipper
// itself and used by nothing inside. The module has no label: it would
// become the de-zipper's own.
void BuildDezipper(CInstCustom& module) {
    auto* signal = static_cast<CInstAllIn*>(Add(module, kInputPort, 1, 2, ""));
    signal->SetOutputType(0, ConnectorType::Stream);
    auto* time = static_cast<CInstAllIn*>(Add(module, kInputPort, 1, 8, ""));
    time->SetOutputType(0, ConnectorType::Float);
    CInst* length = Add(module, kIntBoxId, 2, 12, "");
    CInst* glide = Add(module, kGlideId, 16, 2, "");
    auto* out = static_cast<CInstAllOut*>(Add(module, kOutputPort, 30, 2, ""));
    out->SetInputType(0, ConnectorType::Stream);
    module.LinkInsts(signal, glide, 0, 0);
    module.LinkInsts(length, glide, 0, 1);
    module.LinkInsts(glide, out, 0, 0);
    module.ArrangePorts();
}

std::vector<BuiltInModule> ReplacementModules() {
    std::vector<BuiltInModule> modules;
    for (int i = 0; i < static_cast<int>(std::size(kReplacementLabels)); ++i) {
        const int id = kFirstReplacement + i;
        const char* label = kReplacementLabels[i];
        std::function<void(CInstCustom&)> build = [label](CInstCustom& module) { BuildPassThrough(module, label); };
        if (id == 4556)
            build = [label](CInstCustom& module) { BuildOldPanel(module, label); };
        const int inner = id == 4557 || id == 4561 ? 1195 : id == 4558 ? 1196
                                                        : id == 4559   ? 1198
                                                        : id == 4560   ? 1197
                                                                       : 0;
        if (inner != 0)
            build = [label, inner](CInstCustom& module) { BuildAround(module, label, inner); };
        modules.push_back({id, build});
    }
    return modules;
}

std::vector<uint8_t> ResourceBytes(const BuiltInModule& entry) {
    CSynth synth;
    auto module = std::make_unique<CInstCustom>(1, &synth, nullptr, 0, 0);
    entry.build(*module);
    const std::vector<uint8_t> record = SaveModuleRecord(*module);
    const auto length = static_cast<uint32_t>(record.size());
    std::vector<uint8_t> bytes(6 + record.size());
    for (int i = 0; i < 4; ++i)
        bytes[static_cast<size_t>(i)] = static_cast<uint8_t>(length >> (8 * i));
    bytes[4] = static_cast<uint8_t>(kSchematicVersion & 0xFF);
    bytes[5] = static_cast<uint8_t>(kSchematicVersion >> 8);
    std::copy(record.begin(), record.end(), bytes.begin() + 6);
    return bytes;
}

std::string Source(const std::vector<BuiltInModule>& modules) {
    std::string text =
        "// Generated by make-module-resources; do not edit.\n"
        "#include <cstdint>\n\n#include \"core/SchematicIO.h\"\n#include \"drawing/BitmapResources.h\"\n\nnamespace {\n";
    for (const BuiltInModule& entry : modules) {
        const std::vector<uint8_t> bytes = ResourceBytes(entry);
        text += "\nconst uint8_t kModule" + std::to_string(entry.id) + "[] = {";
        for (size_t i = 0; i < bytes.size(); ++i)
            text += (i % 16 ? " " : "\n    ") + std::to_string(bytes[i]) + ",";
        text += "\n};\n";
    }
    text += "\n}  // namespace\n\nvoid RegisterBuiltInModules()\n{\n";
    for (const BuiltInModule& entry : modules) {
        const std::string name = "kModule" + std::to_string(entry.id);
        text += "    RegisterModuleResource(" + std::to_string(entry.id) + ", " + name + ", sizeof(" + name + "));\n";
    }
    return text + "}\n";
}

// The hatches of the error, superseded and excluded-from-export frames.
struct HatchResource {
    int id;
    uint32_t ink;
    uint32_t paper;
};
constexpr HatchResource kHatches[] = {
    {kExcludedFromExportHatch, 0xff3c64b4, 0xffd2d2d2},
    {kSupersededHatch, 0xff202020, 0xffe6c800},
    {kXpFlagHatch, 0xff6e96e6, 0xffffffff},
    {kErrorHatch, 0xffc81414, 0xffffffff},
};
constexpr int kHatchSize = 8;
constexpr int kHatchStripe = 4;

std::string BitmapSource() {
    std::string text = "\nnamespace {\n";
    for (const HatchResource& hatch : kHatches) {
        const std::vector<uint32_t> pixels = MakeDiagonalHatch(kHatchSize, kHatchStripe, hatch.ink, hatch.paper);
        text += "\nconst uint32_t kBitmap" + std::to_string(hatch.id) + "[] = {";
        for (size_t i = 0; i < pixels.size(); ++i)
            text += (i % kHatchSize ? " " : "\n    ") + std::to_string(pixels[i]) + "u,";
        text += "\n};\n";
    }
    text += "\n}  // namespace\n\nvoid RegisterBuiltInBitmaps()\n{\n";
    for (const HatchResource& hatch : kHatches) {
        const std::string name = "kBitmap" + std::to_string(hatch.id);
        text += "    RegisterBitmapResource(" + std::to_string(hatch.id) + ", " + std::to_string(kHatchSize) + ", " +
                std::to_string(kHatchSize) + ", " + name + ");\n";
    }
    return text + "}\n";
}

const ToolDescription Tool{"make-module-resources",
                           "usage: make-module-resources OUT.cpp\n"
                           "  writes the built-in modules as a C++ source of \"MODULE\" resources\n"};

}  // namespace

int main(int argc, char** argv) {
    return RunTool(Tool, argc, argv, [](const std::vector<std::string>& arguments) {
        if (arguments.empty())
            throw ToolUsageError("no output given");
        if (arguments.size() != 1 || LooksLikeOption(arguments[0]))
            RefuseArgument(LooksLikeOption(arguments[0]) ? arguments[0] : arguments[1]);
        RegisterAllCreators();
        std::vector<BuiltInModule> modules = {{4000, BuildEditControl}, {4001, BuildColourControl}, {4002, BuildPushButton}, {4003, BuildCheckBox}, {4004, BuildDropList}, {kDezipperModule, BuildDezipper}};
        for (BuiltInModule& replacement : ReplacementModules())
            modules.push_back(std::move(replacement));
        const std::string source = Source(modules) + BitmapSource();
        WriteUserFile(arguments[0], source.data(), source.size());
        return 0;
    });
}
