// The Ruby component's symbol: panel geometry, the hit test, the gestures on
// the divider, the scrollbar and the ON/OFF tab, the panel's texts and
// watches, and the colouring that the script's own `parse` gives the code.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cctype>
#include <sstream>
#include <thread>

#include "core/GuiMouseEvent.h"
#include "drawing/DrawingHelpers.h"
#include "drawing/LabelBox.h"
#include "editor/SchematicWnd.h"
#include "platform/gdiplus/Graphics.h"
#include "platform/win/RunLoop.h"
#include "platform/win/WindowBackend.h"
#include "ruby/RubyGuiItems.h"
#include "tests/ruby/RubyComponentFixture.h"
#include "tests/support/InstalledBackend.h"

namespace {

using Gdiplus::ARGB;
using Gdiplus::PointF;
using ConnectorType::Float;
using ConnectorType::String;

// Drives a Ruby component on a test bench with mouse events, paints and recolour requests, then
// checks its state, pixels, script results and undo steps. MakeSized loads a component of known
// size, Mouse sends it a point in its own coordinates, and Paint or a Canvas draws it. A gesture
// is a press, captured moves and a release, in that order. Tests with an editor bind a
// CSchematicWnd to the bench's engine and clear the engine's pointer before the window goes. The
// colouring tests run the script's parse and compare the editor's table with ranges that are
// worked out or written out here.
struct Canvas {
    Canvas(int width, int height) : bitmap(width, height, Gdiplus::PixelFormat32bppARGB), graphics(bitmap) {
        // The background differs from the colours the tests look for, so a pixel that was never
        // drawn cannot pass for ink.
        graphics.Clear(0xFF123456);
    }
    ARGB At(int x, int y) {
        ARGB colour = 0;
        bitmap.GetPixel(x, y, &colour);
        return colour;
    }
    // Right and bottom are exclusive, and the rectangle is clipped to the bitmap, so an area
    // wholly outside counts 0.
    int Count(ARGB colour, int left, int top, int right, int bottom) {
        int count = 0;
        for (int y = std::max(0, top); y < std::min(bottom, static_cast<int>(bitmap.GetHeight())); ++y)
            for (int x = std::max(0, left); x < std::min(right, static_cast<int>(bitmap.GetWidth())); ++x)
                count += At(x, y) == colour ? 1 : 0;
        return count;
    }
    Gdiplus::Bitmap bitmap;
    Gdiplus::Graphics graphics;
};

// A count of 0 gives an empty list; otherwise the pins are named p0, p1 and so on.
std::vector<RubyPinRecord> Pins(int count) {
    std::vector<RubyPinRecord> pins;
    for (int i = 0; i < count; ++i)
        pins.push_back({Float, CString(("p" + std::to_string(i)).c_str())});
    return pins;
}

class RubySymbolTest : public RubyComponentTest {
protected:
    // The component comes from a serialised record, as a loaded one does, and not from setters.
    // The width is fixed at 40 and the alternate panel height at 0.5, and the expected numbers in
    // the tests below rest on both. The pending inits must run before the component is used.
    CInstRubyEdit* MakeSized(const std::string& code, float height, float panel, int inputs, int outputs,
                             bool halted = false) {
        RubyComponentRecord record;
        record.code = CString(code);
        record.width = 40.0f;
        record.height = height;
        record.hasPanel = true;
        record.panelHeight = panel;
        record.panelAltHeight = 0.5f;
        record.hasHalted = true;
        record.halted = halted;
        record.hasPins = true;
        record.inputs = Pins(inputs);
        record.outputs = Pins(outputs);
        auto* component = bench.LoadData<CInstRubyEdit>(CInstRubyEdit::kPrimitiveId, RecordBytes(record), 156);
        bench.RunPendingInits();
        return component;
    }

    // Mouse positions are module grid units.
    static void Mouse(CInstRubyEdit* component, int kind, float x, float y, float zoom = 8.0f) {
        GuiMouseEvent event;
        event.kind = kind;
        // Callers give points relative to the component's corner; adding its position turns them
        // into the module coordinates that OnGuiMouse takes.
        event.x = x + static_cast<float>(component->m_x);
        event.y = y + static_cast<float>(component->m_y);
        event.zoom = zoom;
        component->OnGuiMouse(&event);
    }

