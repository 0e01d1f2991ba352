// The schematic edit actions: each one's edit undone gives back the stored
// bytes exactly and redone gives the edited bytes; the rebuild, refresh and
// wireless rules; what each action owns.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "ActionsFixture.h"
#include "ActionRoundTrips.h"
#include "core/ModulePorts.h"
#include "core/SchematicIO.h"
#include "core/StateData.h"
#include "editor/MultiLineEditor.h"
#include "editor/undo/SchematicActions.h"
#include "editor/undo/UndoStack.h"
#include "platform/win/Diagnostics.h"
#include "support/ProcessState.h"

namespace {

class SchematicActionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetProcessState();
        RegisterAllCreators();
    }
    void TearDown() override { ResetProcessState(); }
};

TEST_F(SchematicActionsTest, UndoGivesBackTheStoredBytesAndRedoTheEdited) {
    for (const RoundTrip& c : RoundTrips()) {
        SCOPED_TRACE(c.name);
        ActionsFixture f;
        CUndoStack stack;
        CAction* action = c.build(f);
        const std::vector<uint8_t> before = f.Bytes();
        stack.Push(action);
        const std::vector<uint8_t> edited = f.Bytes();
        EXPECT_NE(edited, before) << "the edit changed nothing stored";
        for (int cycle = 0; cycle < 2; ++cycle) {
            stack.UndoRun();
            EXPECT_EQ(FirstDifference(f.Bytes(), before), -1) << "undo, cycle " << cycle;
            stack.RedoRun();
            EXPECT_EQ(FirstDifference(f.Bytes(), edited), -1) << "redo, cycle " << cycle;
        }
        // Destroyed undone: what the revert removed goes with it.
        stack.UndoRun();
    }
}

// Mends: undoing a drop and making a module take components out through
// the modifier, so a bookmark into what left jumps nowhere.
TEST_F(SchematicActionsTest, Mends_BookmarksIntoRemovedModulesJumpNowhere) {
    constexpr int kF1 = 112;
    const auto bookmarkInto = [](ActionsFixture& f, CInst* module) {
        f.modifier.GoToModule(CInstHandle(module));
        ASSERT_EQ(f.modifier.GetShownModule(), module);
        f.modifier.SetBookmark(kF1);
        f.modifier.GoToModule(CInstHandle(f.root));
    };
    const auto jumpStaysAtRoot = [&](ActionsFixture& f) {
        f.modifier.GoToBookmark(kF1);
        EXPECT_EQ(f.modifier.GetShownModule(), f.root);
        for (CInstCustom* module : f.modifier.GetModulePath())
            EXPECT_TRUE(module == f.root || module == f.synth.GetTopModule());
    };
    {
        SCOPED_TRACE("undo of a drop");
        ActionsFixture f;
        CUndoStack stack;
        CInst* dropped = ActionsFixture::Add(*f.root, 1, 40, 40, "dropped");
        stack.Push(new CActionDropItems(&f.modifier, 0, 0, {dropped}));
        bookmarkInto(f, dropped);
        stack.UndoRun();
        jumpStaysAtRoot(f);
    }
    {
        SCOPED_TRACE("making a module");
        ActionsFixture f;
        CUndoStack stack;
        bookmarkInto(f, f.sub);
        f.Select({f.sub, f.edit});
        stack.Push(new CActionMakeModule(&f.modifier));
        jumpStaysAtRoot(f);
    }
}

}  // namespace

