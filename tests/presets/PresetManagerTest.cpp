// The preset manager: programs and names, its inputs, the parameter table,
// the host's parameter calls and automation reports, and its stored data.
#include <gtest/gtest.h>

#include <vector>

#include "base/RunMode.h"
#include "platform/mfc/Archive.h"
#include "platform/mfc/File.h"
#include "presets/PresetGraph.h"
#include "support/ProcessState.h"

namespace {

// What the host (or the hosting side) was told.
struct HostCall {
    int code;
    // Stays -1 when the call carries no index, which lets a test tell a bare notification from a
    // parameter report.
    int32_t index;
    float value;
    // Only code 9 sets this to 0 or 1; -1 means the call had no flag.
    int flag;
};

// RecordHostCall is a plain function that ignores its context, so the calls are gathered in one
// list for the whole process. SetUp empties it for each test.
std::vector<HostCall>& HostCalls() {
    static std::vector<HostCall> calls;
    return calls;
}

intptr_t RecordHostCall(void*, int code, intptr_t argument) {
    HostCall call{code, -1, 0.0f, -1};
    // Code 2 comes both with and without an argument: a parameter report passes a pair of
    // pointers, the hosted presets notification passes none. The null check keeps the second kind
    // from being dereferenced.
    if ((code == 2 || code == 7) && argument) {
        auto* pair = reinterpret_cast<std::pair<int32_t*, float*>*>(argument);
        // The values are copied out at once, since the pair holds only pointers into the caller's
        // data.
        call.index = *pair->first;
        call.value = *pair->second;
    } else if (code == 9) {
        auto* pair = reinterpret_cast<std::pair<int32_t*, uint8_t*>*>(argument);
        call.index = *pair->first;
        call.flag = *pair->second;
    }
    HostCalls().push_back(call);
    return 0;
}

class PresetManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The fixture's graph is already built at this point, because googletest constructs the
        // fixture before it calls SetUp.
        ResetProcessState();
        HostCalls().clear();
    }
    void TearDown() override { ResetProcessState(); }

    // Both callbacks lead to the same recorder, so a test tells the calls apart by their code. The
    // run mode decides which codes arrive: the tests below see parameter values as code 2 in mode
    // 2 and as code 7 in mode 3.
    void ConnectHost(int runMode) {
        RunMode = runMode;
        // Static so that the address handed to the engine stays valid after this function returns.
        static int context;
        graph.synth.m_hostCallback = RecordHostCall;
        graph.synth.m_hostContext = &context;
        graph.synth.m_hostedCallback = RecordHostCall;
        graph.synth.m_hostedContext = &context;
    }

    CString OutputText(int pin) { return graph.manager->R2L_GetString(0, pin); }

    PresetGraph graph;
};

TEST_F(PresetManagerTest, NewManager) {
    CInstPresetManager& manager = *graph.manager;
    EXPECT_EQ(manager.GetProgramCount(), 1);
    EXPECT_EQ(manager.GetCurrentProgram(), 0);
    // Default names count from 1 while program indexes count from 0.
    EXPECT_EQ(manager.GetCurrentProgramName(), CString("Program 1"));
    EXPECT_EQ(OutputText(0), CString("PRESET prog=0/0 total=1"));
    EXPECT_EQ(manager.R2L_GetInt(0, 8), 0);
    ASSERT_EQ(graph.synth.m_presetManagers.size(), 1u);
    EXPECT_EQ(graph.synth.m_presetManagers.front(), &manager);
}

