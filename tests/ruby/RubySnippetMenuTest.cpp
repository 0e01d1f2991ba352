// The Ruby component's snippet menu on the headless backend: the title menu's
// owner-drawn rows, the menus a snippet tree gives, the "+" button showing
// them under itself, and the commands: inserting a snippet as one undo step,
// the default code's messages, saving a snippet only inside the snippet
// folder, and opening the folder.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>

#include "core/GuiMouseEvent.h"
#include "editor/SchematicWnd.h"
#include "platform/gdiplus/Graphics.h"
#include "platform/win/CommonDialogs.h"
#include "platform/win/Diagnostics.h"
#include "platform/win/FileSystem.h"
#include "platform/win/RunLoop.h"
#include "platform/win/ShellOpen.h"
#include "platform/win/StringTable.h"
#include "ruby/TitleMenu.h"
#include "tests/components/graphics/ControlsDoubles.h"
#include "tests/ruby/RubyComponentFixture.h"
#include "tests/support/TemporaryFolder.h"

namespace {

namespace fs = std::filesystem;

// Creates missing parent folders first, so a test can name a file in a sub-folder directly. Binary
// mode keeps "\r\n" as written, which the tests comparing code text rely on.
void Write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// A file that can't be opened reads as an empty string, so comparing with non-empty text also
// shows that the file exists.
std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A menu as text: items split by "|", "text:id", a submenu "text>[...]" (a
// greyed one "text~>[...]"), an owner-drawn row "#" and a separator "-".
std::string Describe(HMENU menu) {
    std::ostringstream text;
    MenuItemInfo info;
    // There is no count up front: the walk ends at the first position GetMenuItem refuses. A
    // submenu is described by recursion, so nesting in the text follows nesting in the menu.
    for (int i = 0; GetMenuItem(menu, i, info); ++i) {
        text << (i > 0 ? "|" : "");
        // Owner-drawn is tested before the submenu and the text, so a title row and an etched
        // separator both come out as "#". Telling those two apart is left to the TitleMenu tests,
        // which measure them.
        if ((info.flags & MF_OWNERDRAW) != 0)
            text << "#";
        else if (info.submenu != nullptr)
            text << info.text << ((info.flags & MF_GRAYED) != 0 ? "~>[" : ">[") << Describe(info.submenu) << "]";
        else
            text << info.text << ":" << info.id;
    }
    return text.str();
}

TEST(TitleMenu, RowsMeasureAndDrawAsTitleAndEtchedLine) {
    Gdiplus::Bitmap bitmap(120, 40, Gdiplus::PixelFormat32bppARGB);
    Gdiplus::Graphics graphics(bitmap);
    graphics.Clear(0xFF123456);
    // An item built from an empty CString is the separator. It has a fixed size of 30 by 12,
    // whereas a title's size follows from its text.
    const CTitleMenu::Item separator{CString()};
    int width = 0;
    int height = 0;
    separator.Measure(graphics, width, height);
    EXPECT_EQ(width, 30);
    EXPECT_EQ(height, 12);
    separator.Draw(graphics, WindowBounds{0, 0, 120, 12});
    Gdiplus::ARGB colour = 0;
    // Rows 4 to 7 at column 60 hold the etched line: a darker row 5 over a white row 6, with a
    // face-coloured row on each side. Row 8 still shows the colour from Clear, so the painted band
    // ends there although the item is 12 pixels high.
    const std::pair<int, Gdiplus::ARGB> rows[] = {{4, 0xFFF0F0F0}, {5, 0xFFE3E3E3}, {6, 0xFFFFFFFF}, {7, 0xFFF0F0F0}, {8, 0xFF123456}};
    for (const auto& [row, expected] : rows) {
        bitmap.GetPixel(60, row, &colour);
        EXPECT_EQ(colour, expected) << "row " << row;
    }

    // The title is as wide as its bold text and 12 pixels higher.
    const CTitleMenu::Item title{CString("Add Code Snippets")};
    title.Measure(graphics, width, height);
    const Gdiplus::FontFamily family(u"Liberation Sans");
    const Gdiplus::Font bold(family, 13.0f, Gdiplus::FontStyleBold, Gdiplus::UnitPixel);
    Gdiplus::RectF bounds{};
    // The layout rectangle is far larger than the text, so it neither wraps nor clips and the
    // bounds give its natural width. Both sizes are rounded up to whole pixels, as the item must
    // do for the comparisons to hold.
    graphics.MeasureString(u"Add Code Snippets", bold, Gdiplus::RectF{0, 0, 4096, 256}, nullptr, bounds);
    EXPECT_EQ(width, static_cast<int>(std::ceil(bounds.Width)));
    EXPECT_EQ(height, static_cast<int>(std::ceil(bounds.Height)) + 12);
    graphics.Clear(0xFF123456);
    title.Draw(graphics, WindowBounds{0, 0, 120, height});
    int ink = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < 120; ++x) {
            bitmap.GetPixel(x, y, &colour);
            // Counts fully black pixels alone. Blended edge pixels of smoothed text don't match,
            // so the test asks for a modest number and not an exact one.
            ink += colour == 0xFF000000 ? 1 : 0;
        }
    EXPECT_GT(ink, 20) << "black title text";
}

// A title is a text or the id of a string resource; whichever, the first row
// is a title row, never measured as a separator.
TEST(TitleMenu, ATitleIsATextOrAStringResourceId) {
    constexpr UINT kRegistered = 61520;
    constexpr UINT kMissing = 61521;
    SetResourceString(kRegistered, CString("Snippets of Mine"));
    struct Case {
        const char* what;
        std::function<void(CTitleMenu&)> add;
        const char* title;
    };
    // The digits case uses the number of the registered id as text, so a lookup by content would
    // give "Snippets of Mine" instead of "61520". The last two cases give an empty title, which
    // must still be a title row.
    const Case cases[] = {
        {"a text", [](CTitleMenu& menu) { menu.AddTitle(CString("Add Code Snippets")); }, "Add Code Snippets"},
        {"a text of digits stays a text", [](CTitleMenu& menu) { menu.AddTitle(CString("61520")); }, "61520"},
        {"a registered id", [](CTitleMenu& menu) { menu.AddTitle(kRegistered); }, "Snippets of Mine"},
        {"an id without a string", [](CTitleMenu& menu) { menu.AddTitle(kMissing); }, ""},
        {"id 0", [](CTitleMenu& menu) { menu.AddTitle(0u); }, ""},
    };
    Gdiplus::Bitmap bitmap(16, 16, Gdiplus::PixelFormat32bppARGB);
    Gdiplus::Graphics graphics(bitmap);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CTitleMenu menu;
        c.add(menu);
        EXPECT_STREQ(menu.GetTitle().GetString(), c.title);
        MenuItemInfo info;
        ASSERT_TRUE(GetMenuItem(menu.GetSafeHmenu(), 0, info));
        // The title row can't be chosen: it is disabled and carries id 0, outside the command ids
        // that begin at 64000 in the menus below.
        EXPECT_EQ(info.flags & (MF_OWNERDRAW | MF_DISABLED), MF_OWNERDRAW | MF_DISABLED);
        EXPECT_EQ(info.id, 0u);
        ASSERT_NE(info.painter, nullptr);
        int width = 0;
        int height = 0;
        info.painter->Measure(graphics, width, height);
        // A separator measures exactly 12 high, so anything above 12 proves a title row. This
        // matters for the empty titles, whose text alone would look like a separator.
        EXPECT_GT(height, 12) << "a title row";
    }
    // The string table outlives the test, so the registered entry is emptied again for the tests
    // that follow.
    SetResourceString(kRegistered, CString());
}

