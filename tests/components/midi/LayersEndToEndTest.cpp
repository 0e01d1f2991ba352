// Layered voices and the voice filter layer heard through the plug-in: a
// schematic made by our own graph code, packed by tessark-pack, played by
// tessark-host from a script, its output's spectrum checked window by window
// by tests/oracles/layer_peaks.py. The poly section plays a sine at the
// voice's pitch x (1 + tag), so each tag is heard at its own frequency.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "catalogue/ConnectorTypes.h"
#include "catalogue/CreationTable.h"
#include "core/InstCustom.h"
#include "core/ModulePorts.h"
#include "core/StateData.h"
#include "drawing/SchematicImageList.h"
#include "engine/Synth.h"
#include "package/PluginHeader.h"
#include "platform/mfc/Archive.h"
#include "platform/mfc/File.h"
#include "support/PluginRuntime.h"
#include "support/TemporaryFolder.h"

namespace {

// These are catalogue numbers, which Add narrows to short before it asks for the component, so a
// new one has to fit in 16 bits.
constexpr int kInputPort = 138;
constexpr int kOutputPort = 139;
constexpr int kIntBox = 29;
constexpr int kIntArray = 336;
constexpr int kEndToEndMidiToVoices = 365;
constexpr int kEndToEndVoicesToPoly = 366;
constexpr int kEndToEndFilterLayer = 488;
constexpr int kMidiToLayers = 492;
constexpr int kPolyToMono = 8;
constexpr int kAdd = 15;
constexpr int kMultiply = 20;
constexpr int kSine = 33;

// Pins.
constexpr int kLayersLimitInput = 1;
// The low and high key inputs take integer arrays that are read side by side: element i of both
// describes zone i, so the two arrays must have the same length.
constexpr int kLayersLowKeyInput = 2;
constexpr int kLayersHighKeyInput = 3;
constexpr int kFilterLowKeyInput = 1;
constexpr int kFilterHighKeyInput = 2;
constexpr int kFilterTagValueInput = 5;
constexpr int kEndToEndPitchOutput = 0;
constexpr int kTagOutput = 5;

// Builds one schematic inside its own engine. The constructor places the typed MIDI input and
// stream output, a test adds and links what lies between them, and Stream then serializes the
// result for packing.
class LayerSchematic {
public:
    // The creators are registered before the first Add, since Add makes components by number and
    // throws when it gets none. Both ports receive their types here, before a test links anything
    // to them.
    LayerSchematic() {
        RegisterAllCreators();
        m_root = std::make_unique<CInstCustom>(0, &m_engine, m_engine.GetTopModule(), 10, 10);
        m_midi = Add(kInputPort, 2);
        // The cast is unchecked: it holds only as long as number 138 creates a CInstAllIn. The
        // same goes for 139 and CInstAllOut below.
        static_cast<CInstAllIn*>(m_midi)->SetOutputType(0, ConnectorType::Midi);
        m_output = Add(kOutputPort, 4);
        static_cast<CInstAllOut*>(m_output)->SetInputType(0, ConnectorType::Stream);
    }

    CInst* Midi() const { return m_midi; }

    // Creates a component and places it in the root's contents. The returned pointer is meant for
    // linking; this class never deletes it itself.
    CInst* Add(int id, short y = 10) {
        CInst* component = CreateInstById(static_cast<short>(id), &m_engine, m_root.get(), static_cast<short>(20), y);
        // Throwing ends the test with the missing number in the message, where a null pointer
        // would fail later and less clearly.
        if (component == nullptr)
            throw std::runtime_error("component " + std::to_string(id) + " is not available");
        m_root->GetContents().AddInst(component);
        return component;
    }

    // The arguments run source pin, then target pin, while LinkInsts wants both components first
    // and then both pins. Swapping the two integers would still compile.
    void Link(CInst* from, int output, CInst* to, int input) { m_root->LinkInsts(from, to, output, input); }

    // An integer array holding the values, output 0 linked to the input.
    void LinkIntArray(const std::vector<int32_t>& values, CInst* to, int input) {
        // The array is filled through its load routine from a record built in memory: the count,
        // then the values. {0, 40} is written as 2, 0, 40.
        CInst* array = Add(kIntArray, 30);
        CMemFile record;
        {
            // The inner block ends the storing archive before the file is read. CArchive buffers
            // its writes, so without this the record could still be incomplete.
            CArchive archive(&record, CArchive::store);
            ArchiveWriteInt32(archive, static_cast<int32_t>(values.size()));
            for (const int32_t value : values)
                ArchiveWriteInt32(archive, value);
        }
        // Writing left the position at the end of the record, so loading has to start from a
        // rewound file.
        record.SeekToBegin();
        CArchive archive(&record, CArchive::load);
        array->LoadBinData(archive, PluginSchematicVersion);
        Link(array, 0, to, input);
    }