TEST_F(PresetManagerTest, ProgramNames) {
    CInstPresetManager& manager = *graph.manager;
    // The manager still has one program here, so index 1 is already past its count; names may be
    // set ahead of the programs.
    manager.SetProgramName(1, "Pad");
    EXPECT_EQ(manager.GetProgramName(5), CString("Program 6"));
    EXPECT_EQ(manager.GetProgramName(-1), CString("Program 0"));
    // An empty name brings back the default one, and a negative index, as tried below, changes no
    // name.
    manager.SetProgramName(1, "");
    EXPECT_EQ(manager.GetProgramName(1), CString("Program 2"));
    manager.SetProgramName(-3, "x");
    EXPECT_EQ(manager.GetProgramName(0), CString("Program 1"));
    graph.SetProgramCount(3);
    manager.SetProgramName(2, "Bass");
    EXPECT_EQ(OutputText(3), CString("Program 1\r\nProgram 2\r\nBass"));
}

TEST_F(PresetManagerTest, ProgramCountInput) {
    CInstPresetFloat* component = graph.AddFloat();
    graph.SetProgramCount(8);
    EXPECT_EQ(component->GetProgramCount(), 8);
    graph.manager->SetCurrentProgram(6, false, false);
    // Added after the first count change and the program selection, so only the triggers of the
    // next change are recorded. Probe pin n watches output n + 1, so a recorded 3 means output 4.
    TriggerProbe* probe = graph.Watch(graph.manager, {1, 2, 3, 4, 5});

    graph.SetProgramCount(4);
    // Program 6 no longer exists with four programs, so the selection moves to the last one, index
    // 3, in the manager and the component alike.
    EXPECT_EQ(graph.manager->GetCurrentProgram(), 3);
    EXPECT_EQ(component->GetCurrentProgram(), 3);
    EXPECT_EQ(component->GetProgramCount(), 4);
    // begin (4), program (1), name (2), done (5), then 1, 2 and 3 again.
    EXPECT_EQ(probe->order, (std::vector<int>{3, 0, 1, 4, 0, 1, 2}));

    // The manager accepts a count of 0, but the component keeps its four programs.
    graph.SetProgramCount(0);
    EXPECT_EQ(graph.manager->GetProgramCount(), 0);
    EXPECT_EQ(OutputText(0), CString("PRESET no programs"));
    EXPECT_EQ(component->GetProgramCount(), 4);
}

TEST_F(PresetManagerTest, NameInputsCutAndStore) {
    ValueSource* name = graph.Feed(graph.manager, 2, ConnectorType::String);
    ValueSource* store = graph.Feed(graph.manager, 4, ConnectorType::Trigger);
    TriggerProbe* probe = graph.Watch(graph.manager, {2, 3});
    // Thirty characters, six more than the name input keeps.
    const CString thirty = "abcdefghijklmnopqrstuvwxyz0123";
    name->stringValue = thirty;
    name->Fire();
    EXPECT_EQ(graph.manager->GetCurrentProgramName(), thirty.Left(24));
    EXPECT_EQ(probe->counts, (std::vector<int>{1, 1}));

    // The same name again is no change, so neither the name output nor the list output triggers a
    // second time.
    name->Fire();
    EXPECT_EQ(probe->counts, (std::vector<int>{1, 1}));

    // The store trigger takes the text waiting at the name input in full, without the cut to 24
    // characters.
    store->Fire();
    EXPECT_EQ(graph.manager->GetCurrentProgramName(), thirty);
}

// Input 1 tells the hosting side on every arrival it handles.
TEST_F(PresetManagerTest, EventIdsPerInputGroup) {
    ConnectHost(3);
    graph.SetProgramCount(4);
    ValueSource* program = graph.Feed(graph.manager, 1, ConnectorType::Int);
    ValueSource* store = graph.Feed(graph.manager, 4, ConnectorType::Trigger);
    HostCalls().clear();
    // Set well ahead of the ids used so far, so that the first arrival cannot be mistaken for a
    // repeat.
    const uint32_t id = graph.synth.m_triggerId + 1000;
    program->FireWith(id);
    // The same id at the same input counts as one event, so this second arrival adds no call.
    program->FireWith(id);
    EXPECT_EQ(HostCalls().size(), 1u);
    store->FireWith(id + 1);
    // The store input has already seen this id, yet input 1 still handles it. Ids are remembered
    // per input group, so one group must not use up an event for another.
    program->FireWith(id + 1);
    EXPECT_EQ(HostCalls().size(), 2u);
    program->intValue = 2;
    program->Fire();
    EXPECT_EQ(graph.manager->GetCurrentProgram(), 2);
}

