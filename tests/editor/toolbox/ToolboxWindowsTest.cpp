// The toolbox's panes as windows beside a headless schematic window: input
// injected as the window system delivers it filters, scrolls, selects,
// inserts and drags; the navigator and property panes take clicks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "ToolboxFixture.h"
#include "core/GraphFixture.h"
#include "core/InstCustom.h"
#include "editor/SchematicModifier.h"
#include "editor/SchematicWnd.h"
#include "editor/model/SidePanes.h"
#include "editor/toolbox/ToolboxFrame.h"
#include "editor/toolbox/ToolboxItem.h"
#include "editor/toolbox/ToolboxLoading.h"
#include "editor/toolbox/ToolboxWnd.h"
#include "engine/EngineServices.h"
#include "platform/gdiplus/Graphics.h"
#include "platform/mfc/Codepage.h"
#include "platform/win/RunLoop.h"
#include "platform/win/WindowBackend.h"
#include "platform/win/WindowInput.h"

using Gdiplus::RectF;

namespace {

constexpr NativeWindowId kHost = 0x7e570007;
constexpr int kToolboxX = 640;

std::vector<std::string> Labels(const std::vector<CGOToolboxItem*>& items) {
    std::vector<std::string> labels;
    for (const CGOToolboxItem* item : items)
        labels.emplace_back(item->GetLabel().GetString());
    return labels;
}

// The labels of a golden search table (its fourth column), in its order.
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
        labels.push_back(Utf8ToCp1252(line.substr(line.rfind('\t') + 1)));
        start = end + 1;
    }
    return labels;
}

class ToolboxWindowsTest : public ToolboxTest {
protected:
    void SetUp() override {
        ToolboxTest::SetUp();
        setenv("XDG_DATA_HOME", folder.Path("data").c_str(), 1);
        SetWindowBackend(&backend);
        ResetKeyState();
        const std::string modules = folder.Path("modules").string();
        ASSERT_EQ(RunCommand("/usr/bin/python3 " + SourcePath("tests/data/toolbox/make_hom.py").string() +
                             " --search '" + modules + "'"),
                  0);
        LoadToolboxItems(toolbox, {CString(modules.c_str())}, false);
        synth.m_viewedModule = synth.GetTopModule();
        synth.m_rootModule = synth.GetTopModule();
        window = std::make_unique<CSchematicWnd>();
        window->BindEngine(&synth);
        synth.m_schematicWindow = window.get();
        ASSERT_TRUE(window->CreateEx(0, "edit", CSchematicWnd::kChildVisibleStyle, 0, 0, 640, 480, kHost));
        toolbox.SetSchematicWnd(window.get());
        frame = std::make_unique<CToolboxFrame>(toolbox, backend);
        ASSERT_TRUE(frame->Create(kHost, {kToolboxX, 0, 300, 480}));
        Settle();
    }
    void TearDown() override {
        frame.reset();
        toolbox.SetSchematicWnd(nullptr);
        window.reset();
        synth.m_schematicWindow = nullptr;
        ResetKeyState();
        SetWindowBackend(nullptr);
        unsetenv("XDG_DATA_HOME");
        ToolboxTest::TearDown();
    }

    // Runs the loop until the relayout passes are done.
    void Settle() {
        while (manual.Loop().PumpPendingTimers(1) == 1) {
        }
    }
    NativeWindowId List() { return frame->ListWindow().Handle(); }
    // The client point in the middle of a shown item's row.
    std::pair<int, int> RowCentre(size_t index) {
        const RectF r = frame->GetList().GetItems().at(index)->GetRect();
        return {static_cast<int>(r.X + r.Width / 2),
                static_cast<int>(r.Y + r.Height / 2 + std::trunc(frame->GetList().GetScrollOffset()))};
    }
    size_t Placed() const { return synth.GetTopModule()->GetContents().m_insts.size(); }
    size_t Done() { return window->GetUndoStack().DoneActions().size(); }

    HeadlessWindowBackend backend;
    ManualMode manual;
    CSynth synth;
    std::unique_ptr<CSchematicWnd> window;
    CToolboxWnd toolbox;
    std::unique_ptr<CToolboxFrame> frame;
};

TEST_F(ToolboxWindowsTest, PanesAreChildWindowsPlacedByTheRelayout) {
    HeadlessWindowState state;
    ASSERT_TRUE(backend.Find(frame->Window().Handle(), state));
    EXPECT_EQ(state.parent, kHost);
    struct Case {
        const char* pane;
        NativeWindowId window;
        RectF rect;
    };
    const CToolboxLayout& layout = frame->GetLayout();
    const Case cases[] = {
        {"search bar", frame->GetSearchBar().Window().Handle(), layout.GetSearchBarRect()},
        {"tag bar", frame->TagBarWindow().Handle(), layout.GetTagBarRect()},
        {"filter pane", frame->FilterWindow().Handle(), layout.GetFilterPaneRect()},
        {"list", List(), layout.GetListRect()},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(backend.Find(c.window, state)) << c.pane;
        EXPECT_EQ(state.parent, frame->Window().Handle()) << c.pane;
        EXPECT_TRUE(state.visible) << c.pane;
        EXPECT_EQ(state.bounds.x, static_cast<int>(c.rect.X)) << c.pane;
        EXPECT_EQ(state.bounds.y, static_cast<int>(c.rect.Y)) << c.pane;
        EXPECT_EQ(state.bounds.width, static_cast<int>(c.rect.Width)) << c.pane;
        EXPECT_EQ(state.bounds.height, static_cast<int>(c.rect.Height)) << c.pane;
        EXPECT_GT(state.presents, 0) << c.pane;
    }
    // The tag bar holds the items' tags and has taken its preferred width.
    EXPECT_FALSE(frame->GetTagBar().GetButtons().empty());
    EXPECT_EQ(layout.GetTagBarWidth(), static_cast<float>(frame->GetTagBar().GetPreferredWidth()));
    EXPECT_EQ(Labels(frame->GetList().GetItems()), GoldenLabels("search_empty.tsv"));
}

