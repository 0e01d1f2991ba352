// The code editor in its live window on the headless backend: the font and
// margin rule, a change report per edit, one end report with the start and
// present states when the focus leaves, and the lines-below query.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <memory>
#include <vector>

#include "editor/MultiLineEditor.h"
#include "platform/win/CommonDialogs.h"
#include "platform/win/DialogWindows.h"
#include "platform/win/Diagnostics.h"
#include "platform/win/RunLoop.h"
#include "platform/win/WindowBackend.h"

namespace {

// An owner that keeps a copy of everything the editor reports. It holds the editor by a plain
// pointer, which must be null or point to a living editor when the owner is destroyed.
class RecordingOwner : public IEmbeddedEditor {
public:
    // Tells the editor that its owner is going, so that it does not call back into a destroyed
    // object.
    ~RecordingOwner() override {
        if (editor != nullptr)
            editor->OwnerGone();
    }
    CMultiLineEditorParser* GetParser() override { return nullptr; }
    float GetFontHeight() override { return fontHeight; }
    void OnTextChanged() override {
        // The text is recorded before the callback runs, so a callback already finds the new
        // entry.
        texts.push_back(editor->GetText());
        if (onChange)
            onChange();
    }
    void OnEditEnded(CMultiLineStateData& startState, CMultiLineStateData& presentState) override {
        // Stores copies of both states, which the tests read long after the call has returned.
        ends.push_back({startState, presentState});
    }

    float fontHeight = 8.0f;
    CMultiLineEditor* editor = nullptr;
    std::vector<CString> texts;
    std::vector<std::pair<CMultiLineStateData, CMultiLineStateData>> ends;
    std::function<void()> onChange;
};

class EditorWindow : public ::testing::Test {
protected:
    // The backend has to be installed before any window is created. The second window takes the
    // focus first, giving it somewhere to come from and to return to.
    void SetUp() override {
        SetWindowBackend(&headless);
        ResetKeyState();
        outside = headless.CreateChild(0x42, {0, 0, 400, 400}, true, 0);
        headless.SetInputFocus(outside);
    }
    void TearDown() override {
        // The owner is a member and outlives this function. Without this line its destructor would
        // call OwnerGone on the editor destroyed below.
        owner.editor = nullptr;
        editor.reset();
        SetWindowBackend(nullptr);
    }
    // Opens an editor with the focus in it, replacing the one from an earlier call. The text is
    // set before the focus arrives, so the state kept as the start of the edit already contains
    // it.
    CMultiLineEditor& Open(const char* text, WindowBounds bounds) {
        editor = std::make_unique<CMultiLineEditor>(&owner);
        owner.editor = editor.get();
        editor->SetText(CString(text));
        EXPECT_TRUE(editor->OpenWindow(bounds, 0x42));
        editor->SetFocus();
        return *editor;
    }

