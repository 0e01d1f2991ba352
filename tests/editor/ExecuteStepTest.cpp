// The window's execute step: copies for synchronised modules, the undo and
// redo commands, the owner's notifications, the modified flag, connector
// commands, state changes by run mode and the history going with the window.
#include <gtest/gtest.h>

#include <string>

#include "catalogue/CreationTable.h"
#include "core/GraphFixture.h"
#include "core/StateData.h"
#include "editor/SchematicWnd.h"
#include "editor/undo/SchematicActions.h"
#include "platform/win/Diagnostics.h"
#include "platform/win/RunLoop.h"
#include "platform/win/WindowBackend.h"
#include "platform/win/WindowInput.h"
#include "support/ProcessState.h"

namespace {

// A component whose pins the editor may change.
class StepPins : public ProbeInst {
public:
    explicit StepPins(CInstCustom* parent) : ProbeInst(parent) {}
    // The size stays 8 x 6 grid units whatever pins the commands add or remove. At zoom 8 a
    // component at (2, 3) covers (16, 24, 64, 48).
    Gdiplus::RectF GetBoundsRect(float zoom) override { return {m_x * zoom, m_y * zoom, 8 * zoom, 6 * zoom}; }
};

// Notes the engine's flag when it goes.
class WatchedAction : public CAction {
public:
    // The engine and the vector are held by reference, so both must outlive the window whose
    // history ends up deleting this action.
    WatchedAction(CSchematicModifier* modifier, CSynth& engine, std::vector<int>& gone)
        : CAction(modifier, false), m_engine(engine), m_gone(gone) {}
    // One entry is added per deleted action, so the vector's length counts the deletions and each
    // value is the flag as it stood at that moment.
    ~WatchedAction() override { m_gone.push_back(m_engine.m_beingDestroyed); }
    void Do() override {}
    void Undo() override {}

private:
    CSynth& m_engine;
    std::vector<int>& m_gone;
};

// Builds one engine and one headless window for each test and keeps the owner's notifications as
// text. Tests work on the engine's top module unless they change m_viewedModule themselves.
class ExecuteStepTest : public ::testing::Test {
protected:
    // The engine already exists here, being a member, so SetUp only has to join the two: the
    // window is bound to the engine, then the engine gets its raw pointer to the window.
    void SetUp() override {
        ResetProcessState();
        RegisterAllCreators();
        SetWindowBackend(&m_backend);
        // Viewed and root module start out the same, which is what the tests mean by being at the
        // root level. A test that needs a deeper level changes only the viewed one.
        synth.m_viewedModule = &Module();
        synth.m_rootModule = &Module();
        window = std::make_unique<CSchematicWnd>();
        window->BindEngine(&synth);
        synth.m_schematicWindow = window.get();
        // Only the two numbers are kept, as "code/field"; the strings are dropped. The callback
        // writes to a member of this fixture, so the window must not outlive it.
        window->SetOwnerNotification([this](int code, int field, const CString&, const CString&) {
            notifications.push_back(std::to_string(code) + "/" + std::to_string(field));
        });
    }
    // The window goes first, while the engine, the backend and the notification list still exist.
    // Left to member order, the list would be destroyed before the window, as it is declared after
    // it.
    void TearDown() override {
        window.reset();
        synth.m_schematicWindow = nullptr;
        SetWindowBackend(nullptr);
        ResetProcessState();
    }

    CInstCustom& Module() { return *synth.GetTopModule(); }
    ProbeInst& Add() {
        auto* component = new ProbeInst(&Module());
        Module().GetContents().AddInst(component);
        return *component;
    }
    void Join(CConnectorOut& from, CConnectorIn& to) { Module().LinkPins(&from, &to); }

    // The created component is used without a null check, so the id has to be one that
    // RegisterAllCreators made known. The label is set before the component joins the module.
    CInst& AddById(CInstCustom& module, short id, const char* label = "") {
        CInst* component = CreateInstById(id, &synth, &module, 0, 0);
        component->SetLabel(label);
        module.GetContents().AddInst(component);
        return *component;
    }

    // Gives two inputs and one output. Connector commands number the pins through both lists, so
    // at first pins 0 and 1 are the inputs and pin 2 is the output.
    StepPins& AddDynamic() {
        auto* component = new StepPins(&Module());
        Module().GetContents().AddInst(component);
        component->AddInput(ConnectorType::Float);
        component->AddInput(ConnectorType::Float);
        component->AddOutput(ConnectorType::Float);
        return *component;
    }