// The host's program index is outside input: one the manager does not hold
// changes nothing.
TEST_F(PresetManagerTest, HostProgramOutsideTheRangeChangesNothing) {
    CInstPresetFloat* component = graph.AddFloat();
    graph.SetProgramCount(10);
    graph.manager->SetCurrentProgram(4, true, false);
    // With ten programs, 10 is the first index past the end, 50 lies far outside and -1 lies below
    // the range. Index 9 further down is the last one that works.
    for (int index : {50, 10, -1}) {
        graph.manager->SetCurrentProgram(index, true, false);
        EXPECT_EQ(graph.manager->GetCurrentProgram(), 4) << index;
        EXPECT_EQ(component->GetCurrentProgram(), 4) << index;
        EXPECT_EQ(graph.manager->GetCurrentProgramName(), CString("Program 5"));
    }
    graph.manager->SetCurrentProgram(9, true, false);
    EXPECT_EQ(component->GetCurrentProgram(), 9);
}

TEST_F(PresetManagerTest, LockAndStore) {
    CInstPresetFloat* component = graph.AddFloat();
    ValueSource* lock = graph.Feed(graph.manager, 3, ConnectorType::Boolean);
    ValueSource* value = graph.Feed(component, 1, ConnectorType::Float);
    lock->boolValue = true;
    lock->Fire();
    EXPECT_TRUE(component->IsLocked());
    value->floatValue = 0.75f;
    value->Fire();
    EXPECT_EQ(component->GetValue(), 0.75f);
    // While locked, a new value reaches the live value only, and the stored program keeps its 0.
    EXPECT_EQ(component->GetProgramValues()[0], 0.0f);
    // Releasing the lock writes the live value into the current program, without a new value
    // arriving.
    lock->boolValue = false;
    lock->Fire();
    EXPECT_FALSE(component->IsLocked());
    EXPECT_EQ(component->GetProgramValues()[0], 0.75f);
}

TEST_F(PresetManagerTest, ResetInputs) {
    CInstPresetFloat* component = graph.AddFloat();
    ValueSource* defaults = graph.Feed(component, 7, ConnectorType::Float);
    defaults->floatValue = 0.5f;
    graph.SetProgramCount(2);
    ValueSource* value = graph.Feed(component, 1, ConnectorType::Float);
    value->floatValue = 0.9f;
    // An arriving value is stored in the current program only, so each program is selected in turn
    // to move both away from the default.
    graph.manager->SetCurrentProgram(0, false, false);
    value->Fire();
    graph.manager->SetCurrentProgram(1, false, false);
    value->Fire();
    EXPECT_EQ(component->GetProgramValues(), (std::vector<float>{0.9f, 0.9f}));

    // Program 1 is current, so only the second value falls back to 0.5. The live value follows at
    // once.
    ValueSource* resetCurrent = graph.Feed(graph.manager, 9, ConnectorType::Trigger);
    resetCurrent->Fire();
    EXPECT_EQ(component->GetProgramValues(), (std::vector<float>{0.9f, 0.5f}));
    EXPECT_EQ(component->GetValue(), 0.5f);

    ValueSource* resetAll = graph.Feed(graph.manager, 10, ConnectorType::Trigger);
    resetAll->Fire();
    EXPECT_EQ(component->GetProgramValues(), (std::vector<float>{0.5f, 0.5f}));
    // The two reset inputs are left out of triggering on a new link, unlike the program count
    // input.
    EXPECT_FALSE(graph.manager->TriggerOnLink(9));
    EXPECT_FALSE(graph.manager->TriggerOnLink(10));
    EXPECT_TRUE(graph.manager->TriggerOnLink(0));
}

