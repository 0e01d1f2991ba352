// The engine's smaller services: module sync ids, the document folder,
// statistics, teaching goals and their report, mouse-up waiters, export
// settings and what a component leaves behind when it goes.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "base/Folders.h"
#include "base/RunMode.h"
#include "catalogue/ConnectorTypes.h"
#include "catalogue/CreationTable.h"
#include "components/bench/ComponentBench.h"
#include "components/generic/InstGoalProgress.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "core/InstCustom.h"
#include "core/InstWireless.h"
#include "engine/Synth.h"
#include "support/ProcessState.h"

namespace {

// A goal whose label, flag and seconds the test sets.
class GoalDouble : public ITeachingGoal, public CInst {
public:
    explicit GoalDouble(CInstCustom* parent, const char* label = "", bool reached = false, int32_t seconds = 0)
        : CInst(0, nullptr, parent, 0, 0), label(label), reached(reached), seconds(seconds) {
        // Both bases belong to this one object, so the component named for the goal is the goal
        // itself.
        m_goalComponent = this;
    }
    CString GetGoalLabel() override { return label; }
    bool IsGoalReached() override { return reached; }
    int32_t GetCompletionSeconds() override { return seconds; }
    // The seconds go back to zero along with the flag. A test can therefore tell from the seconds
    // that the engine called this method on the goal.
    void ClearReached() override {
        reached = false;
        seconds = 0;
    }

    CString label;
    bool reached;
    int32_t seconds;
};

// The component a waiter's first input is linked to: it receives the
// waiter's R2L_ReleaseMouse and runs the test's hook in it.
class MouseSource : public CInst {
public:
    explicit MouseSource(CInstCustom* parent) : CInst(0, nullptr, parent, 0, 0) {
        // Output 0 has the Area type, as has the waiter's input 0, so that AddWaiter can link the
        // two.
        m_outputs.push_back(std::make_unique<CConnectorOut>(this, 0, 0, 0));
        m_outputs.back()->SetType(ConnectorType::Area);
    }
    // The id is stored before the hook runs, so the call is on record even when the hook destroys
    // waiters or adds new ones.
    void R2L_ReleaseMouse(uint32_t id, int) override {
        ids.push_back(id);
        if (onRelease)
            onRelease();
    }

    std::vector<uint32_t> ids;
    std::function<void()> onRelease;
};

// A component with one Area input and no behaviour of its own. It overrides nothing, so what a
// release does is seen at the MouseSource linked to that input.
class Waiter : public CInst {
public:
    explicit Waiter(CInstCustom* parent) : CInst(0, nullptr, parent, 0, 0) {
        m_inputs.push_back(std::make_unique<CConnectorIn>(this, 0, 0, 0));
        m_inputs.back()->SetType(ConnectorType::Area);
    }
};

// Each test gets its own bench, and with it its own engine. RunMode and the plug-in path outlive
// the bench, which is why process state is reset after each test. TearDown runs before the members
// are destroyed, so the bench still exists at that point.
class EngineUtilities : public ::testing::Test {
protected:
    void TearDown() override { ResetProcessState(); }

    CSynth& Engine() { return m_bench.Engine(); }
    CInstCustom& Root() { return m_bench.Root(); }

    // Puts a module into the parent's contents and returns a pointer that the caller must not
    // delete. The sync id is written straight into the field, without AllocateModuleId, so tests
    // can give two modules the same id or leave one at 0.
    CInstCustom* AddModule(CInstCustom& parent, short syncId) {
        auto* module = new CInstCustom(1, &Engine(), &parent, 0, 0);
        module->m_syncId = syncId;
        parent.GetContents().AddInst(module);
        return module;
    }

    // A waiter with its own source, owned by the test so that it can go early.
    struct WaiterPair {
        // Members are destroyed in reverse order, so the waiter goes before the source it is
        // linked to. Swapping the two would leave the waiter linked to a destroyed source.
        std::unique_ptr<MouseSource> source;
        std::unique_ptr<Waiter> waiter;
    };
    WaiterPair AddWaiter() {
        WaiterPair pair{std::make_unique<MouseSource>(&Root()), std::make_unique<Waiter>(&Root())};
        Root().LinkInsts(pair.source.get(), pair.waiter.get(), 0, 0);
        return pair;
    }