namespace {

void SetText(CInst* component, const char* text) {
    if (component->GetPrimitiveId() == 236) {
        CMultiLineStateData state;
        state.text = text;
        component->SetData(&state);
        return;
    }
    CEditBaseStateData state{CString(text)};
    component->SetData(&state);
}

TEST_F(SchematicActionsTest, UndoingALinkIntoAnEditBoxGivesItsValueBack) {
    for (short id : {short{11}, short{29}, short{88}, short{406}, short{236}}) {
        SCOPED_TRACE(id);
        ActionsFixture f;
        CInst* source = ActionsFixture::Add(*f.root, id, 50, 2, "source");
        CInst* target = ActionsFixture::Add(*f.root, id, 60, 2, "target");
        SetText(source, id == 406 ? "1" : "7");
        SetText(target, id == 406 ? "0" : "3");
        const std::vector<uint8_t> before = f.Bytes();
        CUndoStack stack;
        stack.Push(new CActionCreateNewLink(&f.modifier, source, f.FirstOutput(source), target, 0));
        stack.UndoRun();
        EXPECT_EQ(FirstDifference(f.Bytes(), before), -1);
    }
}

}  // namespace

namespace {

// The bends of a link between two moved components move with them, as in a
// drag; a link to a component left in place keeps its bends.
TEST_F(SchematicActionsTest, MovingLinkedComponentsTakesTheirLinkBendsAlong) {
    const auto bend = [](ActionsFixture& f) {
        std::vector<Gdiplus::PointF> inner = {{80.0f, 96.0f}, {120.0f, 96.0f}};
        CInstHandle(f.sub).GetLastLink(0).SetBendPoints(inner, 8.0f);
        std::vector<Gdiplus::PointF> outer = {{40.0f, 120.0f}};
        CInstHandle(f.wirelessOut).GetLastLink(0).SetBendPoints(outer, 8.0f);
        f.Select({f.edit, f.sub});
    };
    ActionsFixture dragged;
    bend(dragged);
    dragged.modifier.MoveSelection(16.0f, 8.0f, false);
    const std::vector<uint8_t> moved = dragged.Bytes();

    ActionsFixture f;
    bend(f);
    const std::vector<uint8_t> before = f.Bytes();
    CUndoStack stack;
    stack.Push(new CActionOffsetSelected(&f.modifier, 16.0f, 8.0f));
    const std::vector<Gdiplus::PointF> expected = {{96.0f, 104.0f}, {136.0f, 104.0f}};
    EXPECT_EQ(CInstHandle(f.sub).GetLastLink(0).GetBendPoints(8.0f), expected);
    EXPECT_EQ(FirstDifference(f.Bytes(), moved), -1) << "the edit moves as a drag does";
    stack.UndoRun();
    EXPECT_EQ(FirstDifference(f.Bytes(), before), -1);
    stack.RedoRun();
    EXPECT_EQ(FirstDifference(f.Bytes(), moved), -1);
}

}  // namespace

namespace {

// A box keeps the last value its link sent after the sender stopped sending
// it. Taken out and put back by undo, it is re-initialised and reads its
// link again: it must still hold, and store, what it held.
TEST_F(SchematicActionsTest, UndoingAnEditOfLinkedBoxesGivesTheirHeldValuesBack) {
    const std::vector<std::pair<const char*, std::function<CAction*(ActionsFixture&)>>> edits = {
        {"make module", [](ActionsFixture& f) { return new CActionMakeModule(&f.modifier); }},
        {"delete", [](ActionsFixture& f) { return new CActionDeleteSelected(&f.modifier); }},
    };
    for (const auto& [name, build] : edits) {
        SCOPED_TRACE(name);
        ActionsFixture f;
        f.root->LinkInsts(f.sub, f.number, 0, 0);
        CUndoStack stack;
        stack.Push(new CActionChangeEdit(&f.modifier, f.edit, "0", "97"));
        // The sub-module now sends nothing, the box keeps 97.
        stack.Push(new CActionDeleteTopLink(&f.modifier, f.sub, 0));
        std::unique_ptr<CStateData> held(f.number->GetData());
        ASSERT_EQ(static_cast<CEditBaseStateData&>(*held).text, CString("97"));
        const std::vector<uint8_t> before = f.Bytes();
        f.Select({f.number});
        CAction* action = build(f);
        stack.Push(action);
        stack.UndoRun();
        action->RelinkWireless(false, false, true);
        action->Refresh(false, false, true);
        EXPECT_EQ(FirstDifference(f.Bytes(), before), -1);
    }
}

}  // namespace

