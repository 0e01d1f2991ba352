// Plug-in files for the tests, made by our own graph code: a root module with
// the ports, panel and preset components a case asks for, behind a plug-in
// header, appended to a copy of a run time.
#pragma once

#include <cfloat>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "catalogue/ConnectorTypes.h"
#include "catalogue/CreationTable.h"
#include "core/IndexPath.h"
#include "core/InstCustom.h"
#include "core/InstModuleGui.h"
#include "core/ModulePorts.h"
#include "core/SchematicIO.h"
#include "drawing/SchematicImageList.h"
#include "editor/InstHandle.h"
#include "engine/Synth.h"
#include "package/AppendedArchive.h"
#include "package/PluginHeader.h"
#include "platform/mfc/Archive.h"
#include "platform/mfc/File.h"
#include "platform/vst/Vst.h"
#include "presets/InstPresetManager.h"
#include "stream/code/InstStreamCode.h"
#include "support/TemporaryFolder.h"

// The demo's low-pass over a saw: a cutoff outside 0..1 makes it diverge, and
// once its state is not a number it never recovers.
inline constexpr const char* kLowPassCode =
    "streamin cutoff;\r\n"
    "streamout out;\r\n"
    "float phase = 0;\r\n"
    "float lp = 0;\r\n"
    "float k;\r\n"
    "phase = phase + 0.0045833;\r\n"
    "phase = phase - (phase >= 1) & 1;\r\n"
    "k = 0.002 + cutoff*cutoff*0.3;\r\n"
    "lp = lp + (2*phase - 1 - lp)*k;\r\n"
    "out = lp*0.5;\r\n";

struct PluginShape {
    int monoInputs = 2;
    int monoOutputs = 1;
    int streamOutputs = 1;
    bool midiInput = true;
    // A MIDI output port after the others, fed by the MIDI input port through
    // the component of this primitive id (input 0 to output 0), or directly
    // when 0.
    bool midiOutput = false;
    int midiThrough = 0;
    // Mono input i linked to mono output i.
    bool passAudio = false;
    bool presetManager = true;
    int presetFloats = 1;
    std::vector<std::string> programNames;
    float panelWidth = 0;
    float panelHeight = 0;
    float zoom = 1.0f;
    std::string effectName = "Fixture";
    std::string vendor = "Tessark";
    std::string uniqueId = "TkFx";
    bool isSynth = true;
    // A damaged file: the first preset float stored with this value, which
    // need not be a number.
    std::optional<float> storedFirstFloat;
    // Preset float i stored with value i, where given.
    std::vector<float> storedFloats;
    // Texts fed to the first preset float's name, display and label inputs
    // by text presets outside the manager; none when empty.
    std::string firstFloatTexts;
    // DSP code whose input 0 the first preset float feeds and whose output 1
    // goes to the first stream output; none when empty.
    std::string code;
    // A delay-compensation component (453) fed by the first preset float,
    // found by the header's index path.
    bool delayFromFirstFloat = false;
    // A float array preset (409) after the floats, holding these elements in
    // one program and named by presetArrayName; none when empty.
    std::vector<float> presetArray;
    std::string presetArrayName;
    // A text preset (536) after the array holding this text; none when unset.
    std::optional<std::string> presetText;
    // A tempo component (474) feeding the first preset float's value input.
    bool tempoToFirstFloat = false;
    // A file dialog component (103) opened by the first preset float after
    // each change.
    bool fileDialogFromFirstFloat = false;
    // A 10 ms ticker (460) counting (326) into the first preset float's
    // value input: a GUI timer that the host sees as automation.
    bool tickCountToFirstFloat = false;
    // Poly DSP code that the MIDI input plays (MIDI to voices, voices to
    // poly, whose pitch output feeds the code's input 0), its output 1
    // summed to mono into the first stream output; none when empty.
    std::string voiceCode;
};

