// The live editor windows of the code component and the multi-line box on
// the headless backend: a press opens the editor with the caret at the
// press, typing changes the component, leaving records one code change in
// the schematic window whose undo and redo give the states back, and a
// component deleted mid-edit is never called.
#include <gtest/gtest.h>

#include <cmath>
#include <string_view>
#include <map>
#include <string>

#include "base/Preferences.h"
#include "components/graphics/InstMultiLineEdit.h"
#include "core/GuiMouseEvent.h"
#include "dsp/DspTranslator.h"
#include "editor/SchematicWnd.h"
#include "platform/win/RunLoop.h"
#include "platform/win/WindowBackend.h"
#include "stream/code/InstStreamCode.h"
#include "tests/stream/StreamRig.h"
#include "tests/support/InstalledBackend.h"

namespace {

constexpr int kDspCode = 154;

class CodeEditorWindows : public ::testing::Test {
protected:
    CodeEditorWindows() {
        ResetKeyState();
        parent = headless.CreateChild(0, WindowBounds{0, 0, 800, 600}, true, 0);
        window.BindEngine(&rig.m_engine);
        rig.m_engine.m_schematicWindow = &window;
        rig.m_engine.m_viewedModule = rig.Top();
        EXPECT_TRUE(window.CreateEx(0, "schematic", CSchematicWnd::kChildVisibleStyle, 0, 0, 800, 600, parent));
        headless.SetInputFocus(window.GetWnd());
        rig.Top()->m_zoom = 8.0f;
        savedCompile = GetPreferences().m_compileAsYouType;
    }
    ~CodeEditorWindows() override {
        GetPreferences().m_compileAsYouType = savedCompile;
        rig.m_engine.m_schematicWindow = nullptr;
        rig.m_engine.m_viewedModule = nullptr;
        window.DestroyWindow();
    }

    // A left press at a point of the module in grid units.
    static void Press(CInst* component, float x, float y) {
        GuiMouseEvent event{};
        event.kind = GuiMouseEvent::kLeftDown;
        event.x = x;
        event.y = y;
        event.zoom = 8.0f;
        component->OnGuiMouse(&event);
    }
    static void SetCode(CInst* component, const char* text) {
        CMultiLineStateData state;
        state.text = CString(text);
        component->SetData(&state);
    }
    // Clicks the schematic window outside the editor: the editor holds the
    // pointer, so the press reaches it outside its client area.
    void ClickOutside() { headless.Press(window.GetWnd(), 1, 5, 5); }

