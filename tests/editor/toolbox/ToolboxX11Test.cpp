// The toolbox beside the schematic window on a display: xdotool types into
// the search bar, clicks a tag button, drags the first item onto the sheet
// and clicks a navigator cell.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ToolboxFixture.h"
#include "base/RunMode.h"
#include "core/GraphFixture.h"
#include "core/InstCustom.h"
#include "editor/SchematicModifier.h"
#include "editor/SchematicWnd.h"
#include "editor/model/SidePanes.h"
#include "editor/toolbox/ToolboxFrame.h"
#include "editor/toolbox/ToolboxItem.h"
#include "editor/toolbox/ToolboxLoading.h"
#include "editor/toolbox/ToolboxWnd.h"
#include "platform/win/RunLoop.h"
#include "platform/win/WindowBackend.h"
#include "platform/win/WindowX11.h"

// Last: Xlib's macros clash with the test framework's names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include "tests/support/X11Connect.h"

namespace {

// Copies the labels into standard strings, in list order, so they can be compared directly with
// GoldenLabels.
std::vector<std::string> Labels(const std::vector<CGOToolboxItem*>& items) {
    std::vector<std::string> labels;
    for (const CGOToolboxItem* item : items)
        labels.emplace_back(item->GetLabel().GetString());
    return labels;
}

// Takes the text after the last tab of each line. A line without a tab is taken whole, because
// npos + 1 wraps to 0. A newline at the end of the file adds no empty label, and a last line
// without one is still read.
std::vector<std::string> GoldenLabels(const std::string& table) {
    const Bytes bytes = ReadFileBytes(SourcePath("tests/data/toolbox/" + table));
    const std::string text(bytes.begin(), bytes.end());
    std::vector<std::string> labels;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(start, end - start);
        labels.push_back(line.substr(line.rfind('\t') + 1));
        start = end + 1;
    }
    return labels;
}