TEST_F(ToolboxWindowsTest, TypingIntoTheSearchBarFiltersTheListAndResetEmptiesIt) {
    CToolboxSearchBar& bar = frame->GetSearchBar();
    backend.Press(bar.Window().Handle(), 1, 40, 20);
    backend.Release(bar.Window().Handle(), 1, 40, 20);
    ASSERT_TRUE(bar.IsEditing());
    ASSERT_NE(bar.GetEditControl(), nullptr);
    EXPECT_TRUE(bar.GetEditControl()->HasFocus());
    backend.Type(bar.GetEditControl()->Handle(), "osc");
    EXPECT_EQ(std::string(bar.GetSearchText().GetString()), "osc");
    EXPECT_FALSE(bar.IsEmpty());
    EXPECT_TRUE(bar.GetClearElement().IsVisible());
    EXPECT_EQ(std::string(toolbox.GetFilter().searchText.GetString()), "osc");
    EXPECT_EQ(Labels(frame->GetList().GetItems()), GoldenLabels("search_osc.tsv"));

    // The clear element empties the search and shows every item again.
    const RectF clear = bar.GetClearElement().GetRect();
    const int redraws = bar.GetRedrawCount();
    backend.Press(bar.Window().Handle(), 1, static_cast<int>(clear.X + 3), static_cast<int>(clear.Y + 3));
    EXPECT_TRUE(bar.GetSearchText().IsEmpty());
    EXPECT_TRUE(bar.IsEmpty());
    EXPECT_FALSE(bar.IsEditing());
    EXPECT_FALSE(bar.GetClearElement().IsVisible());
    EXPECT_FALSE(bar.GetEditControl()->Window().IsVisible());
    EXPECT_TRUE(bar.GetEditControl()->GetWindowText().empty());
    EXPECT_GT(bar.GetRedrawCount(), redraws);
    EXPECT_EQ(Labels(frame->GetList().GetItems()), GoldenLabels("search_empty.tsv"));

    // Escape in the field does the same.
    backend.Press(bar.Window().Handle(), 1, 40, 20);
    backend.Type(bar.GetEditControl()->Handle(), "sine osc");
    EXPECT_EQ(Labels(frame->GetList().GetItems()), GoldenLabels("search_sine_osc.tsv"));
    backend.Stroke(bar.GetEditControl()->Handle(), 0x1B);
    EXPECT_TRUE(bar.IsEmpty());
    EXPECT_EQ(Labels(frame->GetList().GetItems()), GoldenLabels("search_empty.tsv"));

    // Reset alone does not filter: the toolbox keeps its text.
    backend.Press(bar.Window().Handle(), 1, 40, 20);
    backend.Type(bar.GetEditControl()->Handle(), "osc");
    bar.Reset();
    EXPECT_TRUE(bar.IsEmpty());
    EXPECT_EQ(std::string(toolbox.GetFilter().searchText.GetString()), "osc");
}

TEST_F(ToolboxWindowsTest, TagAndFilterButtonsToggleTheirFilters) {
    CToolboxTagBar& tagBar = frame->GetTagBar();
    const CGOTagButton* osc = nullptr;
    for (const auto& button : tagBar.GetButtons())
        if (button->GetText() == "Osc")
            osc = button.get();
    ASSERT_NE(osc, nullptr);
    const RectF r = osc->GetRect();
    const int x = static_cast<int>(r.X + r.Width / 2);
    const int y = static_cast<int>(r.Y + r.Height / 2);
    const int repaints = tagBar.GetRepaintCount();
    backend.Press(frame->TagBarWindow().Handle(), 1, x, y);
    EXPECT_TRUE(osc->IsChecked());
    EXPECT_GT(tagBar.GetRepaintCount(), repaints);
    ASSERT_EQ(toolbox.GetFilter().selectedTags.size(), 1u);
    toolbox.GetFilter().searchText = "osc";
    toolbox.ApplyFilter();
    EXPECT_EQ(Labels(frame->GetList().GetItems()), GoldenLabels("search_tag_osc.tsv"));
    toolbox.GetFilter().searchText.Empty();
    backend.Press(frame->TagBarWindow().Handle(), 1, x, y + 600);
    EXPECT_TRUE(osc->IsChecked());
    backend.Press(frame->TagBarWindow().Handle(), 1, x, y);
    EXPECT_FALSE(osc->IsChecked());
    EXPECT_TRUE(toolbox.GetFilter().selectedTags.empty());

    // The filter pane's class buttons.
    const CGOFilterButton* panels = frame->GetFilterButtons()[4].get();
    ASSERT_EQ(panels->GetItemClass(), kFrontPanelModuleClass);
    const RectF p = panels->GetRect();
    const int filterRepaints = frame->GetFilterPane().GetRepaintCount();
    backend.Press(frame->FilterWindow().Handle(), 1, static_cast<int>(p.X + 5), static_cast<int>(p.Y + 5));
    EXPECT_TRUE(panels->IsChecked());
    EXPECT_EQ(toolbox.GetFilter().classMask, kFrontPanelModuleClass);
    EXPECT_GT(frame->GetFilterPane().GetRepaintCount(), filterRepaints);
    EXPECT_EQ(Labels(frame->GetList().GetItems()), GoldenLabels("search_class_front_panel.tsv"));
    backend.Press(frame->FilterWindow().Handle(), 1, static_cast<int>(p.X + 5), static_cast<int>(p.Y + 5));
    EXPECT_EQ(toolbox.GetFilter().classMask, 0);

    // The favourites button shows only the starred items; the list modes exclude each other.
    CGOToolboxItem* first = frame->GetList().GetItems().front();
    const RectF star = first->GetFavouriteButton().GetRect();
    backend.Press(List(), 1, static_cast<int>(star.X + 6), static_cast<int>(star.Y + 6));
    EXPECT_TRUE(first->GetFavouriteButton().IsChecked());
    const RectF favourites = frame->GetFilterButtons()[0]->GetRect();
    const RectF recent = frame->GetFilterButtons()[1]->GetRect();
    backend.Press(frame->FilterWindow().Handle(), 1, static_cast<int>(recent.X + 5), static_cast<int>(recent.Y + 5));
    EXPECT_EQ(toolbox.GetFilter().listMode, 2);
    backend.Press(frame->FilterWindow().Handle(), 1, static_cast<int>(favourites.X + 5),
                  static_cast<int>(favourites.Y + 5));
    EXPECT_EQ(toolbox.GetFilter().listMode, 1);
    EXPECT_FALSE(frame->GetFilterButtons()[1]->IsChecked());
    EXPECT_EQ(Labels(frame->GetList().GetItems()), std::vector<std::string>{first->GetLabel().GetString()});
}