TEST_F(PresetManagerTest, NamesInput) {
    graph.SetProgramCount(3);
    ValueSource* names = graph.Feed(graph.manager, 5, ConnectorType::String);
    // Commas and line breaks both separate names, and the spaces around each name are dropped.
    names->stringValue = " Lead , Pad\r\nBass  ";
    names->Fire();
    EXPECT_EQ(OutputText(3), CString("Lead\r\nPad\r\nBass"));
}

// Automatable components first, each group by order key; non-automatable
// components get indexes the host never reaches.
TEST_F(PresetManagerTest, ParameterTable) {
    // Has the lowest order key of the four, yet ends up last with index 3, because being
    // automatable counts before the key.
    CInstPresetFloat* hidden = graph.AddFloat(0.0f);
    graph.Feed(hidden, 5, ConnectorType::Boolean)->boolValue = false;
    CInstPresetFloat* second = graph.AddFloat(2.0f);
    CInstPresetFloat* first = graph.AddFloat(1.0f);
    CInstPresetFloat* unordered = graph.AddFloat(FLT_MAX);
    // The text is set after linking and no trigger is fired, so the name and label must come from
    // the manager reading the inputs later.
    graph.Feed(first, 2, ConnectorType::String)->stringValue = "Cutoff";
    graph.Feed(first, 4, ConnectorType::String)->stringValue = "Hz";
    CInstPresetManager& manager = *graph.manager;
    EXPECT_EQ(manager.GetParameterCount(), 3);
    manager.RebuildParameterTable();
    EXPECT_EQ(manager.GetParameterCount(), 3);
    EXPECT_EQ(first->GetFirstParamIndex(), 0);
    EXPECT_EQ(second->GetFirstParamIndex(), 1);
    EXPECT_EQ(unordered->GetFirstParamIndex(), 2);
    EXPECT_EQ(hidden->GetFirstParamIndex(), 3);
    EXPECT_EQ(manager.GetParameterName(0), CString("Cutoff"));
    EXPECT_EQ(manager.GetParameterLabel(0), CString("Hz"));

    manager.SetParameter(1, 0.25f);
    EXPECT_EQ(second->GetValue(), 0.25f);
    EXPECT_EQ(manager.GetParameter(1), 0.25f);
    // Index 3 belongs to the hidden component and 4 to none. Both are treated like -1: setting
    // does nothing, and reading gives 0 and an empty name.
    for (int index : {-1, 3, 4}) {
        manager.SetParameter(index, 0.5f);
        EXPECT_EQ(manager.GetParameter(index), 0.0f);
        EXPECT_EQ(manager.GetParameterName(index), CString());
    }
    EXPECT_EQ(hidden->GetValue(), 0.0f);
}

TEST_F(PresetManagerTest, AutomationReachesTheHost) {
    ConnectHost(2);
    // Takes parameter index 0 through its lower order key, so the component under test reports
    // index 1 and a wrongly fixed 0 would show.
    CInstPresetFloat* other = graph.AddFloat(0.0f);
    CInstPresetFloat* component = graph.AddFloat(1.0f);
    graph.manager->RebuildParameterTable();
    ValueSource* value = graph.Feed(component, 1, ConnectorType::Float);
    value->floatValue = 0.625f;
    value->Fire();
    ASSERT_EQ(HostCalls().size(), 1u);
    EXPECT_EQ(HostCalls()[0].code, 2);
    EXPECT_EQ(HostCalls()[0].index, 1);
    EXPECT_EQ(HostCalls()[0].value, 0.625f);

    HostCalls().clear();
    // A value that comes from the host is not reported back to it, or each host change would cause
    // another report.
    graph.manager->SetParameter(1, 0.125f);
    EXPECT_EQ(component->GetValue(), 0.125f);
    EXPECT_TRUE(HostCalls().empty());

    // Input 8 marks the start and end of an edit, reported as code 9 with flag 1 and then 0.
    ValueSource* editing = graph.Feed(component, 8, ConnectorType::Boolean);
    editing->boolValue = true;
    editing->Fire();
    editing->boolValue = false;
    editing->Fire();
    ASSERT_EQ(HostCalls().size(), 2u);
    EXPECT_EQ(HostCalls()[0].code, 9);
    EXPECT_EQ(HostCalls()[0].index, 1);
    EXPECT_EQ(HostCalls()[0].flag, 1);
    EXPECT_EQ(HostCalls()[1].flag, 0);
    (void)other;
}