class PluginBuilder {
public:
    explicit PluginBuilder(const PluginShape& shape) : m_shape(shape) {
        RegisterAllCreators();
        m_root = std::make_unique<CInstCustom>(0, &m_source, m_source.GetTopModule(), 10, 10);
        std::vector<CInst*> monoIns, monoOuts;
        CInst* midiIn = nullptr;
        for (int i = 0; i < shape.monoInputs; ++i) {
            monoIns.push_back(AddPort<CInstAllIn>(138, i));
            static_cast<CInstAllIn*>(monoIns.back())->SetOutputType(0, ConnectorType::Mono);
        }
        if (shape.midiInput) {
            midiIn = AddPort<CInstAllIn>(138, shape.monoInputs);
            static_cast<CInstAllIn*>(midiIn)->SetOutputType(0, ConnectorType::Midi);
        }
        for (int i = 0; i < shape.monoOutputs; ++i) {
            monoOuts.push_back(AddPort<CInstAllOut>(139, i));
            static_cast<CInstAllOut*>(monoOuts.back())->SetInputType(0, ConnectorType::Mono);
        }
        for (int i = 0; i < shape.streamOutputs; ++i) {
            auto* port = AddPort<CInstAllOut>(139, shape.monoOutputs + i);
            port->SetInputType(0, ConnectorType::Stream);
            if (m_streamOutput == nullptr)
                m_streamOutput = port;
        }
        if (shape.passAudio) {
            for (size_t i = 0; i < monoIns.size() && i < monoOuts.size(); ++i)
                m_root->LinkInsts(monoIns[i], monoOuts[i], 0, 0);
        }
        if (shape.midiOutput) {
            auto* midiOut = AddPort<CInstAllOut>(139, shape.monoOutputs + shape.streamOutputs);
            midiOut->SetInputType(0, ConnectorType::Midi);
            CInst* feed = midiIn;
            if (shape.midiThrough != 0 && midiIn != nullptr) {
                feed = Add(shape.midiThrough, 60);
                m_root->LinkInsts(midiIn, feed, 0, 0);
            }
            if (feed != nullptr)
                m_root->LinkInsts(feed, midiOut, 0, 0);
        }
        if (shape.panelWidth > 0) {
            auto* panel = static_cast<CInstModuleGui*>(Add(CInstModuleGui::kFrontPanelId));
            panel->m_boxWidth = shape.panelWidth;
            panel->m_boxHeight = shape.panelHeight;
            // Unsnapped, so that the inner rectangle is stored as given.
            panel->m_snap.m_bits = 0;
            panel->m_inner = PanelRect{0.0f, 0.0f, shape.panelWidth, shape.panelHeight};
        }
        if (shape.presetManager)
            AddPresets();
        if (!shape.code.empty())
            AddCode(shape.code);
        if (!shape.voiceCode.empty() && midiIn != nullptr)
            AddVoice(midiIn, shape.voiceCode);
        if (shape.fileDialogFromFirstFloat && m_firstFloat != nullptr)
            m_root->LinkInsts(m_firstFloat, Add(103, 140), 2, 0);
        if (shape.tempoToFirstFloat && m_firstFloat != nullptr)
            m_root->LinkInsts(Add(474, 130), m_firstFloat, 0, 1);
        if (shape.tickCountToFirstFloat && m_firstFloat != nullptr) {
            CInst* counter = Add(326, 150);
            m_root->LinkInsts(Add(460, 160), counter, 0, 0);
            m_root->LinkInsts(counter, m_firstFloat, 0, 1);
        }
        if (shape.delayFromFirstFloat) {
            m_delay = Add(DelayCompensationTypeId, 120);
            if (m_firstFloat != nullptr)
                m_root->LinkInsts(m_firstFloat, m_delay, 0, 0);
        }
    }

    // The module the header's tree is written from, and its engine.
    CInstCustom& Root() { return *m_root; }
    CSynth& Source() { return m_source; }

    Bytes Stream() const {
        PluginHeader header;
        header.programs = static_cast<int16_t>(m_shape.programNames.size());
        header.parameters = static_cast<int16_t>(m_shape.presetFloats + m_shape.presetArray.size());
        header.uniqueId = m_shape.uniqueId.c_str();
        header.isSynth = m_shape.isSynth ? 1 : 0;
        header.zoom = m_shape.zoom;
        header.effectName = m_shape.effectName.c_str();
        header.vendor = m_shape.vendor.c_str();
        header.vendorVersion = 1000;
        if (m_manager != nullptr)
            BuildIndexPath(m_root.get(), m_manager, header.presetManagerPath);
        if (m_delay != nullptr)
            BuildIndexPath(m_root.get(), m_delay, header.delayCompensationPath);
        SchematicImageList images;
        CMemFile file;
        {
            CArchive archive(&file, CArchive::store);
            header.Write(archive, images, *m_root);
        }
        return Bytes(file.GetBufferPtr(), file.GetBufferPtr() + file.GetLength());
    }

private:
    CInst* Add(int id, short y = 0) {
        CInst* component = CreateInstById(static_cast<short>(id), &m_source, m_root.get(), 20, y);
        m_root->GetContents().AddInst(component);
        return component;
    }

    template <typename Port>
    Port* AddPort(int id, int order) {
        return static_cast<Port*>(Add(id, static_cast<short>(2 + 2 * order)));
    }