TEST_F(ToolboxWindowsTest, ClickSelectsDoubleClickInsertsWheelScrolls) {
    CToolboxItemsWnd& list = frame->GetList();
    const auto [x, y] = RowCentre(1);
    backend.Press(List(), 1, x, y);
    backend.Release(List(), 1, x, y);
    EXPECT_EQ(list.GetSelectedItem(), list.GetItems()[1]);
    EXPECT_EQ(list.GetSelectionChanged(), 1);
    EXPECT_EQ(Placed(), 0u);
    // The second press is a double click: one copy placed as one undo step.
    backend.Press(List(), 1, x, y);
    backend.Release(List(), 1, x, y);
    EXPECT_EQ(Placed(), 1u);
    EXPECT_EQ(Done(), 1u);
    EXPECT_EQ(toolbox.GetRecentList().front(), list.GetItems()[1]);

    // A click below the rows clears the selection.
    manual.Clock().Advance(1000);
    const RectF last = list.GetItems().back()->GetRect();
    ASSERT_LT(last.Y + last.Height + 5, static_cast<float>(frame->ListWindow().Bounds().height));
    backend.Press(List(), 1, 10, static_cast<int>(last.Y + last.Height + 3));
    EXPECT_EQ(list.GetSelectedItem(), nullptr);

    // A list too short to scroll stays put.
    backend.Wheel(List(), -120, 50, 50);
    EXPECT_EQ(list.GetScrollOffset(), 0.0f);
    // Many rows: a notch down scrolls one step, two notches up back to the top.
    for (int i = 0; i < 60; ++i)
        toolbox.AppendToFullList(std::make_unique<CGOToolboxItem>(&toolbox, CreateInstById(256, nullptr, nullptr, 0, 0)));
    toolbox.ApplyFilter();
    ASSERT_GT(list.GetItems().size(), 60u);
    backend.Wheel(List(), -120, 50, 50);
    EXPECT_EQ(list.GetScrollOffset(), -CToolboxFrame::kWheelStep);
    backend.Wheel(List(), 240, 50, 50);
    EXPECT_EQ(list.GetScrollOffset(), 0.0f);
}

// Mends: the kept list was read after the selection's kinds had replaced it,
// so another selection closed the view instead of showing its kinds.
// Ctrl+Shift+T shows the kinds of the selection as the toolbox's items; the
// same selection again ends the view; again, the engine's kept list comes
// back; another selection replaces it.
TEST_F(ToolboxWindowsTest, Mends_TheSelectionViewTogglesAgainstTheKeptList) {
    CInstCustom* top = synth.GetTopModule();
    std::vector<CInst*> placed;
    for (short id : {256, 256, 11}) {
        placed.push_back(CreateInstById(id, &synth, top, static_cast<short>(4 * placed.size()), 2));
        top->GetContents().AddInst(placed.back());
    }
    EngineServices& services = *synth.GetServices();
    auto select = [&](std::vector<CInst*> components) {
        window->GetModifier().ClearSelection(false);
        for (CInst* component : components)
            window->GetModifier().AddToSelection(CInstHandle(component));
    };
    struct Step {
        const char* what;
        std::vector<CInst*> selection;
        size_t items;
    };
    const Step steps[] = {
        {"two kinds of three components", placed, 2},
        {"the same selection ends the view", placed, 0},
        {"and brings the kept list back", placed, 2},
        {"another selection replaces it", {placed[2]}, 1},
    };
    for (const Step& step : steps) {
        select(step.selection);
        window->ToggleToolboxSelectionView();
        EXPECT_EQ(toolbox.GetSelectionItems().size(), step.items) << step.what;
        EXPECT_EQ(services.m_toolboxFilterActive, step.items > 0) << step.what;
    }
    EXPECT_EQ(services.m_toolboxFilter, std::vector<CInst*>{placed[2]});
    window->ToggleToolboxSelectionView();
    services.m_toolboxFilter.clear();
}