    ComponentBench m_bench;
};

// ---------------------------------------------------------------------------
// Module sync ids.

TEST_F(EngineUtilities, ModuleIdsCountUpThenTakeTheLowestFreeOne) {
    // No module takes the ids handed out here, yet they go on rising. During the first pass an id
    // is not given twice just because no module carries it.
    EXPECT_EQ(Engine().AllocateModuleId(), 1);
    EXPECT_EQ(Engine().AllocateModuleId(), 2);
    EXPECT_EQ(Engine().AllocateModuleId(), 3);
    for (int id = 4; id <= 32766; ++id)
        ASSERT_EQ(Engine().AllocateModuleId(), id);
    // The loop above used up the range, whose last id is 32766. From here an id must be looked for
    // among those the modules carry: with 1, 2 and 4 taken, the answers are 3, 5 and 6. No module
    // takes 3 either, but the search goes on from it and does not return it again.
    for (short used : {1, 2, 4})
        AddModule(Root(), used);
    // From the last id found upward, wrapping to 1.
    for (short expected : {3, 5, 6})
        EXPECT_EQ(Engine().AllocateModuleId(), expected);
    EXPECT_EQ(Engine().m_moduleIdsWrapped, 1);
}

TEST_F(EngineUtilities, ModuleIdsRunOutWhenEveryIdIsTaken) {
    // The nest itself has id 0, which stands for no id, so it takes none of the range. It will
    // hold the even ids while the root holds the odd ones, and a search that looked at only one
    // level would wrongly find half of them free.
    CInstCustom* nest = AddModule(Root(), 0);
    for (short id = 1; id <= 32766; ++id)
        AddModule(id % 2 == 0 ? *nest : Root(), id);
    // Placing the counter just past the last id makes the next call search the tree at once,
    // without 32766 allocations first.
    Engine().m_nextModuleId = 32767;
    // 0 is the answer when no id is free, so a caller must not treat it as a valid id.
    EXPECT_EQ(Engine().AllocateModuleId(), 0);
    // One id freed deep in the tree is found on the next search.
    static_cast<CInstCustom*>(nest->GetContents().m_insts[99])->m_syncId = 0;
    // The nest received 2, 4, 6 and so on in that order, so the component at index 99 held the
    // hundredth even id, 200.
    EXPECT_EQ(Engine().AllocateModuleId(), 200);
}

TEST_F(EngineUtilities, ModuleIdUseHonoursExceptAndClearingZeroesTheTree) {
    // The tree has two levels: the module with id 7 contains the one with id 9. The primitive has
    // no contents to search.
    CInstCustom* outer = AddModule(Root(), 7);
    CInstCustom* inner = AddModule(*outer, 9);
    CInst* primitive = m_bench.Create(326);
    CInstCustom* top = Engine().GetTopModule();
    struct Case {
        short id;
        CInst* module;
        const CInst* except;
        bool used;
    };
    // The search covers the given module and everything below it, but nothing above: 7 is found
    // from outer itself and not from inner. An excepted module is skipped with its contents, so
    // excepting outer hides the 9 held by inner. 0 and negative ids never count as used, and a
    // primitive as the starting point gives false.
    for (const Case& c : {Case{7, top, nullptr, true}, Case{9, top, nullptr, true}, Case{9, top, inner, false},
                          Case{9, top, outer, false}, Case{7, outer, nullptr, true}, Case{7, inner, nullptr, false},
                          Case{0, top, nullptr, false}, Case{-3, top, nullptr, false},
                          Case{9, primitive, nullptr, false}, Case{8, top, nullptr, false}}) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(Engine().IsModuleIdUsed(c.id, c.module, c.except), c.used);
    }
    // The ids are zeroed at both levels of nesting, and afterwards a search for 9 from the top
    // finds nothing.
    Engine().ClearModuleSyncIds();
    EXPECT_EQ(outer->GetSyncId(), 0);
    EXPECT_EQ(inner->GetSyncId(), 0);
    EXPECT_FALSE(Engine().IsModuleIdUsed(9, top, nullptr));
}