    void LinkInt(int value, CInst* to, int input) {
        CInst* box = Add(kIntBox, 40);
        // The box takes its value as text, so 8 is handed over as "8".
        CEditBaseStateData text(std::to_string(value).c_str());
        box->SetData(&text);
        Link(box, 0, to, input);
    }

    // Voices from output 0 of `voices` play pitch x (1 + tag) sines, summed
    // into the plug-in's output.
    void AddPolySection(CInst* voices) {
        // The multiplier gives pitch x tag and the adder puts the pitch back on top. At a pitch of
        // 220 Hz, tag 0 gives 0 + 220 = 220 Hz and tag 1 gives 220 + 220 = 440 Hz. The sines are
        // summed to mono last, because the plug-in's output is a plain stream.
        CInst* poly = Add(kEndToEndVoicesToPoly, 50);
        CInst* scaled = Add(kMultiply, 52);
        CInst* frequency = Add(kAdd, 54);
        CInst* sine = Add(kSine, 56);
        CInst* sum = Add(kPolyToMono, 58);
        Link(voices, 0, poly, 0);
        Link(poly, kEndToEndPitchOutput, scaled, 0);
        Link(poly, kTagOutput, scaled, 1);
        Link(poly, kEndToEndPitchOutput, frequency, 0);
        Link(scaled, 0, frequency, 1);
        Link(frequency, 0, sine, 0);
        Link(sine, 0, sum, 0);
        Link(sum, 0, m_output, 0);
        sum->OnOutputLinksChanged(0);
    }

    Bytes Stream() const {
        PluginHeader header;
        header.programs = 0;
        header.parameters = 0;
        header.uniqueId = "TkLy";
        header.isSynth = 1;
        header.zoom = 1.0f;
        header.effectName = "Layers";
        header.vendor = "Tessark";
        header.vendorVersion = 1000;
        SchematicImageList images;
        CMemFile file;
        {
            // As in LinkIntArray, the archive must be finished before the buffer and its length
            // are read below.
            CArchive archive(&file, CArchive::store);
            header.Write(archive, images, *m_root);
        }
        // The bytes are copied out because the memory file is gone when this function returns.
        return Bytes(file.GetBufferPtr(), file.GetBufferPtr() + file.GetLength());
    }

private:
    // Declared before m_root so that it is built first and destroyed last: the root module is
    // constructed with a pointer to this engine.
    CSynth m_engine;
    std::unique_ptr<CInstCustom> m_root;
    // Plain pointers to components that sit in the root's contents; they must not be used after
    // m_root is gone.
    CInst* m_midi = nullptr;
    CInst* m_output = nullptr;
};

class LayersEndToEnd : public ::testing::Test {
protected:
    static std::string Tool(const std::string& relative) { return BinaryPath(relative).string(); }

    // Packs the schematic, plays the script at 48 kHz; the WAV's path.
    std::string Render(const LayerSchematic& schematic, const std::string& script, double seconds) {
        const std::string stream = m_folder.Path("layers.tks").string();
        const std::string plugin = m_folder.Path("layers.so").string();
        const std::string scriptPath = m_folder.Path("script.txt").string();
        const std::string wav = m_folder.Path("out.wav").string();
        WriteFileBytes(stream, schematic.Stream());
        WriteFileBytes(scriptPath, Bytes(script.begin(), script.end()));
        // The checks below are EXPECT because gtest's ASSERT macros need a function returning
        // void. A failed pack therefore does not stop the host from being run, and the first
        // failure reported is the one to read.
        std::string output;
        EXPECT_EQ(CaptureCommand(Tool("tools/tessark-pack/tessark-pack") + " --runtime " + PluginRuntime() +
                                     " --stream " + stream + " --out " + plugin + " 2>&1",
                                 output),
                  0)
            << output;
        // Debian's libraries are not ours to leak-check.
        EXPECT_EQ(CaptureCommand("ASAN_OPTIONS=\"$ASAN_OPTIONS:detect_leaks=0\" " +
                                     Tool("tools/tessark-host/tessark-host") + " --rate 48000 --block 256 --seconds " +
                                     std::to_string(seconds) + " --script " + scriptPath + " --out " + wav +
                                     " --out-format f32 " + plugin + " 2>&1",
                                 output),
                  0)
            << output;
        // The host's error stream is merged into its output, so sanitizer reports can be searched
        // for here. Undefined-behaviour reports need this most: by default they print "runtime
        // error" and let the program go on to exit with 0.
        EXPECT_EQ(output.find("Sanitizer"), std::string::npos) << output;
        EXPECT_EQ(output.find("runtime error"), std::string::npos) << output;
        return wav;
    }