namespace {

// A wireless output takes the type of its first link and keeps it while
// later links come and go: undoing the removal of its last link gives that
// type back, not the type of the link put back.
TEST_F(SchematicActionsTest, UndoingALinkRemovalGivesTheInputTypeBack) {
    const std::vector<std::pair<const char*, std::function<CAction*(ActionsFixture&)>>> edits = {
        {"top link", [](ActionsFixture& f) { return new CActionDeleteTopLink(&f.modifier, f.wirelessOut, 0); }},
        {"link",
         [](ActionsFixture& f) {
             return new CActionDeleteLink(&f.modifier, f.number, f.FirstOutput(f.number), f.wirelessOut, 0);
         }},
    };
    for (const auto& [name, build] : edits) {
        SCOPED_TRACE(name);
        ActionsFixture f;
        const int typed = f.wirelessOut->m_inputs[0]->GetType();
        f.root->LinkInsts(f.number, f.wirelessOut, 0, 0);
        delete CInstHandle(f.wirelessOut).DetachLinkFrom(0, f.edit, f.FirstOutput(f.edit));
        ASSERT_EQ(f.wirelessOut->m_inputs[0]->GetLinkCount(), 1);
        ASSERT_EQ(f.wirelessOut->m_inputs[0]->GetType(), typed);
        ASSERT_NE(f.number->m_outputs[0]->GetType(), typed);
        const std::vector<uint8_t> before = f.Bytes();
        CUndoStack stack;
        CAction* action = build(f);
        stack.Push(action);
        ASSERT_EQ(f.wirelessOut->m_inputs[0]->GetLinkCount(), 0);
        stack.UndoRun();
        action->RelinkWireless(false, false, true);
        action->Refresh(false, false, true);
        EXPECT_EQ(f.wirelessOut->m_inputs[0]->GetType(), typed);
        EXPECT_EQ(FirstDifference(f.Bytes(), before), -1);
        stack.RedoRun();
        stack.UndoRun();
        EXPECT_EQ(FirstDifference(f.Bytes(), before), -1) << "second undo";
    }
}

}  // namespace

namespace {

// Mends: switching the automatic front panel off again left no panel shown
// where the automatic properties panel had been, and laying the module out
// again resized a body stored at another size.
TEST_F(SchematicActionsTest, Mends_UndoingAnAutomaticPanelGivesBackThePanelShownAndTheBodySize) {
    struct Case {
        const char* name;
        bool propertiesFirst;
        int32_t storedHeight;
    };
    for (const Case& c : {Case{"properties panel shown", true, 0}, Case{"body stored taller", false, 9},
                          Case{"both", true, 9}}) {
        SCOPED_TRACE(c.name);
        ActionsFixture f;
        CUndoStack stack;
        if (c.propertiesFirst)
            stack.Push(new CActionToggleAutoPGUI(&f.modifier, f.sub));
        if (c.storedHeight)
            f.sub->m_panelHeight = c.storedHeight;
        const std::vector<uint8_t> before = f.Bytes();
        CInstModuleGui* shown = f.sub->m_currentGui;
        stack.Push(new CActionToggleAutoMGUI(&f.modifier, f.sub));
        const std::vector<uint8_t> edited = f.Bytes();
        EXPECT_NE(edited, before);
        stack.UndoRun();
        EXPECT_EQ(f.sub->m_currentGui, shown);
        EXPECT_EQ(FirstDifference(f.Bytes(), before), -1);
        stack.RedoRun();
        EXPECT_EQ(FirstDifference(f.Bytes(), edited), -1);
    }
}

}  // namespace