// ---------------------------------------------------------------------------
// Folders.

TEST_F(EngineUtilities, DocumentFolderFollowsTheRunModeAndTheSchematicPath) {
    struct Case {
        int runMode;
        const char* schematicPath;
        CString expected;
    };
    // This path belongs to the process and not to one engine. Its folder, /opt/plugins, is the
    // answer expected in run modes 1 and 2.
    SetPluginPath("/opt/plugins/synth.so");
    const CString install = GetInstallFolder();
    // Without this check an empty install folder would let the first case pass on an empty answer.
    ASSERT_FALSE(install.IsEmpty());
    // In mode 0 the schematic's folder is its path up to the last separator, either slash or
    // backslash: a forward slash earlier in the path stays as it is. Without a schematic path the
    // install folder is used. In modes 1 and 2 the plug-in's folder is given even when a schematic
    // path is set.
    for (const Case& c : {Case{0, "", install}, Case{0, "C:\\Music\\Songs\\tune.tks", "C:\\Music\\Songs"},
                          Case{0, "/home/user/tune.tks", "/home/user"}, Case{0, "C:\\mixed/dir\\tune.tks", "C:\\mixed/dir"},
                          Case{1, "/home/user/tune.tks", "/opt/plugins"}, Case{2, "", "/opt/plugins"},
                          Case{2, "/home/user/tune.tks", "/opt/plugins"}}) {
        SCOPED_TRACE(c.schematicPath);
        RunMode = c.runMode;
        Engine().m_schematicPath = c.schematicPath;
        EXPECT_EQ(Engine().GetDocumentFolder(), c.expected);
    }
}

TEST_F(EngineUtilities, SchematicPathIsThePluginFileWithoutASchematicFile) {
    // This is the engine's own field, not the process-wide path of SetPluginPath. It is used only
    // while the schematic path is empty: once both are set, the schematic path is returned.
    Engine().m_pluginPath = "/opt/plugins/synth.so";
    EXPECT_EQ(Engine().GetSchematicPath(), "/opt/plugins/synth.so");
    Engine().m_schematicPath = "/home/user/tune.tks";
    EXPECT_EQ(Engine().GetSchematicPath(), "/home/user/tune.tks");
}

// ---------------------------------------------------------------------------
// Statistics.

TEST_F(EngineUtilities, StatisticsCountWhatTheFlagsAskFor) {
    // Two modules with the same sync id make up the synchronised count of 2 expected below.
    CInstCustom* module = AddModule(Root(), 4);
    AddModule(Root(), 4);
    CInst* first = m_bench.Create(326);
    CInst* second = m_bench.Create(326);
    Root().LinkInsts(first, second, 0, 0);
    auto* output = m_bench.Create<CInstWirelessOut>(kWirelessOutputId);
    ASSERT_NE(output, nullptr);
    output->SetLabel("w");
    // One wireless input is created with the internal flag off and one with it on; both carry the
    // output's label. The flag matters at creation, so it is set before CreateInstById and put
    // back after the loop.
    for (bool internal : {false, true}) {
        Engine().m_internalBuild = internal ? 1 : 0;
        auto* input = static_cast<CInstWirelessIn*>(CreateInstById(kWirelessInputId, &Engine(), module, 0, 0));
        input->SetLabel("w");
        module->GetContents().AddInst(input);
    }
    Engine().m_internalBuild = 0;
    // The inputs got their labels before they were added to the module. Relinking the output once
    // everything is in the tree lets it find them there.
    output->Relink();

    SchematicStats stats;
    Engine().GetSchematicStats(stats, true, true, true, true, true);
    // A reference into stats, so the checks after the second call read the new figures through the
    // same name.
    const auto& f = stats.fields;
    // The bench's root is the engine's top module, whose contents are counted.
    EXPECT_EQ(f[SchematicStats::kModulesOutside], 2);
    // Two plain primitives and the wireless output in the root, plus the two wireless inputs
    // inside the module, make five. Components within modules are therefore included.
    EXPECT_EQ(f[SchematicStats::kPrimitivesOutside], 5);
    EXPECT_EQ(f[SchematicStats::kLinksOutside], 1);
    EXPECT_EQ(f[SchematicStats::kSynchronised], 2);
    // Two inputs share the output's label, but only one connection is counted.
    EXPECT_EQ(f[SchematicStats::kWirelessConnections], 1);
    // The services' counting mark must be back at 0 when the call returns.
    EXPECT_EQ(Engine().GetServices()->m_countingStats, 0);

    // Only the fourth flag is set, and it asks for the wireless connections. The module count was
    // 2 after the first call and must now read 0, so figures that are not asked for are cleared
    // and not left from before.
    Engine().GetSchematicStats(stats, false, false, false, true, false);
    EXPECT_EQ(f[SchematicStats::kModulesOutside], 0);
    EXPECT_EQ(f[SchematicStats::kModuleBodies], 0);
    EXPECT_EQ(f[SchematicStats::kWirelessConnections], 1);
}

