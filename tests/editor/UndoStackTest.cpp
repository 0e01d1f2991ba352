// The undo stack: recording, the modified test, clearing, and the runs that
// the undo and redo commands take as one step.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editor/undo/Action.h"
#include "editor/undo/UndoStack.h"

namespace {

// Writes what happens to it into a shared log: "do a", "undo a", "redo a",
// "gone a".
class LoggedAction : public CAction {
public:
    // The log is held by reference and written to even by the destructor, so it must outlive the
    // action. The joined flag goes to the base class, which stores it.
    LoggedAction(std::vector<std::string>& log, std::string name, bool joined = false)
        : CAction(nullptr, joined), m_log(log), m_name(std::move(name)) {}
    // Logging destruction lets the tests check which actions a stack destroys, and in what order.
    ~LoggedAction() override { m_log.push_back("gone " + m_name); }
    void Do() override { m_log.push_back("do " + m_name); }
    void Undo() override { m_log.push_back("undo " + m_name); }
    void Redo() override { m_log.push_back("redo " + m_name); }

private:
    std::vector<std::string>& m_log;
    std::string m_name;
};

class UndoStackTest : public ::testing::Test {
protected:
    // The caller gets a bare pointer and hands it to a stack, which destroys it from then on.
    LoggedAction* Make(const std::string& name, bool joined = false) {
        return new LoggedAction(log, name, joined);
    }
    // As a fixture member it outlives the stacks local to each test, whose destructors still add
    // "gone" lines.
    std::vector<std::string> log;
};

TEST_F(UndoStackTest, PushPerformsAndMarksDone) {
    CUndoStack stack;
    EXPECT_FALSE(stack.IsModified()) << "a fresh stack";
    LoggedAction* a = Make("a");
    // Push runs Do itself, so a caller must not perform the action first; the log holds a single
    // "do a".
    stack.Push(a);
    EXPECT_TRUE(a->IsDone());
    EXPECT_EQ(stack.Marker(), a);
    EXPECT_TRUE(stack.IsModified());
    EXPECT_EQ(log, (std::vector<std::string>{"do a"}));
}

TEST_F(UndoStackTest, PushDestroysUndoneActionsAndMovesTheMarker) {
    CUndoStack stack;
    stack.Push(Make("a"));
    stack.Push(Make("b"));
    stack.UndoRun();
    stack.UndoRun();
    EXPECT_FALSE(stack.IsModified()) << "the marker is the last undone";
    log.clear();
    LoggedAction* c = Make("c");
    stack.Push(c);
    // The new action is performed before the undone ones are destroyed. Those go in the order they
    // were undone, b before a.
    EXPECT_EQ(log, (std::vector<std::string>{"do c", "gone b", "gone a"}));
    EXPECT_EQ(stack.Marker(), c);
    EXPECT_TRUE(stack.UndoneActions().empty());
}

TEST_F(UndoStackTest, ModifiedByMarkerAndUndoneList) {
    CUndoStack stack;
    stack.Push(Make("a"));
    stack.Push(Make("b"));
    stack.UndoRun();
    EXPECT_TRUE(stack.IsModified()) << "b undone, a still done";
    stack.UndoRun();
    EXPECT_FALSE(stack.IsModified()) << "back where the window opened";
    // Redoing a puts it back on the done list, so the stack counts as modified again.
    stack.RedoRun();
    EXPECT_TRUE(stack.IsModified());
}

TEST_F(UndoStackTest, ClearDestroysDoneListFirst) {
    {
        CUndoStack stack;
        stack.Push(Make("a"));
        stack.Push(Make("b"));
        stack.Push(Make("c"));
        stack.UndoRun();
        stack.UndoRun();
        log.clear();
        stack.Clear();
        // After two undos a is done, while c and b are undone in that order. The done list goes
        // first, then the undone one from its earliest entry.
        EXPECT_EQ(log, (std::vector<std::string>{"gone a", "gone c", "gone b"}));
        EXPECT_EQ(stack.Marker(), nullptr);
        EXPECT_FALSE(stack.IsModified());
        EXPECT_FALSE(stack.CanUndo());
        EXPECT_FALSE(stack.CanRedo());
    }
    // Destroying a stack with actions in both lists destroys them all.
    log.clear();
    {
        CUndoStack stack;
        stack.Push(Make("a"));
        stack.Push(Make("b"));
        stack.UndoRun();
        // Cleared inside the block, so the log afterwards holds only what the stack's destructor
        // did.
        log.clear();
    }
    EXPECT_EQ(log, (std::vector<std::string>{"gone a", "gone b"}));
}

TEST_F(UndoStackTest, AThousandPushesAreKept) {
    CUndoStack stack;
    for (int i = 0; i < 1000; ++i)
        stack.Push(Make(std::to_string(i)));
    // No limit drops the oldest actions at this size.
    EXPECT_EQ(stack.DoneActions().size(), 1000u);
}

TEST_F(UndoStackTest, RunsOfJoinedActions) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, bool>> pushes;  // name, joined
        std::vector<std::string> undo;
        std::vector<std::string> redo;
    };
    // In the second case undo takes b2 and b1, which are joined, and ends with b, the first that
    // is not; a stays done. Redo starts with b and goes on through the joined actions after it. In
    // the third case no unjoined action exists, so the run ends when the list is empty.
    const std::vector<Case> cases = {
        {"single", {{"a", false}}, {"undo a"}, {"redo a"}},
        {"joined copies revert last first, replay first first",
         {{"a", false}, {"b", false}, {"b1", true}, {"b2", true}},
         {"undo b2", "undo b1", "undo b"},
         {"redo b", "redo b1", "redo b2"}},
        {"a joined first action has no head", {{"j", true}, {"k", true}}, {"undo k", "undo j"}, {"redo j", "redo k"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The stack of the previous case was destroyed after that pass's last clear, so its "gone"
        // lines are still here.
        log.clear();
        CUndoStack stack;
        for (const auto& [name, joined] : c.pushes)
            stack.Push(Make(name, joined));
        log.clear();
        stack.UndoRun();
        EXPECT_EQ(log, c.undo);
        log.clear();
        stack.RedoRun();
        EXPECT_EQ(log, c.redo);
        log.clear();
    }
}

// Answers joined whatever it was pushed as, as a link moved on its input does.
class AlwaysJoined : public LoggedAction {
public:
    using LoggedAction::LoggedAction;
    // The constructor's joined argument defaults to false, so the stored flag and this answer can
    // disagree.
    bool IsJoined() const override { return true; }
};

TEST_F(UndoStackTest, RunsFollowTheStoredFlagNotTheVirtual) {
    CUndoStack stack;
    stack.Push(Make("edit"));
    stack.Push(new AlwaysJoined(log, "move"));
    log.clear();
    stack.UndoRun();
    // Going by IsJoined would have carried the run on to "undo edit" as well. The stored flag of
    // move is false, so it is a run of its own.
    EXPECT_EQ(log, (std::vector<std::string>{"undo move"})) << "the earlier edit stays done";
    EXPECT_EQ(stack.DoneActions().size(), 1u);
    stack.RedoRun();
    EXPECT_EQ(stack.DoneActions().size(), 2u);
}

}  // namespace