    // The picture is thrown away: callers want what a paint does on the side, such as measuring
    // the panel's text or asking the script for colours. The 6 spare units leave a margin around
    // the symbol drawn at (2, 3).
    static void Paint(CInstRubyEdit* component, float zoom = 8.0f) {
        Canvas canvas(static_cast<int>((component->GetWidth() + 6.0f) * zoom),
                      static_cast<int>((component->GetHeight() + 6.0f) * zoom));
        component->Draw(canvas.graphics, 2.0f, 3.0f, zoom);
    }
};

// ---------------------------------------------------------------------------
// Geometry and hit test.

TEST_F(RubySymbolTest, PanelHeightLeavesRoomForThePins) {
    struct Case {
        float height;
        float panel;
        int inputs;
        int outputs;
        float expected;
    };
    // The pins take 2 units each, counted on the side that has more of them, and the panel gets
    // the smaller of its own height and what is left. With 3 inputs, 25 - 6 = 19 leaves room for
    // all 6; with 4 inputs, 8 - 8 leaves 0.
    const Case cases[] = {
        {25.0f, 6.0f, 0, 12, 1.0f},  // 25 - 24
        {24.0f, 6.0f, 0, 12, 0.0f},
        {25.0f, 6.0f, 3, 1, 6.0f},
        {7.0f, 6.0f, 0, 0, 5.0f},  // no pins count as 2
        {7.0f, 6.0f, 1, 0, 5.0f},
        {8.0f, 6.0f, 4, 2, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "H " << c.height << " ins " << c.inputs << " outs " << c.outputs);
        CInstRubyEdit* component = MakeSized("", c.height, c.panel, c.inputs, c.outputs);
        EXPECT_FLOAT_EQ(component->GetPanelHeight(), c.expected);
    }
}

TEST_F(RubySymbolTest, WithoutPanelThereIsNoDividerNorHandles) {
    // Twelve outputs take 24 units, the whole height, so the panel asked for at 6 ends at 0.
    CInstRubyEdit* component = MakeSized("", 24.0f, 6.0f, 0, 12);
    ASSERT_EQ(component->GetPanelHeight(), 0.0f);
    // With a panel of 0 the divider would start at 24, so this point would hit it if it were still
    // there.
    const PointF divider{10.0f, 24.1f};
    const PointF outputHandle{component->GetWidth() + 2.0f, 24.5f};
    EXPECT_EQ(component->GetGuiItemAt(divider), nullptr);
    EXPECT_EQ(component->GetGuiItemAt(outputHandle), nullptr);
    Mouse(component, GuiMouseEvent::kLeftDown, divider.X, divider.Y);
    // A caught divider would open the panel here, as the pointer goes up 14 units.
    Mouse(component, GuiMouseEvent::kMoveCaptured, divider.X, 10.0f);
    EXPECT_EQ(component->GetPanelHeight(), 0.0f);
}

TEST_F(RubySymbolTest, CursorsOverTheSymbol) {
    // W 40, H 25, panel 6 (from 19), one input, two outputs.
    CInstRubyEdit* component = MakeSized("", 25.0f, 6.0f, 1, 2);
    // Twelve units of text in a panel of 6 need a scrollbar; the last check of this test takes
    // that need away.
    component->SetPanelTextHeight(12.0f);
    struct Case {
        const char* where;
        PointF point;
        int cursor;  // 0: no item
    };
    // The points lie close to the borders between areas. The tab and the plus button reach a
    // little outside the 40 units of width or above the top edge, and the divider starts at 25 - 6
    // = 19, so 18.9 is still code.
    const Case cases[] = {
        {"ON/OFF tab", {38.5f, 24.0f}, 3},
        {"ON/OFF tab over the frame", {40.8f, 23.1f}, 3},
        {"plus button", {38.7f, 0.4f}, 3},
        {"plus button above the code", {38.0f, -0.3f}, 3},
        {"code", {10.0f, 5.0f}, 1},
        {"code above the divider", {10.0f, 18.9f}, 1},
        {"divider", {10.0f, 19.25f}, 9},
        {"input handle", {-0.2f, 2.5f}, 7},
        {"output handle", {42.0f, 4.5f}, 7},
        {"scrollbar column", {39.75f, 21.0f}, 2},
        {"panel text", {10.0f, 22.0f}, 0},
        {"frame left of the code", {0.5f, 5.0f}, 0},
        {"outside", {-5.0f, -5.0f}, 0},
    };
    for (const Case& c : cases) {
        // The hit test runs first, and the cursor is read only if it found an item, so 0 can stand
        // for no item.
        GuiItem* item = component->GetGuiItemAt(c.point);
        EXPECT_EQ(item != nullptr ? component->GetCursorId() : 0, c.cursor) << c.where;
    }
    // A panel that shows all its text has no scrollbar column.
    component->SetPanelTextHeight(5.0f);
    EXPECT_EQ(component->GetGuiItemAt({39.75f, 21.0f}), nullptr);
}

// ---------------------------------------------------------------------------
// Gestures.

TEST_F(RubySymbolTest, DividerDragStopsAtThePinsAndAtHalfAUnit) {
    // H 25, three outputs: the pins take 6, so the panel reaches 19 at most.
    CInstRubyEdit* component = MakeSized("", 25.0f, 6.0f, 0, 3);
    // The panel's top is at 25 - 6 = 19, so 19.1 lands on the divider.
    Mouse(component, GuiMouseEvent::kLeftDown, 10.0f, 19.1f);
    struct Step {
        float y;
        float panel;
    };
    // The panel becomes 25 minus the pointer's y, held between 0.5 and 19. At 15 that is 10; at 2
    // it would be 23 and stops at 19; at 24.8 it would be 0.2 and stops at 0.5. The last step
    // shows that a drag past a limit does not keep the divider from following again.
    const Step steps[] = {{15.0f, 10.0f}, {2.0f, 19.0f}, {-10.0f, 19.0f}, {24.8f, 0.5f}, {40.0f, 0.5f}, {20.0f, 5.0f}};
    for (const Step& step : steps) {
        Mouse(component, GuiMouseEvent::kMoveCaptured, 10.0f, step.y);
        EXPECT_FLOAT_EQ(component->GetPanelHeight(), step.panel) << "pointer at " << step.y;
    }
    Mouse(component, GuiMouseEvent::kLeftUpCaptured, 10.0f, 20.0f);
    // The drag passed through other heights, but the alternate height is still the smallest one.
    EXPECT_FLOAT_EQ(component->GetPanelAltHeight(), 0.5f);
    // Moves after the release change nothing.
    Mouse(component, GuiMouseEvent::kMoveCaptured, 10.0f, 10.0f);
    EXPECT_FLOAT_EQ(component->GetPanelHeight(), 5.0f);
}

TEST_F(RubySymbolTest, DoubleClickOnTheDividerTogglesWithTheDraggedHeight) {
    CInstRubyEdit* component = MakeSized("", 25.0f, 6.0f, 0, 0, false);
    // The alternate height starts at 3 so that the first double click can show that the drag
    // replaced it: it goes to 0.5 and not to 3.
    component->SetPanelHeights(6.0f, 3.0f);
    Paint(component);  // "No Errors Found" is not measured: all text shows
    Mouse(component, GuiMouseEvent::kLeftDown, 10.0f, 19.1f);
    Mouse(component, GuiMouseEvent::kMoveCaptured, 10.0f, 17.0f);
    Mouse(component, GuiMouseEvent::kLeftUpCaptured, 10.0f, 17.0f);
    // The pointer let go at 17, and 25 - 17 = 8.
    ASSERT_FLOAT_EQ(component->GetPanelHeight(), 8.0f);
    const float heights[] = {0.5f, 8.0f, 0.5f};
    for (const float expected : heights) {
        // The divider moves with the panel, so the point is worked out anew for each click: with a
        // panel of 8 it is 25 - 8 + 0.25 = 17.25.
        const float divider = component->GetHeight() - component->GetPanelHeight() + 0.25f;
        Mouse(component, GuiMouseEvent::kLeftDoubleClick, 10.0f, divider);
        EXPECT_FLOAT_EQ(component->GetPanelHeight(), expected);
    }
    // A panel too small for its text opens to show all of it.
    component->SetPanelTextHeight(11.0f);
    Mouse(component, GuiMouseEvent::kLeftDoubleClick, 10.0f, component->GetHeight() - 0.5f + 0.25f);
    EXPECT_FLOAT_EQ(component->GetPanelHeight(), 11.0f);
}

TEST_F(RubySymbolTest, ScrollbarOfAPanelOfThreeShowingTwelveUnits) {
    // W 40, H 25: the panel text area runs from 22.5 to 25; the ON/OFF tab
    // covers the column from 23 down, the divider widened by 2 pixels (at
    // zoom 32) the column down to 22.5625.
    CInstRubyEdit* component = MakeSized("", 25.0f, 3.0f, 0, 0);
    component->SetPanelTextHeight(12.0f);
    // The track is the 0.5 units from 22.5 to the tab at 23. The thumb takes the share of the text
    // that shows, 3 / 12 of 0.5 = 0.125, which leaves 0.375 of travel for a scroll of 0 to 12 - 3
    // = 9. A scroll of 3 thus puts the thumb's top at 22.625.
    const auto expectBar = [&](float scroll) {
        const CInstRubyEdit::PanelScrollbar bar = component->GetPanelScrollbar();
        EXPECT_FLOAT_EQ(bar.track, 0.5f);
        EXPECT_FLOAT_EQ(bar.thumbHeight, 0.125f);
        EXPECT_FLOAT_EQ(bar.thumbTop, 22.5f + 0.375f * scroll / 9.0f);
    };
    expectBar(0.0f);
    struct Click {
        float y;
        float scroll;
    };
    // Below the thumb a page down, above it a page up, never past the text.
    const Click clicks[] = {{22.8f, 3.0f}, {22.9f, 6.0f}, {22.95f, 9.0f}, {22.6f, 6.0f}, {22.7f, 3.0f}, {22.6f, 0.0f}};
    // The clicks depend on each other, as the thumb moves after each one. The first, at 22.8, is
    // below a thumb that ends at 22.625 and scrolls one page of 3. The fourth, at 22.6, is above a
    // thumb that starts at 22.875 and goes back from 9 to 6.
    for (const Click& click : clicks) {
        // Zoom 32 keeps the divider's 2 pixels down to 0.0625 units. At the default zoom of 8 they
        // would be 0.25 units and cover the column down to 22.75, and with it the clicks at 22.6
        // and 22.7.
        Mouse(component, GuiMouseEvent::kLeftDown, 40.0f, click.y, 32.0f);
        EXPECT_FLOAT_EQ(component->GetPanelScroll(), click.scroll) << "click at " << click.y;
        expectBar(component->GetPanelScroll());
    }
    // The thumb drags: one unit of pointer moves 12 / 3 units of text.
    const float thumb = component->GetPanelScrollbar().thumbTop + 0.1f;
    // The scroll is 0 again, so the thumb runs from 22.5 to 22.625. The press at 22.6 is inside it
    // and just below the divider's reach.
    Mouse(component, GuiMouseEvent::kLeftDown, 40.0f, thumb, 32.0f);
    // Half a unit of pointer times 12 / 3 gives a scroll of 2.
    Mouse(component, GuiMouseEvent::kMoveCaptured, 40.0f, thumb + 0.5f);
    EXPECT_FLOAT_EQ(component->GetPanelScroll(), 2.0f);
    // Five units would scroll by 20, so the scroll stops at 9, the last position that still fills
    // the panel.
    Mouse(component, GuiMouseEvent::kMoveCaptured, 40.0f, thumb + 5.0f);
    EXPECT_FLOAT_EQ(component->GetPanelScroll(), 9.0f);
    // Distances count from the press and not from the last move, so this one asks for -20 and
    // stops at 0.
    Mouse(component, GuiMouseEvent::kMoveCaptured, 40.0f, thumb - 5.0f);
    EXPECT_FLOAT_EQ(component->GetPanelScroll(), 0.0f);
    Mouse(component, GuiMouseEvent::kLeftUpCaptured, 40.0f, thumb);
}

TEST_F(RubySymbolTest, OnOffTabHaltsAndRestarts) {
    // Loading evaluates the code without calling init; a restart calls it.
    CInstRubyEdit* component = MakeSized("def init\r\n  $inits = ($inits || 0) + 1\r\nend\r\n", 25.0f, 6.0f, 0, 1);
    // Nil shows that init has not run yet, so the count of 1 at the end can come only from the
    // restart.
    ASSERT_EQ(Ask(component, "$inits.inspect"), "nil");
    const float zoom = 8.0f;
    // Counts the white pixels of the tab's label. The tab is a little wider than the symbol, so
    // the area reaches past the right edge.
    const auto tabInk = [&](Canvas& canvas) {
        // The tab's text rectangle at (2, 3): x from 2 + 40 - 2.375, y from 3 + 23.375.
        const int left = static_cast<int>((2.0f + 40.0f - 2.375f) * zoom);
        const int top = static_cast<int>((3.0f + 23.375f) * zoom);
        return canvas.Count(0xFFFFFFFF, left, top, left + static_cast<int>(4.125f * zoom),
                            static_cast<int>((3.0f + 25.0f) * zoom));
    };
    Canvas running(400, 260);
    component->Draw(running.graphics, 2.0f, 3.0f, zoom);
    // The component is drawn at (2, 3), so x 2.5 is half a unit inside its left edge, on the frame
    // beside the code. The frame's colour tells a running component from a halted one.
    EXPECT_EQ(running.At(static_cast<int>(2.5f * zoom), static_cast<int>(10.0f * zoom)), 0xFF600000u);

    Mouse(component, GuiMouseEvent::kLeftDown, 39.0f, 24.0f);
    EXPECT_TRUE(component->IsHalted());
    Canvas halted(400, 260);
    component->Draw(halted.graphics, 2.0f, 3.0f, zoom);
    EXPECT_EQ(halted.At(static_cast<int>(2.5f * zoom), static_cast<int>(10.0f * zoom)), 0xFF606060u);
    // "OFF" is wider than "ON": more white ink in the tab.
    EXPECT_GT(tabInk(halted), tabInk(running));
    // Without this check the comparison above would also hold if the running tab had no label at
    // all.
    EXPECT_GT(tabInk(running), 0);

    Mouse(component, GuiMouseEvent::kLeftDown, 39.0f, 24.0f);
    EXPECT_FALSE(component->IsHalted());
    EXPECT_EQ(Ask(component, "$inits.inspect"), "1");
}

TEST_F(RubySymbolTest, PressesOnDeferredAreasChangeNothing) {
    CInstRubyEdit* component = MakeSized("", 25.0f, 6.0f, 1, 1);
    // In order: the plus button, the code, the input handle and the output handle. This test binds
    // no schematic window of its own, unlike the tests below where the same areas do act.
    const PointF presses[] = {{38.7f, 0.4f}, {10.0f, 5.0f}, {-0.2f, 2.5f}, {42.0f, 2.5f}};
    for (const PointF& press : presses) {
        Mouse(component, GuiMouseEvent::kLeftDown, press.X, press.Y);
        // Four units down on a pin handle would add two pins in a bound editor, so the counts
        // below would notice an edit.
        Mouse(component, GuiMouseEvent::kMoveCaptured, press.X, press.Y + 4.0f);
        Mouse(component, GuiMouseEvent::kLeftUpCaptured, press.X, press.Y + 4.0f);
        EXPECT_EQ(component->GetInputCount(), 1);
        EXPECT_EQ(component->GetOutputCount(), 1);
        EXPECT_FLOAT_EQ(component->GetPanelHeight(), 6.0f);
        EXPECT_FALSE(component->IsHalted());
    }
}

TEST_F(RubySymbolTest, PinHandleDragsRecordConnectorEditsInTheEditor) {
    CInstRubyEdit* component = MakeSized("", 25.0f, 6.0f, 1, 1);
    CSchematicWnd window;
    window.BindEngine(&bench.Engine());
    // The pin edits are recorded in the undo stack of the window that the engine points to, so the
    // window is bound before the first press.
    bench.Engine().m_schematicWindow = &window;
    bench.Engine().m_viewedModule = &bench.Root();
    struct Step {
        float y;
        int inputs;
    };
    // Every two units down add an input after the last, every two up remove it.
    Mouse(component, GuiMouseEvent::kLeftDown, -0.2f, 2.5f);
    // The count follows the distance from the press at 2.5: at 3.0 it is under 2 units and adds
    // nothing, at 4.5 it adds one, at 6.5 two. Going back to 4.5 removes one, and staying there
    // changes nothing.
    for (const Step step : {Step{3.0f, 1}, Step{4.5f, 2}, Step{6.5f, 3}, Step{4.5f, 2}, Step{4.5f, 2}}) {
        Mouse(component, GuiMouseEvent::kMoveCaptured, -0.2f, step.y);
        EXPECT_EQ(component->GetInputCount(), step.inputs) << "at " << step.y;
    }
    Mouse(component, GuiMouseEvent::kLeftUpCaptured, -0.2f, 4.5f);
    // The repeated step at 4.5 left no action, so an undo never seems to do nothing.
    EXPECT_EQ(window.GetUndoStack().DoneActions().size(), 3u) << "two added, one removed";
    // The last action was the removal, so the first undo brings the third input back; the next two
    // take away the two that were added.
    window.UndoLast();
    EXPECT_EQ(component->GetInputCount(), 3);
    window.UndoLast();
    window.UndoLast();
    EXPECT_EQ(component->GetInputCount(), 1);

    // The output handle lies 2 units right of the symbol, at 40 + 2.
    Mouse(component, GuiMouseEvent::kLeftDown, 42.0f, 2.5f);
    Mouse(component, GuiMouseEvent::kMoveCaptured, 42.0f, 4.5f);
    Mouse(component, GuiMouseEvent::kLeftUpCaptured, 42.0f, 4.5f);
    EXPECT_EQ(component->GetOutputCount(), 2);
    window.UndoLast();
    EXPECT_EQ(component->GetOutputCount(), 1);
    // The window is a local and ends with this test, so the engine must not keep its address.
    bench.Engine().m_schematicWindow = nullptr;
}

TEST_F(RubySymbolTest, APressIntoTheCodeOpensTheLiveEditorAndItsEndIsOneUndoStep) {
    HeadlessWindowBackend headless;
    // The backend must be in place before the first window is made, and it is taken out after the
    // inner block has destroyed the schematic window.
    SetWindowBackend(&headless);
    CInstRubyEdit* component = MakeSized("watch 'v', 1", 25.0f, 6.0f, 0, 0);
    const NativeWindowId parent = headless.CreateChild(0, WindowBounds{0, 0, 800, 600}, true, 0);
    {
        CSchematicWnd window;
        window.BindEngine(&bench.Engine());
        bench.Engine().m_schematicWindow = &window;
        bench.Engine().m_viewedModule = &bench.Root();
        ASSERT_TRUE(window.CreateEx(0, "schematic", CSchematicWnd::kChildVisibleStyle, 0, 0, 800, 600, parent));
        // The schematic window has the focus first, so the test can see it go to the live editor
        // and come back.
        headless.SetInputFocus(window.GetWnd());

        Mouse(component, GuiMouseEvent::kLeftDown, 10.0f, 5.0f);
        CMultiLineEditor& live = component->GetLiveEditor();
        ASSERT_TRUE(live.IsCreated());
        EXPECT_EQ(headless.FocusWindow(), live.Handle());
        Mouse(component, GuiMouseEvent::kLeftDown, 12.0f, 6.0f);
        EXPECT_TRUE(live.IsCreated()) << "a second press does nothing";

        // Every change runs the code as typed.
        live.SetSelection(live.Text().size() - 1, live.Text().size());
        headless.Type(live.Handle(), "2");
        // Typing only queues the run; the code and the watch are checked after the run loop has
        // done its tasks.
        GuiRunLoop().RunPendingTasks();
        EXPECT_STREQ(component->GetCode().GetString(), "watch 'v', 2");
        EXPECT_STREQ(component->GetWatches()[CString("v")].GetString(), "2");
        // While the editor is open, its changes are not undo steps yet; closing it makes one step
        // of them.
        EXPECT_FALSE(window.CanUndo());

        // A press in the window's far corner, away from the component, ends the edit.
        headless.Press(window.GetWnd(), 1, 799, 599);
        EXPECT_FALSE(live.IsCreated());
        EXPECT_EQ(headless.FocusWindow(), window.GetWnd());
        ASSERT_EQ(window.GetUndoStack().DoneActions().size(), 1u);
        // Undo and redo run the code they restore as well as setting the text, which the watch
        // going back to 1 shows.
        window.UndoLast();
        EXPECT_STREQ(component->GetCode().GetString(), "watch 'v', 1");
        EXPECT_STREQ(component->GetWatches()[CString("v")].GetString(), "1");
        window.RedoLast();
        EXPECT_STREQ(component->GetCode().GetString(), "watch 'v', 2");
        // The engine lets go of the window and the module before the window is destroyed, so
        // nothing can reach it through the engine meanwhile.
        bench.Engine().m_schematicWindow = nullptr;
        bench.Engine().m_viewedModule = nullptr;
        window.DestroyWindow();
    }
    SetWindowBackend(nullptr);
}

// The live editor over a schematic window on the bench's manual clock: the
// slides of the "+" button and the re-runs of edited code wait for the loop.
class RubyLiveEditorTest : public RubySymbolTest {
protected:
    void SetUp() override {
        RubySymbolTest::SetUp();
        parent = headless.CreateChild(0, WindowBounds{0, 0, 800, 600}, true, 0);
        window.BindEngine(&bench.Engine());
        bench.Engine().m_schematicWindow = &window;
        bench.Engine().m_viewedModule = &bench.Root();
        // Zoom 8 with the view at the origin makes a window pixel 8 times a module coordinate;
        // ButtonPixel and the slide's distance count on it.
        bench.Root().m_zoom = 8.0f;
        bench.Root().m_viewX = 0.0f;
        bench.Root().m_viewY = 0.0f;
        ASSERT_TRUE(window.CreateEx(0, "schematic", CSchematicWnd::kChildVisibleStyle, 0, 0, 800, 600, parent));
        headless.SetInputFocus(window.GetWnd());
    }
    // The reverse of SetUp: the engine lets go of the window first, then the window is destroyed,
    // and the base class goes last.
    void TearDown() override {
        bench.Engine().m_schematicWindow = nullptr;
        bench.Engine().m_viewedModule = nullptr;
        window.DestroyWindow();
        RubySymbolTest::TearDown();
    }
    // The schematic window's pixel at the lower middle of the button's place.
    ARGB ButtonPixel(CInstRubyEdit* component) {
        const Gdiplus::RectF button = component->GetMenuButtonRect();
        const auto x = static_cast<int>((static_cast<float>(component->m_x) + button.X + button.Width / 2.0f) * 8.0f);
        const auto y = static_cast<int>((static_cast<float>(component->m_y) + button.Y + button.Height * 0.85f) * 8.0f);
        ARGB colour = 0;
        window.Window().Surface()->GetPixel(x, y, &colour);
        return colour;
    }