// ---------------------------------------------------------------------------
// Teaching goals.

TEST_F(EngineUtilities, GoalTextsNameUnlabelledGoalsAndShowTheCompletionTime) {
    // A goal without a label is named by its place in the list, counted from 1. The time is split
    // into hours, minutes and seconds: 3725 is 3600 + 2 * 60 + 5, shown as 01:02:05, and 125 is 2
    // * 60 + 5, shown as 00:02:05.
    GoalDouble first(&Root());
    GoalDouble second(&Root(), "", true, 3725);
    GoalDouble third(&Root(), "Outro", true, 125);
    for (GoalDouble* goal : {&first, &second, &third})
        Engine().AddTeachingGoal(goal);
    // Adding a goal that is already listed must not list it twice, or a fourth text would appear
    // below.
    Engine().AddTeachingGoal(&second);
    EXPECT_EQ(Engine().GetGoalTexts(),
              (std::vector<CString>{"Goal1", "Goal2, Completed in 01:02:05", "Outro, Completed in 00:02:05"}));
    EXPECT_EQ(Engine().CountReachedGoals(), 2);
    Engine().ClearReachedGoals();
    EXPECT_EQ(Engine().CountReachedGoals(), 0);
    EXPECT_EQ(second.seconds, 0);
}

TEST_F(EngineUtilities, GoalChangesUpdateTheProgressUnlessLoading) {
    auto* progress = m_bench.Create<CInstGoalProgress>(1072);
    ASSERT_NE(progress, nullptr);
    // The component registers itself with the engine; the test makes no call for it.
    EXPECT_EQ(Engine().m_goalProgress, progress);
    TriggerRecorder* counts = m_bench.Watch(progress, {0});
    GoalDouble goal(&Root(), "", true);
    Engine().AddTeachingGoal(&goal);
    // Adding one goal sends one update, and output 1 then gives the number of goals reached.
    EXPECT_EQ(counts->CountAt(0), 1);
    EXPECT_EQ(m_bench.PullInt(progress, 1), 1);
    // Removing a goal that is not listed changes nothing.
    Engine().RemoveTeachingGoal(&goal);
    Engine().RemoveTeachingGoal(&goal);
    // One arrival came from the addition and one from the first removal; the second removal added
    // none.
    EXPECT_EQ(counts->CountAt(0), 2);
    // While the services are suspended, neither a newly added goal nor a direct UpdateGoalProgress
    // may fire the outputs, so the count stays at 2.
    Engine().GetServices()->m_suspended = 1;
    Engine().AddTeachingGoal(&goal);
    Engine().UpdateGoalProgress();
    EXPECT_EQ(counts->CountAt(0), 2);
    Engine().GetServices()->m_suspended = 0;
    // Only the registered component is cleared.
    CInstGoalProgress other(1072, &Engine(), &Root(), 0, 0);
    // The component constructed last takes over the registration. Clearing on behalf of the
    // earlier one must then leave the newer one in place.
    EXPECT_EQ(Engine().m_goalProgress, &other);
    Engine().ClearGoalProgress(progress);
    EXPECT_EQ(Engine().m_goalProgress, &other);
}

// ---------------------------------------------------------------------------
// Leaving the engine.

