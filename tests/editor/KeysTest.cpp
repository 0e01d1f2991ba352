// The authoring keys: letters placing primitives below the selection,
// navigation keys, nudging, zoom keys, bookmarks, the keyboard as a MIDI
// keyboard, the action-bar buttons, the synchronisation question and the
// trigger-limit dialog.
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "EditWindowFixture.h"
#include "editor/export/TriggerLimitDlg.h"
#include "editor/undo/SchematicActions.h"
#include "editor/undo/UndoStack.h"
#include "engine/EngineListeners.h"
#include "base/Folders.h"
#include "base/Preferences.h"
#include "platform/win/DialogWindows.h"
#include "platform/win/Diagnostics.h"

namespace {

constexpr unsigned kHome = 0x24, kPageUp = 0x21, kPageDown = 0x22, kEscape = 0x1B, kDelete = 0x2E;
constexpr unsigned kLeft = 0x25, kRight = 0x27, kDown = 0x28, kF5 = 0x74, kPlus = 0xBB, kMinus = 0xBD;

class KeysTest : public EditWindowTest {
protected:
    void Key(unsigned key, unsigned modifiers = 0) { Stroke(Handle(), key, modifiers); }
    CInstCustom* Shown() { return Modifier().GetShownModule(); }
    CInst* Newest() { return f.root->GetContents().m_insts.back(); }
};

TEST_F(KeysTest, LettersPlaceBelowTheSelectionIndented) {
    struct Case {
        unsigned key;
        int id;
        int indent;
    };
    const Case cases[] = {{'F', 11, 1}, {'D', 29, 1}, {'S', 88, 1}, {'M', 1, 2}, {'I', 138, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        Select({f.edit});
        const size_t before = f.root->GetContents().m_insts.size();
        const size_t done = Done();
        const Gdiplus::RectF bounds = CInstHandle(f.edit).GetScaledGridRect(8);
        Key(c.key);
        if (c.id == 138) {
            // Ports go only inside modules: nothing placed at the root.
            EXPECT_EQ(f.root->GetContents().m_insts.size(), before);
            continue;
        }
        ASSERT_EQ(f.root->GetContents().m_insts.size(), before + 1);
        CInst* made = Newest();
        EXPECT_EQ(made->GetPrimitiveId(), c.id);
        EXPECT_EQ(Done(), done + 1);
        EXPECT_EQ(made->m_x, f.edit->m_x + c.indent);
        // One step below; a module's drop point lies a unit higher in it.
        if (c.id != 1) {
            EXPECT_EQ(CInstHandle(made).GetScaledGridRect(8).Y, bounds.Y + bounds.Height + 8);
        }
        ASSERT_EQ(Modifier().GetSelection().size(), 1u);
        EXPECT_EQ(Modifier().GetSelection().front().Get(), made);
    }
}

class MidiKeyboard : public IMidiInputListener {
public:
    using IMidiInputListener::IMidiInputListener;
};

TEST_F(KeysTest, WithTheKeyboardAsMidiDigitsAndLettersOnlyReachTheEngine) {
    ASSERT_TRUE(Modifier().EnterModule(CInstHandle(f.sub)));
    MidiKeyboard keyboard(&f.synth);
    // The keyboard bound as a MIDI keyboard, as the engine's table holds it.
    f.synth.m_midiIn[0].listener = &keyboard;
    ASSERT_TRUE(Modifier().HasKeyboardMidiListener());
    const size_t count = f.sub->GetContents().m_insts.size();
    Key('1');
    Key('F');
    EXPECT_EQ(Shown(), f.sub);
    EXPECT_EQ(f.sub->GetContents().m_insts.size(), count);
    f.synth.m_midiIn[0].listener = nullptr;
    Key('1');
    EXPECT_EQ(Modifier().GetCurrentLevel(), 0);
    EXPECT_NE(Shown(), f.sub);
}

// Enter is the engine's Enter request: the keyboard's MIDI listener hears it.
TEST_F(KeysTest, EnterIsOfferedToTheKeyboardListener) {
    class Listener : public IMidiInputListener {
    public:
        using IMidiInputListener::IMidiInputListener;
        void ReleaseDevice(int32_t index, intptr_t) override { offers.push_back(index); }
        std::vector<int32_t> offers;
    };
    Listener keyboard(&f.synth);
    f.synth.m_midiIn[0].listener = &keyboard;
    Key(0x0D);
    f.synth.m_midiIn[0].listener = nullptr;
    EXPECT_EQ(keyboard.offers, std::vector<int32_t>{0});
    EXPECT_EQ(Done(), 0u);
}

// Shift with C, F, X or D takes a picture of the selection: X and D keep the
// selection marks, D and F also save it in the documents' "Clippings"
// folder, numbered when the name is taken.
TEST_F(KeysTest, ShiftLettersTakePicturesOfTheSelection) {
    char folder[] = "/tmp/tessark-capture-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const char* home = getenv("HOME");
    const std::string oldHome = home != nullptr ? home : "";
    setenv("HOME", folder, 1);
    setenv("XDG_CONFIG_HOME", (std::string(folder) + "/config").c_str(), 1);
    window->Repaint();
    struct Case {
        unsigned key;
        bool keepsSelection;
        const char* saved;
    };
    const Case cases[] = {
        {'C', false, ""},
        {'X', true, ""},
        {'F', false, " clip.png"},
        {'D', true, " clip-1.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<char>(c.key));
        Select({f.edit});
        m_backend.clipboardImage.clear();
        ASSERT_TRUE(m_backend.WriteClipboardText(0, "before"));
        Key(c.key, kInputShift);
        ASSERT_NE(window->GetLastCapture(), nullptr);
        // Four squares of margin around the grid-snapped frame.
        EXPECT_GE(window->GetLastCapture()->GetWidth(), 64u);
        // The clipboard holds the picture, as a PNG of its size, in place of the text.
        std::vector<uint8_t> png;
        ASSERT_TRUE(m_backend.ReadClipboardImage(0, png));
        std::string text;
        EXPECT_FALSE(m_backend.ReadClipboardText(0, text));
        ASSERT_GE(png.size(), 24u);
        EXPECT_EQ(std::string(png.begin() + 1, png.begin() + 4), "PNG");
        const auto bigEndian = [&](size_t at) {
            return static_cast<unsigned>(png[at]) << 24 | static_cast<unsigned>(png[at + 1]) << 16 |
                   static_cast<unsigned>(png[at + 2]) << 8 | png[at + 3];
        };
        EXPECT_EQ(bigEndian(16), window->GetLastCapture()->GetWidth());
        EXPECT_EQ(bigEndian(20), window->GetLastCapture()->GetHeight());
        EXPECT_EQ(Modifier().GetSelection().size(), c.keepsSelection ? 1u : 0u);
        const std::string path = window->GetLastCapturePath().GetString();
        if (*c.saved == 0) {
            EXPECT_TRUE(path.empty());
            continue;
        }
        const std::string name = path.substr(path.find_last_of("\\/") + 1);
        EXPECT_EQ(name, c.saved);
        EXPECT_TRUE(std::filesystem::exists(std::string(folder) + "/Documents/" + GetProductName().GetString() +
                                            "/Clippings/" + c.saved));
    }
    // A saved schematic names the file, less what a file name cannot hold.
    f.synth.m_schematicPath = "C:\\Songs\\a:b*c?\"d<e>f|g.tks";
    Select({f.edit});
    Key('F', kInputShift);
    const std::string named = window->GetLastCapturePath().GetString();
    EXPECT_EQ(named.substr(named.find_last_of("\\/") + 1), "abcdefg clip.png");
    f.synth.m_schematicPath = "";
    // Nothing selected: no picture.
    Modifier().ClearSelection(false);
    EXPECT_FALSE(window->CaptureSelection());
    EXPECT_EQ(Done(), 0u);
    setenv("HOME", oldHome.c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
    std::filesystem::remove_all(folder);
}

// A selection spanning more of the sheet than a drawing buffer may hold at
// this zoom takes no picture, instead of asking for a bitmap that large.
TEST_F(KeysTest, APictureLargerThanADrawingBufferIsNotTaken) {
    f.edit->m_x = 20000;
    f.edit->m_y = 12000;
    window->Repaint();
    Select({f.edit, f.sub});
    EXPECT_FALSE(window->CaptureSelection());
    EXPECT_EQ(window->GetLastCapture(), nullptr);
}

TEST_F(KeysTest, FunctionKeysJumpToTheBookmarkAndBack) {
    ASSERT_TRUE(Modifier().EnterModule(CInstHandle(f.sub)));
    Key(kF5, kInputShift);
    EXPECT_EQ(Shown(), f.sub);
    ASSERT_TRUE(Modifier().LeaveModule());
    Key(kF5);
    EXPECT_EQ(Shown(), f.sub);
    Key(kF5);
    EXPECT_EQ(Shown(), f.root);
}

// Digit N shows the Nth level of the path, which starts at the schematic's
// root: 1 never leaves it for the engine's module above, and a digit past
// the path's end does nothing.
TEST_F(KeysTest, DigitsGoToTheirLevelAndOneNeverLeavesTheRoot) {
    struct Case {
        const char* what;
        bool inSub;
        unsigned key;
        CInstCustom* shown;
        int level;
    };
    const Case cases[] = {
        {"1 at the root", false, '1', f.root, 0},
        {"2 at the root, past the path", false, '2', f.root, 0},
        {"1 in the module", true, '1', f.root, 0},
        {"2 in the module", true, '2', f.sub, 1},
        {"3 in the module, past the path", true, '3', f.sub, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Key('1');
        if (c.inSub) {
            ASSERT_TRUE(Modifier().EnterModule(CInstHandle(f.sub)));
        }
        Key(c.key);
        EXPECT_EQ(Shown(), c.shown);
        EXPECT_EQ(Modifier().GetCurrentLevel(), c.level);
        EXPECT_EQ(Modifier().GetModulePath().front(), f.root);
        Key('1');
        EXPECT_EQ(Shown(), f.root);
    }
    EXPECT_EQ(Done(), 0u);
}

TEST_F(KeysTest, PageKeysFollowThePreference) {
    struct Case {
        int preference;
        unsigned into, outOf;
    };
    for (const Case& c : {Case{0, kPageDown, kPageUp}, Case{1, kPageUp, kPageDown}}) {
        SCOPED_TRACE(c.preference);
        GetPreferences().m_pageUpOutOfModule = c.preference;
        Select({f.sub});
        Key(c.into);
        EXPECT_EQ(Shown(), f.sub);
        Key(c.outOf);
        EXPECT_EQ(Shown(), f.root);
        // A selected primitive: down the path, where it leads (back into the module).
        Select({f.edit});
        Key(c.into);
        EXPECT_EQ(Shown(), f.sub);
        Key(c.outOf);
    }
    GetPreferences().m_pageUpOutOfModule = 0;
    EXPECT_EQ(Done(), 0u);
}

TEST_F(KeysTest, EscapeHomeAndZoomKeys) {
    Select({f.edit});
    Key(kEscape, kInputShift);
    EXPECT_EQ(Modifier().GetSelection().size(), 1u);
    Key(kEscape);
    EXPECT_TRUE(Modifier().GetSelection().empty());

    f.root->m_zoom = 20;
    Modifier().SetViewOrigin({100, 120});
    Key(kHome);
    EXPECT_EQ(Modifier().GetZoom(), GetPreferences().m_defaultZoom);
    EXPECT_EQ(Modifier().GetViewOrigin().X, 0);
    EXPECT_EQ(Modifier().GetViewOrigin().Y, 0);

    Key(kPlus);
    EXPECT_EQ(Modifier().GetZoom(), 9);
    Key(kMinus);
    Key(kMinus);
    EXPECT_EQ(Modifier().GetZoom(), 7);
    EXPECT_EQ(Done(), 0u);
}

TEST_F(KeysTest, ArrowsNudgeTheSelectionWithinTheSheet) {
    const std::vector<uint8_t> loaded = f.Bytes();
    Select({f.edit});
    const short x = f.edit->m_x;
    const short y = f.edit->m_y;
    Key(kRight);
    Key(kDown);
    EXPECT_EQ(f.edit->m_x, x + 1);
    EXPECT_EQ(f.edit->m_y, y + 1);
    EXPECT_EQ(Done(), 2u);
    // Nothing selected: the key goes nowhere.
    Modifier().ClearSelection(false);
    Key(kLeft);
    EXPECT_EQ(Done(), 2u);
    // At the sheet's left edge nothing moves, but the view follows left.
    Select({f.edit});
    f.edit->m_x = 0;
    Modifier().SetViewOrigin({40, 0});
    Key(kLeft);
    EXPECT_EQ(f.edit->m_x, 0);
    EXPECT_EQ(Done(), 2u);
    EXPECT_EQ(Modifier().GetViewOrigin().X, 28);
    f.edit->m_x = static_cast<short>(x + 1);
    Modifier().SetViewOrigin({0, 0});
    window->UndoLast();
    window->UndoLast();
    EXPECT_EQ(f.Bytes(), loaded);
}

TEST_F(KeysTest, DeleteRecordsOneStep) {
    const std::vector<uint8_t> loaded = f.Bytes();
    Select({f.number});
    Key(kDelete);
    EXPECT_EQ(Done(), 1u);
    EXPECT_NE(f.Bytes(), loaded);
    window->UndoLast();
    EXPECT_EQ(f.Bytes(), loaded);
}

TEST_F(KeysTest, ActionButtonsByType) {
    struct Case {
        const char* name;
        int type;
        CInst* selected;
        bool result;
        size_t recorded;
    };
    const Case cases[] = {
        {"Delete", 0, f.number, true, 1},
        {"Set Name", 1, f.edit, false, 0},
        {"Move Into Module", 2, f.sub, true, 0},
        {"Make Module", 3, f.number, true, 1},
        {"Link Selected", 4, f.edit, true, 0},
        {"Add to Toolbox without a toolbox", 5, f.sub, true, 0},
        {"Properties", 6, f.sub, true, 1},
        {"Toggle Front Panel", 7, f.sub, true, 1},
        {"Toggle Minimize", 8, f.sub, true, 0},
        {"Toggle Show in Parent", 9, f.sub, true, 0},
        {"Toggle Edit Panel", 10, f.sub, true, 0},
        {"Focus Mode", 13, f.sub, true, 0},
        {"no button", -1, f.sub, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> loaded = f.Bytes();
        Modifier().GoToModule(CInstHandle(f.root));
        Select({c.selected});
        EXPECT_EQ(window->RunActionButtonType(c.type), c.result);
        EXPECT_EQ(Done(), c.recorded);
        if (c.type == 1) {
            EXPECT_TRUE(window->GetLabelEdit().IsCreated());
            EXPECT_EQ(window->GetRenameTarget().Get(), f.edit);
            window->GetLabelEdit().EndEdit(false, false);
        }
        if (c.type == 2) {
            EXPECT_EQ(Shown(), f.sub);
        }
        while (window->CanUndo())
            window->UndoLast();
        Modifier().GoToModule(CInstHandle(f.root));
        EXPECT_EQ(f.Bytes(), loaded);
        window->GetUndoStack().Clear();
    }
    // Without schematic editing nothing runs.
    window->SetEditing(false, false);
    Select({f.number});
    EXPECT_FALSE(window->RunActionButtonType(0));
    EXPECT_EQ(Done(), 0u);
}

TEST_F(KeysTest, DoActionButtonRunsTheVisibleButton) {
    Select({f.edit});
    // "Delete, Set Name, Make Module" for one primitive.
    EXPECT_FALSE(window->DoActionButton(1));
    EXPECT_TRUE(window->GetLabelEdit().IsCreated());
    window->GetLabelEdit().EndEdit(false, false);
    EXPECT_FALSE(window->DoActionButton(3));
    EXPECT_TRUE(window->DoActionButton(0));
    EXPECT_EQ(Done(), 1u);
}

TEST_F(KeysTest, ClearingSynchronisationAsksFirst) {
    f.sub->m_syncId = 7;
    SetMessageBoxScript({IDNO});
    Key('S', kInputControl | kInputShift);
    EXPECT_EQ(f.sub->GetSyncId(), 7);
    SetMessageBoxScript({IDYES});
    Key('S', kInputControl | kInputShift);
    EXPECT_EQ(f.sub->GetSyncId(), 0);
    // Not an edit the stack can take back.
    EXPECT_EQ(Done(), 0u);
}

// Ctrl+Shift+Alt+T opens the trigger-limit dialog for the engine; Ctrl+Shift+T
// without Alt does not.
TEST_F(KeysTest, CtrlShiftAltTOpensTheTriggerLimitDialog) {
    DialogAnswer untick;
    untick.kind = DialogAnswer::Kind::Controls;
    untick.controls = {{CTriggerLimitDlg::kLimitCheck, "0"}};
    GetPreferences().m_triggerLimit = 1000;
    f.synth.GetServices()->SetTriggerLimitMode(1000);
    SetDialogScript({untick});
    Key('T', kInputControl | kInputShift);
    EXPECT_EQ(GetPreferences().m_triggerLimit, 1000);
    Key('T', kInputControl | kInputShift | kInputAlt);
    EXPECT_EQ(GetPreferences().m_triggerLimit, 1);
    EXPECT_EQ(f.synth.GetServices()->GetTriggerLimitMode(), 1);
    SetDialogScript({});
    GetPreferences().m_triggerLimit = 1000;
}

// The commands that change the schematic without an undo step: each changes
// what is stored (or, for the edit panel, the module's mode) and leaves the
// stack as it was.
TEST_F(KeysTest, UnrecordedCommandsLeaveTheStackAsItWas) {
    ActionsFixture::Add(*f.sub, 1191, 40, 2, "front");
    ActionsFixture::Add(*f.sub, 1192, 40, 10, "props");
    f.sub->m_syncId = 7;
    window->PerformAction(new CActionRenameComponent(&Modifier(), f.edit, "renamed"));
    window->PerformAction(new CActionRenameComponent(&Modifier(), f.number, "renumbered"));
    window->UndoLast();
    struct Case {
        const char* name;
        std::function<void()> run;
        bool stored;
    };
    const Case cases[] = {
        {"Toggle Show in Parent", [&] { window->RunActionButtonType(9); }, true},
        {"Toggle Show in Parent back", [&] { window->RunActionButtonType(9); }, true},
        {"Toggle Edit Panel", [&] { window->RunActionButtonType(10); }, false},
        {"properties switch", [&] { Modifier().ToggleSelectedProperties(); }, true},
        {"properties pin", [&] { Modifier().PinSelectedProperties(true); }, true},
        {"clearing synchronisation",
         [&] {
             SetMessageBoxScript({IDYES});
             Key('S', kInputControl | kInputShift);
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Select({f.sub});
        const std::vector<uint8_t> before = f.Bytes();
        const bool editMode = f.sub->m_panelEditMode;
        const std::vector<CAction*> done = window->GetUndoStack().DoneActions();
        const std::vector<CAction*> undone = window->GetUndoStack().UndoneActions();
        c.run();
        if (c.stored)
            EXPECT_NE(f.Bytes(), before);
        else
            EXPECT_NE(f.sub->m_panelEditMode, editMode);
        EXPECT_EQ(window->GetUndoStack().DoneActions(), done);
        EXPECT_EQ(window->GetUndoStack().UndoneActions(), undone);
    }
    EXPECT_EQ(f.sub->GetSyncId(), 0);
}

}  // namespace