namespace {

// Mends: renaming a module's pin went to the module's own connector, which
// the file does not keep; the name now goes to the port behind the pin, as
// the pin shows it.
TEST_F(SchematicActionsTest, Mends_RenamingAModulePinNamesThePortBehindIt) {
    ActionsFixture f;
    const CInstHandle sub(f.sub);
    ASSERT_EQ(sub.GetPinName(0), CString("a"));
    CUndoStack stack;
    stack.Push(new CActionRenameConnector(&f.modifier, sub, 0, "gain"));
    EXPECT_EQ(sub.GetPinName(0), CString("gain"));
    EXPECT_EQ(static_cast<CInstAllIn*>(f.portA)->m_text, CString("gain"));
    stack.UndoRun();
    EXPECT_EQ(sub.GetPinName(0), CString("a"));
    EXPECT_EQ(static_cast<CInstAllIn*>(f.portA)->m_text, CString());
}

// The fixture file with a wireless output of views feeding an input at the
// root and one in the module "sub", both stored with order key 3.
class WirelessFixtureFile {
public:
    WirelessFixtureFile() {
        const char* source = std::getenv("TESSARK_SOURCE_DIR");
        EXPECT_NE(source, nullptr);
        std::ifstream in(std::string(source ? source : ".") + "/tests/data/schematic_fixtures/v121.tks",
                         std::ios::binary);
        const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        {
            // The file holds a link to a component that is not there on
            // purpose: its message belongs to the load, not to the edits.
            DiagnosticsCapture load;
            root = LoadRootModuleFromBytes(file, &synth).release();
        }
        EXPECT_NE(root, nullptr);
        synth.GetTopModule()->GetContents().AddInst(root);
        synth.m_rootModule = root;
        synth.m_viewedModule = root;
        synth.RelinkWirelessOutputs();
        modifier.SetEngine(&synth);
    }

    CInst* At(size_t index) const { return root->GetContents().m_insts.at(index); }
    std::vector<uint8_t> Bytes() const { return SaveSchematicBytes(*root); }

    CSynth synth;
    CSchematicModifier modifier;
    CInstCustom* root = nullptr;
};

// As the window runs them after each step.
void AfterStep(CAction& action, bool afterDo, bool afterRedo, bool afterUndo) {
    action.RelinkWireless(afterDo, afterRedo, afterUndo);
    action.Refresh(afterDo, afterRedo, afterUndo);
}

// Mends: deleting a wireless input relinked its output by search, which
// renumbered the other targets' order keys, and undoing kept the new keys.
TEST_F(SchematicActionsTest, Mends_UndoingADeleteGivesTheWirelessTargetsTheirOrder) {
    struct Case {
        const char* name;
        std::vector<size_t> deleted;
    };
    const Case cases[] = {{"wireless input", {3}},
                          {"wireless output", {4}},
                          {"module holding an input", {5}},
                          {"input and module", {3, 5}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WirelessFixtureFile f;
        const std::vector<uint8_t> before = f.Bytes();
        DiagnosticsCapture shown;
        f.modifier.ClearSelection(false);
        for (size_t index : c.deleted)
            f.modifier.AddToSelection(CInstHandle(f.At(index)));
        CUndoStack stack;
        auto* action = new CActionDeleteSelected(&f.modifier);
        stack.Push(action);
        AfterStep(*action, true, false, false);
        const std::vector<uint8_t> edited = f.Bytes();
        EXPECT_NE(edited, before);
        for (int cycle = 0; cycle < 2; ++cycle) {
            stack.UndoRun();
            AfterStep(*action, false, false, true);
            EXPECT_EQ(FirstDifference(f.Bytes(), before), -1) << "undo, cycle " << cycle;
            stack.RedoRun();
            AfterStep(*action, false, true, false);
            EXPECT_EQ(FirstDifference(f.Bytes(), edited), -1) << "redo, cycle " << cycle;
        }
        for (const DiagnosticsRecord& record : shown.Records())
            EXPECT_NE(record.kind, DiagnosticsRecord::Kind::MessageBox) << record.text;
    }
}

}  // namespace
