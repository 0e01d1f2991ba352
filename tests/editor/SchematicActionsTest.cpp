// The schematic edit actions: each one's edit undone gives back the stored
// bytes exactly and redone gives the edited bytes; the rebuild, refresh and
// wireless rules; what each action owns.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "ActionsFixture.h"
#include "ActionRoundTrips.h"
#include "core/StateData.h"
#include "editor/MultiLineEditor.h"
#include "editor/undo/SchematicActions.h"
#include "editor/undo/UndoStack.h"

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