    HeadlessWindowBackend headless;
    RecordingOwner owner;
    std::unique_ptr<CMultiLineEditor> editor;
    NativeWindowId outside = 0;
};

TEST_F(EditorWindow, FontAndMarginFollowTheOwnerAndTheWindow) {
    struct Case {
        float ownerHeight;
        WindowBounds bounds;
        int fontHeight;
        bool margin;
    };
    // The owner's height is rounded to the nearest pixel: 8.4 and 7.6 both give 8, and 1.2 gives
    // 1. At a font of 8 the margin needs more than 160 pixels of width and more than 8 of height;
    // the pairs 161 and 160, and 9 and 8, sit on both sides of those limits.
    const Case cases[] = {
        {8.0f, {0, 0, 161, 40}, 8, true},
        {8.0f, {0, 0, 160, 40}, 8, false},
        {8.4f, {0, 0, 200, 8}, 8, false},
        {7.6f, {0, 0, 200, 9}, 8, true},
        {1.2f, {0, 0, 200, 40}, 1, true},
    };
    for (const Case& test : cases) {
        owner.fontHeight = test.ownerHeight;
        CMultiLineEditor& view = Open("a", test.bounds);
        EXPECT_EQ(view.GetFontPixelHeight(), test.fontHeight) << test.ownerHeight;
        EXPECT_EQ(view.IsMarginShown(), test.margin) << test.bounds.width << "x" << test.bounds.height;
    }
}

TEST_F(EditorWindow, EachEditReportsAndLeavingEndsTheEdit) {
    CMultiLineEditor& view = Open("x = 1;\r\ny = 2;", {0, 0, 300, 100});
    view.SetErrorMark(1, 0);
    // Selects the "1", so the first typed character replaces it.
    view.SetSelection(4, 5);
    // Leads to four reports in all: one for each of the two characters, one for the backspace
    // (0x08) and one for the undo, which brings back the deleted "5".
    headless.Type(view.Handle(), "25");
    headless.Stroke(view.Handle(), 0x08);
    headless.Stroke(view.Handle(), 'Z', kInputControl);
    ASSERT_EQ(owner.texts.size(), 4u);
    EXPECT_EQ(owner.texts[0], CString("x = 2;\r\ny = 2;"));
    EXPECT_EQ(owner.texts[1], CString("x = 25;\r\ny = 2;"));
    EXPECT_EQ(owner.texts[2], CString("x = 2;\r\ny = 2;"));
    EXPECT_EQ(owner.texts[3], CString("x = 25;\r\ny = 2;"));
    EXPECT_TRUE(owner.ends.empty());

    headless.SetInputFocus(outside);
    ASSERT_EQ(owner.ends.size(), 1u);
    EXPECT_EQ(owner.ends[0].first.text, CString("x = 1;\r\ny = 2;"));
    EXPECT_EQ(owner.ends[0].second.text, CString("x = 25;\r\ny = 2;"));
    // The mark came after the focus: only the present state has it.
    EXPECT_TRUE(owner.ends[0].first.lineFlags.empty());
    EXPECT_EQ(owner.ends[0].second.lineFlags, (std::map<std::int32_t, std::int32_t>{{1, 1}}));
    // The edit has already ended, so destroying the view must not report it a second time.
    view.DestroyView();
    EXPECT_EQ(owner.ends.size(), 1u);
}

// An edit paints once, after the owner saw it, from its first line to the
// window's end; more line-number digits move every shown line.
TEST_F(EditorWindow, AnEditRepaintsOnceFromItsLineToTheWindowsEnd) {
    struct Case {
        const char* name;
        int lines;
        int caretLine;
        std::function<void(CMultiLineEditor&)> edit;
        int firstRow;
    };
    const Case cases[] = {
        {"a character typed", 40, 14, [](CMultiLineEditor& e) { e.TypeCharacter('7'); }, 4},
        {"a line broken", 40, 12, [](CMultiLineEditor& e) { e.InsertLineBreak(); }, 2},
        {"two lines joined", 40, 15, [](CMultiLineEditor& e) { e.DeleteBackward(); }, 4},
        {"a hundredth line", 99, 14, [](CMultiLineEditor& e) { e.InsertLineBreak(); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text;
        for (int line = 0; line < c.lines; ++line)
            text += (line == 0 ? "" : "\r\n") + std::string("y = ") + std::to_string(line) + ";";
        CMultiLineEditor& view = Open(text.c_str(), {0, 0, 300, 100});
        view.SetTopLine(10);
        // An empty selection just places the caret at the start of the line.
        view.SetSelection(view.LineStart(c.caretLine), view.LineStart(c.caretLine));
        // Placing the caret must not have scrolled the view, or the expected rows would be wrong.
        ASSERT_EQ(view.GetTopLine(), 10);
        HeadlessWindowState before;
        ASSERT_TRUE(headless.Find(view.Handle(), before));
        // Stays -1 if the owner is never called, which no real count of presents can equal.
        int presentsSeenByOwner = -1;
        owner.onChange = [&] {
            HeadlessWindowState state;
            headless.Find(view.Handle(), state);
            presentsSeenByOwner = state.presents;
        };
        c.edit(view);
        // The callback refers to variables of this pass of the loop, so it must be gone before
        // they are.
        owner.onChange = nullptr;
        HeadlessWindowState after;
        ASSERT_TRUE(headless.Find(view.Handle(), after));
        // The owner saw the count from before the edit, so the one present checked next came after
        // its call.
        EXPECT_EQ(presentsSeenByOwner, before.presents);
        EXPECT_EQ(after.presents, before.presents + 1);
        const int top = c.firstRow * view.GetLineHeight();
        EXPECT_EQ(after.lastPresented.x, 0);
        EXPECT_EQ(after.lastPresented.y, top);
        EXPECT_EQ(after.lastPresented.width, 300);
        // The repainted area runs from the first changed row down to the bottom of the 100-pixel
        // window.
        EXPECT_EQ(after.lastPresented.height, 100 - top);
    }
}

TEST_F(EditorWindow, AnOwnerDeletedMidEditIsNeverCalled) {
    auto doomed = std::make_unique<RecordingOwner>();
    // A local editor with an owner of its own, so that the owner can be destroyed while the editor
    // lives on.
    CMultiLineEditor late(doomed.get());
    doomed->editor = &late;
    late.SetText(CString("abc"));
    ASSERT_TRUE(late.OpenWindow({0, 0, 300, 100}, 0x42));
    late.SetFocus();
    // Kept because the handle is needed after the window is gone, to send input to it.
    const NativeWindowId window = late.Handle();
    headless.Type(window, "x");
    ASSERT_EQ(doomed->texts.size(), 1u);
    // The owner's destructor calls OwnerGone in the middle of the edit. That closes the window,
    // drops the owner and gives the focus back, while the editor object and its text remain.
    doomed.reset();
    EXPECT_FALSE(late.IsCreated());
    EXPECT_EQ(late.GetOwner(), nullptr);
    EXPECT_EQ(headless.FocusWindow(), outside);
    // Typing into the gone window and clicking outside reach nobody.
    headless.Type(window, "y");
    headless.Press(outside, 1, 5, 5);
    headless.SetInputFocus(outside);
    // The "x" went in at the caret's starting place, before "abc"; the "y" sent to the closed
    // window changed nothing.
    EXPECT_EQ(late.GetText(), CString("xabc"));
}

TEST_F(EditorWindow, TheFindDialogKeepsTheEditAndAPressOutsideEndsIt) {
    CMultiLineEditor& view = Open("a = 0.25;\r\nb = 0.25;", {0, 0, 300, 100});
    // Selects the first "0.25", which the dialog takes as the text to find.
    view.SetSelection(4, 8);
    SetDrawnDialogsOnHeadless(true);
    bool checked = false;
    // The dialog opens on the GUI loop: the step waits for it there.
    std::function<void()> step = [&] {
        ModalDialogWindow* dialog = ActiveDialog();
        if (dialog == nullptr) {
            GuiRunLoop().Post(step);
            return;
        }
        EXPECT_NE(headless.FocusWindow(), view.Handle()) << "the dialog has the focus";
        EXPECT_TRUE(view.IsFindDialogOpen());
        EXPECT_TRUE(view.IsEditing());
        EXPECT_TRUE(owner.ends.empty());
        checked = true;
        dialog->Ok();
    };
    // Posted before the key stroke, because the stroke runs the modal dialog and comes back only
    // once that is closed. Posted afterwards, it would come too late to press Ok.
    GuiRunLoop().Post(step);
    headless.Stroke(view.Handle(), 'F', kInputControl);
    SetDrawnDialogsOnHeadless(false);
    ASSERT_TRUE(checked);
    EXPECT_TRUE(owner.ends.empty());
    EXPECT_EQ(headless.FocusWindow(), view.Handle());
    // The first line has 9 characters and its line end 2, so the second starts at 11 and its
    // "0.25" at 15.
    EXPECT_EQ(view.SelectionStart(), 15u) << "Find Next took the selected text";
    EXPECT_EQ(view.SelectionEnd(), 19u);

    // Replaces the selection that the search left on the second "0.25".
    headless.Type(view.Handle(), "0.5");
    // The point lies outside the editor's 300 by 100 area. The press alone moves the focus, and
    // that ends the edit.
    headless.Press(outside, 1, 350, 350);
    EXPECT_FALSE(view.HasFocus());
    ASSERT_EQ(owner.ends.size(), 1u);
    EXPECT_EQ(owner.ends[0].first.text, CString("a = 0.25;\r\nb = 0.25;"));
    EXPECT_EQ(owner.ends[0].second.text, CString("a = 0.25;\r\nb = 0.5;"));
    EXPECT_EQ(headless.FocusWindow(), outside);
}

TEST_F(EditorWindow, TheReplaceDialogAnswersFromTheScript) {
    CMultiLineEditor& view = Open("x 0.25 0.25 X0.25", {0, 0, 300, 100});
    // Answers the dialog by control number: 1152 receives the text to find and 1153 its
    // replacement.
    SetDialogScript({DialogAnswer{DialogAnswer::Kind::Controls, 0, "", {{1152, "0.25"}, {1153, "0.5"}, {1040, "1"}, {1025, ""}}}});
    headless.Stroke(view.Handle(), 'H', kInputControl);
    EXPECT_EQ(view.GetText(), CString("x 0.5 0.5 X0.25")) << "whole words only";
    EXPECT_EQ(view.GetSearch().with, "0.5");
    ASSERT_FALSE(owner.texts.empty());
    // Only the last report is compared, so the test does not fix how many reports a replacement of
    // several matches makes.
    EXPECT_EQ(owner.texts.back(), view.GetText());
    // F3 searches again; Control+Z takes the replacements back as one step.
    view.SetSelection(0, 0);
    SetDialogScript({DialogAnswer{DialogAnswer::Kind::Controls, 0, "", {{1152, "0.5"}}}});
    headless.Stroke(view.Handle(), 'F', kInputControl);
    // In "x 0.5 0.5 X0.25" the matches start at 2 and 6. The dialog's search finds the first, and
    // the repeated one must move on to the second.
    EXPECT_EQ(view.SelectionStart(), 2u);
    headless.Stroke(view.Handle(), 0x72);
    EXPECT_EQ(view.SelectionStart(), 6u);
    headless.Stroke(view.Handle(), 'Z', kInputControl);
    EXPECT_EQ(view.GetText(), CString("x 0.25 0.25 X0.25"));
    EXPECT_TRUE(owner.ends.empty());
    EXPECT_TRUE(view.IsEditing());
}

TEST_F(EditorWindow, LinesBelowAndLoadedTopLine) {
    CMultiLineEditor& view = Open("0\n1\n2\n3\n4\n5\n6\n7\n8\n9", {0, 0, 300, 40});
    ASSERT_EQ(view.LinesThatFit(), 4);
    EXPECT_TRUE(view.CanScrollDown());
    CMultiLineStateData state;
    view.SaveState(state);
    state.topLine = 6;
    view.LoadState(state);
    EXPECT_EQ(view.GetTopLine(), 6);
    EXPECT_FALSE(view.CanScrollDown());
    state.topLine = 5;
    view.LoadState(state);
    EXPECT_TRUE(view.CanScrollDown());
}

TEST_F(EditorWindow, SmoothScrollingMovesOnRunLoopFramesToTheLoadedTopLine) {
    // Time moves only through Advance, so the test decides when each frame of the scroll happens.
    ManualMode manual;
    std::string text = "0";
    for (int line = 1; line < 100; ++line)
        text += "\r\n" + std::to_string(line);
    CMultiLineEditor& view = Open(text.c_str(), {0, 0, 300, 40});
    CMultiLineStateData state;
    view.SaveState(state);

    struct Case {
        bool smooth;
        int from;
        int to;
    };
    // Covers a plain jump, long scrolls both down and up, a move of a single line, and a load that
    // changes nothing and so must not start a scroll.
    for (const Case& c : {Case{false, 0, 60}, Case{true, 0, 60}, Case{true, 60, 59}, Case{true, 59, 2},
                          Case{true, 2, 2}}) {
        SCOPED_TRACE(std::to_string(c.from) + " to " + std::to_string(c.to) + (c.smooth ? " smooth" : ""));
        // The start line is set with smooth scrolling off; the case's own setting applies only to
        // the load under test.
        view.SetSmoothScroll(false);
        view.SetTopLine(c.from);
        view.SetSmoothScroll(c.smooth);
        state.topLine = c.to;
        view.LoadState(state);
        const bool moves = c.smooth && c.from != c.to;
        EXPECT_EQ(view.IsScrolling(), moves);
        EXPECT_EQ(view.GetTopLine(), moves ? c.from : c.to) << "the first frame waits for the loop";
        CMultiLineStateData saved;
        view.SaveState(saved);
        // Saving gives the target and not the line shown at the moment, so a state stored in
        // mid-scroll does not lose the position that was asked for.
        EXPECT_EQ(saved.topLine, c.to) << "a state saved on the way holds where the view goes";
        if (moves) {
            manual.Advance(TextEditView::kSmoothScrollFrameMs);
            const int first = view.GetTopLine();
            EXPECT_NE(first, c.from);
            // The first frame must move without passing the target. From 60 to 59 that leaves a
            // single possible result, 59.
            EXPECT_TRUE(c.to > c.from ? first <= c.to : first >= c.to);
        }
        // The whole duration, on top of the frame already run, must be enough for any distance.
        manual.Advance(TextEditView::kSmoothScrollMs);
        EXPECT_FALSE(view.IsScrolling());
        EXPECT_EQ(view.GetTopLine(), c.to);
    }

    // A scroll of the user's own stops it where it is.
    view.SetSmoothScroll(true);
    state.topLine = 80;
    view.LoadState(state);
    manual.Advance(TextEditView::kSmoothScrollFrameMs);
    const int reached = view.GetTopLine();
    // One line away from where the scroll had come. If it were still running, the time advanced
    // next would carry the view on towards 80.
    view.SetTopLine(reached + 1);
    manual.Advance(TextEditView::kSmoothScrollMs);
    EXPECT_EQ(view.GetTopLine(), reached + 1);
    // The window's end stops it too, and nothing runs for it afterwards.
    view.LoadState(state);
    ASSERT_TRUE(view.IsScrolling());
    // Cleared for the same reason as in TearDown: the editor is destroyed here while the owner
    // lives on.
    owner.editor = nullptr;
    editor.reset();
    // Lets the time of a full scroll pass after the editor is gone; a frame still pending would
    // now run on a destroyed object.
    manual.Advance(TextEditView::kSmoothScrollMs);
}

}  // namespace
