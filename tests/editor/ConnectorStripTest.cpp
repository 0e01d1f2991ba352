// The connector strip, headless: its layout, hints, clicks, placement and
// keys, and that it never outlives the window, engine or component it edits.
#include <gtest/gtest.h>

#include <string>

#include "catalogue/ConnectorTypes.h"
#include "core/GraphFixture.h"
#include "editor/ConnectorStrip.h"
#include "editor/ConnectorStripButtons.h"
#include "editor/SchematicWnd.h"
#include "platform/win/RunLoop.h"
#include "platform/win/WindowBackend.h"
#include "platform/win/WindowInput.h"
#include "support/ProcessState.h"

namespace {

using Gdiplus::RectF;

// A component with one input and one output whose types come from a list;
// with external code it also offers the command column.
class ChoosingPins : public ProbeInst {
public:
    // The one list serves inputs and outputs alike, and the pin index is ignored, so the strip
    // offers the same types whichever pin it is opened for.
    ChoosingPins(CInstCustom* parent, std::vector<int32_t> choices, bool externalCode)
        : ProbeInst(parent), m_choices(std::move(choices)), m_externalCode(externalCode) {}
    // Position and size both scale with the zoom: at zoom 2 a component at (10, 20) covers {20,
    // 40, 16, 12}.
    Gdiplus::RectF GetBoundsRect(float zoom) override { return {m_x * zoom, m_y * zoom, 8 * zoom, 6 * zoom}; }
    std::vector<int32_t> GetInputTypeChoices(int) override { return m_choices; }
    std::vector<int32_t> GetOutputTypeChoices(int) override { return m_choices; }
    bool HasExternalCode() override { return m_externalCode; }

private:
    std::vector<int32_t> m_choices;
    bool m_externalCode;
};

// Notes the renames the strip asks for.
class RenamingWindow : public CSchematicWnd {
public:
    // Records the request and returns false without calling the base class, so the tests see that
    // a rename was asked for and for which pin, and nothing more happens.
    bool StartConnectorRename(const CInstHandle& component, int pin) override {
        renames.push_back({component.Get(), pin});
        return false;
    }
    // The component pointers are only compared with a known address and not followed, so an entry
    // does not keep its component alive.
    std::vector<std::pair<CInst*, int>> renames;
};

// Members are destroyed in reverse order, so the strip and the window go before the engine and the
// backend they use. Keep that order when adding members.
class ConnectorStripTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetProcessState();
        // The headless backend has to be in place before the first window is created, since the
        // host and the schematic window are both made through it.
        SetWindowBackend(&m_backend);
        m_backend.screenWidth = 1280;
        synth.m_viewedModule = &Module();
        synth.m_rootModule = &Module();
        m_host = m_backend.CreateChild(0, WindowBounds{0, 0, 400, 300}, true, 0);
        window = std::make_unique<RenamingWindow>();
        ASSERT_TRUE(window->CreateEx(0, "schematic", CSchematicWnd::kChildVisibleStyle, 0, 0, 400, 300, m_host));
        window->BindEngine(&synth);
        synth.m_schematicWindow = window.get();
    }
    // Takes things down from the outside in: the strip refers to the window, so it goes first, and
    // the backend is removed only when both are gone.
    void TearDown() override {
        strip.reset();
        window.reset();
        synth.m_schematicWindow = nullptr;
        SetWindowBackend(nullptr);
        ResetProcessState();
    }

    CInstCustom& Module() { return *synth.GetTopModule(); }
    // Puts a component with one input and one output of the given type into the module. Tests do
    // not delete it while it is in there; the one that does takes it out with RemoveInst first.
    ChoosingPins& Add(std::vector<int32_t> choices, bool externalCode, int type) {
        auto* component = new ChoosingPins(&Module(), std::move(choices), externalCode);
        Module().GetContents().AddInst(component);
        component->AddInput(type);
        component->AddOutput(type);
        return *component;
    }

    // Opens a strip for index 0, the component's input. A strip from an earlier call is destroyed
    // by the assignment, after the new one is constructed but before it is created as a window.
    // The creation is checked with EXPECT because ASSERT cannot be used in a function that returns
    // a value.
    CIOModifierWnd& OpenStrip(CInst& component, int x = 100, int y = 100) {
        strip = std::make_unique<CIOModifierWnd>(&component, 0);
        strip->SetHintReceiver([this](const CString& hint) { hints.push_back(hint.GetString()); });
        EXPECT_TRUE(strip->Create(*window, x, y));
        return *strip;
    }
    NativeWindowId StripWindow() const { return strip->Window().Handle(); }
    // Presses and releases at one point, in the strip window's own coordinates. The handle is
    // looked up for both events, so this is for a strip that is still there; tests that lose it
    // keep the handle themselves.
    void Click(int x, int y) {
        m_backend.Press(StripWindow(), 1, x, y);
        m_backend.Release(StripWindow(), 1, x, y);
    }
    // The number of undo steps made so far, which is how the tests tell a command that changed
    // something from one that did not.
    size_t Done() { return window->GetUndoStack().DoneActions().size(); }

    HeadlessWindowBackend m_backend;
    ManualMode m_manual;
    CSynth synth;
    NativeWindowId m_host = 0;
    std::unique_ptr<RenamingWindow> window;
    std::unique_ptr<CIOModifierWnd> strip;
    std::vector<std::string> hints;
};