TEST_F(EngineUtilities, ADestroyedComponentLeavesEveryList) {
    auto* progress = m_bench.Create<CInstGoalProgress>(1072);
    TriggerRecorder* counts = m_bench.Watch(progress, {0});
    auto goal = std::make_unique<GoalDouble>(&Root(), "Intro", true, 5);
    auto waiter = std::make_unique<Waiter>(&Root());
    Engine().AddTeachingGoal(goal.get());
    Engine().AddMouseUpWaiter(waiter.get());
    // The arrivals from adding the goal are dropped, so the one counted below can only come from
    // its destruction.
    counts->Clear();
    goal.reset();
    EXPECT_TRUE(Engine().m_teachingGoals.empty());
    EXPECT_EQ(counts->CountAt(0), 1);
    EXPECT_EQ(m_bench.PullInt(progress, 0), 0);
    waiter.reset();
    EXPECT_TRUE(Engine().m_mouseUpWaiters.empty());
    // Adding the waiter had also given it the mouse capture, so its destruction has to clear this
    // pointer as well as the list entry.
    EXPECT_EQ(Engine().m_mouseCaptureInst, nullptr);
    // The progress component itself: no update reaches it once it is gone.
    auto* own = new CInstGoalProgress(1072, &Engine(), &Root(), 0, 0);
    // Its constructor had replaced the bench's progress component as the registered one. Deleting
    // it leaves the engine with none; the earlier component does not come back by itself.
    delete own;
    EXPECT_EQ(Engine().m_goalProgress, nullptr);
    GoalDouble later(&Root());
    // With no progress component registered, adding a goal must work without an update. A pointer
    // kept to the deleted one would be used here.
    Engine().AddTeachingGoal(&later);
}

// The goal leaves after the progress component is gone: an update would
// reach freed memory.
TEST(GoalTeardown, SendsNoProgressUpdate) {
    int updates = 0;
    {
        ComponentBench bench;
        auto* progress = bench.Create<CInstGoalProgress>(1072);
        TriggerRecorder* counts = bench.Watch(progress, {0});
        auto* goal = new GoalDouble(&bench.Root());
        bench.Root().GetContents().AddInst(goal);
        bench.Engine().AddTeachingGoal(goal);
        // The hook is set after the goal was added, so that update is not counted and only those
        // sent during teardown would be. The counter lives outside the block because it is read
        // after the bench is gone.
        counts->onArrival = [&](uint32_t, int) { ++updates; };
    }
    EXPECT_EQ(updates, 0);
}

// ---------------------------------------------------------------------------
// Mouse-up waiters.

TEST_F(EngineUtilities, ReleasingNoWaiterLeavesTheCaptureHolder) {
    Waiter holder(&Root());
    // The holder has the capture without being on the waiter list, so the release finds an empty
    // list and must not touch the capture.
    Engine().m_mouseCaptureInst = &holder;
    Engine().ReleaseMouseWaiters();
    EXPECT_EQ(Engine().m_mouseCaptureInst, &holder);
}

TEST_F(EngineUtilities, EveryWaiterIsReleasedOnceWithAFreshIdOfItsOwn) {
    WaiterPair a = AddWaiter();
    WaiterPair b = AddWaiter();
    Engine().AddMouseUpWaiter(a.waiter.get());
    Engine().AddMouseUpWaiter(b.waiter.get());
    // The second addition of the same waiter must not lead to a second release: its source records
    // one id below.
    Engine().AddMouseUpWaiter(a.waiter.get());
    EXPECT_EQ(Engine().m_mouseCaptureInst, a.waiter.get());
    const uint32_t before = Engine().m_triggerId.load();
    Engine().ReleaseMouseWaiters();
    ASSERT_EQ(a.source->ids.size(), 1u);
    ASSERT_EQ(b.source->ids.size(), 1u);
    // Ids are taken from the engine's counter during the release, one for each waiter in the order
    // they were added. That makes both larger than the value read before, and b's larger than a's.
    EXPECT_GT(a.source->ids[0], before);
    EXPECT_GT(b.source->ids[0], a.source->ids[0]);
    EXPECT_EQ(Engine().m_mouseCaptureInst, nullptr);
    EXPECT_TRUE(Engine().m_mouseUpWaiters.empty());
    // The list was emptied by the first release, so a second one reaches nobody.
    Engine().ReleaseMouseWaiters();
    EXPECT_EQ(a.source->ids.size(), 1u);
}