    void AddPresets() {
        m_manager = static_cast<CInstPresetManager*>(Add(PresetManagerTypeId));
        if (!m_shape.programNames.empty()) {
            // The manager's stored record: names, lock flag, program count.
            CMemFile record;
            {
                CArchive archive(&record, CArchive::store);
                ArchiveWriteInt32(archive, static_cast<int32_t>(m_shape.programNames.size()));
                for (const std::string& name : m_shape.programNames)
                    ArchiveWriteString(archive, CString(name.c_str()));
                archive << static_cast<BYTE>(0);
                ArchiveWriteInt32(archive, static_cast<int32_t>(m_shape.programNames.size()));
            }
            record.SeekToBegin();
            CArchive archive(&record, CArchive::load);
            m_manager->LoadBinData(archive, PluginSchematicVersion);
        }
        for (int i = 0; i < m_shape.presetFloats; ++i) {
            CInst* value = Add(189, static_cast<short>(40 + 4 * i));
            m_root->LinkInsts(m_manager, value, 0, 0);
            m_floats.push_back(value);
            if (m_firstFloat == nullptr)
                m_firstFloat = value;
        }
        if (m_shape.storedFirstFloat && m_firstFloat != nullptr)
            StoreFloat(*m_firstFloat, *m_shape.storedFirstFloat);
        for (size_t i = 0; i < m_shape.storedFloats.size() && i < m_floats.size(); ++i)
            StoreFloat(*m_floats[i], m_shape.storedFloats[i]);
        if (!m_shape.firstFloatTexts.empty() && m_firstFloat != nullptr) {
            for (int pin = 2; pin <= 4; ++pin) {
                CInst* text = Add(536, static_cast<short>(90 + 4 * pin));
                StoreText(*text, m_shape.firstFloatTexts);
                m_root->LinkInsts(text, m_firstFloat, 0, pin);
            }
        }
        if (!m_shape.presetArray.empty())
            AddPresetArray();
        if (m_shape.presetText) {
            CInst* text = Add(536, 70);
            m_root->LinkInsts(m_manager, text, 0, 0);
            StoreText(*text, *m_shape.presetText);
        }
        m_manager->OnOutputLinksChanged(0);
    }

    // The array's name input is fed by a text preset outside the manager,
    // which only holds the name.
    void AddPresetArray() {
        CInst* array = Add(409, 60);
        m_root->LinkInsts(m_manager, array, 0, 0);
        LoadRecord(*array, [&](CArchive& archive) {
            const auto count = static_cast<int32_t>(m_shape.presetArray.size());
            archive << int32_t{1} << count;
            for (float value : m_shape.presetArray)
                archive << value;
            archive << static_cast<BYTE>(0);
            for (float value : m_shape.presetArray)
                archive << value;
            archive << FLT_MAX;
        });
        CInst* name = Add(536, 64);
        StoreText(*name, m_shape.presetArrayName);
        m_root->LinkInsts(name, array, 0, 4);
    }

    // The text's record holding one program: count, texts, lock flag, live
    // text, order key.
    static void StoreText(CInst& component, const std::string& text) {
        LoadRecord(component, [&](CArchive& archive) {
            archive << int32_t{1};
            ArchiveWriteString(archive, CString(text.c_str()));
            archive << static_cast<BYTE>(0);
            ArchiveWriteString(archive, CString(text.c_str()));
            archive << FLT_MAX;
        });
    }

    template <typename Write>
    static void LoadRecord(CInst& component, Write write) {
        CMemFile record;
        {
            CArchive archive(&record, CArchive::store);
            write(archive);
        }
        record.SeekToBegin();
        CArchive archive(&record, CArchive::load);
        component.LoadBinData(archive, PluginSchematicVersion);
    }

    // The float's record holding one program: count, values, lock flag, live
    // value, order key, edit flag.
    static void StoreFloat(CInst& component, float value) {
        LoadRecord(component, [&](CArchive& archive) {
            archive << int32_t{1} << value << static_cast<BYTE>(0) << value << FLT_MAX << static_cast<BYTE>(0);
        });
    }

    // Taking the text compiles it and makes the pins its declarations name.
    void AddCode(const std::string& text) {
        auto* code = dynamic_cast<CInstStreamCode*>(Add(154, 80));
        if (code == nullptr)
            throw std::runtime_error("component 154 is not the code component");
        code->SetSize(28, 20);
        CMultiLineStateData state;
        state.text = text.c_str();
        code->SetData(&state);
        if (m_firstFloat != nullptr && code->GetInputCount() > 0)
            m_root->LinkInsts(m_firstFloat, code, 0, 0);
        if (m_streamOutput != nullptr && code->GetOutputCount() > 1) {
            m_root->LinkInsts(code, m_streamOutput, 1, 0);
            code->OnOutputLinksChanged(1);
        }
    }

