// The code editor in its live window on the headless backend: the font and
// margin rule, a change report per edit, one end report with the start and
// present states when the focus leaves, and the lines-below query.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "editor/MultiLineEditor.h"
#include "platform/win/WindowBackend.h"

namespace {

class RecordingOwner : public IEmbeddedEditor {
public:
    ~RecordingOwner() override {
        if (editor != nullptr)
            editor->OwnerGone();
    }
    CMultiLineEditorParser* GetParser() override { return nullptr; }
    float GetFontHeight() override { return fontHeight; }
    void OnTextChanged() override { texts.push_back(editor->GetText()); }
    void OnEditEnded(CMultiLineStateData& startState, CMultiLineStateData& presentState) override {
        ends.push_back({startState, presentState});
    }

    float fontHeight = 8.0f;
    CMultiLineEditor* editor = nullptr;
    std::vector<CString> texts;
    std::vector<std::pair<CMultiLineStateData, CMultiLineStateData>> ends;
};

class EditorWindow : public ::testing::Test {
protected:
    void SetUp() override {
        SetWindowBackend(&headless);
        ResetKeyState();
        outside = headless.CreateChild(0x42, {0, 0, 400, 400}, true, 0);
        headless.SetInputFocus(outside);
    }
    void TearDown() override {
        owner.editor = nullptr;
        editor.reset();
        SetWindowBackend(nullptr);
    }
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
    view.SetSelection(4, 5);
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
    view.DestroyView();
    EXPECT_EQ(owner.ends.size(), 1u);
}

TEST_F(EditorWindow, AnOwnerDeletedMidEditIsNeverCalled) {
    auto doomed = std::make_unique<RecordingOwner>();
    CMultiLineEditor late(doomed.get());
    doomed->editor = &late;
    late.SetText(CString("abc"));
    ASSERT_TRUE(late.OpenWindow({0, 0, 300, 100}, 0x42));
    late.SetFocus();
    const NativeWindowId window = late.Handle();
    headless.Type(window, "x");
    ASSERT_EQ(doomed->texts.size(), 1u);
    doomed.reset();
    EXPECT_FALSE(late.IsCreated());
    EXPECT_EQ(late.GetOwner(), nullptr);
    EXPECT_EQ(headless.FocusWindow(), outside);
    // Typing into the gone window and clicking outside reach nobody.
    headless.Type(window, "y");
    headless.Press(outside, 1, 5, 5);
    headless.SetInputFocus(outside);
    EXPECT_EQ(late.GetText(), CString("xabc"));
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

}  // namespace