    // The order of these members matters: they are destroyed last to first, so the window goes
    // while the backend is still installed, and the installation ends before the backend itself
    // does.
    HeadlessWindowBackend headless;
    InstalledBackend installed{headless};
    CSchematicWnd window;
    NativeWindowId parent = 0;
};

TEST_F(RubyLiveEditorTest, TheButtonSlidesOnRunLoopFramesAndEndsWithin250Ms) {
    CInstRubyEdit* component = MakeSized("watch 'v', 1", 25.0f, 6.0f, 0, 0);
    // The whole frames that fit in 250 ms, plus one for the frame that the press shows at once and
    // one for the division that rounds down.
    constexpr int kMostFrames = 250 / static_cast<int>(CInstRubyEdit::kButtonSlideFrameMs) + 2;
    // In pixels: 3 units at zoom 8 and 2 more, 26 in all.
    constexpr float kOutOfSight = 3.0f * 8.0f + 2.0f;

    Mouse(component, GuiMouseEvent::kLeftDown, 10.0f, 5.0f);
    CMultiLineEditor& live = component->GetLiveEditor();
    ASSERT_TRUE(live.IsCreated());
    EXPECT_EQ(headless.FocusWindow(), live.Handle()) << "the editor takes keys while the button slides";
    EXPECT_TRUE(component->IsButtonSliding());
    // The first frame counts at the press itself, with the button still in its place; the later
    // ones come as the bench's clock moves.
    EXPECT_EQ(component->GetButtonSlideFrames(), 1);
    EXPECT_EQ(component->GetButtonSlideRaise(), 0.0f);
    // Stops the clock inside the slide, where the button must be between its two ends.
    bench.Advance(100);
    EXPECT_GT(component->GetButtonSlideRaise(), 0.0f);
    EXPECT_LT(component->GetButtonSlideRaise(), kOutOfSight);
    bench.Advance(150);
    EXPECT_FALSE(component->IsButtonSliding());
    EXPECT_EQ(component->GetButtonSlideRaise(), kOutOfSight);
    EXPECT_LE(component->GetButtonSlideFrames(), kMostFrames);

    // Closing returns at once; the button comes down frame by frame.
    headless.Press(window.GetWnd(), 1, 799, 599);
    EXPECT_FALSE(live.IsCreated());
    ASSERT_TRUE(component->IsButtonSliding());
    // Closing starts a new slide with its own frame count, from the raised end back to 0.
    EXPECT_EQ(component->GetButtonSlideFrames(), 1);
    EXPECT_EQ(component->GetButtonSlideRaise(), kOutOfSight);
    EXPECT_EQ(ButtonPixel(component), 0xFFFFFFFFu) << "the frame shows the code area where the button lands";
    bench.Advance(100);
    EXPECT_TRUE(component->IsButtonSliding());
    bench.Advance(150);
    EXPECT_FALSE(component->IsButtonSliding());
    EXPECT_EQ(component->GetButtonSlideRaise(), 0.0f);
    EXPECT_LE(component->GetButtonSlideFrames(), kMostFrames);
    EXPECT_EQ(window.GetUndoStack().DoneActions().size(), 0u) << "an unchanged code records nothing";
}

TEST_F(RubyLiveEditorTest, AComponentDeletedMidSlideStopsItsFrames) {
    CInstRubyEdit* component = MakeSized("watch 'v', 1", 25.0f, 6.0f, 0, 0);
    Mouse(component, GuiMouseEvent::kLeftDown, 10.0f, 5.0f);
    ASSERT_TRUE(component->IsButtonSliding());
    bench.Delete(component);
    // Runs the clock past the whole slide. A frame still queued would now call into the deleted
    // component, so coming through this line is the check.
    bench.Advance(250);
}

TEST_F(RubyLiveEditorTest, KeysWhileAReRunWaitsShareOneReRunOfTheNewestCode) {
    // The script counts its own runs in a global the interpreter keeps.
    CInstRubyEdit* component =
        MakeSized("$live_editor_runs = ($live_editor_runs || 0) + 1\r\nwatch 'runs', $live_editor_runs\r\nwatch 'v', 1",
                  25.0f, 6.0f, 0, 0);
    // The lookup adds an empty entry for an unknown name, so a missing watch reads as empty text
    // and does not stop the test.
    const auto watch = [&](const char* name) { return std::string(component->GetWatches()[CString(name)].GetString()); };
    Mouse(component, GuiMouseEvent::kLeftDown, 10.0f, 5.0f);
    CMultiLineEditor& live = component->GetLiveEditor();
    ASSERT_TRUE(live.IsCreated());
    // The script ends with the number 1, so keys typed at its end make that number longer.
    live.SetSelection(live.Text().size(), live.Text().size());

    struct Burst {
        const char* keys;
        const char* value;
    };
    // Minus 1 means that no burst has been counted yet: the first one sets the base, and the later
    // ones must be one higher.
    int runs = -1;
    // The text is kept from burst to burst, so the number grows from 1 to 1234, then 12345, then
    // 1234567.
    for (const Burst& burst : {Burst{"234", "1234"}, Burst{"5", "12345"}, Burst{"67", "1234567"}}) {
        SCOPED_TRACE(burst.keys);
        const uint64_t editRuns = component->GetEditedCodeRuns();
        // The keys arrive without the run loop getting a turn in between, so one re-run is left
        // waiting for all of them.
        headless.Type(live.Handle(), burst.keys);
        EXPECT_TRUE(component->IsRerunPending());
        EXPECT_EQ(component->GetEditedCodeRuns(), editRuns) << "nothing ran while keys came";
        GuiRunLoop().RunPendingTasks();
        EXPECT_FALSE(component->IsRerunPending());
        EXPECT_EQ(component->GetEditedCodeRuns(), editRuns + 1);
        EXPECT_EQ(watch("v"), burst.value) << "the newest code ran";
        // The script's own count backs up the component's: it would also show a run that the
        // component did not count.
        const int counted = std::atoi(watch("runs").c_str());
        if (runs >= 0) {
            EXPECT_EQ(counted, runs + 1) << "the script ran once";
        }
        runs = counted;
    }

    // Undo runs the code itself: an edit still waiting runs nothing more.
    headless.Type(live.Handle(), "9");
    headless.Press(window.GetWnd(), 1, 799, 599);
    // All the bursts and the last key belong to one stay in the editor, so they make one action.
    ASSERT_EQ(window.GetUndoStack().DoneActions().size(), 1u);
    // Goes back to the text from before the editor opened, so the watch must show 1 and not one of
    // the values in between.
    window.UndoLast();
    EXPECT_FALSE(component->IsRerunPending());
    // Gives a re-run that was wrongly left waiting the time to run and put the typed value back in
    // the watch.
    bench.Advance(250);
    EXPECT_EQ(watch("v"), "1");

    // A component deleted while its re-run waits is not run.
    Mouse(component, GuiMouseEvent::kLeftDown, 10.0f, 5.0f);
    headless.Type(live.Handle(), "7");
    ASSERT_TRUE(component->IsRerunPending());
    // The deletion has to take the waiting re-run with it, or the clock's next step would run code
    // for a component that is gone.
    bench.Delete(component);
    bench.Advance(250);
}

// The script's re-run, and its colouring, wait for the keys queued: the
// colours it gives are painted then, from the changed line down.
TEST_F(RubyLiveEditorTest, ColoursOfAWaitingReRunArePaintedFromTheChangedLine) {
    CInstRubyEdit* component = MakeSized(
        "def parse(t, f)\r\n  t.each_line do |l|\r\n    f.newLine\r\n"
        "    l.scan(/\\d/) { f.addSection($~.begin(0), $~.begin(0), [255, 0, 0]) }\r\n"
        "    f.endLine(l.chomp.size)\r\n  end\r\nend\r\nwatch 'v', 1",
        40.0f, 6.0f, 0, 0);
    Mouse(component, GuiMouseEvent::kLeftDown, 10.0f, 5.0f);
    CMultiLineEditor& live = component->GetLiveEditor();
    ASSERT_TRUE(live.IsCreated());
    live.SetSelection(live.Text().size(), live.Text().size());
    headless.Type(live.Handle(), "2");
    ASSERT_TRUE(component->IsRerunPending());
    // Taken after the keys were drawn and before the re-run, so the difference in presents belongs
    // to the colouring alone.
    HeadlessWindowState before;
    ASSERT_TRUE(headless.Find(live.Handle(), before));

    GuiRunLoop().RunPendingTasks();
    HeadlessWindowState after;
    ASSERT_TRUE(headless.Find(live.Handle(), after));
    EXPECT_EQ(after.presents, before.presents + 1);
    // The changed line is the eighth, index 7. The row is counted from the first line in view, and
    // is 0 if the line has scrolled above it.
    const int row = std::max(0, 7 - live.GetTopLine());
    EXPECT_EQ(after.lastPresented.y, row * live.GetLineHeight());
    ASSERT_EQ(live.GetLineColours().size(), 8u);
    // The line now reads watch 'v', 12. Ends are inclusive: columns 0 to 10 are the gap in colour
    // 0, and the digits at 11 and 12 stay two ranges because parse adds a section for each digit.
    // Red is the low byte, so [255, 0, 0] becomes 0xFF.
    const std::vector<ColourRange> expected = {{0, 10, 0}, {11, 11, 0xFF}, {12, 12, 0xFF}};
    EXPECT_EQ(live.GetLineColours()[7].Ranges(), expected);
    headless.Press(window.GetWnd(), 1, 799, 599);
    // Lets the button finish its way down before the test ends.
    bench.Advance(250);
}

TEST_F(RubyLiveEditorTest, AnInsertedSnippetSetsTheHintAndOpensTheEditorAtIt) {
    struct Case {
        const char* name;
        int codeLines;  // 0: no code before
        int snippetLines;
    };
    for (const Case& c : {Case{"no code before", 0, 3}, Case{"short code", 2, 2}, Case{"long code", 40, 3},
                          Case{"long snippet", 40, 60}}) {
        SCOPED_TRACE(c.name);
        std::string code;
        for (int line = 0; line < c.codeLines; ++line)
            code += (line > 0 ? "\r\n# line " : "# line ") + std::to_string(line);
        std::string snippet;
        for (int line = 0; line < c.snippetLines; ++line)
            snippet += (line > 0 ? "\r\n# snippet " : "# snippet ") + std::to_string(line);
        // A snippet after code is set off by one blank line, which takes two line ends; without
        // code before it nothing is added.
        const std::string inserted = c.codeLines > 0 ? "\r\n\r\n" + snippet : snippet;
        CInstRubyEdit* component = MakeSized(code + inserted, 25.0f, 6.0f, 0, 0);
        // Cleared for each case, so the 5000 below must come from this call and not from the case
        // before.
        window.SetHintValue(0);
        // Line feeds and not lines are counted: 40 lines have 39 feeds, and no code has 0.
        const int codeFeeds = std::max(0, c.codeLines - 1);
        // The two separating line ends count too, so a snippet of 3 lines after code has 4 feeds.
        const int insertedFeeds = static_cast<int>(std::count(inserted.begin(), inserted.end(), '\n'));
        component->OpenLiveEditorAtSnippet(c.codeLines > 0, codeFeeds, insertedFeeds);
        EXPECT_EQ(window.GetHintValue(), 5000);
        CMultiLineEditor& live = component->GetLiveEditor();
        ASSERT_TRUE(live.IsCreated());
        if (c.codeLines == 0) {
            EXPECT_EQ(live.Caret(), 0u);
            EXPECT_EQ(live.TopLine(), 0);
        } else {
            const int first = codeFeeds + 2;
            const int visible = live.LinesThatFit();
            EXPECT_EQ(live.LineOf(live.Caret()), first);
            EXPECT_EQ(live.Caret(), live.LineStart(first));
            // If the inserted text fits, the view scrolls just far enough to show its end; if not,
            // the snippet's first line goes to the top. For the long code, first is 41 with 4
            // feeds, so a view of 30 lines would start at 15. The short code can come out below 0,
            // which is held at 0.
            EXPECT_EQ(live.TopLine(), std::max(0, visible >= insertedFeeds ? first + insertedFeeds - visible : first));
        }
        headless.Press(window.GetWnd(), 1, 799, 599);
        bench.Advance(250);
        // Removed so that the next case starts with a component of its own and no leftovers.
        bench.Delete(component);
    }
}

// ---------------------------------------------------------------------------
// Texts and watches.

TEST_F(RubySymbolTest, QuickWatchKeepsTheLastValue) {
    CInstRubyEdit* component = MakeSized("", 25.0f, 6.0f, 0, 0);
    component->SetWatch("", "1");
    component->SetWatch("", "2");
    const std::map<CString, CString> watches = component->GetWatches();
    // Both calls use the same name, so the second value replaces the first and the map keeps one
    // entry.
    ASSERT_EQ(watches.size(), 1u);
    EXPECT_STREQ(watches.begin()->first.GetString(), "Quick Watch");
    EXPECT_STREQ(watches.begin()->second.GetString(), "2");
    component->ClearWatches();
    EXPECT_TRUE(component->GetWatches().empty());
}

TEST_F(RubySymbolTest, StatusTextQueuesOneRefreshPerErrorLine) {
    CInstRubyEdit* component = MakeSized("", 25.0f, 6.0f, 0, 0);
    TimedEventScheduler& queue = *bench.Engine().m_scheduler;
    const size_t before = queue.GuiCount();
    component->SetStatusText("Line 3: broken", 2);
    component->SetStatusText("Line 3: broken again", 2);
    // The second text has the same error line as the first, so it adds nothing to the queue
    // although the words differ.
    EXPECT_EQ(queue.GuiCount(), before + 1);
    // A different line queues again, even when it is the -1 that stands for no error line.
    component->SetStatusText("", -1);
    EXPECT_EQ(queue.GuiCount(), before + 2);
}

TEST_F(RubySymbolTest, ErrorsOnTheRubyThreadReachTheModuleThroughTheGuiQueue) {
    CInstRubyEdit* component = MakeSized("def event(p, v)\r\n  raise 'no'\r\nend\r\n", 25.0f, 6.0f, 1, 0);
    CInstCustom& root = bench.Root();
    ASSERT_FALSE(root.HasError());
    {
        // A hand-over under the stream lock: nobody waits to raise the flag.
        StreamLockGuard lock;
        // The handler raises on this event. It runs on the Ruby thread, so the error is not there
        // yet when the call returns.
        component->L2R_TriggerId(bench.NewTriggerId(), 0);
    }
    // Both waits are needed: the sleep gives the Ruby thread real time, and the bench's clock runs
    // the GUI queue that carries the flag. The loop gives up after 300 rounds, about 3 seconds.
    for (int i = 0; i < 300 && !root.HasError(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        bench.Advance(10);
    }
    EXPECT_FALSE(component->GetStatusText().IsEmpty());
    EXPECT_TRUE(root.HasError());
}

TEST_F(RubySymbolTest, PaintMeasuresOnlyChangedWatches) {
    // Room for a loaded machine: the script only loops over its watches.
    GetPreferences().m_rubyTimeout = 120000;
    CInstRubyEdit* component = MakeSized("", 25.0f, 6.0f, 0, 0);
    Ask(component, "100000.times { |i| watch \"n#{i}\", i }\n0");
    ASSERT_EQ(component->GetWatches().size(), 100000u);
    Paint(component);
    // The count is a running total over all paints, so the checks below look at how much it grows.
    EXPECT_EQ(component->GetMeasuredWatchCount(), 100000u);
    const float height = component->GetPanelTextHeight();
    EXPECT_GT(height, 100000.0f);
    Paint(component);
    // Nothing changed since the last paint, so the total stays where it was.
    EXPECT_EQ(component->GetMeasuredWatchCount(), 100000u);
    Ask(component, "watch 'n5', 'five'\nwatch 'new', 1\n0");
    Paint(component);
    // One changed and one new watch: two more measurements and not another hundred thousand.
    EXPECT_EQ(component->GetMeasuredWatchCount(), 100002u);
    // The new watch adds to the height, so the total height is kept up to date without measuring
    // the others again.
    EXPECT_GT(component->GetPanelTextHeight(), height);
    // Restarting clears them.
    component->Restart();
    Paint(component);
    EXPECT_LT(component->GetPanelTextHeight(), 10.0f);
}

// ---------------------------------------------------------------------------
// Colouring.

// `def` red, numbers blue; every line finished to its length.
const char* const kColouringParse =
    "def parse(t, f)\r\n"
    "  t.split(/\\r\\n|\\r|\\n/, -1).each do |line|\r\n"
    "    f.newLine\r\n"
    "    line.scan(/\\bdef\\b/) { f.addSection($~.begin(0), $~.end(0) - 1, [255, 0, 0]) }\r\n"
    "    line.scan(/\\d+/) { f.addSection($~.begin(0), $~.end(0) - 1, [0, 0, 255.9]) }\r\n"
    "    f.endLine(line.size)\r\n"
    "  end\r\n"
    "end\r\n";

// Tables as plain ranges, to compare them.
std::vector<std::vector<ColourRange>> Ranges(const LineColourTable& table) {
    // Gives the tables a form that the test framework can compare and print.
    std::vector<std::vector<ColourRange>> lines;
    for (const ColourRangeList& list : table)
        lines.push_back(list.Ranges());
    return lines;
}

// Colours are packed with red in the lowest byte and blue in the third. The script's 255.9 for
// blue counts as 255.
constexpr uint32_t kRed = 0x0000FF;
constexpr uint32_t kBlue = 0xFF0000;

// The same colouring worked out here, line by line.
LineColourTable ExpectedColours(const std::string& text) {
    LineColourTable table;
    // There is one line even before any text, so text that ends with a line end has an empty last
    // line, as split with -1 gives in the script.
    std::vector<std::string> lines(1);
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' || text[i] == '\n') {
            // A carriage return followed by a line feed is one line end; either of them alone is
            // one as well.
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            lines.emplace_back();
        } else {
            lines.back() += text[i];
        }
    }
    // Stands in for the \b of the script's pattern: letters, digits and the underscore belong to a
    // word, and a place past the end does not.
    const auto word = [](const std::string& line, size_t i) {
        return i < line.size() && (std::isalnum(static_cast<unsigned char>(line[i])) || line[i] == '_');
    };
    for (const std::string& line : lines) {
        ColourRangeList list;
        // The words go in before the numbers, in the order the script uses, so both tables come
        // from the same sequence of calls.
        for (size_t at = line.find("def"); at != std::string::npos; at = line.find("def", at + 1)) {
            // Takes "def" only as a whole word: in "undef 4" the n before it rules it out.
            if ((at == 0 || !word(line, at - 1)) && !word(line, at + 3))
                list.Append(static_cast<int>(at), static_cast<int>(at) + 2, kRed);
        }
        // Collects whole runs of digits. A number inside a name counts too, so "x12" gives the
        // range 1 to 2, as the script's \d+ has no word border.
        for (size_t i = 0; i < line.size();) {
            size_t end = i;
            while (end < line.size() && std::isdigit(static_cast<unsigned char>(line[end])))
                ++end;
            if (end > i)
                list.Append(static_cast<int>(i), static_cast<int>(end) - 1, kBlue);
            i = end > i ? end : i + 1;
        }
        // Does the part of endLine: what no range covers, up to the line's length, gets the
        // default colour.
        list.FillGaps(static_cast<int>(line.size()));
        table.push_back(list);
    }
    return table;
}