TEST_F(PresetManagerTest, HostedModesUseTheirOwnCodes) {
    ConnectHost(3);
    CInstPresetFloat* component = graph.AddFloat();
    graph.manager->RebuildParameterTable();
    graph.manager->NotifyHostedPresetsChanged();
    ASSERT_EQ(HostCalls().size(), 1u);
    EXPECT_EQ(HostCalls()[0].code, 2);
    // The notification passes no argument, so the recorder's -1 remains.
    EXPECT_EQ(HostCalls()[0].index, -1);
    HostCalls().clear();
    ValueSource* value = graph.Feed(component, 1, ConnectorType::Float);
    value->floatValue = 0.5f;
    value->Fire();
    ASSERT_EQ(HostCalls().size(), 1u);
    EXPECT_EQ(HostCalls()[0].code, 7);
    EXPECT_EQ(HostCalls()[0].value, 0.5f);

    // The plug-in run mode has no hosted notification.
    RunMode = 2;
    // Emptied again so that the code 7 call from above does not count against the check in the
    // other mode.
    HostCalls().clear();
    graph.manager->NotifyHostedPresetsChanged();
    EXPECT_TRUE(HostCalls().empty());
}

TEST_F(PresetManagerTest, ApplyInputs) {
    CInstPresetFloat* component = graph.AddFloat();
    graph.Feed(graph.manager, 0, ConnectorType::Int)->intValue = 5;
    ValueSource* program = graph.Feed(graph.manager, 1, ConnectorType::Int);
    // Index 3 exists only once the count of 5 is applied, so the inputs must take effect in that
    // order. No trigger is fired; OnInit reads both values itself.
    program->intValue = 3;
    graph.manager->OnInit();
    EXPECT_EQ(graph.manager->GetProgramCount(), 5);
    EXPECT_EQ(graph.manager->GetCurrentProgram(), 3);
    EXPECT_EQ(component->GetProgramCount(), 5);
    EXPECT_EQ(component->GetCurrentProgram(), 3);
    // Index 7 is outside the five programs, so applying the inputs again leaves program 3
    // selected.
    program->intValue = 7;
    graph.manager->ApplyInputs(true);
    EXPECT_EQ(graph.manager->GetCurrentProgram(), 3);
}

TEST_F(PresetManagerTest, EngineRefreshAppliesInputs) {
    CInstPresetFloat* component = graph.AddFloat();
    graph.Feed(graph.manager, 0, ConnectorType::Int)->intValue = 6;
    graph.Feed(graph.manager, 1, ConnectorType::Int)->intValue = 4;
    // Gives the same result as initialising the manager, but starting from the engine, and also
    // leaves the module pointing at its manager.
    graph.synth.RefreshPresetManagers();
    EXPECT_EQ(graph.manager->GetProgramCount(), 6);
    EXPECT_EQ(component->GetCurrentProgram(), 4);
    EXPECT_EQ(graph.Module().m_presetManager, graph.manager);
}