// For a type button, type is the connector type. For a command button it is the negated button
// number, -52 for add, so the two kinds cannot be confused in one list.
struct Placed {
    int type;
    float x, y;
};

std::vector<Placed> Layout(const CIOModifierWnd& strip) {
    std::vector<Placed> placed;
    // Only buttons of type 51 are connector buttons, so the number has to be tested before the
    // cast.
    for (const auto& button : strip.Buttons())
        placed.push_back({button->GetType() == 51 ? static_cast<CGOIOModifierConnectorBtn&>(*button).GetConnectorType()
                                                  : -button->GetType(),
                          button->GetRect().X, button->GetRect().Y});
    return placed;
}

TEST_F(ConnectorStripTest, LayoutFollowsTheAllowedTypes) {
    // The command buttons stand 22 pixels apart from y 4 downwards, and the last ends at 92 + 22 =
    // 114. With the margin of 5 that makes every strip with this column at least 119 high.
    const std::vector<Placed> column = {{-52, 4, 4}, {-53, 4, 26}, {-54, 4, 48}, {-55, 4, 70}, {-56, 4, 92}};
    const auto withColumn = [&column](std::vector<Placed> types) {
        types.insert(types.begin(), column.begin(), column.end());
        return types;
    };
    // Buttons are 22 square, three to a row, and start at 4, or at 27 beside the command column. A
    // separator lies 3 below a block and the next block starts 4 below the separator: 4 + 22 + 3 =
    // 29, then 33. In "second row" the strip uses its own order, not that of the allowed list: 9,
    // 15 and 2 fill the first row, 3 and 1 wrap to y 26, so the separator is at 26 + 22 + 3 = 51
    // and the height 26 + 22 + 5 = 53.
    const struct Case {
        const char* name;
        std::vector<int32_t> allowed;
        bool externalCode;
        std::vector<Placed> buttons;
        std::vector<float> separators;
        int width, height;
    } cases[] = {
        // The last button's right edge + 5: the window is 75 wide.
        {"one row", {2, 3, 1}, false, {{2, 4, 4}, {3, 26, 4}, {1, 48, 4}}, {29}, 75, 31},
        {"command column", {9, 15}, true, withColumn({{9, 27, 4}, {15, 49, 4}}), {29}, 76, 119},
        {"second row",
         {1, 2, 3, 9, 15},
         false,
         {{9, 4, 4}, {15, 26, 4}, {2, 48, 4}, {3, 4, 26}, {1, 26, 26}},
         {51},
         75,
         53},
        {"two groups", {23, 9, 30}, false, {{9, 4, 4}, {23, 4, 33}, {30, 4, 62}}, {29, 58}, 31, 89},
        {"nothing allowed", {}, false, {}, {}, 5, 5},
        {"only the column", {}, true, column, {}, 25, 119},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // With an empty list there is no front element to take, so the pins get type 2 instead.
        ChoosingPins& component = Add(c.allowed, c.externalCode, c.allowed.empty() ? 2 : c.allowed.front());
        // The layout is complete once the strip is constructed, so no window has to be created to
        // check it.
        const CIOModifierWnd layout(&component, 0);
        const std::vector<Placed> placed = Layout(layout);
        // Stops here on a different count, because the loop indexes both lists with the same i.
        ASSERT_EQ(placed.size(), c.buttons.size());
        for (size_t i = 0; i < placed.size(); ++i) {
            EXPECT_EQ(placed[i].type, c.buttons[i].type) << i;
            EXPECT_FLOAT_EQ(placed[i].x, c.buttons[i].x) << i;
            EXPECT_FLOAT_EQ(placed[i].y, c.buttons[i].y) << i;
        }
        EXPECT_EQ(layout.Separators(), c.separators);
        EXPECT_EQ(layout.Width(), c.width);
        EXPECT_EQ(layout.Height(), c.height);
        EXPECT_EQ(layout.HasExternalCode(), c.externalCode);
    }
}