TEST_F(RubySymbolTest, ParseColoursEachLine) {
    GetPreferences().m_rubyTimeout = 120000;
    std::string big;
    // The big text goes through the three kinds of line end in turn, so no single kind would split
    // it rightly.
    const char* const ends[] = {"\r\n", "\n", "\r"};
    for (int i = 0; i < 10000; ++i)
        big += "# x" + std::to_string(i) + " = def 7" + ends[i % 3];
    struct Case {
        const char* name;
        std::string tail;
    };
    const Case cases[] = {
        {"short", "x = 12 + 3\r\ndef y; 45; end\r\n"},
        {"mixed line ends", "# a 1\r# b 22\n# c def 333\r\n\r\n# undef 4"},
        {"ten thousand lines", big},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The script colours its own text, the parse method included. The tails must therefore be
        // valid Ruby, which is why most of their lines are comments.
        const std::string code = kColouringParse + c.tail;
        CInstRubyEdit* component = MakeSized(code, 25.0f, 6.0f, 0, 0);
        component->GetViewEditor().Recolour();
        const LineColourTable& table = component->GetViewEditor().GetLineColours();
        const LineColourTable expected = ExpectedColours(code);
        // Has to hold before the loop, which uses the same index in both tables.
        ASSERT_EQ(table.size(), expected.size());
        for (size_t line = 0; line < table.size(); ++line)
            ASSERT_EQ(table[line].Ranges(), expected[line].Ranges()) << "line " << line;
        EXPECT_STREQ(component->GetStatusText().GetString(), "");
    }
}