// In the hosted authoring environment an order change renumbers the root's
// parameters at once.
TEST_F(PresetManagerTest, OrderChangeRebuildsTheHostedTable) {
    ConnectHost(3);
    CInstPresetFloat* first = graph.AddFloat(1.0f);
    CInstPresetFloat* second = graph.AddFloat(2.0f);
    graph.manager->RebuildParameterTable();
    EXPECT_EQ(first->GetFirstParamIndex(), 0);
    ValueSource* order = graph.Feed(first, 9, ConnectorType::Float);
    // Moves the key from 1 to 3, past the other component's 2, so the two swap indexes without
    // another call to RebuildParameterTable.
    order->floatValue = 3.0f;
    order->Fire();
    EXPECT_EQ(first->GetOrderKey(), 3.0f);
    EXPECT_EQ(second->GetFirstParamIndex(), 0);
    EXPECT_EQ(first->GetFirstParamIndex(), 1);
}

// While the components follow a program change, the engine is inside a
// change bracket and other components can tell a program change.
TEST_F(PresetManagerTest, ProgramChangeIsMarkedAndBracketed) {
    // Samples the engine's state while the trigger is being delivered. After SetCurrentProgram
    // returns the marks are cleared again, so a check from the test body would come too late.
    struct StateProbe : CInst {
        StateProbe(CInstCustom* parent, CSynth& synth) : CInst(0, nullptr, parent, 0, 0), synth(synth) {
            m_inputs.push_back(std::make_unique<CConnectorIn>(this, 0, 0, 0));
            m_inputs.back()->SetType(ConnectorType::Trigger);
        }
        void L2R_TriggerId(uint32_t, int) override {
            programChanging.push_back(synth.GetServices()->m_programChanging);
            depths.push_back(synth.GetChangeDepth());
        }
        CSynth& synth;
        std::vector<int> programChanging;
        std::vector<int> depths;
    };
    graph.SetProgramCount(3);
    auto* probe = new StateProbe(&graph.Module(), graph.synth);
    graph.Module().GetContents().AddInst(probe);
    // Output 4 is the one that triggers at the beginning of a program change.
    graph.Module().LinkInsts(graph.manager, probe, 4, 0);
    graph.manager->SetCurrentProgram(2, true, false);
    // One entry in each list also shows that the change triggers this output only once.
    EXPECT_EQ(probe->programChanging, (std::vector<int>{1}));
    EXPECT_EQ(probe->depths, (std::vector<int>{1}));
    EXPECT_EQ(graph.synth.GetServices()->m_programChanging, 0);
    EXPECT_EQ(graph.synth.GetChangeDepth(), 0);
    EXPECT_EQ(graph.synth.m_quietChanges, 0);
    graph.manager->SetCurrentProgram(1, false, false);
    EXPECT_EQ(graph.synth.m_quietChanges, 0);
}

TEST_F(PresetManagerTest, StoredData) {
    CInstPresetManager& manager = *graph.manager;
    graph.SetProgramCount(2);
    manager.SetProgramName(0, "Lead");
    manager.SetProgramName(1, "Pad");
    // Lies past the count of two, so it must not be stored; each loading case expects the default
    // name there.
    manager.SetProgramName(2, "beyond the count");
    CMemFile file;
    {
        CArchive archive(&file, CArchive::store);
        manager.SaveBinData(archive);
        // The archive buffers what it writes, so it has to be closed before the file is read back.
        archive.Close();
    }
    struct Case {
        short version;
        int32_t programCount;
    };
    // The same bytes are loaded as two versions. Version 23 leaves the count at the new manager's
    // 1, while version 64 restores 2. The name of program 1 arrives in both cases, even where it
    // lies past the count.
    for (const Case& c : {Case{23, 1}, Case{64, 2}}) {
        file.SeekToBegin();
        // Created inside the loop so that each case starts from an untouched manager and nothing
        // carries over from the case before.
        PresetGraph other;
        CArchive archive(&file, CArchive::load);
        other.manager->LoadBinData(archive, c.version);
        EXPECT_EQ(other.manager->GetProgramCount(), c.programCount);
        EXPECT_EQ(other.manager->GetProgramName(1), CString("Pad"));
        EXPECT_EQ(other.manager->GetProgramName(2), CString("Program 3"));
    }
}

}  // namespace