    // The windows string is pasted into the command unquoted, so that the shell splits it into
    // separate arguments. Success takes both exit code 0 and a line that reads just OK; as the
    // search starts with a newline, that line cannot be the first.
    void ExpectPeaks(const std::string& wav, const std::string& windows) {
        std::string output;
        EXPECT_EQ(CaptureCommand("/usr/bin/python3 " + SourcePath("tests/oracles/layer_peaks.py").string() + " " + wav +
                                     " " + windows + " 2>&1",
                                 output),
                  0)
            << output;
        EXPECT_NE(output.find("\nOK\n"), std::string::npos) << output;
    }

    // gtest makes a new fixture for each test, so the fixed file names in Render do not clash
    // between tests. A path returned by Render is good while the fixture lives.
    TemporaryFolder m_folder;
};

// Two zones that both hold note 57: one voice each, tags 0 and 1, heard at
// 220 and 440 Hz; once the note is released both are gone.
TEST_F(LayersEndToEnd, OneNoteSoundsInBothOverlappingZones) {
    LayerSchematic schematic;
    CInst* layers = schematic.Add(kMidiToLayers);
    schematic.Link(schematic.Midi(), 0, layers, 0);
    schematic.LinkInt(8, layers, kLayersLimitInput);
    // With the high keys below, zone 0 is 0 to 100 and zone 1 is 40 to 127, so they overlap from
    // 40 to 100.
    schematic.LinkIntArray({0, 40}, layers, kLayersLowKeyInput);
    schematic.LinkIntArray({100, 127}, layers, kLayersHighKeyInput);
    schematic.AddPolySection(layers);
    const std::string wav = Render(schematic, "0.1s note-on 1 57 100\n0.6s note-off 1 57 0\n", 1.0);
    // The peak window stays 0.05 s inside the note, which sounds from 0.1 to 0.6 s, and silence is
    // checked from 0.1 s after the release. This keeps the start and end of the note out of the
    // spectrum.
    ExpectPeaks(wav, "--peaks 0.15 0.55 220,440 --silent 0.7 1.0");
}

// MIDI to voices, then the filter layer: keys up to 59 are zone 0 (tag 0),
// from 60 zone 1 (tag 1), so note 57 is heard at 220 Hz and note 69 at
// twice 440 Hz.
TEST_F(LayersEndToEnd, TheFilterLayerTagsEachNoteByItsZone) {
    LayerSchematic schematic;
    CInst* voices = schematic.Add(kEndToEndMidiToVoices);
    CInst* filter = schematic.Add(kEndToEndFilterLayer);
    schematic.Link(schematic.Midi(), 0, voices, 0);
    schematic.Link(voices, 0, filter, 0);
    // The three arrays line up by index: keys 0 to 59 with tag 0, keys 60 to 127 with tag 1. Here
    // the tags are given explicitly, while the layers component in the test above gets no tag
    // array.
    schematic.LinkIntArray({0, 60}, filter, kFilterLowKeyInput);
    schematic.LinkIntArray({59, 127}, filter, kFilterHighKeyInput);
    schematic.LinkIntArray({0, 1}, filter, kFilterTagValueInput);
    schematic.AddPolySection(filter);
    const std::string wav = Render(schematic,
                                   "0.1s note-on 1 57 100\n0.5s note-off 1 57 0\n"
                                   "0.6s note-on 1 69 100\n1.0s note-off 1 69 0\n",
                                   1.2);
    // Each note has its own window, 0.05 s inside its start and end. Since note 69 is 440 Hz, tag
    // 1 moves it to 880 Hz; a peak left at 440 Hz would mean it had kept tag 0.
    ExpectPeaks(wav, "--peaks 0.15 0.45 220 --peaks 0.65 0.95 880 --silent 1.05 1.2");
}

}  // namespace