TEST_F(RubySymbolTest, LineFormatIgnoresWhatItCannotPlace) {
    const std::string code =
        "def parse(t, f)\r\n"
        "  f.addSection(0, 1, [1, 2, 3])\r\n"  // no line yet
        "  f.endLine(4)\r\n"
        "  f.newLine\r\n"
        "  f.addSection(3, 1, [1, 2, 3])\r\n"  // end before start
        "  f.addSection(0, 1, [1, 2])\r\n"     // two colour parts
        "  f.addSection(0, 1, 'red')\r\n"
        "  f.addSection(0, 1, [0x1ff, 2, 3])\r\n"
        "  f.endLine(4)\r\n"
        "  f.newLine\r\n"
        "  f.clear\r\n"
        "  f.newLine\r\n"
        "  f.addSection(2, 2, [0, 0x80, 0])\r\n"
        "  f.endLine(0)\r\n"
        "end\r\n";
    // The call to clear drops the two lines begun before it, so the result comes from the last
    // newLine on.
    CInstRubyEdit* component = MakeSized(code, 25.0f, 6.0f, 0, 0);
    component->GetViewEditor().Recolour();
    const LineColourTable& table = component->GetViewEditor().GetLineColours();
    ASSERT_EQ(table.size(), 1u);
    // The section at column 2 keeps its place although endLine gives a length of 0. Columns 0 and
    // 1 before it are filled with colour 0, and 0x80 for green lands in the second byte.
    EXPECT_EQ(table[0].Ranges(), (std::vector<ColourRange>{{0, 1, 0}, {2, 2, 0x8000}}));
}

