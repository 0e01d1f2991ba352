// tessark-demo-schematic: builds the demo plug-in's schematic with our own
// graph code and writes its stream (plug-in header and root module, zipped).
//
//   tessark-demo-schematic [--arch x86_64|x86_32] [--controls | --device asio|ds] --out <file.tks>
//
// The root: a MIDI input port playing the poly synth of PolySynth.h, whose
// output goes to a Stream output port scaled by a preset float for the host's
// automation (named "Level" by a text box, 0.5 when the plug-in starts), a
// preset manager, and a front panel of 50 x 30 grid units shown at zoom 8
// that shows the title and a knob for "Level" (DemoPanel.h). Every component
// is labelled by its role and put on a grid (GridLayout.h).
//
// With --device asio the synth plays into an ASIO output (its first driver,
// "JACK", chosen; both channels carry the synth) in place of the output port,
// for the stand-alone player and an exported application, and a MIDI input
// device plays it beside the MIDI port.
//
// With --device ds the synth plays into a looping-ring sound output (its
// first device chosen, both channels) instead. The player sends no MIDI, so a
// steady 220 Hz sine (at 44100 Hz, the engine's rate when the player opens
// the device) sounds beside the synth: the device tests listen for it.
//
// With --arch, the code components store their compiled images for that
// architecture (the build's own by default): a stream written for plug-ins
// keeps no code text, so a run time of the other architecture has nothing
// it could run.
//
// With --controls, the tests' panel of front-panel controls instead
// (ControlsPanel.h): an edit box, a popup list and a drop list, whose
// choices reach presets.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "asm/image/SaveArchitecture.h"
#include "catalogue/ConnectorTypes.h"
#include "catalogue/CreationTable.h"
#include "core/InstCustom.h"
#include "core/InstModuleGui.h"
#include "core/ModulePorts.h"
#include "core/StateData.h"
#include "core/SchematicIO.h"
#include "core/IndexPath.h"
#include "editor/InstHandle.h"
#include "presets/InstPresetBase.h"
#include "package/PluginHeader.h"
#include "drawing/SchematicImageList.h"
#include "engine/Synth.h"
#include "core/ZipStream.h"
#include "platform/mfc/Archive.h"
#include "stream/InstStreamAsio.h"
#include "stream/InstStreamDirectSound.h"
#include "stream/code/InstStreamCode.h"
#include "platform/mfc/File.h"
#include "platform/win/UserFile.h"
#include "tools/common/SchematicBuilder.h"
#include "tools/common/ToolMain.h"
#include "tools/tessark-demo-schematic/ControlsPanel.h"
#include "tools/tessark-demo-schematic/DemoPanel.h"
#include "tools/tessark-demo-schematic/GridLayout.h"
#include "tools/tessark-demo-schematic/PolySynth.h"

namespace {

constexpr int InputPortId = 138;
constexpr int OutputPortId = 139;
constexpr int PresetFloatId = 189;
constexpr int StringBoxId = 88;
// The preset float's name input and the name the host shows for it.
constexpr int PresetNameInput = 2;
constexpr const char* ParameterName = "Level";
constexpr float PanelWidth = 50.0f;
constexpr float PanelHeight = 30.0f;
constexpr float PanelZoom = 8.0f;
// The output pin's label, as a host lists it.
constexpr const char* OutputName = "Out";
constexpr float DefaultLevel = 0.5f;

constexpr int AsioOutputId = 160;
constexpr int MidiInputSelectorId = 144;
constexpr int32_t AsioChannels = 2;
constexpr int SoundOutputId = 169;
constexpr int DspCodeId = 154;

// 220 / 44100 of a cycle per sample.
const char* const kToneCode =
    "monoout out;\r\n"
    "float phase = 0;\r\n"
    "phase = phase + 0.004988662;\r\n"
    "phase = phase - ((phase >= 1) & 1);\r\n"
    "out = 0.3*sin1(phase);\r\n";

// Where the synth plays: the plug-in's output port, an ASIO output, or a
// looping-ring sound output.
enum class DemoDevice {
    None,
    Asio,
    Sound,
};

class DemoSchematic : public SchematicBuilder {
public:
    explicit DemoSchematic(DemoDevice device = DemoDevice::None) {
        CInst* midi = Add(InputPortId, 2, 2, "MIDI In");
        static_cast<CInstAllIn*>(midi)->SetOutputType(0, ConnectorType::Midi);
        CInst* output = device == DemoDevice::Asio    ? AddAsioOutput()
                        : device == DemoDevice::Sound ? AddSoundOutput()
                                                      : AddOutputPort();
        CInstModuleGui* panel = AddFrontPanel(PanelWidth, PanelHeight, "Front Panel");
        m_manager = Add(PresetManagerTypeId, 10, 10, "Presets");
        auto* level = static_cast<CInstPresetBase*>(Add(PresetFloatId, 10, 16, "Level Preset"));
        m_root->LinkInsts(m_manager, level, 0, 0);
        m_manager->OnOutputLinksChanged(0);
        level->SetParameter(0, DefaultLevel);
        const PolySynth synth = AddPolySynth(&m_engine, *m_root, midi, 0, level, 0);
        m_root->LinkInsts(synth.level, output, 0, 0);
        if (device != DemoDevice::None) m_root->LinkInsts(synth.level, output, 0, 1);
        if (device == DemoDevice::Sound) AddTone(output);
        if (device == DemoDevice::Asio) AddMidiDevice(synth);
        synth.level->OnOutputLinksChanged(0);
        CInst* name = Add(StringBoxId, 2, 18, "Level Name");
        CEditBaseStateData text(ParameterName);
        name->SetData(&text);
        m_root->LinkInsts(name, level, 0, PresetNameInput);
        DemoPanel::Build(&m_engine, *m_root, *panel, level);
        grid_layout::LayOut(*m_root);
    }