TEST_F(ConnectorStripTest, TheCurrentTypeIsMarked) {
    // Type 3 stands in the middle of the list, so marking simply the first or last button would
    // fail. Without external code all buttons are type buttons, which the cast in the loop relies
    // on.
    ChoosingPins& component = Add({2, 3, 1}, false, 3);
    const CIOModifierWnd layout(&component, 0);
    EXPECT_EQ(layout.GetSelectedType(), 3);
    for (const auto& button : layout.Buttons())
        EXPECT_EQ(button->IsChecked(), static_cast<CGOIOModifierConnectorBtn&>(*button).GetConnectorType() == 3);
}

TEST_F(ConnectorStripTest, PaintShowsTheFillColumnAndOutline) {
    ChoosingPins& component = Add({9, 15}, true, 9);
    CIOModifierWnd& opened = OpenStrip(component);
    // Surface() needs a non-const window, while the strip hands out a const one.
    Gdiplus::Bitmap* surface = const_cast<PlatformWindow&>(opened.Window()).Surface();
    ASSERT_NE(surface, nullptr);
    // The strip is 76 x 119 here. The probes avoid the buttons: (2, 116) is below the last command
    // button, which ends at 114, (23, 60) is on the line beside the column, and (50, 29) is on the
    // separator. The outline is looked for in the first and last pixel columns, 0 and 75.
    const struct {
        int x, y;
        Gdiplus::ARGB colour;
    } probes[] = {{2, 116, CIOModifierWnd::kCommandColumn}, {23, 60, CIOModifierWnd::kLines}, {30, 80, CIOModifierWnd::kFill}, {50, 29, CIOModifierWnd::kLines}, {0, 50, CIOModifierWnd::kOutline}, {75, 50, CIOModifierWnd::kOutline}};
    for (const auto& p : probes) {
        Gdiplus::ARGB pixel = 0;
        surface->GetPixel(p.x, p.y, &pixel);
        EXPECT_EQ(pixel, p.colour) << p.x << ", " << p.y;
    }
}