    HeadlessWindowBackend headless;
    InstalledBackend installed{headless};
    streamtest::Rig rig;
    CSchematicWnd window;
    NativeWindowId parent = 0;
    bool savedCompile = false;
};

TEST_F(CodeEditorWindows, ACodeComponentEditsInItsWindowAndUndoRestoresTheCode) {
    GetPreferences().m_compileAsYouType = false;
    auto* code = dynamic_cast<CInstStreamCode*>(rig.Create(kDspCode));
    ASSERT_NE(code, nullptr);
    SetCode(code, "streamin x; streamout y; y = x;");
    const CString oldAsm = code->GetAsmText();
    ASSERT_EQ(code->GetOutputCount(), 2);
    CMultiLineEditor& editor = code->GetInPlaceEditor();

    // The text area starts at (51, 10): at zoom 8, pixel (408, 80).
    Press(code, 51.5f, 10.5f);
    ASSERT_TRUE(editor.IsCreated());
    EXPECT_EQ(headless.FocusWindow(), editor.Handle());
    const WindowBounds bounds = editor.Window().Bounds();
    EXPECT_EQ(bounds.x, 408);
    EXPECT_EQ(bounds.y, 80);
    EXPECT_EQ(bounds.width, static_cast<int>(std::lround(code->GetTextWidth() * 8.0f)));
    const NativeWindowId handle = editor.Handle();
    Press(code, 52.0f, 11.0f);
    EXPECT_EQ(editor.Handle(), handle) << "a second press opens nothing";

    editor.SetSelection(0, editor.Text().size());
    headless.Type(editor.Handle(), "streamin x; streamout y; streamout z; y = x; z = x;");
    EXPECT_EQ(code->GetState().text, CString("streamin x; streamout y; streamout z; y = x; z = x;"));
    EXPECT_EQ(code->GetOutputCount(), 2) << "compiled only when the edit ends";
    EXPECT_FALSE(window.CanUndo());

    ClickOutside();
    EXPECT_FALSE(editor.IsCreated());
    EXPECT_EQ(headless.FocusWindow(), window.GetWnd()) << "the focus went back";
    ASSERT_EQ(window.GetUndoStack().DoneActions().size(), 1u);
    EXPECT_EQ(code->GetOutputCount(), 3);

    window.UndoLast();
    EXPECT_EQ(code->GetState().text, CString("streamin x; streamout y; y = x;"));
    EXPECT_EQ(code->GetAsmText(), oldAsm);
    EXPECT_EQ(code->GetOutputCount(), 2);
    window.RedoLast();
    EXPECT_EQ(code->GetState().text, CString("streamin x; streamout y; streamout z; y = x; z = x;"));
    EXPECT_EQ(code->GetOutputCount(), 3);
}

// As a person clicks: the schematic window takes the pointer at the press,
// the editor the press opens takes it from the window, the release leaves it
// there, and a click outside then ends the edit as one undo step.
TEST_F(CodeEditorWindows, AnEditorOpenedByAPressInTheWindowEndsOnAClickOutside) {
    GetPreferences().m_compileAsYouType = false;
    window.SetEditing(true, true);
    auto* code = dynamic_cast<CInstStreamCode*>(rig.Create(kDspCode));
    ASSERT_NE(code, nullptr);
    SetCode(code, "streamin x; streamout y; y = x;");
    CMultiLineEditor& editor = code->GetInPlaceEditor();

    // Inside the text area, which starts at pixel (408, 80).
    headless.Press(window.GetWnd(), 1, 412, 84);
    ASSERT_TRUE(editor.IsCreated());
    EXPECT_EQ(headless.GrabWindow(), editor.Handle()) << "the editor took the pointer";
    headless.Release(window.GetWnd(), 1, 412, 84);
    EXPECT_EQ(headless.GrabWindow(), editor.Handle()) << "the release left the editor's grab";
    editor.SetSelection(0, editor.Text().size());
    headless.Type(editor.Handle(), "streamin x; streamout y; y = 2 * x;");

    ClickOutside();
    headless.Release(window.GetWnd(), 1, 5, 5);
    EXPECT_FALSE(editor.IsCreated());
    EXPECT_EQ(headless.GrabWindow(), 0u);
    EXPECT_EQ(headless.FocusWindow(), window.GetWnd());
    ASSERT_EQ(window.GetUndoStack().DoneActions().size(), 1u);
    EXPECT_EQ(code->GetState().text, CString("streamin x; streamout y; y = 2 * x;"));
    window.UndoLast();
    EXPECT_EQ(code->GetState().text, CString("streamin x; streamout y; y = x;"));
}

TEST_F(CodeEditorWindows, ThePressPlacesTheCaretAndAnEdgePressDoesNot) {
    auto* code = dynamic_cast<CInstStreamCode*>(rig.Create(kDspCode));
    SetCode(code, "abcdef\r\nghijkl");
    CMultiLineEditor& editor = code->GetInPlaceEditor();
    Press(code, 0.0f, 0.0f);
    ASSERT_TRUE(editor.IsCreated());
    EXPECT_EQ(editor.Caret(), 0u);
    ClickOutside();
    EXPECT_FALSE(window.CanUndo()) << "an edit that changed nothing records nothing";

    // The fourth character of the second line, in the editor's own cells.
    const int left = editor.IsMarginShown() ? editor.GetMarginWidth() : 0;
    const float x = 51.0f + static_cast<float>(left + 3 * editor.GetCharWidth() + 1) / 8.0f;
    const float y = 10.0f + static_cast<float>(editor.GetLineHeight() * 3 / 2) / 8.0f;
    Press(code, x, y);
    ASSERT_TRUE(editor.IsCreated());
    EXPECT_EQ(editor.Caret(), 11u);
    ClickOutside();
}

TEST_F(CodeEditorWindows, AMultiLineBoxRecordsOneChangeWithFlagsAndTopLine) {
    auto* box = dynamic_cast<CInstMultiLineEdit*>(rig.Create(CInstMultiLineEdit::kId));
    ASSERT_NE(box, nullptr);
    CMultiLineStateData start;
    start.text = "one\r\ntwo\r\nthree";
    start.lineFlags = {{1, 1}};
    start.topLine = 1;
    box->SetData(&start);
    Press(box, 0.0f, 0.0f);
    CMultiLineEditor& editor = box->GetEditEditor();
    ASSERT_TRUE(editor.IsCreated());
    editor.SetSelection(0, 0);
    headless.Type(editor.Handle(), "0");
    EXPECT_EQ(box->GetState().text, CString("0one\r\ntwo\r\nthree"));
    box->SetText(CString("from the input"), 1);
    EXPECT_EQ(box->GetState().text, CString("0one\r\ntwo\r\nthree")) << "no input while the editor is open";
    editor.SetLineFlags(2, 0x100);
    editor.SetTopLine(2);
    ClickOutside();
    ASSERT_EQ(window.GetUndoStack().DoneActions().size(), 1u);
    CMultiLineStateData after = box->GetState();
    EXPECT_EQ(after.lineFlags, (std::map<std::int32_t, std::int32_t>{{1, 1}, {2, 0x100}}));
    EXPECT_EQ(after.topLine, 2);

    window.UndoLast();
    EXPECT_EQ(box->GetState(), start);
    window.RedoLast();
    EXPECT_EQ(box->GetState(), after);
}

TEST_F(CodeEditorWindows, AComponentDeletedMidEditIsNeverCalled) {
    auto* code = dynamic_cast<CInstStreamCode*>(rig.Create(kDspCode));
    SetCode(code, "streamin x;");
    Press(code, 0.0f, 0.0f);
    const NativeWindowId editor = code->GetInPlaceEditor().Handle();
    ASSERT_NE(editor, 0u);
    headless.Type(editor, "a");
    // Deleted as a delete action does (it may come back with an undo) ...
    code->Unplug();
    EXPECT_FALSE(code->GetInPlaceEditor().IsCreated());
    headless.Type(editor, "b");
    ClickOutside();
    EXPECT_FALSE(window.CanUndo());
    // ... and for good.
    code->Replug();
    Press(code, 0.0f, 0.0f);
    const NativeWindowId second = code->GetInPlaceEditor().Handle();
    ASSERT_NE(second, 0u);
    rig.Top()->GetContents().RemoveInst(code);
    delete code;
    headless.Type(second, "c");
    ClickOutside();
    headless.SetInputFocus(parent);
    EXPECT_FALSE(window.CanUndo());
}

// Counts the DSP translations of every code component while it lives.
class CountedTranslations {
public:
    CountedTranslations() { s_translate = CInstStreamCode::SetDspTranslateFunction(&Count); }
    ~CountedTranslations() { CInstStreamCode::SetDspTranslateFunction(s_translate); }
    int Count() const { return s_count; }
    static CString Translate(const char* code) { return CString(s_translate(code).c_str()); }

private:
    static std::string Count(std::string_view code) {
        ++s_count;
        return s_translate(code);
    }
    static inline CInstStreamCode::DspTranslateFunction s_translate = nullptr;
    static inline int s_count = 0;
};

// Keys queued on the GUI loop share one compile of the newest text; a compile
// still waiting when the code is set (the edit's end, an undo) compiles
// nothing more, and one waiting when the component goes is dropped.
TEST_F(CodeEditorWindows, KeysQueuedOnTheGuiLoopShareOneCompileOfTheNewestCode) {
    GetPreferences().m_compileAsYouType = true;
    auto* code = dynamic_cast<CInstStreamCode*>(rig.Create(kDspCode));
    ASSERT_NE(code, nullptr);
    const char* start = "streamin x; streamout y; y = 0.25;";
    SetCode(code, start);
    CountedTranslations translations;
    CMultiLineEditor& editor = code->GetInPlaceEditor();
    Press(code, 51.5f, 10.5f);
    ASSERT_TRUE(editor.IsCreated());

    const char* newest = "streamin x; streamout y; streamout z; y = 0.5; z = x;";
    editor.SetSelection(0, editor.Text().size());
    const std::uint64_t compiles = code->GetEditedCodeCompiles();
    headless.Type(editor.Handle(), newest);
    EXPECT_TRUE(code->IsCompilePending());
    EXPECT_EQ(translations.Count(), 0) << "nothing compiled while keys came";
    EXPECT_EQ(code->GetOutputCount(), 2);
    EXPECT_EQ(editor.GetLineColours().empty(), false) << "the colouring does not wait";
    GuiRunLoop().RunPendingTasks();
    EXPECT_FALSE(code->IsCompilePending());
    EXPECT_EQ(translations.Count(), 1);
    EXPECT_EQ(code->GetEditedCodeCompiles(), compiles + 1);
    EXPECT_EQ(code->GetAsmText(), CountedTranslations::Translate(newest));
    EXPECT_EQ(code->GetOutputCount(), 3);

    // The code set while a compile waits (as an undo or a host sets it) is
    // the one compiled.
    const std::size_t five = editor.Text().find("0.5") + 3;
    editor.SetSelection(five, five);
    headless.Type(editor.Handle(), "7");
    ASSERT_TRUE(code->IsCompilePending());
    SetCode(code, start);
    EXPECT_FALSE(code->IsCompilePending());
    GuiRunLoop().RunPendingTasks();
    EXPECT_EQ(translations.Count(), 2) << "only the code set was translated";
    EXPECT_EQ(code->GetAsmText(), CountedTranslations::Translate(start));
    EXPECT_EQ(code->GetOutputCount(), 2);

    // The edit's end with a compile waiting: the change action compiles it,
    // and its undo leaves the old code compiled.
    editor.SetSelection(editor.Text().size(), editor.Text().size());
    headless.Type(editor.Handle(), " y = 2;");
    ASSERT_TRUE(code->IsCompilePending());
    ClickOutside();
    EXPECT_FALSE(editor.IsCreated());
    EXPECT_FALSE(code->IsCompilePending());
    ASSERT_EQ(window.GetUndoStack().DoneActions().size(), 1u);
    window.UndoLast();
    GuiRunLoop().RunPendingTasks();
    EXPECT_EQ(code->GetState().text, CString(start));
    EXPECT_EQ(code->GetAsmText(), CountedTranslations::Translate(start));

    // Deleted for good with a compile waiting: its removal compiles the
    // text, and the compile posted for it finds the component gone.
    Press(code, 51.5f, 10.5f);
    ASSERT_TRUE(editor.IsCreated());
    const NativeWindowId handle = editor.Handle();
    headless.Type(handle, "1");
    ASSERT_TRUE(code->IsCompilePending());
    const int before = translations.Count();
    rig.Top()->GetContents().RemoveInst(code);
    EXPECT_EQ(translations.Count(), before + 1);
    delete code;
    GuiRunLoop().RunPendingTasks();
    EXPECT_EQ(translations.Count(), before + 1);
    headless.Type(handle, "2");
    ClickOutside();
    headless.SetInputFocus(parent);
}

// A component deleted as a delete action does (an undo may bring it back)
// compiles the text its edit left, as every keystroke did.
TEST_F(CodeEditorWindows, AComponentUnpluggedMidEditCompilesWhatItKept) {
    GetPreferences().m_compileAsYouType = true;
    auto* code = dynamic_cast<CInstStreamCode*>(rig.Create(kDspCode));
    ASSERT_NE(code, nullptr);
    SetCode(code, "streamin x; streamout y; y = x;");
    Press(code, 51.5f, 10.5f);
    CMultiLineEditor& editor = code->GetInPlaceEditor();
    ASSERT_TRUE(editor.IsCreated());
    const char* typed = "streamin x; streamout y; streamout z; y = x; z = x;";
    editor.SetSelection(0, editor.Text().size());
    headless.Type(editor.Handle(), typed);
    ASSERT_TRUE(code->IsCompilePending());
    code->Unplug();
    EXPECT_FALSE(code->IsCompilePending());
    EXPECT_EQ(code->GetAsmText(), CString(TranslateDspCode(typed).c_str()));
    GuiRunLoop().RunPendingTasks();
    code->Replug();
    EXPECT_EQ(code->GetOutputCount(), 3);
}

}  // namespace