TEST(SnippetMenu, TheTreeGivesSubmenusAndIndexesThenTheCommands) {
    struct Case {
        const char* what;
        SnippetTree tree;
        std::string menu;
    };
    const auto text = [](const char* t) { return CString(t); };
    // A tree holds names, their depths, the snippet texts and the folder flags. Ids count texts,
    // not names: with depths 1, 2, 2, 1 the folder F takes none, a and b get 64000 and 64001
    // inside it, and c at depth 1 closes F and gets 64002. The three commands follow at 64000 plus
    // the number of texts, here 64003 to 64005. In the nested case the step from depth 3 to 1
    // closes two folders at once.
    const Case cases[] = {
        {"an empty folder", {}, "#|#|Set Default:64000|Save Snippet...:64001|Open Snippets Folder...:64002"},
        {"depths 1, 2, 2, 1",
         {{text("F"), text("a"), text("b"), text("c")}, {1, 2, 2, 1}, {text("A"), text("B"), text("C")}, {true, false, false, false}},
         "#|F>[a:64000|b:64001]|c:64002|#|Set Default:64003|Save Snippet...:64004|Open Snippets Folder...:64005"},
        {"a folder with nothing in it takes no index",
         {{text("e"), text("x")}, {1, 1}, {text("X")}, {true, false}},
         "#|e~>[]|x:64000|#|Set Default:64001|Save Snippet...:64002|Open Snippets Folder...:64003"},
        {"nested folders close back to the title",
         {{text("F"), text("G"), text("g"), text("z")}, {1, 2, 3, 1}, {text("G1"), text("Z")}, {true, true, false, false}},
         "#|F>[G>[g:64000]]|z:64001|#|Set Default:64002|Save Snippet...:64003|Open Snippets Folder...:64004"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The popup hangs under a single "Dummy" item of an outer menu, so callers show submenu 0
        // and not the returned handle. Destroying the outer menu destroys its submenus with it.
        HMENU bar = BuildSnippetMenu(c.tree);
        MenuItemInfo dummy;
        ASSERT_TRUE(GetMenuItem(bar, 0, dummy));
        EXPECT_EQ(dummy.text, "Dummy");
        EXPECT_EQ(GetMenuItemCount(bar), 1);
        EXPECT_EQ(Describe(GetSubMenu(bar, 0)), c.menu);
        DestroyMenu(bar);
    }
}

class RubySnippetMenuTest : public RubyComponentTest {
protected:
    void SetUp() override {
        RubyComponentTest::SetUp();
        const char* data = std::getenv("XDG_DATA_HOME");
        savedDataHome = data != nullptr ? data : "";
        hadDataHome = data != nullptr;
        // The data folder is redirected before GetSnippetFolder is asked below, so the snippets
        // the tests write and delete are in the temporary folder and not the user's own.
        setenv("XDG_DATA_HOME", folder.Path("data").c_str(), 1);
        fs::create_directories(folder.Path("data"));
        // The backend has to be installed before the parent and the window are made, since both
        // must belong to it.
        SetWindowBackend(&headless);
        parent = headless.CreateChild(0, WindowBounds{0, 0, 800, 600}, true, 0);
        // Made on the headless backend, as the menus it tracks are.
        window = std::make_unique<CSchematicWnd>();
        window->BindEngine(&bench.Engine());
        bench.Engine().m_schematicWindow = window.get();
        bench.Engine().m_viewedModule = &bench.Root();
        bench.Root().m_zoom = 8.0f;
        ASSERT_TRUE(window->CreateEx(0, "schematic", CSchematicWnd::kChildVisibleStyle, 0, 0, 800, 600, parent));
        headless.SetInputFocus(window->GetWnd());
        snippets = fs::path(ToNativePath(GetSnippetFolder()));
        savedLastFolder = GetPreferences().m_lastSnippetFolder;
        // The last used folder is a preference shared between tests. It is saved and cleared here
        // so each test starts without one, and TearDown puts it back.
        GetPreferences().m_lastSnippetFolder = CString();
        // Taking the recorded opens and dropping them clears what earlier tests left, so a later
        // check sees its own opens alone.
        TakeRecordedShellOpens();
    }
    void TearDown() override {
        GetPreferences().m_lastSnippetFolder = savedLastFolder;
        // The engine's plain pointers are cleared before the window goes, so nothing reaches a
        // destroyed window through them. The window is destroyed while the headless backend is
        // still installed, and the backend is uninstalled before this fixture, which owns it, is
        // gone.
        bench.Engine().m_schematicWindow = nullptr;
        bench.Engine().m_viewedModule = nullptr;
        window->DestroyWindow();
        window.reset();
        SetWindowBackend(nullptr);
        // A variable that was unset differs from one set to an empty string, so the flag decides
        // between restoring and unsetting.
        if (hadDataHome)
            setenv("XDG_DATA_HOME", savedDataHome.c_str(), 1);
        else
            unsetenv("XDG_DATA_HOME");
    }

    // The fixed position (10, 6) is what the expected menu position in the "+" test is computed
    // from.
    CInstRubyEdit* MakeWithCode(const std::string& code, std::vector<RubyPinRecord> inputs = {},
                                std::vector<RubyPinRecord> outputs = {}) {
        CInstRubyEdit* component = Make(code, std::move(inputs), std::move(outputs));
        component->m_x = 10;
        component->m_y = 6;
        return component;
    }

    // Presses "+" and runs the action while the menu is open; then lets the
    // window take the posted command.
    void PressPlusWhile(CInstRubyEdit* component, std::function<void()> action) {
        // Posted before the press because OnGuiMouse doesn't return until the menu is closed; the
        // menu's own loop runs the action. The action must therefore choose an item or end the
        // menu, or the press would not return.
        GuiRunLoop().Post(std::move(action));
        GuiMouseEvent event;
        event.kind = GuiMouseEvent::kLeftDown;
        // A point inside the button, in grid units: for a component 40 wide at (10, 6) it is
        // (48.7, 6.4), right of the button's left edge at 47.9 and above its bottom at 7.225.
        event.x = static_cast<float>(component->m_x) + component->GetWidth() - 1.3f;
        event.y = static_cast<float>(component->m_y) + 0.4f;
        event.zoom = 8.0f;
        component->OnGuiMouse(&event);
        // The choice is posted and not run inside the press, so the command takes effect during
        // this call. The component is not used after the press, which lets an action delete it.
        GuiRunLoop().RunPendingTasks();
    }

    // Keeps message boxes alone, in the order recorded, so other diagnostics don't upset the
    // comparisons.
    std::vector<std::string> MessageTexts(const DiagnosticsCapture& capture) {
        std::vector<std::string> texts;
        for (const DiagnosticsRecord& record : capture.Records())
            if (record.kind == DiagnosticsRecord::Kind::MessageBox)
                texts.push_back(record.text);
        return texts;
    }

    TemporaryFolder folder;
    HeadlessWindowBackend headless;
    std::unique_ptr<CSchematicWnd> window;
    NativeWindowId parent = 0;
    fs::path snippets;
    CString savedLastFolder;
    std::string savedDataHome;
    bool hadDataHome = false;
};

TEST_F(RubySnippetMenuTest, ThePlusButtonShowsTheMenuAndAChosenSnippetIsOneUndoStep) {
    Write(snippets / "Watch.txt", "watch 'g', 7");
    Write(snippets / "Tools" / "Sum.txt", "x = 1 + 1");
    CInstRubyEdit* component = MakeWithCode("a = 1");
    std::string shown;
    WindowBounds at;
    PressPlusWhile(component, [&] {
        // The menu is described while it is open, since its handles and bounds are read from the
        // live menu levels. Item 1 is Watch, because the title row takes position 0.
        const std::vector<OpenMenuLevel> levels = OpenMenuLevels();
        ASSERT_EQ(levels.size(), 1u);
        shown = Describe(levels.front().menu);
        at = levels.front().bounds;
        ClickMenuItem(headless, 0, 1);
    });
    EXPECT_EQ(shown,
              "#|Watch:64000|Tools>[Sum:64001]|#|Set Default:64002|Save Snippet...:64003|Open Snippets Folder...:64004");
    // Under the button's bottom-left corner: (10 + 40 - 2.1, 6 - 0.375 + 1.6) at zoom 8.
    EXPECT_EQ(at.x, 383);
    // In pixels this is 47.9 * 8 = 383.2 and 7.225 * 8 = 57.8, rounded to the nearest: 383 and 58.
    EXPECT_EQ(at.y, 58);

    EXPECT_STREQ(component->GetCode().GetString(), "a = 1\r\n\r\nwatch 'g', 7");
    EXPECT_STREQ(component->GetWatches()[CString("g")].GetString(), "7") << "the code ran";
    EXPECT_EQ(window->GetHintValue(), 5000);
    CMultiLineEditor& live = component->GetLiveEditor();
    ASSERT_TRUE(live.IsCreated()) << "the live editor opens over the code";
    EXPECT_EQ(live.LineOf(live.Caret()), 2) << "the caret on the snippet's first line";
    EXPECT_EQ(live.ColumnOf(live.Caret()), 0);
    ASSERT_EQ(window->GetUndoStack().DoneActions().size(), 1u);

    // Leaving the editor unchanged records nothing more; undo takes the snippet out.
    headless.Press(window->GetWnd(), 1, 799, 599);
    EXPECT_FALSE(live.IsCreated());
    EXPECT_EQ(window->GetUndoStack().DoneActions().size(), 1u);
    window->UndoLast();
    EXPECT_STREQ(component->GetCode().GetString(), "a = 1");
    window->RedoLast();
    EXPECT_STREQ(component->GetCode().GetString(), "a = 1\r\n\r\nwatch 'g', 7");
}

TEST_F(RubySnippetMenuTest, IntoEmptyCodeTheSnippetComesAloneAndTheCaretStays) {
    Write(snippets / "One.txt", "y = 2\r\n");
    CInstRubyEdit* component = MakeWithCode("");
    component->BuildSnippetList();
    ASSERT_EQ(component->GetSnippetTree().texts.size(), 1u);
    // With one snippet, 0 is the snippet and 1 to 3 are the commands, so 4 is the first index past
    // the end. It, -1 and 99 must leave the code alone.
    for (int index : {-1, 4, 99}) {
        component->RunSnippetCommand(index);
        EXPECT_TRUE(component->GetCode().IsEmpty()) << index;
    }
    component->RunSnippetCommand(0);
    // No blank line is put before a snippet in empty code, and the snippet's own line ending is
    // kept.
    EXPECT_STREQ(component->GetCode().GetString(), "y = 2\r\n");
    CMultiLineEditor& live = component->GetLiveEditor();
    ASSERT_TRUE(live.IsCreated());
    EXPECT_EQ(live.Caret(), 0u);
    EXPECT_EQ(live.TopLine(), 0);
    headless.Press(window->GetWnd(), 1, 799, 599);
    window->UndoLast();
    EXPECT_TRUE(component->GetCode().IsEmpty());
}

TEST_F(RubySnippetMenuTest, SetDefaultSaysWhetherTheFileWasWritten) {
    CInstRubyEdit* component = MakeWithCode("default = 1");
    component->BuildSnippetList();
    // "Set Default" is the first index after the snippets, so the list has to be built before its
    // size is read.
    const int setDefault = static_cast<int>(component->GetSnippetTree().texts.size());
    const fs::path file = snippets / "{default}.txt";
    {
        DiagnosticsCapture capture;
        component->RunSnippetCommand(setDefault);
        EXPECT_EQ(MessageTexts(capture),
                  (std::vector<std::string>{"Default code for Ruby Components has been updated"}));
        EXPECT_EQ(Read(file), "default = 1");
        EXPECT_STREQ(LoadDefaultCode().GetString(), "default = 1");
    }
    // A folder in the file's place cannot be replaced: the write fails, says so, and keeps it.
    fs::remove(file);
    // The inner folder makes the one in the file's place non-empty, so it can't simply be removed
    // or renamed over. Its survival at the end shows the failed write destroyed nothing.
    fs::create_directories(file / "kept");
    DiagnosticsCapture capture;
    component->RunSnippetCommand(setDefault);
    EXPECT_EQ(MessageTexts(capture),
              (std::vector<std::string>{"There was a problem updating the default code file"}));
    for (const DiagnosticsRecord& record : capture.Records()) {
        if (record.kind == DiagnosticsRecord::Kind::MessageBox) {
            EXPECT_EQ(record.flags & MB_ICONMASK, MB_ICONWARNING);
        }
    }
    EXPECT_TRUE(fs::is_directory(file / "kept"));
}

// The code "Set Default" wrote is where a component placed afterwards starts.
TEST_F(RubySnippetMenuTest, ANewComponentStartsWithTheDefaultCode) {
    CInstRubyEdit* component = MakeWithCode("started = 1\r\n");
    component->BuildSnippetList();
    const int setDefault = static_cast<int>(component->GetSnippetTree().texts.size());
    {
        DiagnosticsCapture capture;
        component->RunSnippetCommand(setDefault);
    }
    ASSERT_TRUE(fs::exists(snippets / "{default}.txt"));
    // Code is not passed in here, so what the new component holds comes from the saved default
    // file, line ending included.
    auto* placed = bench.Create<CInstRubyEdit>(CInstRubyEdit::kPrimitiveId);
    ASSERT_NE(placed, nullptr);
    EXPECT_STREQ(placed->GetCode().GetString(), "started = 1\r\n");
}

TEST_F(RubySnippetMenuTest, SavedSnippetsStayInsideTheSnippetFolder) {
    CInstRubyEdit* component = MakeWithCode("saved = 1");
    fs::create_directories(snippets / "Tools");
    fs::create_directories(folder.Path("outside"));
    // The link's path is textually inside the snippet folder but leads outside, so a check on the
    // path's text alone would accept it. The "through a link" case needs the real location to be
    // compared.
    fs::create_directory_symlink(folder.Path("outside"), snippets / "out");
    const auto path = [](const fs::path& native) { return std::string(FromNativePath(native.string()).GetString()); };
    struct Case {
        const char* what;
        std::string answer;  // empty: the dialog is cancelled
        bool saved;
        fs::path written;
        bool refused;
    };
    // For a refused or cancelled save, the written path is where the file would have landed, and
    // it must not exist. A refusal shows one message; a cancelled dialog shows none.
    const Case cases[] = {
        {"a name in the folder, the extension added", path(snippets / "Mine"), true, snippets / "Mine.txt", false},
        {"a sub-folder", path(snippets / "Tools" / "Two.txt"), true, snippets / "Tools" / "Two.txt", false},
        {"up and out", path(snippets / ".." / "Escape.txt"), false, snippets.parent_path() / "Escape.txt", true},
        {"elsewhere", path(folder.Path("other.txt")), false, folder.Path("other.txt"), true},
        {"through a link", path(snippets / "out" / "x.txt"), false, folder.Path("outside") / "x.txt", true},
        {"cancelled", "", false, snippets / "New Snippet.txt", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DialogAnswer answer;
        if (!c.answer.empty()) {
            answer.kind = DialogAnswer::Kind::Path;
            answer.path = c.answer;
        }
        SetDialogScript({answer});
        DiagnosticsCapture capture;
        EXPECT_EQ(component->SaveSnippetAs(), c.saved);
        EXPECT_EQ(fs::exists(c.written), c.saved);
        if (c.saved) {
            EXPECT_EQ(Read(c.written), "saved = 1");
        }
        EXPECT_EQ(MessageTexts(capture).size(), c.refused ? 1u : 0u);
    }
    // The two accepted saves set the remembered folder, Tools being the later. The refused and
    // cancelled ones after it must leave it unchanged.
    EXPECT_EQ(ToNativePath(GetPreferences().m_lastSnippetFolder), (snippets / "Tools").string());
    SetDialogScript({});
}

TEST_F(RubySnippetMenuTest, ExploreOpensTheFolderAndADropListTakesItsOwnChoice) {
    CInstRubyEdit* component =
        MakeWithCode("def dropListFinished(id, i, t)\n  output 0, \"#{id}:#{i}:#{t}\"\nend",
                     {{ConnectorType::View, "view"}}, {{ConnectorType::String, "o"}});
    auto* view = new WindowAreaSource(&bench.Root(), window.get());
    bench.Join(view, 0, component, 0);
    // The snippet menu, dismissed: a command after it is the snippet menu's.
    PressPlusWhile(component, [] { EndMenu(); });
    // "Open Snippets Folder" is the third command, hence 2 past the snippets. No snippet is
    // written in this test, so the index is 2.
    const int explore = static_cast<int>(component->GetSnippetTree().texts.size()) + 2;
    component->OnMenuCommand(explore);
    EXPECT_EQ(TakeRecordedShellOpens(), (std::vector<std::string>{snippets.string()}));
    // A script's drop list shown since takes the next choice.
    PressPlusWhile(component, [] { EndMenu(); });
    // Posted first for the same reason as in the button press: ShowDropList waits until its menu
    // is closed.
    GuiRunLoop().Post([] { EndMenu(); });
    component->ShowDropList(0, 5, Gdiplus::PointF{1.0f, 1.0f}, CString("a, b, c"), -1, CString(), {});
    // Index 2 is also the open-folder command of the snippet menu shown before, so the same number
    // tells which menu owns the choice. The script gets id 5, index 2 and text "c", and no folder
    // is opened.
    component->OnMenuCommand(2);
    EXPECT_STREQ(component->GetOutputSnapshot(0).GetString().GetString(), "5:2:c");
    EXPECT_TRUE(TakeRecordedShellOpens().empty());
}

TEST_F(RubySnippetMenuTest, AComponentDeletedWhileItsMenuIsOpenIsNeverCalled) {
    Write(snippets / "One.txt", "z = 3");
    CInstRubyEdit* component = MakeWithCode("a = 1");
    PressPlusWhile(component, [&] {
        // The component goes while its menu is still tracked, and the click then chooses the
        // snippet for a receiver that no longer exists. The window has to drop the pending menu,
        // and with no snippet inserted there is nothing to undo.
        bench.Delete(component);
        ClickMenuItem(headless, 0, 1);
    });
    EXPECT_FALSE(window->HasPendingPopupMenu());
    EXPECT_FALSE(window->CanUndo());
}

}  // namespace