TEST_F(ToolboxWindowsTest, DraggingAnItemOntoTheSheetDropsItThere) {
    CToolboxItemsWnd& list = frame->GetList();
    CGOToolboxItem* item = list.GetItems().front();
    const auto [x, y] = RowCentre(0);
    backend.Press(List(), 1, x, y, kInputLeftButton);
    ASSERT_EQ(backend.GrabWindow(), List());
    // A small move is not yet a drag.
    backend.Move(List(), x + 2, y + 1, kInputLeftButton);
    EXPECT_EQ(frame->GetDraggedItem(), nullptr);
    // Over the schematic window, as the grab reports it to the list.
    backend.Move(window->GetSafeHwnd(), 300, 200, kInputLeftButton);
    EXPECT_EQ(frame->GetDraggedItem(), item);
    CToolboxDragImage& image = frame->GetDragImage();
    EXPECT_TRUE(image.IsDragging());
    EXPECT_EQ(image.GetWidth(), static_cast<int>(item->GetRect().Width));
    HeadlessWindowState popup;
    ASSERT_TRUE(backend.Find(image.Popup().Handle(), popup));
    EXPECT_TRUE(popup.visible);
    // The picture's hot spot is the pressed point of the row.
    EXPECT_EQ(image.GetScreenX(), 300 - (x - static_cast<int>(item->GetRect().X)));
    backend.Move(window->GetSafeHwnd(), 320, 220, kInputLeftButton);
    EXPECT_EQ(image.GetScreenX(), 320 - (x - static_cast<int>(item->GetRect().X)));
    backend.Release(window->GetSafeHwnd(), 1, 320, 220, kInputLeftButton);
    EXPECT_FALSE(image.IsDragging());
    ASSERT_TRUE(backend.Find(image.Popup().Handle(), popup));
    EXPECT_FALSE(popup.visible);
    EXPECT_EQ(backend.GrabWindow(), 0u);
    ASSERT_EQ(Placed(), 1u);
    EXPECT_EQ(Done(), 1u);
    EXPECT_EQ(toolbox.GetRecentList().front(), item);
    // Placed at the drop point, in grid units.
    const CInst* placed = synth.GetTopModule()->GetContents().m_insts.front();
    const Gdiplus::PointF sheet = window->GetModifier().ViewToSheet({320.0f, 220.0f});
    const float zoom = window->GetModifier().GetZoom();
    EXPECT_NEAR(placed->m_x, sheet.X / zoom, 1.0f);
    EXPECT_NEAR(placed->m_y, sheet.Y / zoom, 1.0f);

    // Let go over the toolbox itself, nothing is placed.
    manual.Clock().Advance(1000);
    backend.Press(List(), 1, x, y, kInputLeftButton);
    backend.Move(List(), x, y + 30, kInputLeftButton);
    EXPECT_EQ(frame->GetDraggedItem(), item);
    backend.Release(List(), 1, x, y + 30, kInputLeftButton);
    EXPECT_EQ(Placed(), 1u);
}

TEST_F(ToolboxWindowsTest, DragImageLetsTheBackgroundShowThrough) {
    Gdiplus::Bitmap picture(4, 2, Gdiplus::PixelFormat32bppARGB);
    picture.SetPixel(1, 0, 0xFF102030);
    picture.SetPixel(2, 1, 0x80FF0000);
    CToolboxDragImage image(backend);
    image.SetImage(picture);
    EXPECT_EQ(image.GetWidth(), 4);
    EXPECT_EQ(image.GetHeight(), 2);
    const std::vector<bool> expected{true, false, true, true, true, true, false, true};
    EXPECT_EQ(image.GetMask(), expected);
    Gdiplus::ARGB colour = 0;
    image.GetPicture()->GetPixel(0, 0, &colour);
    EXPECT_EQ(colour, CToolboxDragImage::kBackground);
    // Without a window nothing is dragged.
    PlatformWindow unmade(backend);
    EXPECT_FALSE(image.BeginDrag(unmade, 0, 0, 5, 5));
    EXPECT_FALSE(image.IsDragging());
    image.DragMove(7, 7);
    image.EndDrag();
    EXPECT_FALSE(image.IsDragging());
}

TEST_F(ToolboxWindowsTest, BackBuffersAreRepaintedAndShown) {
    CToolboxTagBar& tagBar = frame->GetTagBar();
    tagBar.Repaint();
    ASSERT_NE(tagBar.GetBackBuffer(), nullptr);
    Gdiplus::ARGB colour = 0;
    frame->TagBarWindow().Surface()->GetPixel(0, 1, &colour);
    EXPECT_EQ(colour, 0xFFD8D8D8u);
    HeadlessWindowState state;
    ASSERT_TRUE(backend.Find(frame->TagBarWindow().Handle(), state));
    const int presents = state.presents;
    tagBar.ResetButtons();
    ASSERT_TRUE(backend.Find(frame->TagBarWindow().Handle(), state));
    EXPECT_EQ(state.presents, presents + 1);

    CToolboxFilterPane& filter = frame->GetFilterPane();
    filter.Repaint();
    ASSERT_NE(filter.GetBackBuffer(), nullptr);
    frame->FilterWindow().Surface()->GetPixel(1, 1, &colour);
    EXPECT_EQ(colour, 0xFFD8D8D8u);
    // A hidden pane paints nothing and keeps no picture.
    filter.SetVisible(false);
    filter.Repaint();
    EXPECT_EQ(filter.GetBackBuffer(), nullptr);
    filter.SetVisible(true);
    filter.ResetButtons(false);
    EXPECT_EQ(filter.GetBackBuffer(), nullptr);

    // The list presents what it paints.
    ASSERT_TRUE(backend.Find(List(), state));
    const int listPresents = state.presents;
    frame->GetList().Repaint();
    ASSERT_TRUE(backend.Find(List(), state));
    EXPECT_EQ(state.presents, listPresents + 1);
}