    void Write(CFile& target) override {
        PluginHeader header;
        header.parameters = 1;
        header.uniqueId = "TkDm";
        header.isSynth = 1;
        header.zoom = PanelZoom;
        header.effectName = "Tessark Demo";
        WriteStream(target, header);
    }

private:
    CInst* AddOutputPort() {
        auto* output = static_cast<CInstAllOut*>(Add(OutputPortId, 60, 2, "Audio Out"));
        output->SetInputType(0, ConnectorType::Stream);
        output->m_text = OutputName;
        return output;
    }

    // Its stored record (the first driver chosen, two channel pins), read as a
    // load would, so that no driver is opened here.
    CInst* AddAsioOutput() {
        auto* output = static_cast<CInstStreamAsioOut*>(Add(AsioOutputId, 60, 2, "Audio Out"));
        CMemFile record;
        {
            CArchive ar(&record, CArchive::store);
            ar << 12.0f << 8.0f << int32_t{-1} << AsioChannels;
        }
        record.SeekToBegin();
        CArchive ar(&record, CArchive::load);
        output->LoadBinData(ar, m_engine.m_formatVersion);
        output->SetOptionSelected(0);
        return output;
    }

    // The first device chosen without opening it, as a stored record reads.
    CInst* AddSoundOutput() {
        auto* output = static_cast<CInstStreamDirectSoundOut*>(Add(SoundOutputId, 60, 2, "Audio Out"));
        output->SetOptionSelected(0);
        return output;
    }

    // A stand-alone application has no host to send it MIDI: a MIDI input
    // device plays the synth as well, none chosen until the user picks one.
    void AddMidiDevice(const PolySynth& synth) {
        CInst* selector = Add(MidiInputSelectorId, 2, 10, "MIDI Device");
        m_root->LinkInsts(selector, synth.midiToVoices, 0, 0);
    }

    void AddTone(CInst* output) {
        auto* tone = dynamic_cast<CInstStreamCode*>(Add(DspCodeId, 40, 30, "Tone"));
        if (tone == nullptr) throw std::runtime_error("component 154 is not the code component");
        CMultiLineStateData state;
        state.text = kToneCode;
        tone->SetData(&state);
        if (tone->GetOutputCount() < 2) throw std::runtime_error("the tone code did not compile to its pins");
        m_root->LinkInsts(tone, output, 1, 0);
        m_root->LinkInsts(tone, output, 1, 1);
        tone->OnOutputLinksChanged(1);
    }
};

// The controls panel of the tests, alone in the root.
class ControlsSchematic : public SchematicBuilder {
public:
    ControlsSchematic() { m_manager = ControlsPanel::Build(&m_engine, *m_root); }

    void Write(CFile& target) override {
        PluginHeader header;
        header.parameters = ControlsPanel::kParameters;
        header.uniqueId = "TkCt";
        header.isSynth = 0;
        header.zoom = ControlsPanel::kZoom;
        header.effectName = "Tessark Controls";
        WriteStream(target, header);
    }
};

const ToolDescription Tool{"tessark-demo-schematic",
                           "usage: tessark-demo-schematic [--arch x86_64|x86_32] [--controls | --device asio|ds] --out FILE.tks\n"
                           "  builds the demo plug-in's schematic and writes its stream (plug-in header and root\n"
                           "  module, zipped); with --controls, the tests' panel of an edit box, a popup list and\n"
                           "  a drop list instead; with --device asio, the demo playing into an ASIO output and\n"
                           "  played by a MIDI input device as well; with --device ds, into a looping-ring sound\n"
                           "  output beside a 220 Hz tone; --arch stores the code images for that architecture\n"
                           "  (default: this build's)\n"};

// Takes a leading "--arch NAME" off the arguments.
CAsmMem::Architecture TakeArchitecture(std::vector<std::string>& arguments) {
    if (arguments.empty() || arguments[0] != "--arch")
        return CAsmMem::kBuildArchitecture;
    if (arguments.size() < 2 || (arguments[1] != "x86_64" && arguments[1] != "x86_32"))
        throw ToolUsageError("--arch must be x86_64 or x86_32");
    const auto architecture = arguments[1] == "x86_64" ? CAsmMem::ArchitectureX86_64 : CAsmMem::ArchitectureX86_32;
    arguments.erase(arguments.begin(), arguments.begin() + 2);
    return architecture;
}

}  // namespace

int main(int argc, char** argv) {
    return RunTool(Tool, argc, argv, [](std::vector<std::string> arguments) {
        const SaveArchitectureScope architecture(TakeArchitecture(arguments));
        const bool controls = !arguments.empty() && arguments[0] == "--controls";
        const bool device = arguments.size() >= 2 && arguments[0] == "--device";
        if (device && arguments[1] != "asio" && arguments[1] != "ds")
            throw ToolUsageError("--device takes asio or ds");
        const size_t first = controls ? 1 : device ? 2
                                                   : 0;
        const std::string& out = OutValue(arguments, first);
        if (controls)
            WriteSchematicFile(out, ControlsSchematic());
        else
            WriteSchematicFile(out, DemoSchematic(!device                  ? DemoDevice::None
                                                  : arguments[1] == "asio" ? DemoDevice::Asio
                                                                           : DemoDevice::Sound));
        return 0;
    });
}