TEST_F(ConnectorStripTest, HoverShowsTipAndHint) {
    ChoosingPins& component = Add({9, 15}, true, 9);
    OpenStrip(component);
    // The cases below point into this string, so it has to outlive them. An empty name is ruled
    // out because it would look the same as no tip.
    const std::string typeName = GetConnectorTypeName(15).GetString();
    ASSERT_FALSE(typeName.empty());
    // The first five points go down the command column, whose buttons begin at y 4, 26, 48, 70 and
    // 92. The point (55, 10) is in the button for type 15, which spans x 49 to 71. The last point
    // is on no button and must clear both tip and hint.
    const struct {
        int x, y;
        const char* tip;
        std::string hint;
    } cases[] = {
        {10, 10, "Add connector", "Add connector"},
        {10, 30, "Delete connector", "Delete connector"},
        {10, 50, "Rename connector", "Rename connector"},
        {10, 75, "Move connector up", "Move connector up"},
        {10, 100, "Move connector down", "Move connector down"},
        {55, 10, typeName.c_str(), "Change connector to \"" + typeName + "\""},
        {60, 80, "", ""},
    };
    for (const auto& c : cases) {
        // The list is emptied before each move, so the size check shows that one move sends
        // exactly one hint.
        hints.clear();
        m_backend.Move(StripWindow(), c.x, c.y);
        ASSERT_EQ(hints.size(), 1u) << c.hint;
        EXPECT_EQ(hints.back(), c.hint);
        EXPECT_STREQ(strip->TipText().GetString(), c.tip);
        // Counts the hot buttons over the whole strip, so a button left hot from the case before
        // is noticed.
        int hot = 0;
        for (const auto& button : strip->Buttons()) {
            hot += button->IsHot();
            if (!button->IsHot())
                continue;
            // The tip belongs to the hovered button's rectangle.
            const RectF r = button->GetRect();
            const RECT& tipRect = strip->ToolTip().HotRect();
            EXPECT_EQ(tipRect.left, static_cast<LONG>(r.X));
            EXPECT_EQ(tipRect.top, static_cast<LONG>(r.Y));
            EXPECT_EQ(tipRect.right, static_cast<LONG>(r.X + r.Width));
            EXPECT_EQ(tipRect.bottom, static_cast<LONG>(r.Y + r.Height));
            EXPECT_TRUE(strip->ToolTip().IsArmed());
        }
        EXPECT_EQ(hot, c.hint.empty() ? 0 : 1) << c.hint;
    }
    // Goes back onto a button first; otherwise the tip and hint would already be empty and the
    // leave event would have nothing to clear.
    m_backend.Move(StripWindow(), 10, 10);
    WindowInput leave;
    leave.kind = WindowInput::Kind::Leave;
    m_backend.Inject(StripWindow(), leave);
    EXPECT_EQ(hints.back(), "");
    for (const auto& button : strip->Buttons())
        EXPECT_FALSE(button->IsHot());
}

// A press at x 30 hits the second button, x 26 to 48, and the release at x 60 is over the third.
// Neither may run: the type stays 2, no undo step is made and the strip stays open.
TEST_F(ConnectorStripTest, DraggingOffAButtonRunsNothing) {
    ChoosingPins& component = Add({2, 3, 1}, false, 2);
    OpenStrip(component);
    m_backend.Press(StripWindow(), 1, 30, 10);
    ASSERT_TRUE(strip->Buttons()[1]->IsPressed());
    m_backend.Move(StripWindow(), 60, 10);
    m_backend.Release(StripWindow(), 1, 60, 10);
    EXPECT_TRUE(strip->IsOpen());
    EXPECT_FALSE(strip->Buttons()[1]->IsPressed());
    EXPECT_EQ(component.In(0).GetType(), 2);
    EXPECT_EQ(Done(), 0u);

    // A click on the type button: one step, and the strip closes.
    Click(30, 10);
    EXPECT_FALSE(strip->IsOpen());
    EXPECT_EQ(component.In(0).GetType(), 3);
    EXPECT_EQ(Done(), 1u);
    // A closed strip must give up the mouse grab, or clicks would keep going to it.
    EXPECT_EQ(m_backend.GrabWindow(), 0u);
}

