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