class SidePaneWindowsTest : public ToolboxWindowsTest {
protected:
    // Two modules, one inside the other, opened down to the inner one.
    void OpenThreeLevels() {
        CInstCustom* top = synth.GetTopModule();
        auto* outer = static_cast<CInstCustom*>(CreateInstById(1, &synth, top, 5, 5));
        top->GetContents().AddInst(outer);
        auto* inner = static_cast<CInstCustom*>(CreateInstById(1, &synth, outer, 5, 5));
        outer->GetContents().AddInst(inner);
        synth.m_viewedModule = inner;
        Modifier().RebuildModulePath();
    }
    CSchematicModifier& Modifier() { return window->GetModifier(); }
    CInst* Add(CInstCustom* parent, short id, short x, short y) {
        CInst* made = CreateInstById(id, &synth, parent, x, y);
        parent->GetContents().AddInst(made);
        return made;
    }
    // Each level holds the next module near its top left and a component far
    // to the bottom right; the inner module, shown at zoom 40, two components.
    void BuildThreeLevels() {
        CInstCustom* top = synth.GetTopModule();
        outer = static_cast<CInstCustom*>(Add(top, 1, 5, 5));
        topFar = Add(top, 256, 200, 150);
        inner = static_cast<CInstCustom*>(Add(outer, 1, 5, 5));
        Add(outer, 256, 200, 150);
        innerFirst = Add(inner, 256, 0, 0);
        Add(inner, 256, 100, 60);
        outer->SetLabel("Outer");
        inner->SetLabel("Inner");
        synth.m_viewedModule = inner;
        Modifier().RebuildModulePath();
        Modifier().SetZoom(40.0f, false);
    }

    CInstCustom* outer = nullptr;
    CInstCustom* inner = nullptr;
    CInst* topFar = nullptr;
    CInst* innerFirst = nullptr;
};

TEST_F(SidePaneWindowsTest, ANavigatorCellClickShowsThatLevel) {
    OpenThreeLevels();
    ASSERT_EQ(Modifier().GetModulePath().size(), 3u);
    CNavigatorPane navigator;
    ASSERT_TRUE(navigator.CreateWindow(kHost, {0, 480, 640, 100}, backend));
    navigator.SetModifier(&Modifier());
    navigator.RebuildLevels();
    EXPECT_EQ(Modifier().GetCurrentLevel(), 2);
    const NativeWindowId pane = navigator.GetWindow()->Handle();
    HeadlessWindowState state;
    ASSERT_TRUE(backend.Find(pane, state));
    EXPECT_GT(state.presents, 0);
    const RectF cell = navigator.GetCellRect(0);
    backend.Press(pane, 1, static_cast<int>(cell.X + 5), static_cast<int>(cell.Y + 5));
    backend.Release(pane, 1, static_cast<int>(cell.X + 5), static_cast<int>(cell.Y + 5));
    EXPECT_EQ(Modifier().GetCurrentLevel(), 0);
    EXPECT_EQ(synth.m_viewedModule, synth.GetTopModule());
    // Between the cells and on the labels nothing is chosen.
    EXPECT_EQ(navigator.LevelAt(cell.X + cell.Width + 3, cell.Y + 5), -1);
    EXPECT_EQ(navigator.LevelAt(cell.X + 5, 3), -1);
    // The pointer over a cell marks it for the hover display.
    backend.Move(pane, static_cast<int>(navigator.GetCellRect(1).X + 5), 40);
    EXPECT_EQ(navigator.GetHoverLevel(), 1);
    navigator.SetModifier(nullptr);
}