TEST_F(RubySymbolTest, FailingParseKeepsItsColoursAndIsNotAskedAgain) {
    // The script counts its calls in a global: the first call gives colours, and any later one
    // raises before it adds a line.
    const std::string code =
        "def parse(t, f)\r\n"
        "  $parses = ($parses || 0) + 1\r\n"
        "  raise 'no colours' if $parses > 1\r\n"
        "  f.newLine\r\n"
        "  f.addSection(0, 2, [255, 0, 0])\r\n"
        "  f.endLine(3)\r\n"
        "end\r\n";
    CInstRubyEdit* component = MakeSized(code, 25.0f, 6.0f, 0, 0);
    CMultiLineEditor& editor = component->GetViewEditor();
    const CRubyParser& parser = component->GetRubyParser();
    editor.Recolour();
    // A copy, as the editor's own table is what the next calls could change.
    const LineColourTable first = editor.GetLineColours();
    ASSERT_EQ(first.size(), 1u);
    // Counts the requests sent to the script, which tells a call that was made and failed from one
    // that was never made.
    EXPECT_EQ(parser.GetPostedItems(), 1u);

    editor.Recolour();
    // The second call raised before newLine, yet the editor shows the colours of the first.
    EXPECT_EQ(Ranges(editor.GetLineColours()), Ranges(first));
    EXPECT_EQ(parser.GetPostedItems(), 2u);
    const CString status = component->GetStatusText();
    EXPECT_NE(std::string(status.GetString()).find("(in method 'parse')"), std::string::npos) << status.GetString();

    // Emptied so that a further failure would show up again in the last check.
    component->SetStatusText("", -1);
    for (int i = 0; i < 3; ++i)
        editor.Recolour();
    // The code is the same as when parse failed, so three more requests for colours send nothing
    // to the script.
    EXPECT_EQ(parser.GetPostedItems(), 2u);
    EXPECT_EQ(Ranges(editor.GetLineColours()), Ranges(first));
    EXPECT_STREQ(component->GetStatusText().GetString(), "");

    // New code is asked again.
    component->SetCode(CString(code + "# changed\r\n"));
    editor.Recolour();
    // The changed text lifts the block, although this parse raises as well.
    EXPECT_EQ(parser.GetPostedItems(), 3u);
}