    // The oldest action comes first: a joined action belongs to the entry before it in this list.
    std::vector<CAction*> Done() { return window->GetUndoStack().DoneActions(); }

    HeadlessWindowBackend m_backend;
    // Before the engine: the thread that runs the loop is the GUI thread.
    ManualMode m_manual;
    CSynth synth;
    std::unique_ptr<CSchematicWnd> window;
    std::vector<std::string> notifications;
};

TEST_F(ExecuteStepTest, AnEditInASynchronisedModuleIsRepeatedInEachCopy) {
    std::vector<CInstCustom*> copies;
    for (int i = 0; i < 3; ++i) {
        auto& module = static_cast<CInstCustom&>(AddById(Module(), 1, "copy"));
        // The shared id 7 is what ties the three modules together. Each holds the same two
        // components in the same order, so the edit can be repeated in every one.
        module.m_syncId = 7;
        AddById(module, 11, "edit");
        AddById(module, 29, "number");
        copies.push_back(&module);
    }
    // The edit is made in the viewed module, so the first copy must be on view before its
    // component is selected and deleted.
    synth.m_viewedModule = copies[0];
    window->GetModifier().AddToSelection(copies[0]->GetContents().m_insts[0]);
    window->PerformAction(new CActionDeleteSelected(&window->GetModifier()));
    // One call leaves three entries: the edit itself and one repeat for each of the two other
    // modules. The repeats are joined, so a single undo or redo takes all three.
    ASSERT_EQ(Done().size(), 3u);
    EXPECT_FALSE(Done()[0]->JoinedFlag());
    EXPECT_TRUE(Done()[1]->JoinedFlag());
    EXPECT_TRUE(Done()[2]->JoinedFlag());
    // The count alone would not show that the right component was removed, so each module's
    // structure is also compared with that of the first.
    auto expectAlike = [&](size_t count, const char* when) {
        for (CInstCustom* module : copies) {
            EXPECT_EQ(module->GetContents().m_insts.size(), count) << when;
            EXPECT_TRUE(CInstHandle(copies[0]).CompareStructure(module)) << when;
        }
    };
    expectAlike(1, "done");
    window->UndoLast();
    expectAlike(2, "undone");
    EXPECT_TRUE(Done().empty()) << "the copies went with their edit";
    // Undo left no entries on the done list, so this also shows that the other two modules are
    // edited again by the redo and not only the viewed one.
    window->RedoLast();
    expectAlike(1, "redone");
}

TEST_F(ExecuteStepTest, UndoAndRedoTakeJoinedRunsAndKeepTheModifiedFlag) {
    StepPins& dynamic = AddDynamic();
    ProbeInst& source = Add();
    source.AddOutput(ConnectorType::Float);
    Join(source.Out(0), dynamic.In(0));
    ProbeInst& second = Add();
    second.AddOutput(ConnectorType::Float);
    Join(second.Out(0), dynamic.In(0));
    // Pin 1 is an input, so this makes three inputs. The output then moves from pin 2 to pin 3,
    // which is why the next command names pin 3 to add an output.
    window->DoConnectorCommand(&dynamic, 1, "*Add");
    window->DoConnectorCommand(&dynamic, 3, "*Add$");
    ASSERT_EQ(Done().size(), 2u);
    EXPECT_TRUE(Done()[1]->JoinedFlag()) << "\"$\" joins the edit before it";
    EXPECT_EQ(dynamic.GetInputCount(), 3);
    EXPECT_EQ(dynamic.GetOutputCount(), 2);
    EXPECT_TRUE(synth.IsModified());

    // A link moved on its input answers joined, but was pushed alone.
    window->PerformAction(new CActionMoveLinkPos(&window->GetModifier(), &dynamic, 0, 0, 1));
    // The links on input 0 were source, then second. Moving position 0 to position 1 puts second
    // in front.
    EXPECT_EQ(dynamic.In(0).m_links[0]->m_source, &second.Out(0));
    // Takes back the move alone. If the run were judged by the move's own joined answer, the two
    // pin edits before it would be undone as well.
    window->UndoLast();
    EXPECT_EQ(dynamic.In(0).m_links[0]->m_source, &source.Out(0));
    EXPECT_EQ(dynamic.GetInputCount(), 3) << "the pins added before stay";
    // Now the joined pair goes in one step, from 3 inputs and 2 outputs back to 2 and 1. With
    // nothing left to undo, the modified flag clears too.
    window->UndoLast();
    EXPECT_EQ(dynamic.GetInputCount(), 2);
    EXPECT_EQ(dynamic.GetOutputCount(), 1);
    EXPECT_FALSE(synth.IsModified());
    EXPECT_FALSE(window->CanUndo());
    window->RedoLast();
    EXPECT_EQ(dynamic.GetInputCount(), 3);
    EXPECT_EQ(dynamic.GetOutputCount(), 2);
    EXPECT_TRUE(synth.IsModified());
    // The redo stops after the pair, as the link move was a step of its own and still waits to be
    // redone.
    EXPECT_TRUE(window->CanRedo());
}

TEST_F(ExecuteStepTest, ConnectorCommands) {
    struct Case {
        const char* command;
        int pin;
        size_t recorded;
    };
    // With inputs at pins 0 and 1, pin 0 cannot go up and pin 1 cannot go down, although the
    // output follows it as pin 2. Such moves, and commands that change no pins, must leave no
    // entry.
    const Case cases[] = {
        {"*MoveUp", 0, 0},
        {"*MoveDn", 1, 0},
        {"*MoveDn", 0, 1},
        {"*MoveUp", 1, 1},
        {"*Delete", 0, 1},
        {"*Name", 0, 0},
        {"*Other", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + std::to_string(c.pin));
        // Clearing the history and adding a fresh component in each round keeps the counts and pin
        // orders of one case out of the next.
        window->GetUndoStack().Clear();
        StepPins& dynamic = AddDynamic();
        window->DoConnectorCommand(&dynamic, c.pin, c.command);
        EXPECT_EQ(Done().size(), c.recorded);
    }
}

TEST_F(ExecuteStepTest, SyncChangeKeepsThePainterWhileOtherEditsEndIt) {
    auto& module = static_cast<CInstCustom&>(AddById(Module(), 1));
    // Sets the painter's state by hand: the drag mode and the source module belong together, and
    // the checks below expect them to be kept or ended as a pair.
    window->m_dragMode = 9;
    window->m_syncPainterSource = &module;
    window->PerformAction(new CActionChangeSync(&window->GetModifier(), {CInstHandle(&module)}, 4, true));
    EXPECT_EQ(window->m_dragMode, 9);
    EXPECT_EQ(window->m_syncPainterSource, CInstHandle(&module));
    EXPECT_EQ(module.m_syncId, 4);
    window->PerformAction(new CActionRenameComponent(&window->GetModifier(), &module, "m"));
    EXPECT_EQ(window->m_dragMode, 0);
    EXPECT_TRUE(window->m_syncPainterSource.IsEmpty());
}

TEST_F(ExecuteStepTest, TheOwnerHearsBeforeAndAfterEachEdit) {
    RunMode.store(1);
    ProbeInst& component = Add();
    window->PerformAction(new CActionRenameComponent(&window->GetModifier(), &component, "a"));
    window->UndoLast();
    window->RedoLast();
    // The edit, the undo and the redo each send "1/0" and then "1/1", so the list holds three
    // equal pairs.
    EXPECT_EQ(notifications, (std::vector<std::string>{"1/0", "1/1", "1/0", "1/1", "1/0", "1/1"}));
    window->PerformAction(nullptr);
    EXPECT_EQ(notifications.size(), 6u) << "nothing for no action";
}

// Adds nothing to the fixture: its tests get the same SetUp and TearDown but a suite name of their
// own.
class ExecuteStepMends : public ExecuteStepTest {};

TEST_F(ExecuteStepMends, StateChangesAreRecordedWhileAuthoringAndAppliedOtherwise) {
    struct Case {
        int runMode;
        size_t recorded;
    };
    // Run modes 0 and 3 record the change; 1 and 2 apply it without an entry. The text must be
    // "4.5" in all four.
    for (const Case c : {Case{0, 1}, Case{2, 0}, Case{1, 0}, Case{3, 1}}) {
        SCOPED_TRACE(c.runMode);
        RunMode.store(c.runMode);
        window->GetUndoStack().Clear();
        CInst& edit = AddById(Module(), 11);
        edit.PushStateChangeUndo(new CEditBaseStateData("4.5"));
        EXPECT_EQ(Done().size(), c.recorded);
        std::unique_ptr<CStateData> state(edit.GetData());
        EXPECT_EQ(static_cast<CEditBaseStateData&>(*state).text, CString("4.5")) << "the choice is applied";
        // Without an entry there is nothing to undo, so the rest applies to the recording modes
        // only.
        if (c.recorded == 0)
            continue;
        window->UndoLast();
        // GetData hands back an object the caller must delete. The state has to be read again
        // after the undo, because the earlier one is a snapshot.
        state.reset(edit.GetData());
        EXPECT_NE(static_cast<CEditBaseStateData&>(*state).text, CString("4.5"));
    }
}

TEST_F(ExecuteStepTest, EditingRefusedInTheHostedModesIsShown) {
    struct Case {
        int runMode;
        bool shown;
    };
    for (const Case c : {Case{0, false}, Case{2, false}, Case{3, true}, Case{4, true}}) {
        SCOPED_TRACE(c.runMode);
        RunMode.store(c.runMode);
        DiagnosticsCapture capture;
        window->SetEditing(false, false);
        EXPECT_FALSE(window->CanEdit());
        const auto records = capture.Records();
        // Only the newest record is compared, and the empty check must come first because back()
        // on an empty list is undefined.
        const bool shown = !records.empty() && records.back().text == "Editing is not possible in this mode.";
        EXPECT_EQ(shown, c.shown);
        // Editing is allowed again before the next mode is tried, so each round starts from the
        // same state.
        window->SetEditing(true, true);
        EXPECT_TRUE(window->CanEdit());
    }
}

TEST_F(ExecuteStepMends, TheHistoryGoesWithTheWindowInEveryRunMode) {
    for (int runMode : {0, 1, 2}) {
        SCOPED_TRACE(runMode);
        RunMode.store(runMode);
        std::vector<int> gone;
        window->PerformAction(new WatchedAction(&window->GetModifier(), synth, gone));
        window->PerformAction(new WatchedAction(&window->GetModifier(), synth, gone));
        // Moves one of the two actions to the redo side, so that destroying the window has to
        // empty both lists.
        window->UndoLast();
        window.reset();
        synth.m_schematicWindow = nullptr;
        // A history that outlived the window would leave fewer entries, and one deleted without
        // the flag would leave a 0.
        EXPECT_EQ(gone, (std::vector<int>{1, 1})) << "both lists, with the engine's flag set";
        EXPECT_EQ(synth.m_beingDestroyed, 0);
        // The next round and TearDown need a window again, bound in the same way as in SetUp.
        window = std::make_unique<CSchematicWnd>();
        window->BindEngine(&synth);
        synth.m_schematicWindow = window.get();
    }
}

}  // namespace