// The cell under the pointer is framed while a click there would change the
// level; the current level keeps its own frame, and leaving clears the mark.
TEST_F(SidePaneWindowsTest, TheHoveredNavigatorLevelIsFramed) {
    OpenThreeLevels();
    CNavigatorPane navigator;
    ASSERT_TRUE(navigator.CreateWindow(kHost, {0, 480, 640, 120}, backend));
    navigator.SetModifier(&Modifier());
    navigator.RebuildLevels();
    navigator.Refresh(false);
    ASSERT_EQ(Modifier().GetCurrentLevel(), 2);
    const NativeWindowId pane = navigator.GetWindow()->Handle();
    // The left edge of a cell's frame, below the arrow to the next cell.
    const auto frameColour = [&](int level) {
        Gdiplus::ARGB colour = 0;
        const RectF cell = navigator.GetCellRect(level);
        navigator.GetWindow()->Surface()->GetPixel(static_cast<int>(cell.X) - 1,
                                                   static_cast<int>(cell.Y + cell.Height - 10), &colour);
        return colour;
    };
    struct Case {
        int pointerLevel;  // -1: between the cells
        Gdiplus::ARGB frames[3];
    };
    constexpr Gdiplus::ARGB kPlain = 0xFFD7D7D7;
    constexpr Gdiplus::ARGB kHover = CNavigatorPane::kHoverFrameColour;
    constexpr Gdiplus::ARGB kCurrent = 0xFF6496DC;
    const Case cases[] = {
        {-1, {kPlain, kPlain, kCurrent}},
        {0, {kHover, kPlain, kCurrent}},
        {1, {kPlain, kHover, kCurrent}},
        {2, {kPlain, kPlain, kCurrent}},
        {-1, {kPlain, kPlain, kCurrent}},
    };
    for (const Case& c : cases) {
        const RectF cell = navigator.GetCellRect(std::max(c.pointerLevel, 0));
        const int x = c.pointerLevel < 0 ? static_cast<int>(cell.X) - 4 : static_cast<int>(cell.X + 8);
        backend.Move(pane, x, static_cast<int>(cell.Y + 8));
        EXPECT_EQ(navigator.GetHoverLevel(), c.pointerLevel);
        for (int level = 0; level < 3; ++level)
            EXPECT_EQ(frameColour(level), c.frames[level]) << "pointer on " << c.pointerLevel << ", level " << level;
    }
    backend.Move(pane, static_cast<int>(navigator.GetCellRect(1).X + 8), 40);
    ASSERT_EQ(frameColour(1), kHover);
    WindowInput leave;
    leave.kind = WindowInput::Kind::Leave;
    backend.Inject(pane, leave);
    EXPECT_EQ(navigator.GetHoverLevel(), -1);
    EXPECT_EQ(frameColour(1), kPlain);
    navigator.SetModifier(nullptr);
}

TEST_F(SidePaneWindowsTest, NavigatorWheelScrollsTheStrip) {
    OpenThreeLevels();
    CNavigatorPane navigator;
    // Narrow: the three cells do not fit.
    ASSERT_TRUE(navigator.CreateWindow(kHost, {0, 480, 200, 100}, backend));
    navigator.SetModifier(&Modifier());
    navigator.ScrollBy(-1000.0f);
    const float minimum = navigator.GetMinimumOffset();
    ASSERT_LT(minimum, 0.0f);
    ASSERT_EQ(navigator.GetScrollOffset(), minimum);
    backend.Wheel(navigator.GetWindow()->Handle(), 120, 50, 50);
    EXPECT_EQ(navigator.GetScrollOffset(), minimum + CNavigatorPane::kWheelStep);
    WindowInput wheel;
    wheel.kind = WindowInput::Kind::Wheel;
    wheel.delta = 0;
    backend.Inject(navigator.GetWindow()->Handle(), wheel);
    EXPECT_EQ(navigator.GetScrollOffset(), minimum + CNavigatorPane::kWheelStep);
    navigator.SetModifier(nullptr);
}

TEST_F(SidePaneWindowsTest, PropertyPaneZoomControlZoomsTheView) {
    CPropertyPane pane;
    std::vector<std::string> notes;
    pane.SetNotificationHandler([&](int code, int kind, const CString& first, const CString& second) {
        notes.push_back(std::to_string(code) + " " + std::to_string(kind) + " [" + first.GetString() + "][" +
                        second.GetString() + "]");
    });
    ASSERT_TRUE(pane.CreateWindow(kHost, {0, 480, 400, 30}, backend));
    pane.SetModifier(&Modifier());
    EXPECT_FALSE(pane.IsDetached());
    const RectF control = pane.GetRowItem(2).GetRect();
    ASSERT_GT(control.Width, 0.0f);
    const NativeWindowId handle = pane.GetWindow()->Handle();
    const int y = static_cast<int>(control.Y + control.Height / 2);
    // The right end is zoom 200, the left end zoom 1; a drag follows the pointer.
    backend.Press(handle, 1, static_cast<int>(control.X + control.Width), y);
    EXPECT_EQ(Modifier().GetZoom(), 200.0f);
    EXPECT_EQ(pane.GetZoomPosition(), 1.0f);
    backend.Move(handle, static_cast<int>(control.X), y, kInputLeftButton);
    EXPECT_EQ(Modifier().GetZoom(), 1.0f);
    EXPECT_EQ(pane.GetZoomPosition(), 0.0f);
    backend.Release(handle, 1, static_cast<int>(control.X), y, kInputLeftButton);
    backend.Move(handle, static_cast<int>(control.X + control.Width / 2), y);
    EXPECT_EQ(Modifier().GetZoom(), 1.0f);
    // Half way is the zoom whose position is a half.
    backend.Press(handle, 1, static_cast<int>(control.X + control.Width / 2), y);
    EXPECT_EQ(Modifier().GetZoom(), std::round(ZoomForPosition(0.5f)));
    backend.Release(handle, 1, static_cast<int>(control.X + control.Width / 2), y);
    // A press outside the control zooms nothing.
    backend.Press(handle, 1, 2, 2);
    EXPECT_EQ(Modifier().GetZoom(), std::round(ZoomForPosition(0.5f)));
    backend.Release(handle, 1, 2, 2);
    EXPECT_TRUE(notes.empty());
    pane.SetModifier(nullptr);
    EXPECT_EQ(notes, std::vector<std::string>{"99999999 1 [][]"});
}

}  // namespace