TEST_F(RubySymbolTest, LoopingParseIsStoppedOnceUntilTheCodeChanges) {
    const std::string code = "def parse(t, f)\r\n  loop {}\r\nend\r\n";
    CInstRubyEdit* component = MakeSized(code, 25.0f, 6.0f, 0, 0);
    // Parse never returns, so the test waits out the timeout for each call that is made; 200 ms
    // keeps that short.
    component->SetTimeoutMs(200);
    RubyHost& host = RubyHost::GetInstance();
    // The host is shared by all components, so the test compares with the count from before.
    const uint64_t stoppedBefore = host.GetStoppedItems();
    // The first paint asks for colours and has parse stopped. The other two find the same code and
    // must not ask again, or each would hang for the full timeout.
    for (int i = 0; i < 3; ++i)
        Paint(component);
    // Refreshing the editors does not count as new code either.
    component->RefreshEditors();
    Paint(component);
    EXPECT_EQ(component->GetRubyParser().GetPostedItems(), 1u);
    EXPECT_EQ(host.GetStoppedItems(), stoppedBefore + 1);
    EXPECT_TRUE(component->IsHalted());
    // Halted, it still colours new code.
    component->SetCode(CString(code + "\r\n"));
    Paint(component);
    EXPECT_EQ(component->GetRubyParser().GetPostedItems(), 2u);
    // The new code still loops, so it costs exactly one more request and one more stop.
    EXPECT_EQ(host.GetStoppedItems(), stoppedBefore + 2);
}