TEST_F(EngineUtilities, WaitersThatGoBeforeOrDuringTheReleaseAreNotCalled) {
    WaiterPair a = AddWaiter();
    WaiterPair b = AddWaiter();
    WaiterPair c = AddWaiter();
    WaiterPair late = AddWaiter();
    for (WaiterPair* pair : {&a, &b, &c})
        Engine().AddMouseUpWaiter(pair->waiter.get());
    // a destroys b from inside its release and starts a new drag.
    a.source->onRelease = [&] {
        b.waiter.reset();
        Engine().AddMouseUpWaiter(late.waiter.get());
    };
    // This waiter goes while it is still listed, before the release starts. It covers removal
    // outside the loop, as the hook covers removal within it.
    c.waiter.reset();
    Engine().ReleaseMouseWaiters();
    EXPECT_EQ(a.source->ids.size(), 1u);
    // The sources of b and c outlive their waiters, so their empty id lists can still be read to
    // show that no release came.
    EXPECT_TRUE(b.source->ids.empty());
    EXPECT_TRUE(c.source->ids.empty());
    EXPECT_TRUE(late.source->ids.empty());
    // The new drag waits for the next release and keeps its capture.
    EXPECT_EQ(Engine().m_mouseUpWaiters, std::vector<CInst*>{late.waiter.get()});
    EXPECT_EQ(Engine().m_mouseCaptureInst, late.waiter.get());
    Engine().ReleaseMouseWaiters();
    EXPECT_EQ(late.source->ids.size(), 1u);
}

// ---------------------------------------------------------------------------
// Export settings.

TEST_F(EngineUtilities, ExportSettingsAreCopiesForgottenWithTheirModule) {
    auto module = std::make_unique<CInstCustom>(1, &Engine(), &Root(), 0, 0);
    // The settings are looked up by the module's address, and the engine needs no copy of the
    // module itself.
    const CInstCustom* key = module.get();
    ExeExportSettings app;
    app.m_target64.m_name = "Tune";
    app.m_createWaveTableFiles = false;
    VstExportSettingsPair plugin;
    plugin.m_target64.m_pluginId = "TkTn";
    plugin.m_target32.m_version = 7;
    // A module with nothing stored gives null, so callers have to test the result before using it.
    EXPECT_EQ(Engine().FindAppExportSettings(key), nullptr);
    Engine().SetAppExportSettings(key, app);
    Engine().SetPluginExportSettings(key, plugin);
    // The originals are changed after storing. The stored values must keep the old texts, which
    // shows that the engine holds copies and no references to the caller's objects.
    app.m_target64.m_name = "Changed";
    plugin.m_target64.m_pluginId = "Chng";
    ExeExportSettings* storedApp = Engine().FindAppExportSettings(key);
    VstExportSettingsPair* storedPlugin = Engine().FindPluginExportSettings(key);
    ASSERT_NE(storedApp, nullptr);
    ASSERT_NE(storedPlugin, nullptr);
    EXPECT_EQ(storedApp->m_target64.m_name, "Tune");
    EXPECT_FALSE(storedApp->m_createWaveTableFiles);
    EXPECT_EQ(storedPlugin->m_target64.m_pluginId, "TkTn");
    EXPECT_EQ(storedPlugin->m_target32.m_version, 7);
    // Storing again replaces the copy.
    Engine().SetAppExportSettings(key, app);
    // The entry is looked up again here, without relying on the pointer obtained before the
    // replacement.
    EXPECT_EQ(Engine().FindAppExportSettings(key)->m_target64.m_name, "Changed");
    // Destroying the module must drop both entries. Otherwise a later module allocated at the same
    // address would find settings that were never stored for it.
    module.reset();
    EXPECT_TRUE(Engine().m_appExportSettings.empty());
    EXPECT_TRUE(Engine().m_pluginExportSettings.empty());
}

}  // namespace