TEST_F(ConnectorStripTest, CommandButtonsEachMakeOneStep) {
    // Add and delete each leave one undo step. Rename only passes the request on to the window,
    // and the moves have nowhere to go with a single input, so these leave none. The strip closes
    // in every case.
    const struct {
        int y;
        int inputs;
        size_t steps;
        size_t renames;
    } cases[] = {
        {10, 2, 1, 0},   // add
        {30, 0, 1, 0},   // delete
        {50, 1, 0, 1},   // rename: the rename box's work
        {75, 1, 0, 0},   // move up: the first pin stays
        {100, 1, 0, 0},  // move down: the only input
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.y);
        // The undo stack and the component are new for each case, so the steps and inputs expected
        // do not depend on the cases before.
        window->GetUndoStack().Clear();
        ChoosingPins& component = Add({9, 15}, true, 9);
        OpenStrip(component);
        Click(10, c.y);
        EXPECT_FALSE(strip->IsOpen());
        EXPECT_EQ(component.GetInputCount(), c.inputs);
        EXPECT_EQ(Done(), c.steps);
        EXPECT_EQ(window->renames.size(), c.renames);
        if (c.renames != 0) {
            EXPECT_EQ(window->renames.back(), std::make_pair(static_cast<CInst*>(&component), 0));
        }
        window->renames.clear();
    }
}

TEST_F(ConnectorStripTest, PlacementStaysOnTheScreen) {
    // The strip is 75 x 31 and is pushed back until it fits: 1280 - 75 = 1205 across, and 993 + 31
    // = 1024 at the bottom. On a screen 60 wide it cannot fit, as 60 - 75 is negative, so the left
    // edge stays at 0 and the right side hangs over.
    const struct {
        int screenWidth;
        int x, y;
        WindowBounds expected;
    } cases[] = {
        {1280, 100, 200, {100, 200, 75, 31}},
        {1280, 1250, 200, {1205, 200, 75, 31}},
        {1280, 100, 1010, {100, 993, 75, 31}},
        {1280, 1279, 1023, {1205, 993, 75, 31}},
        {1280, -40, -7, {0, 0, 75, 31}},
        {60, 30, 10, {0, 10, 75, 31}},
    };
    for (const auto& c : cases) {
        m_backend.screenWidth = c.screenWidth;
        ChoosingPins& component = Add({2, 3, 1}, false, 2);
        OpenStrip(component, c.x, c.y);
        HeadlessWindowState state;
        ASSERT_TRUE(m_backend.Find(StripWindow(), state));
        EXPECT_TRUE(state.popup);
        EXPECT_TRUE(state.visible);
        // An open strip holds the mouse grab, which lets it notice a press outside itself.
        EXPECT_EQ(m_backend.GrabWindow(), StripWindow());
        EXPECT_EQ(state.bounds.x, c.expected.x) << c.x;
        EXPECT_EQ(state.bounds.y, c.expected.y) << c.y;
        EXPECT_EQ(state.bounds.width, c.expected.width);
        EXPECT_EQ(state.bounds.height, c.expected.height);
    }
}

TEST_F(ConnectorStripTest, KeysAndClicksOutsideClose) {
    ChoosingPins& component = Add({2, 3, 1}, false, 2);
    // The virtual key codes of Tab, Enter and Escape. Each one closes the strip, so it is opened
    // again for every key.
    for (const unsigned key : {0x09u, 0x0Du, 0x1Bu}) {
        OpenStrip(component);
        EXPECT_EQ(m_backend.FocusWindow(), StripWindow());
        m_backend.Stroke(StripWindow(), key);
        EXPECT_FALSE(strip->IsOpen()) << key;
    }
    OpenStrip(component);
    m_backend.Stroke(StripWindow(), 'A');
    EXPECT_TRUE(strip->IsOpen()) << "other keys";
    // The strip covers x 100 to 175 and y 100 to 131, so this press on the host window is well
    // outside. It closes the strip without running a command, as the empty undo stack shows.
    m_backend.Press(m_host, 1, 300, 250);
    EXPECT_FALSE(strip->IsOpen()) << "a press outside";
    EXPECT_EQ(Done(), 0u);
    EXPECT_EQ(m_backend.GrabWindow(), 0u);
}