namespace {

TEST_F(ExecuteStepTest, ReadoutCodesForPinTypes) {
    // Positive codes are component ids, a negative code is the pin type negated (39 gives -39),
    // and 0 is the answer for types without a readout.
    const std::vector<std::pair<int, int>> table = {
        {1, 88},
        {2, 11},
        {3, 29},
        {5, -5},
        {6, -6},
        {7, -7},
        {8, 130},
        {9, -9},
        {15, 406},
        {16, -16},
        {23, 236},
        {24, 236},
        {33, 236},
        {39, -39},
        {51, -51},
        {4, 0},
        {21, 0},
        {0, 0},
    };
    for (const auto& [type, code] : table)
        EXPECT_EQ(CSchematicWnd::GetReadoutCodeForPinType(type), code) << "type " << type;
}

TEST_F(ExecuteStepTest, CtrlDropsMakeAComponentForThePinType) {
    Module().m_zoom = 8.0f;
    CInstHandle made;
    int input = -1;
    // A Float output: primitive 11 one grid step above the drop point.
    window->CreateForPinType({80.0f, 160.0f}, 8.0f, ConnectorType::Float, made, input);
    ASSERT_FALSE(made.IsEmpty());
    EXPECT_EQ(made.GetTypeId(), 11);
    EXPECT_EQ(input, 0);
    // The drop point is divided by the zoom: 80 / 8 = 10 and 160 / 8 = 20, and one step up gives
    // row 19.
    EXPECT_EQ(made.Get()->m_x, 10);
    EXPECT_EQ(made.Get()->m_y, 19);
    ASSERT_EQ(Done().size(), 1u) << "recorded as a drop";
    EXPECT_EQ(window->GetModifier().GetSelection(), std::vector<CInstHandle>{made});
    window->UndoLast();
    EXPECT_FALSE(Module().GetContents().Contains(made.Get()));
    window->RedoLast();
    EXPECT_TRUE(Module().GetContents().Contains(made.Get()));

    // A stream output needs the toolbox's readout module: without a toolbox nothing.
    CInstHandle none;
    // Stays -1 when nothing is made, so callers can tell that there is no input to link to.
    int noInput = -1;
    window->CreateForPinType({80.0f, 160.0f}, 8.0f, ConnectorType::Stream, none, noInput);
    EXPECT_TRUE(none.IsEmpty());
    EXPECT_EQ(noInput, -1);
    EXPECT_EQ(Done().size(), 1u);
}

TEST_F(ExecuteStepTest, PortsByCodeOnlyBelowTheRoot) {
    auto& inner = static_cast<CInstCustom&>(AddById(Module(), 1));
    EXPECT_TRUE(window->PlaceByCode(-2002, {40.0f, 40.0f}).IsEmpty()) << "at the root level";
    synth.m_viewedModule = &inner;
    const CInstHandle port = window->PlaceByCode(-2002, {40.0f, 40.0f});
    ASSERT_FALSE(port.IsEmpty());
    EXPECT_EQ(port.GetTypeId(), 139);
    EXPECT_EQ(port.GetParent(), CInstHandle(&inner));
    EXPECT_TRUE(Done().empty()) << "placing records nothing by itself";
    // Other primitives go two steps up, kept on the sheet.
    const CInstHandle moved = window->PlaceByCode(130, {40.0f, 8.0f});
    ASSERT_FALSE(moved.IsEmpty());
    // At zoom 8, for example, y 8 is row 1; two steps up would be row -1, so the row is held at 0.
    EXPECT_EQ(moved.Get()->m_y, 0);
}

TEST_F(ExecuteStepTest, CtrlShiftAtTheRootMakesNothing) {
    WindowInput shift;
    shift.kind = WindowInput::Kind::KeyDown;
    shift.virtualKey = VK_SHIFT;
    shift.modifiers = kInputShift;
    // Feeds a Shift press into the key state that the window code consults. The same call without
    // Shift makes a component in the test of plain Ctrl drops.
    UpdateKeyState(shift);
    CInstHandle made;
    int input = -1;
    window->CreateForPinType({80.0f, 160.0f}, 8.0f, ConnectorType::Float, made, input);
    // Reset before the checks, so that the held Shift does not reach later code even if a check
    // fails.
    ResetKeyState();
    EXPECT_TRUE(made.IsEmpty());
    EXPECT_EQ(input, -1);
    EXPECT_TRUE(Done().empty());
}

TEST_F(ExecuteStepTest, InsertedToolboxItemsLineUpAsOneRecordedDrop) {
    window->SetSize(800, 600);
    ToolboxItem box;
    box.primitiveId = 11;
    ToolboxItem module;
    // A module item needs the toolbox: it places nothing and is left out.
    window->InsertToolboxItems({box, module, box, box});
    const std::vector<CInst*> placed = Module().GetContents().m_insts;
    ASSERT_EQ(placed.size(), 3u);
    const int width = CInstHandle(placed[0]).GetGridRect().width;
    for (int i = 0; i < 3; ++i) {
        // Each item starts four units after the one before: a width of 10 would give 6, 20 and 34.
        // The index counts placed items only, so the skipped module item leaves no gap.
        EXPECT_EQ(placed[i]->m_x, 6 + i * (width + 4)) << i;
        EXPECT_EQ(placed[i]->m_y, 6) << i;
    }
    ASSERT_EQ(Done().size(), 1u);
    EXPECT_EQ(window->GetModifier().GetSelection().size(), 3u);
    // A recorded edit sends "1/0" and "1/1" by itself; inserting adds one more "1/0".
    EXPECT_EQ(notifications, (std::vector<std::string>{"1/0", "1/0", "1/1"}));
    window->UndoLast();
    EXPECT_TRUE(Module().GetContents().m_insts.empty());
    window->RedoLast();
    // The redo must bring back the same objects in the same order, not new ones like them.
    EXPECT_EQ(Module().GetContents().m_insts, placed);

    // Nothing placed, nothing recorded; refused, nothing at all.
    notifications.clear();
    window->InsertToolboxItems({});
    window->InsertToolboxItems({module});
    EXPECT_EQ(Done().size(), 1u);
    window->SetEditing(false, false);
    window->InsertToolboxItems({box});
    EXPECT_EQ(Module().GetContents().m_insts.size(), 3u);
    EXPECT_EQ(notifications, (std::vector<std::string>{"1/0"}));
}

}  // namespace