TEST_F(RubySymbolTest, KeptLineFormatChangesNothing) {
    // Parse keeps its line format in @kept, and event later clears it and writes 50 blue lines
    // into it, long after the colours were taken.
    const std::string code =
        "def parse(t, f)\r\n"
        "  @kept = f\r\n"
        "  f.newLine\r\n"
        "  f.addSection(0, 0, [255, 0, 0])\r\n"
        "  f.endLine(1)\r\n"
        "end\r\n"
        "def event(p, v, t)\r\n"
        "  return unless @kept\r\n"
        "  @kept.clear\r\n"
        "  50.times { @kept.newLine; @kept.addSection(0, 5, [0, 0, 255]); @kept.endLine(9) }\r\n"
        "  output 0, 1\r\n"
        "end\r\n";
    CInstRubyEdit* component = MakeSized(code, 25.0f, 6.0f, 1, 1);
    CMultiLineEditor& editor = component->GetViewEditor();
    editor.Recolour();
    const LineColourTable first = editor.GetLineColours();
    ASSERT_EQ(first.size(), 1u);
    component->PostEventMethod(0, RubyValueRecord::Float(1.0f), 0.0);
    // The output is the last line of event, so a 1 shows that the calls on the kept object ran
    // through without raising.
    EXPECT_EQ(component->GetOutputSnapshot(0).GetString(), CString("1"));
    // Looks at the parser's own sections as well as the editor's table, since the late calls could
    // have changed either one.
    EXPECT_EQ(Ranges(component->GetRubyParser().GetSections()), Ranges(first));
    EXPECT_EQ(Ranges(editor.GetLineColours()), Ranges(first));
    EXPECT_STREQ(component->GetStatusText().GetString(), "");
}

}  // namespace