TEST_F(ConnectorStripTest, OpenReplacesTheStripBefore) {
    ChoosingPins& component = Add({2, 3, 1}, false, 2);
    CIOModifierWnd* first = CIOModifierWnd::Open(*window, &component, 0, 10, 10);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(CIOModifierWnd::Current(), first);
    // Opening the second strip replaces the first, so the first pointer is not used from here on.
    // Current() and the mouse grab must both have moved to the new one.
    CIOModifierWnd* second = CIOModifierWnd::Open(*window, &component, 1, 10, 10);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(CIOModifierWnd::Current(), second);
    EXPECT_EQ(m_backend.GrabWindow(), second->Window().Handle());
    second->Close();
    EXPECT_EQ(CIOModifierWnd::Current(), nullptr);
    // A window without a handle opens nothing.
    CSchematicWnd unmade;
    // The engine is bound so that the absent window handle is the only reason left for Open to
    // return null.
    unmade.BindEngine(&synth);
    EXPECT_EQ(CIOModifierWnd::Open(unmade, &component, 0, 10, 10), nullptr);
}

// The strip refers to its window, the engine and the component; when one of
// them goes it closes and runs nothing, under the address sanitizer.
TEST_F(ConnectorStripTest, ClosesWhenWhatItEditsGoes) {
    // WindowParked detaches the schematic window but keeps the object, while HostWindow destroys
    // the native parent under it. Component deletes what the strip edits, while Unplugged only
    // takes it out of the module and leaves it alive.
    enum class Gone { Window,
                      WindowParked,
                      HostWindow,
                      Engine,
                      Component,
                      Unplugged };
    for (const Gone gone :
         {Gone::Window, Gone::WindowParked, Gone::HostWindow, Gone::Engine, Gone::Component, Gone::Unplugged}) {
        SCOPED_TRACE(static_cast<int>(gone));
        // Every case needs a fresh window bound to the engine, because the case before may have
        // destroyed, detached or unbound its own.
        window = std::make_unique<RenamingWindow>();
        ASSERT_TRUE(window->CreateEx(0, "schematic", CSchematicWnd::kChildVisibleStyle, 0, 0, 400, 300, m_host));
        window->BindEngine(&synth);
        synth.m_schematicWindow = window.get();
        window->GetUndoStack().Clear();
        ChoosingPins& component = Add({9, 15}, true, 9);
        OpenStrip(component);
        // The handle is kept now because the strip is expected to be closed by the time the click
        // is sent.
        const NativeWindowId stripWindow = StripWindow();
        const int inputsBefore = component.GetInputCount();
        switch (gone) {
            case Gone::Window:
                // The engine's pointer is cleared before the window is destroyed, so it does not
                // point to a dead window in between.
                synth.m_schematicWindow = nullptr;
                window.reset();
                break;
            case Gone::WindowParked:
                window->Detach();
                break;
            case Gone::HostWindow:
                m_backend.Destroy(m_host);
                break;
            case Gone::Engine:
                window->BindEngine(nullptr);
                break;
            case Gone::Component:
                // Taken out of the module before it is deleted, so that the module does not keep a
                // pointer to freed memory.
                Module().GetContents().RemoveInst(&component);
                delete &component;
                break;
            case Gone::Unplugged:
                Module().GetContents().RemoveInst(&component);
                break;
        }
        // A click where the add button was.
        m_backend.Press(stripWindow, 1, 10, 10);
        m_backend.Release(stripWindow, 1, 10, 10);
        EXPECT_FALSE(strip->IsOpen());
        // Done() goes through the window, which no longer exists in the Window case.
        if (window) {
            EXPECT_EQ(Done(), 0u);
        }
        // In the Component case the reference points to a deleted object and must not be read.
        if (gone != Gone::Component) {
            EXPECT_EQ(component.GetInputCount(), inputsBefore);
        }
        // Hands the component back to the module, like those of the other cases, instead of
        // leaving it with no owner.
        if (gone == Gone::Unplugged)
            Module().GetContents().ReinsertInst(&component);
        strip.reset();
        // The host was destroyed in this case, and the next case creates its window as a child of
        // m_host, so a new one has to be made.
        if (gone == Gone::HostWindow)
            m_host = m_backend.CreateChild(0, WindowBounds{0, 0, 400, 300}, true, 0);
    }
}

}  // namespace
