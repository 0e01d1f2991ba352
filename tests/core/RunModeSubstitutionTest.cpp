// Run-mode substitution while a schematic loads, with test classes standing
// in for the device and host components of later libraries.
#include <gtest/gtest.h>

#include <memory>

#include "SchematicBytes.h"
#include "components/midi/InstMidiDevices.h"
#include "components/midi/InstMidiToMultiVoice.h"
#include "catalogue/CreationTable.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "core/DeviceSelection.h"
#include "core/InstCustom.h"
#include "core/Link.h"
#include "core/SchematicIO.h"
#include "engine/AudioDevices.h"
#include "base/RunMode.h"
#include "support/ProcessState.h"
#include "engine/Synth.h"
#include "platform/audio/FakeSoundDevices.h"
#include "platform/midi/FakeMidiBackend.h"
#include "stream/InstStreamDirectSound.h"
#include "stream/devices/DirectSoundLayer.h"

namespace {

// Loads hand-written schematic bytes under different run modes and checks which components come
// out of them. The run mode, the sound devices and the MIDI backend are process-wide, so the
// fixture installs fakes before a test and resets them afterwards, and a test sets the mode before
// it loads. A stored id is either kept or swapped for another; swapped voices also gain a MIDI
// selector and a link to it. Sound output is stopped before the loaded tree is destroyed.
class Plain : public CInst {
public:
    Plain(short id, CSynth* synth, CInstCustom* parent, short x, short y) : CInst(id, synth, parent, x, y) {}
};

// Has the signature of a creator, so an instance of it can be registered under a class name.
template <typename T>
CInst* Create(int16_t id, CSynth* synth, CInstCustom* parent, int16_t x, int16_t y) {
    return new T(id, synth, parent, x, y);
}

void RegisterTestClasses() {
    static bool done = false;
    if (done)
        return;
    done = true;
    RegisterAllCreators();
    // Stand-ins only for the device classes that have no class of their own yet.
    const auto standIn = [](const char* name, InstCreator creator) {
        if (!IsCreatorRegistered(name))
            RegisterCreator(name, creator);
    };
    for (const char* name : {"CInstStreamAsioIn", "CInstStreamAsioOut", "CInstStreamFruityIn"})
        standIn(name, Create<Plain>);
}

// Writes the fields an entry starts with: id, position in two-byte words, and label. Data of the
// component's own is appended by the caller.
StreamBytes Entry(int id, int x, int y, const std::string& label) {
    return StreamBytes().I16(id).I16(x).I16(y).Text(label);
}

class RunModeSubstitution : public ::testing::Test {
protected:
    void SetUp() override {
        ResetProcessState();
        RegisterTestClasses();
        SetSoundDevices(&m_devices);
        // Follows the change of devices, here and in TearDown, so that nothing gathered from the
        // previous devices carries over.
        ResetDirectSoundDevices();
        m_midiDevices = std::make_shared<FakeMidiBackend>();
        m_midiDevices->inNames = {"Keys", "Pads"};
        SetMidiBackend(m_midiDevices);
    }
    void TearDown() override {
        SetMidiBackend(nullptr);
        // The fake is a member registered by address, so it is taken out before the fixture is
        // destroyed.
        SetSoundDevices(nullptr);
        ResetDirectSoundDevices();
        ResetProcessState();
    }
    static FakeSoundDevices::Config TwoOutputs() {
        FakeSoundDevices::Config config;
        config.outputs = {{"", "Fake Speakers"}, {"hw:2", "Fake Phones"}};
        return config;
    }
    FakeSoundDevices m_devices{TwoOutputs()};
    std::shared_ptr<FakeMidiBackend> m_midiDevices;
};

TEST_F(RunModeSubstitution, SwapsByRunMode) {
    struct Case {
        int runMode;
        int loaded;
        int expected;
    };
    const Case cases[] = {
        {3, 158, 500},
        {4, 160, 487},
        {3, 169, 487},
        {2, 487, 169},
        {0, 486, 365},
        {1, 1019, 492},
        {2, 500, 158},
        {1, 500, 158},
        {0, 169, 169},
        {3, 487, 487},
        {3, 486, 486},
    };
    const short v = 156;
    for (const Case& c : cases) {
        // Set before the load, because the substitution is decided while the entries are read.
        RunMode = c.runMode;
        CSynth synth;
        StreamBytes entry = Entry(c.loaded, 4, 5, "kept?");
        // The device components read their selector record: size, selection, pin count.
        if (c.loaded == 158 || c.loaded == 160)
            entry.F32(12.0f).F32(8.0f).I32(-1).I32(0);
        if (c.loaded == 169)
            entry.F32(12.0f).F32(8.0f).I32(-1);
        auto root = LoadRootModuleFromBytes(Schematic(v, ModuleRecord(v, Contents(v, {entry}))), &synth);
        const auto& insts = root->GetContents().m_insts;
        // Only a lower bound, since substituted voices can bring a selector along; the stored
        // entry keeps index 0 either way.
        ASSERT_GE(insts.size(), 1u);
        EXPECT_EQ(insts[0]->GetPrimitiveId(), c.expected) << c.runMode << " " << c.loaded;
        EXPECT_EQ(insts[0]->m_x, 4);
        EXPECT_EQ(insts[0]->m_y, 5);
        const bool substituted = c.expected != c.loaded;
        // The label doubles as a marker: 169 in mode 0 stays 169 and keeps its text, while 158 in
        // mode 3 becomes 500 with an empty one.
        EXPECT_EQ(insts[0]->GetLabel().IsEmpty(), substituted) << "the substitute keeps none of the data";
        root.reset();
    }
}

// The stand-alone application (1) opens the device the toggle chose; the
// exported schematic's player (2) only marks it.
TEST_F(RunModeSubstitution, VoicesGetASelectorAndTheOutputItsFirstDevice) {
    for (const int runMode : {1, 2}) {
        SCOPED_TRACE(runMode);
        RunMode = runMode;
        CSynth synth;
        const short v = 156;
        // Two entries and no link are stored, so the third component and the one link found below
        // were both added by the loader.
        auto root = LoadRootModuleFromBytes(
            Schematic(v, ModuleRecord(v, Contents(v, {Entry(486, 10, 10, "v"), Entry(487, 20, 10, "o")}))), &synth);
        const auto& insts = root->GetContents().m_insts;
        ASSERT_EQ(insts.size(), 3u);
        EXPECT_EQ(insts[0]->GetPrimitiveId(), 365);
        auto* out = dynamic_cast<CInstStreamDirectSoundOut*>(insts[1]);
        ASSERT_TRUE(out);
        EXPECT_EQ(out->GetSelectedIndex(), 0) << "the first device";
        EXPECT_EQ(out->GetOptions()[0], "Fake Speakers");
        auto* selector = dynamic_cast<CInstMidiInputSelector*>(insts[2]);
        ASSERT_TRUE(selector);
        // The new selector goes behind the stored entries, which keeps their indices 0 and 1 valid
        // for links that refer to them by number.
        EXPECT_EQ(selector->GetIndex(), 2);
        EXPECT_EQ(selector->m_x, 2);
        EXPECT_EQ(selector->m_y, 6);
        // Option 0 is selected: the computer keyboard in the application,
        // the first input device in the exported player.
        EXPECT_TRUE(selector->IsOptionSelected(0));
        EXPECT_EQ(selector->CountSelected(), 1);
        // The computer keyboard needs no MIDI input opened, so the set is empty in mode 1; in mode
        // 2 input 0, "Keys", is open.
        EXPECT_EQ(m_midiDevices->OpenInputs(), runMode == 2 ? std::set<int>{0} : std::set<int>{});
        ASSERT_EQ(root->GetContents().m_links.size(), 1u);
        CLink* link = root->GetContents().m_links[0];
        // The link must be known at both ends: it points to the two connectors, and both
        // connectors count it.
        EXPECT_EQ(link->m_source, selector->m_outputs[0].get());
        EXPECT_EQ(link->m_target, insts[0]->m_inputs[0].get());
        EXPECT_EQ(insts[0]->m_inputs[0]->GetLinkCount(), 1);
        EXPECT_EQ(selector->m_outputs[0]->GetLinkCount(), 1);
        EXPECT_EQ(AudioDeviceState.load() == kAudioDeviceDirectSound, runMode == 1);
        EXPECT_EQ(m_devices.GetLiveOutputs(), runMode == 1 ? 1 : 0);
        // In mode 1 a live output is open; it is stopped before the tree goes, so the next pass
        // starts with none.
        StopDirectSound(synth, true);
        root.reset();
    }
}

// The layered host voices become a real layered MIDI allocator, fed by a new
// selector; what follows the substituted record still loads.
TEST_F(RunModeSubstitution, LayeredHostVoicesBecomeLayeredMidiVoices) {
    RunMode = 2;
    CSynth synth;
    const short v = 156;
    // Entry 169 is not swapped in mode 2, so it serves as a probe: its label comes out as "after"
    // only if the reader stood at the right byte once the 1019 record was done.
    auto root = LoadRootModuleFromBytes(
        Schematic(v, ModuleRecord(v, Contents(v, {Entry(1019, 10, 10, "layers"), Entry(169, 20, 10, "after").F32(12.0f).F32(8.0f).I32(-1)}))),
        &synth);
    const auto& insts = root->GetContents().m_insts;
    ASSERT_EQ(insts.size(), 3u);
    auto* layered = dynamic_cast<CInstMidiToMultiVoice*>(insts[0]);
    ASSERT_TRUE(layered);
    EXPECT_EQ(layered->GetInputCount(), 11);
    EXPECT_EQ(insts[1]->GetPrimitiveId(), 169);
    EXPECT_EQ(insts[1]->GetLabel(), "after");
    auto* selector = dynamic_cast<CInstMidiInputSelector*>(insts[2]);
    ASSERT_TRUE(selector);
    EXPECT_EQ(selector->m_x, 2);
    EXPECT_EQ(selector->m_y, 6);
    ASSERT_EQ(root->GetContents().m_links.size(), 1u);
    EXPECT_EQ(root->GetContents().m_links[0]->m_source, selector->m_outputs[0].get());
    EXPECT_EQ(root->GetContents().m_links[0]->m_target, layered->m_inputs[0].get());
    root.reset();
}

}  // namespace