namespace {

std::string Figure(const char* format, float a, float b, float c, float d) {
    char line[160];
    std::snprintf(line, sizeof line, format, static_cast<int>(a), static_cast<int>(b), static_cast<int>(c),
                  static_cast<int>(d));
    return line;
}

// Three levels on a pane 500 x 120: cells 159 apart (120 x 1.33), each 149 x 97
// at y 15; labels above them. The inner module is shown at zoom 40, so only
// its top left corner is inside the window.
TEST_F(SidePaneWindowsTest, ThreeLevelNavigatorPictureMatchesTheOracle) {
    BuildThreeLevels();
    CNavigatorPane navigator;
    navigator.SetClientSize(500.0f, 120.0f);
    navigator.SetModifier(&Modifier());
    navigator.Render();
    ASSERT_NE(navigator.GetBackBuffer(), nullptr);
    ASSERT_EQ(navigator.GetCellWidth(), 159);
    std::string figures;
    for (int level = 0; level < 3; ++level) {
        const float x = 159.0f * static_cast<float>(level) + 10.0f;
        const std::string name = " level " + std::to_string(level);
        // The bottom left corner of the cell, away from the pictures.
        if (level < 2)
            figures += Figure("area %d %d %d %d FFE6E6E6", x + 1, 15 + 97 - 4, 3, 3) + name + " cell\n";
        else
            figures += Figure("near %d %d 14808080 FFFAFAFA 1", x + 2, 15 + 97 - 3, 0, 0) + name + " shaded\n";
        figures += Figure(level < 2 ? "area %d %d %d %d FFD7D7D7" : "area %d %d %d %d FF6496DC", x - 1, 85, 1, 15) +
                   name + " frame\n";
        figures += Figure(level < 2 ? "count %d %d %d %d FF6E6E6E 40 5 2000" : "count %d %d %d %d FF6496DC 40 5 2000",
                          x, 0, 149, 15) +
                   name + " label\n";
        if (level < 2) {
            // The arrow's shaft crosses the gap to the next cell at the disc's height.
            figures += Figure("count %d %d %d %d FFA0A0A0 0 5 5", x + 151, 15, 5, 97) + name + " arrow\n";
            figures += Figure("count %d %d %d %d FFA0A0A0 0 10 100000", x, 15, 149, 97) + name + " disc\n";
        }
    }
    EXPECT_EQ(PixelOracleFailures(*navigator.GetBackBuffer(), figures), "") << figures;
    // The shaded area leaves out the part of the sheet the window shows.
    const RectF visible = navigator.GetVisibleArea();
    EXPECT_GT(visible.Width, 0.0f);
    EXPECT_LT(visible.Width, 149.0f);
    EXPECT_NEAR(visible.Width / visible.Height, 640.0f / 480.0f, 0.05f);
    navigator.SetModifier(nullptr);
}

std::string Probe(const char* format, const RectF& r, int first, int second) {
    char line[200];
    std::snprintf(line, sizeof line, format, static_cast<int>(r.X), static_cast<int>(r.Y), static_cast<int>(r.Width),
                  static_cast<int>(r.Height), first, second);
    return line;
}

// The list window as the layout leaves it: every row of the search set shows
// its module's preview above the label line and its tags as chips at the
// right; below the last row the pane's own colour.
TEST_F(ToolboxWindowsTest, ListWithPreviewsAndTagChipsMatchesTheOracle) {
    CToolboxItemsWnd& list = frame->GetList();
    list.SelectItem(nullptr, false);
    list.ScrollBy(1000.0f);
    const std::vector<CGOToolboxItem*>& items = list.GetItems();
    ASSERT_EQ(items.size(), 5u);
    ASSERT_EQ(list.GetScrollOffset(), 0.0f);
    Gdiplus::Bitmap* surface = frame->ListWindow().Surface();
    ASSERT_NE(surface, nullptr);
    Gdiplus::Bitmap scratch(1, 1, Gdiplus::PixelFormat32bppARGB);
    Gdiplus::Graphics measure(scratch);
    std::string figures;
    int chips = 0;
    float bottom = 0.0f;
    for (CGOToolboxItem* item : items) {
        const std::string name = " " + Cp1252ToUtf8(item->GetLabel().View());
        ASSERT_TRUE(item->GetImage().IsVisible()) << name;
        // The preview covers some of its box with the module's picture; the
        // rest keeps the row's near-white gradient.
        const RectF image = item->GetImage().GetRect();
        const int area = static_cast<int>(image.Width) * static_cast<int>(image.Height);
        figures += Probe("count %d %d %d %d FFFBFBFB 3 0 %d", image, area - 20, 0) + name + " preview\n";
        for (const RectF& chip : item->GetTagsPart().LayoutChips(measure, Gdiplus::PointF(0.0f, 0.0f))) {
            figures += Probe("count %d %d %d %d FFA0A0A0 40 3 %d", chip, 2000, 0) + name + " chip\n";
            ++chips;
        }
        bottom = item->GetRect().Y + item->GetRect().Height;
    }
    // Osc, Sine Osc (two), Oscilloscope Display and Plain carry tags; élan none.
    EXPECT_EQ(chips, 5);
    const RectF below(0.0f, bottom + 2.0f, frame->GetLayout().GetListRect().Width - 12.0f,
                      frame->GetLayout().GetListRect().Height - bottom - 4.0f);
    ASSERT_GT(below.Height, 10.0f);
    figures += Probe("area %d %d %d %d FFF5F5F5", below, 0, 0) + " below the rows\n";
    EXPECT_EQ(PixelOracleFailures(*surface, figures), "") << figures;
}

// The wireless navigation from a component of the top to one of the inner
// module: the top's cell and the inner cell mark them, the middle cell does
// not (the next cell shows the target), and a line joins the two marks.
TEST_F(SidePaneWindowsTest, NavigatorMarksTheWirelessNavigation) {
    BuildThreeLevels();
    EngineServices* services = synth.GetServices();
    ASSERT_NE(services, nullptr);
    services->m_wirelessSource = topFar;
    services->m_wirelessTarget = innerFirst;
    CNavigatorPane navigator;
    navigator.SetClientSize(500.0f, 120.0f);
    navigator.SetModifier(&Modifier());
    navigator.Render();
    EXPECT_GT(navigator.GetWirelessDisc(0).Width, 0.0f);
    EXPECT_EQ(navigator.GetWirelessDisc(1).Width, 0.0f);
    EXPECT_GT(navigator.GetWirelessDisc(2).Width, 0.0f);
    // The line crosses the gap after the first cell.
    const std::string figures = "count 161 15 5 97 FF6496DC 0 1 100000 line in the gap\n";
    EXPECT_EQ(PixelOracleFailures(*navigator.GetBackBuffer(), figures), "");
    services->m_wirelessSource = nullptr;
    services->m_wirelessTarget = nullptr;
    navigator.Render();
    EXPECT_EQ(navigator.GetWirelessDisc(0).Width, 0.0f);
    navigator.SetModifier(nullptr);
}

}  // namespace