// Puts the toolbox frame and a schematic window side by side in one host window. Two connections
// to the display are in play: the backend under test, and an observer that owns the host window
// and moves the pointer.
class ToolboxX11 : public ToolboxTest {
protected:
    void SetUp() override {
        // Checked before anything is built. TearDown runs even after a skip and recognises the
        // case by the backend still being null.
        if (std::getenv("DISPLAY") == nullptr || std::system("command -v xdotool >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "no display or no xdotool";
        ToolboxTest::SetUp();
        ASSERT_TRUE(UsePrivateDisplay());
        setenv("XDG_DATA_HOME", folder.Path("data").c_str(), 1);
        RunMode.store(0);
        const std::string modules = folder.Path("modules").string();
        // The same script and option as for the golden tables, so the list in the window can be
        // held against them.
        ASSERT_EQ(RunCommand("/usr/bin/python3 " + SourcePath("tests/data/toolbox/make_hom.py").string() +
                             " --search '" + modules + "'"),
                  0);
        m_manual = std::make_unique<ManualMode>();
        m_x11 = ConnectX11Backend();
        ASSERT_NE(m_x11, nullptr);
        m_observer = ConnectObserver();
        ASSERT_NE(m_observer, nullptr);
        SetWindowBackend(m_x11.get());
        m_toolbox = std::make_unique<CToolboxWnd>();
        LoadToolboxItems(*m_toolbox, {CString(modules.c_str())}, false);
        m_synth = std::make_unique<CSynth>();
        // Viewing the top module makes the sheet show the top level, which is where a dropped item
        // is placed and where Placed counts.
        m_synth->m_viewedModule = m_synth->GetTopModule();
        m_synth->m_rootModule = m_synth->GetTopModule();
        m_host = XCreateSimpleWindow(m_observer, DefaultRootWindow(m_observer), 50, 50, 960, 600, 0, 0, 0);
        XMapRaised(m_observer, m_host);
        // The host window is created on one connection and used as a parent on another. The sync
        // makes sure that the server knows it before the backend asks for a child in it.
        XSync(m_observer, False);
        m_window = std::make_unique<CSchematicWnd>();
        ASSERT_TRUE(m_window->CreateEx(0, "schematic", CSchematicWnd::kChildVisibleStyle, 0, 0, 640, 480, m_host));
        m_window->BindEngine(m_synth.get());
        // The engine and the window point at each other, and the toolbox points at the window as
        // well. TearDown has to undo these links.
        m_synth->m_schematicWindow = m_window.get();
        m_toolbox->SetSchematicWnd(m_window.get());
        m_frame = std::make_unique<CToolboxFrame>(*m_toolbox, *m_x11);
        // The frame begins at x 650, just right of the 640 pixel wide sheet, so a drag from the
        // list to the sheet goes left.
        ASSERT_TRUE(m_frame->Create(m_host, {650, 0, 300, 590}));
        Settle();
    }

    void TearDown() override {
        // The backend was not connected, so the windows were not made either and there is little
        // to take apart.
        if (m_x11 == nullptr) {
            m_manual.reset();
            return;
        }
        // Users go before what they use: first the panes, then the schematic window, with the
        // toolbox's pointer to it cleared beforehand, and then the engine and the toolbox. The
        // host window follows its children, and the backend is destroyed after it has been unset
        // as the current one.
        m_navigator.reset();
        m_frame.reset();
        if (m_toolbox)
            m_toolbox->SetSchematicWnd(nullptr);
        m_window.reset();
        if (m_synth)
            m_synth->m_schematicWindow = nullptr;
        m_synth.reset();
        m_toolbox.reset();
        SetWindowBackend(nullptr);
        if (m_host != 0)
            XDestroyWindow(m_observer, m_host);
        if (m_observer != nullptr)
            XCloseDisplay(m_observer);
        m_x11.reset();
        m_manual.reset();
        unsetenv("XDG_DATA_HOME");
        ToolboxTest::TearDown();
    }

    // The relayout passes, and what the display sent meanwhile.
    void Settle() {
        // Stops early once a pass fires no timer and the layout has come to rest. The cap of 40
        // rounds keeps a layout that does not settle from hanging the test.
        for (int round = 0; round < 40; ++round) {
            m_x11->Sync();
            if (m_manual->Loop().PumpPendingTimers(100) == 0 && !m_frame->GetLayout().IsRunning())
                break;
        }
        m_x11->Sync();
    }

    void Xdotool(const std::string& arguments) { RunXdotool(*m_x11, arguments); }

    // The position is relative to the window and may lie outside it; the drag test uses negative x
    // values to leave the list.
    void MoveTo(NativeWindowId window, int x, int y) {
        MovePointerTo(m_observer, *m_x11, static_cast<Window>(window), x, y);
    }

    // The click command acts where the pointer is, so the move has to come first.
    void ClickAt(NativeWindowId window, int x, int y) {
        MoveTo(window, x, y);
        Xdotool("click 1");
    }

    // The sheet starts out empty, so after one drop this is 1.
    size_t Placed() const { return m_synth->GetTopModule()->GetContents().m_insts.size(); }

    std::unique_ptr<WindowBackend> m_x11;
    Display* m_observer = nullptr;
    Window m_host = 0;
    std::unique_ptr<ManualMode> m_manual;
    std::unique_ptr<CToolboxWnd> m_toolbox;
    std::unique_ptr<CSynth> m_synth;
    std::unique_ptr<CSchematicWnd> m_window;
    std::unique_ptr<CToolboxFrame> m_frame;
    std::unique_ptr<CNavigatorPane> m_navigator;
};

// Goes through real key events instead of setting the search text, so the edit control, the filter
// and the list pane are all exercised.
TEST_F(ToolboxX11, TypingIntoTheSearchBarOrdersTheListAsTheGoldenTable) {
    CToolboxSearchBar& bar = m_frame->GetSearchBar();
    ClickAt(bar.Window().Handle(), 40, 20);
    ASSERT_TRUE(bar.IsEditing());
    ASSERT_NE(bar.GetEditControl(), nullptr);
    // Typed keys go to the window with the focus. Waiting for the focus to arrive keeps the first
    // letters from being lost.
    Xdotool("windowfocus --sync " + std::to_string(bar.GetEditControl()->Handle()));
    Xdotool("type --delay 20 osc");
    EXPECT_EQ(std::string(bar.GetSearchText().GetString()), "osc");
    // The comparison covers the order as well as the labels, both in the pane and in the toolbox
    // behind it.
    EXPECT_EQ(Labels(m_frame->GetList().GetItems()), GoldenLabels("search_osc.tsv"));
    EXPECT_EQ(Labels(m_toolbox->GetShownItems()), GoldenLabels("search_osc.tsv"));
}

TEST_F(ToolboxX11, ATagButtonFiltersTheList) {
    const CGOTagButton* osc = nullptr;
    for (const auto& button : m_frame->GetTagBar().GetButtons())
        if (button->GetText() == "Osc")
            osc = button.get();
    ASSERT_NE(osc, nullptr);
    // The size before the click is needed because the loop below proves nothing about items that
    // should have been removed; the list must also have become shorter.
    const size_t all = m_frame->GetList().GetItems().size();
    const Gdiplus::RectF r = osc->GetRect();
    ClickAt(m_frame->TagBarWindow().Handle(), static_cast<int>(r.X + r.Width / 2), static_cast<int>(r.Y + r.Height / 2));
    EXPECT_TRUE(osc->IsChecked());
    EXPECT_LT(m_frame->GetList().GetItems().size(), all);
    for (CGOToolboxItem* item : m_frame->GetList().GetItems())
        EXPECT_TRUE(item->HasTag("Osc")) << item->GetLabel().GetString();
}

// One press, move and release must give one placed item, one undo step and one recent entry that
// is also written to disk.
TEST_F(ToolboxX11, DraggingTheFirstItemOntoTheSheetPlacesItOnce) {
    CGOToolboxItem* first = m_frame->GetList().GetItems().front();
    const Gdiplus::RectF row = first->GetRect();
    MoveTo(m_frame->ListWindow().Handle(), static_cast<int>(row.X + row.Width / 2),
           static_cast<int>(row.Y + row.Height / 2));
    Xdotool("mousedown 1");
    // In steps, as a hand moves it.
    for (const int x : {-20, -100, -300})
        MoveTo(m_frame->ListWindow().Handle(), x, static_cast<int>(row.Y + 100));
    // Checked while the button is still down, since the release ends the drag.
    EXPECT_EQ(m_frame->GetDraggedItem(), first);
    EXPECT_TRUE(m_frame->GetDragImage().IsDragging());
    Xdotool("mouseup 1");
    EXPECT_FALSE(m_frame->GetDragImage().IsDragging());
    EXPECT_EQ(Placed(), 1u);
    EXPECT_EQ(m_window->GetUndoStack().DoneActions().size(), 1u);
    ASSERT_FALSE(m_toolbox->GetRecentList().empty());
    EXPECT_EQ(m_toolbox->GetRecentList().front(), first);
    std::string recent = m_toolbox->GetRecentListPath().GetString();
    std::replace(recent.begin(), recent.end(), '\\', '/');
    EXPECT_TRUE(std::filesystem::exists(recent)) << recent;
}

// Nests two modules, so the path is top, outer, inner and the view starts at level 2. A click on
// cell 1 must go up to the outer module, not to the top.
TEST_F(ToolboxX11, ANavigatorCellClickShowsThatLevel) {
    CInstCustom* top = m_synth->GetTopModule();
    auto* outer = static_cast<CInstCustom*>(CreateInstById(1, m_synth.get(), top, 5, 5));
    top->GetContents().AddInst(outer);
    auto* inner = static_cast<CInstCustom*>(CreateInstById(1, m_synth.get(), outer, 5, 5));
    outer->GetContents().AddInst(inner);
    m_synth->m_viewedModule = inner;
    CSchematicModifier& modifier = m_window->GetModifier();
    // The viewed module was set directly on the engine, so the path has to be rebuilt before the
    // navigator makes its cells from it.
    modifier.RebuildModulePath();
    m_navigator = std::make_unique<CNavigatorPane>();
    ASSERT_TRUE(m_navigator->CreateWindow(m_host, {0, 485, 640, 110}, *m_x11));
    m_navigator->SetModifier(&modifier);
    m_navigator->RebuildLevels();
    m_x11->Sync();
    ASSERT_EQ(modifier.GetCurrentLevel(), 2);
    const Gdiplus::RectF cell = m_navigator->GetCellRect(1);
    ClickAt(m_navigator->GetWindow()->Handle(), static_cast<int>(cell.X + 10), static_cast<int>(cell.Y + 10));
    EXPECT_EQ(modifier.GetCurrentLevel(), 1);
    EXPECT_EQ(m_synth->m_viewedModule, outer);
    // The navigator lives until TearDown, so it is detached from the modifier here, at the end of
    // the test.
    m_navigator->SetModifier(nullptr);
}

}  // namespace
