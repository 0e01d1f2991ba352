// The float preset component: host changes, value triggers, programs, the
// lock, its chunk record and its stored data.
#include <gtest/gtest.h>

#include <vector>

#include "base/RunMode.h"
#include "platform/mfc/Archive.h"
#include "platform/mfc/File.h"
#include "presets/PresetGraph.h"
#include "support/ProcessState.h"

namespace {

// Checks how the float preset component reacts to the host, to value triggers and to program
// changes, and what it stores. The fixture builds a graph with one such component and records the
// firings of its three outputs; process-wide state is reset around each test. Tests put sources on
// numbered inputs, act on the component and compare its live value, its values per program and the
// output counts. The storage tests write to a memory file and rewind it before they load.
class PresetFloatTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetProcessState();
        component = graph.AddFloat();
        outputs = graph.Watch(component, {0, 1, 2});
    }
    // A test may change globals, as ReentryLoop does with RunMode, so the state is reset
    // afterwards as well as before.
    void TearDown() override { ResetProcessState(); }

    PresetGraph graph;
    CInstPresetFloat* component = nullptr;
    TriggerProbe* outputs = nullptr;
};

TEST_F(PresetFloatTest, Answers) {
    EXPECT_EQ(component->GetTypeName(), CString("Float"));
    EXPECT_EQ(component->GetPresetKind(), 0);
    EXPECT_EQ(component->GetValueCount(), 1);
    EXPECT_TRUE(component->IsAutomatable());
    EXPECT_TRUE(component->IsIncluded());
    graph.Feed(component, 3, ConnectorType::String)->stringValue = "50 %";
    EXPECT_EQ(component->GetParamDisplay(0), CString("50 %"));
    // Without a source on input 5 the component counts as automatable; a linked false turns that
    // off.
    graph.Feed(component, 5, ConnectorType::Boolean)->boolValue = false;
    EXPECT_FALSE(component->IsAutomatable());
}

TEST_F(PresetFloatTest, HostChanges) {
    component->SetParameter(0, 0.0f);
    // The value is already 0, so setting 0 again is no change and fires nothing.
    EXPECT_EQ(outputs->counts, (std::vector<int>{0, 0, 0}));
    component->SetParameter(0, 0.5f);
    // A real change fires output 1 first, then 0, then 2.
    EXPECT_EQ(outputs->order, (std::vector<int>{1, 0, 2}));
    EXPECT_EQ(component->GetProgramValues()[0], 0.5f);
    EXPECT_EQ(component->GetParameter(0), 0.5f);

    // While input 8 is true, changes from the host are ignored: 0.25 leaves the value at 0.5 until
    // the flag is false again.
    ValueSource* editing = graph.Feed(component, 8, ConnectorType::Boolean);
    editing->boolValue = true;
    editing->Fire();
    component->SetParameter(0, 0.25f);
    EXPECT_EQ(component->GetValue(), 0.5f);
    editing->boolValue = false;
    editing->Fire();
    component->SetParameter(0, 0.25f);
    EXPECT_EQ(component->GetValue(), 0.25f);
}

TEST_F(PresetFloatTest, LockKeepsTheProgram) {
    component->L2R_SetLock(1, 0);
    ValueSource* value = graph.Feed(component, 1, ConnectorType::Float);
    value->floatValue = 0.8f;
    value->Fire();
    EXPECT_EQ(component->R2L_GetFloat(0, 0), 0.8f);
    // Under the lock the trigger moves only the live value to 0.8 and the program keeps its 0.
    // Selecting the program again below brings that 0 back.
    EXPECT_EQ(component->GetProgramValues()[0], 0.0f);
    component->L2R_SetCurrentProg(0, 0, true);
    EXPECT_EQ(component->GetValue(), 0.0f);
}

// A schematic loop from out 2 back to in 1: out 0 fires once and the host
// hears nothing of the host's own change.
TEST_F(PresetFloatTest, ReentryLoop) {
    ValueSource* value = graph.Feed(component, 1, ConnectorType::Float);
    value->floatValue = 0.3f;
    int reports = 0;
    struct Relay : CInst {
        Relay(CInstCustom* parent, ValueSource* source) : CInst(0, nullptr, parent, 0, 0), source(source) {
            m_inputs.push_back(std::make_unique<CConnectorIn>(this, 0, 0, 0));
            m_inputs.back()->SetType(ConnectorType::Trigger);
        }
        void L2R_TriggerId(uint32_t, int) override {
            // Fires once only. The source's own change fires output 2 again, and without this
            // count the loop would feed itself.
            if (armed-- > 0)
                source->Fire();
        }
        ValueSource* source;
        int armed = 1;
    };
    auto* relay = new Relay(&graph.Module(), value);
    graph.Module().GetContents().AddInst(relay);
    graph.Module().LinkInsts(component, relay, 2, 0);
    graph.manager->RebuildParameterTable();
    RunMode = 2;
    // A lambda that becomes a plain function pointer cannot capture, so the callback reaches the
    // local count through this static pointer.
    static int* counter;
    counter = &reports;
    graph.synth.m_hostCallback = [](void*, int, intptr_t) -> intptr_t {
        ++*counter;
        return 0;
    };
    graph.synth.m_hostContext = &reports;

    // The host sets 0.9, output 2 triggers the relay, and the relay fires 0.3 into input 1 while
    // the first change is still under way. The value ends at 0.3.
    graph.manager->SetParameter(0, 0.9f);
    EXPECT_EQ(outputs->counts[0], 1);
    EXPECT_EQ(reports, 0);
    EXPECT_EQ(component->GetValue(), 0.3f);
}