    void AddVoice(CInst* midiIn, const std::string& text) {
        CInst* voices = Add(365, 100);
        CInst* notes = Add(366, 104);
        auto* voice = dynamic_cast<CInstStreamCode*>(Add(154, 108));
        if (voice == nullptr)
            throw std::runtime_error("component 154 is not the code component");
        voice->SetSize(28, 20);
        CMultiLineStateData state;
        state.text = text.c_str();
        voice->SetData(&state);
        if (voice->GetInputCount() < 1 || voice->GetOutputCount() < 2)
            throw std::runtime_error("the voice code did not compile to its pins");
        CInst* mix = Add(8, 132);
        m_root->LinkInsts(midiIn, voices, 0, 0);
        m_root->LinkInsts(voices, notes, 0, 0);
        m_root->LinkInsts(notes, voice, 0, 0);
        m_root->LinkInsts(voice, mix, 1, 0);
        voice->OnOutputLinksChanged(1);
        if (m_streamOutput != nullptr)
            m_root->LinkInsts(mix, m_streamOutput, 0, 0);
    }

    PluginShape m_shape;
    CSynth m_source;
    std::unique_ptr<CInstCustom> m_root;
    CInstPresetManager* m_manager = nullptr;
    CInst* m_firstFloat = nullptr;
    std::vector<CInst*> m_floats;
    CInst* m_streamOutput = nullptr;
    CInst* m_delay = nullptr;
};

// Appends the entries to a copy of the run time; returns the packed path.
inline std::string PackPlugin(const TemporaryFolder& folder, const std::string& runtime,
                              const std::vector<std::pair<std::string, Bytes>>& entries,
                              const std::string& name = "plugin.so") {
    std::vector<std::unique_ptr<CMemFile>> streams;
    AppendedArchive archive(CString(runtime.c_str()));
    for (const auto& [entryName, bytes] : entries) {
        auto stream = std::make_unique<CMemFile>();
        stream->Write(bytes.data(), static_cast<UINT>(bytes.size()));
        stream->SeekToBegin();
        archive.AddStream(stream.get(), CString(entryName.c_str()));
        streams.push_back(std::move(stream));
    }
    const std::string target = folder.Path(name).string();
    if (archive.Write(CString(target.c_str())) != AppendedArchive::Written)
        return {};
    return target;
}

// A host that answers what the plug-in asks at start-up and during blocks.
struct TestHost {
    intptr_t version = 2400;
    std::string product = "Test Host";
    std::string vendor = "Tessark";
    int32_t midiAnswer = 1;
    VstTimeInfo time{};
    std::vector<std::vector<uint8_t>> midiOut;
    std::vector<int32_t> opcodes;
    // Width and height of each audioMasterSizeWindow.
    std::vector<std::pair<int32_t, int32_t>> windowSizes;
};

inline TestHost* CurrentTestHost = nullptr;

// One stream output fed by kLowPassCode, whose cutoff is the first preset float.
inline PluginShape LowPassShape(int presetFloats = 1) {
    PluginShape shape;
    shape.monoInputs = 0;
    shape.midiInput = false;
    shape.monoOutputs = 0;
    shape.streamOutputs = 1;
    shape.presetFloats = presetFloats;
    shape.code = kLowPassCode;
    return shape;
}

inline intptr_t TestHostCallback(AEffect* /*effect*/, int32_t opcode, int32_t index, intptr_t value,
                                 void* ptr, float /*opt*/) {
    TestHost& host = *CurrentTestHost;
    host.opcodes.push_back(opcode);
    switch (opcode) {
        case audioMasterVersion:
            return host.version;
        case audioMasterGetProductString:
            std::strncpy(static_cast<char*>(ptr), host.product.c_str(), 63);
            return 1;
        case audioMasterGetVendorString:
            std::strncpy(static_cast<char*>(ptr), host.vendor.c_str(), 63);
            return 1;
        case audioMasterCanDo:
            return std::strcmp(static_cast<const char*>(ptr), "receiveVstMidiEvent") == 0 ? host.midiAnswer : 1;
        case audioMasterGetTime:
            return reinterpret_cast<intptr_t>(&host.time);
        case audioMasterSizeWindow:
            host.windowSizes.emplace_back(index, static_cast<int32_t>(value));
            return 1;
        case audioMasterProcessEvents: {
            const auto* events = static_cast<const VstEvents*>(ptr);
            VstEvent* const* list = events->events;
            for (int32_t i = 0; i < events->numEvents; ++i) {
                const auto* midi = reinterpret_cast<const VstMidiEvent*>(list[i]);
                host.midiOut.push_back({static_cast<uint8_t>(midi->midiData[0]), static_cast<uint8_t>(midi->midiData[1]),
                                        static_cast<uint8_t>(midi->midiData[2])});
            }
            return 1;
        }
        default:
            return 0;
    }
}