namespace {

TEST_F(SidePaneWindowsTest, PropertyPaneLaysItsItemsOutAlongTheRow) {
    struct Case {
        const char* what;
        float height;
        bool topBar;
        bool list;
        RectF zoomText, listItem, zoomControl, filler;
    };
    // Rows start 1 below the top, or 30 below it under the bar; each item
    // sits at the left, centred, and the row shrinks by its width + 10.
    const Case cases[] = {
        {"plain", 30, false, true, {10, 7.5f, 44, 16}, {64, 2, 90, 27}, {164, 8.5f, 120, 14}, {294, 1, 96, 29}},
        {"top bar", 60, true, true, {10, 36.5f, 44, 16}, {64, 31, 90, 27}, {164, 37.5f, 120, 14}, {294, 30, 96, 29}},
        {"no list", 30, false, false, {10, 7.5f, 44, 16}, {64, 2, 90, 27}, {64, 8.5f, 120, 14}, {194, 1, 196, 29}},
    };
    for (const Case& c : cases) {
        CPropertyPane pane;
        pane.SetClientSize(400.0f, c.height);
        pane.GetTopBar().SetVisible(c.topBar);
        pane.GetRowItem(1).SetVisible(c.list);
        pane.Layout();
        auto same = [&](const RectF& a, const RectF& b) {
            return a.X == b.X && a.Y == b.Y && a.Width == b.Width && a.Height == b.Height;
        };
        EXPECT_TRUE(same(pane.GetRowItem(0).GetRect(), c.zoomText)) << c.what;
        if (c.list) {
            EXPECT_TRUE(same(pane.GetRowItem(1).GetRect(), c.listItem)) << c.what;
        }
        EXPECT_TRUE(same(pane.GetRowItem(2).GetRect(), c.zoomControl)) << c.what;
        EXPECT_TRUE(same(pane.GetFiller().GetRect(), c.filler)) << c.what;
        if (c.topBar) {
            EXPECT_TRUE(same(pane.GetTopBar().GetRect(), RectF(0, 0, 400, 30))) << c.what;
        }
    }
}

TEST_F(SidePaneWindowsTest, PropertyPaneAttachAndDetach) {
    CPropertyPane pane;
    std::vector<std::string> notes;
    pane.SetNotificationHandler([&](int code, int kind, const CString& first, const CString& second) {
        notes.push_back(std::to_string(code) + " " + std::to_string(kind) + " [" + first.GetString() + "][" +
                        second.GetString() + "]");
    });
    EXPECT_TRUE(pane.IsDetached());
    pane.SetModifier(&Modifier());
    EXPECT_FALSE(pane.IsDetached());
    EXPECT_FALSE(pane.IsSwitchedOn(0));
    EXPECT_FALSE(pane.IsSwitchedOn(1));
    EXPECT_TRUE(pane.GetModifierItem().IsVisible());
    pane.SetItem(3, 1);
    EXPECT_EQ(pane.GetListEntry(), 3);
    EXPECT_EQ(pane.GetFrontPanelEdit(), 1);
    // The same modifier again changes nothing.
    const size_t calls = pane.Calls().size();
    const int repaints = pane.GetRepaintCount();
    pane.SetModifier(&Modifier());
    EXPECT_EQ(pane.Calls().size(), calls);
    EXPECT_EQ(pane.GetRepaintCount(), repaints);
    // Detaching tells the frame with two empty texts and resets the items.
    pane.SetModifier(nullptr);
    EXPECT_EQ(notes, std::vector<std::string>{"99999999 1 [][]"});
    EXPECT_TRUE(pane.IsDetached());
    EXPECT_EQ(pane.GetListEntry(), -1);
    EXPECT_TRUE(pane.IsSwitchedOn(0));
    EXPECT_TRUE(pane.IsSwitchedOn(1));
    EXPECT_FALSE(pane.GetModifierItem().IsVisible());
    EXPECT_GT(pane.GetRepaintCount(), repaints);
    // The zoom control's scale both ways.
    for (const float zoom : {1.0f, 8.0f, 19.0f, 200.0f})
        EXPECT_NEAR(ZoomForPosition(ZoomPosition(zoom)), zoom, 1e-3f) << zoom;
    EXPECT_EQ(ZoomForPosition(std::numeric_limits<float>::quiet_NaN()), 1.0f);
}

}  // namespace