TEST_F(PresetFloatTest, Programs) {
    ValueSource* defaults = graph.Feed(component, 7, ConnectorType::Float);
    defaults->floatValue = 0.5f;
    // A count of 0 is raised to 1, so there is always at least one program.
    component->L2R_SetNProgs(0, 0, false);
    EXPECT_EQ(component->GetProgramCount(), 1);
    // Added programs take the default from input 7, while program 0 keeps its 0. With true as the
    // last argument, as below, existing programs are set to the default too.
    component->L2R_SetNProgs(3, 0, false);
    EXPECT_EQ(component->GetProgramValues(), (std::vector<float>{0.0f, 0.5f, 0.5f}));
    component->L2R_SetNProgs(2, 0, true);
    EXPECT_EQ(component->GetProgramValues(), (std::vector<float>{0.5f, 0.5f}));

    outputs->counts.assign(3, 0);
    component->L2R_SetCurrentProg(1, 0, false);
    // Selecting the current program again fires nothing, and index 5 is out of range and ignored,
    // so output 0 has fired once in all.
    component->L2R_SetCurrentProg(1, 0, false);
    component->L2R_SetCurrentProg(5, 0, true);
    EXPECT_EQ(component->GetCurrentProgram(), 1);
    EXPECT_EQ(outputs->counts[0], 1);
    // A quiet change keeps the output still.
    ++graph.synth.m_quietChanges;
    component->L2R_SetCurrentProg(0, 0, true);
    --graph.synth.m_quietChanges;
    EXPECT_EQ(outputs->counts[0], 1);

    // Program gone: value pulls give 0 and value triggers do nothing.
    component->L2R_SetCurrentProg(1, 0, true);
    // Program 1 is current and only program 0 is left, so the index now points past the end.
    component->L2R_SetNProgs(1, 0, false);
    EXPECT_EQ(component->R2L_GetFloat(0, 0), 0.0f);
    ValueSource* value = graph.Feed(component, 1, ConnectorType::Float);
    value->floatValue = 2.0f;
    value->Fire();
    EXPECT_EQ(component->GetValue(), 0.5f);
    EXPECT_THROW(component->ResetToDefault(true), PresetFailure);
    // Passes by returning: unlike the reset above, clearing a program that is gone must not throw.
    component->L2R_ClearCurrentProg(0, true, nullptr);
}

TEST_F(PresetFloatTest, BankRecordWithFewerValues) {
    graph.Feed(component, 7, ConnectorType::Float)->floatValue = 0.5f;
    component->L2R_SetNProgs(3, 0, false);
    CMemFile file;
    {
        CArchive archive(&file, CArchive::store);
        archive << int32_t{1} << 0.25f;
        archive.Close();
    }
    file.SeekToBegin();
    CArchive archive(&file, CArchive::load);
    // The record holds a count of 1 and a single value. Program 0 gets 0.25 and the other two stay
    // at 0.5.
    component->LoadChunkData(archive, false, 2);
    EXPECT_EQ(component->GetProgramValues(), (std::vector<float>{0.25f, 0.5f, 0.5f}));

    // Empty fields stand for the default, so program 0 goes back to 0.5. Reading stops before the
    // line end and leaves it in the text for the caller.
    CString text = "\t\t\r\nnext";
    component->ReadText(text, false, true);
    EXPECT_EQ(component->GetProgramValues(), (std::vector<float>{0.5f, 0.5f, 0.5f}));
    EXPECT_EQ(text, CString("\r\nnext"));
}

TEST_F(PresetFloatTest, StoredDataVersions) {
    component->L2R_SetNProgs(2, 0, false);
    component->SetParameter(0, 0.75f);
    component->SetOrderKey(3.0f);
    component->L2R_SetLock(1, 0);
    CMemFile file;
    {
        CArchive archive(&file, CArchive::store);
        component->SaveBinData(archive);
        archive.Close();
    }
    struct Case {
        short version;
        bool editingFromInput;
        float orderKey;
    };
    for (const Case& c : {Case{100, true, 3.0f}, Case{101, false, 3.0f}, Case{150, false, 3.0f}}) {
        PresetGraph other;
        auto* loaded = other.AddFloat();
        loaded->SetOrderKey(FLT_MAX);
        // The stored edit flag is false, so a true on this input shows which of the two wins. Data
        // read as version 100 has no flag and follows the input; versions 101 and 150 keep the
        // stored false.
        other.Feed(loaded, 8, ConnectorType::Boolean)->boolValue = true;
        file.SeekToBegin();
        CArchive archive(&file, CArchive::load);
        loaded->LoadBinData(archive, c.version == 100 ? 150 : c.version);
        archive.Close();
        if (c.version == 100) {
            // The same bytes through an older reader: no edit flag.
            file.SeekToBegin();
            CArchive old(&file, CArchive::load);
            loaded->LoadBinData(old, 100);
        }
        loaded->OnInit();
        EXPECT_EQ(loaded->IsEditing(), c.editingFromInput) << c.version;
        EXPECT_EQ(loaded->GetProgramValues(), (std::vector<float>{0.75f, 0.0f})) << c.version;
        EXPECT_EQ(loaded->GetValue(), 0.75f);
        EXPECT_TRUE(loaded->IsLocked());
    }
}

}  // namespace
