// The in-place rename box: where it lies over a label at two zooms, pin
// renames selecting their module first, Tab wrapping over the pins both
// ways, and what an end records (nothing for the same text, once however
// editing ends).
#include <cmath>

#include "EditWindowFixture.h"
#include "drawing/DrawingHelpers.h"
#include "editor/undo/Action.h"

namespace {

// Drives the window's label edit through label and pin renames and checks the box's place, its
// text, its target and the number of actions left to undo. Each test opens the box with
// StartRename, StartConnectorRename or a strip command, feeds it keys through the test backend,
// then reads the state back from the window. RoundedLabel works out the expected rectangle on its
// own, and Type replaces the box's text. An open box has to be ended before the next case, since
// the window has one label edit for labels and pins alike.
class RenameBoxTest : public EditWindowTest {
protected:
    // The label box as the window places it: moved down for the text and as
    // high as one line of it, rounded.
    RECT RoundedLabel(CInst* component, float zoom) {
        Gdiplus::RectF rect = CInstHandle(component).GetLabelRect(zoom);
        // The label rectangle is in zoomed sheet pixels; taking off the view origin gives the
        // window coordinates that the box's bounds use.
        const Gdiplus::PointF origin = Modifier().GetViewOrigin();
        // Measuring text needs a Graphics but draws nothing, so one pixel is enough.
        Gdiplus::Bitmap scratch(1, 1, Gdiplus::PixelFormat32bppPARGB);
        Gdiplus::Graphics graphics(scratch);
        const float line =
            MeasureTextNamedFont(graphics, CString("Dummy"), u"Arial", 1.1f * zoom, Gdiplus::FontStyleRegular, 1000.0f)
                .Height;
        const auto round = [](float value) { return static_cast<LONG>(std::lround(value)); };
        const LONG left = round(rect.X - origin.X);
        const LONG top = round(rect.Y - origin.Y + rect.Height * 0.3f / 1.4f);
        // Width and line height are rounded on their own and then added to the rounded corner.
        // Rounding the far edges instead could differ by a pixel: left 2.4 and width 3.4 give 2 +
        // 3 = 5, while 5.8 would round to 6.
        return RECT{left, top, left + round(rect.Width), top + round(line)};
    }
    void Type(const char* text) {
        CLabelEdit& edit = window->GetLabelEdit();
        ASSERT_TRUE(edit.IsCreated());
        // Selects the whole text, so that the typed characters replace the old name instead of
        // joining it.
        edit.SetSel(0, -1);
        m_backend.Type(edit.Handle(), text);
    }
};

TEST_F(RenameBoxTest, BoxLiesOverTheLabelByZoom) {
    struct Case {
        float zoom;
        int left, right, bottom;
    };
    // Offsets in pixels from the rounded label. At zoom 8 the box starts 2 in, ends level on the
    // right and reaches 1 below the line; at 16 it starts 3 in and ends 2 short of the right edge.
    const Case cases[] = {{8.0f, 2, 0, 1}, {16.0f, 3, -2, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zoom);
        // Set before the label is measured and the box opened, as both depend on the zoom.
        f.root->m_zoom = c.zoom;
        const RECT label = RoundedLabel(f.edit, c.zoom);
        window->StartRename(CInstHandle(f.edit), -1);
        CLabelEdit& edit = window->GetLabelEdit();
        ASSERT_TRUE(edit.IsCreated());
        EXPECT_TRUE(edit.HasFocus());
        EXPECT_TRUE(window->IsRenameBoxShown());
        EXPECT_EQ(edit.GetWindowText(), "edit");
        EXPECT_EQ(edit.SelectionStart(), 0);
        EXPECT_EQ(edit.SelectionEnd(), 4);
        const WindowBounds bounds = edit.Window().Bounds();
        EXPECT_EQ(bounds.x - label.left, c.left);
        EXPECT_EQ(bounds.y, label.top);
        EXPECT_EQ(bounds.x + bounds.width - label.right, c.right);
        EXPECT_EQ(bounds.y + bounds.height - label.bottom, c.bottom);
        edit.EndEdit(false, false);
        EXPECT_FALSE(edit.IsCreated());
        EXPECT_FALSE(window->IsRenameBoxShown());
        EXPECT_EQ(Done(), 0u);
    }
}

TEST_F(RenameBoxTest, PinRenameSelectsTheModuleFirst) {
    // With nothing selected beforehand, the selection checked below must come from the rename
    // itself.
    Modifier().ClearSelection(false);
    ASSERT_TRUE(window->StartConnectorRename(CInstHandle(f.sub), 0));
    EXPECT_TRUE(Modifier().IsSelected(CInstHandle(f.sub)));
    EXPECT_EQ(window->GetLabelEdit().GetWindowText(), std::string(CInstHandle(f.sub).GetPinName(0).GetString()));
    // The strip's "*Name" command reaches the same box.
    window->GetLabelEdit().EndEdit(false, false);
    window->DoConnectorCommand(CInstHandle(f.sub), 2, CString("*Name"));
    EXPECT_TRUE(window->GetLabelEdit().IsCreated());
    EXPECT_EQ(window->GetRenameConnector(), 2);
    // The module's pins are 0 to 2, so index 3 is one past the end and is refused.
    EXPECT_FALSE(window->StartConnectorRename(CInstHandle(f.sub), 3));
}

TEST_F(RenameBoxTest, TabWrapsOverThePinsBothWays) {
    const CInstHandle module(f.sub);
    const int last = module.GetPinCount() - 1;
    ASSERT_EQ(last, 2);
    struct Case {
        int from;
        unsigned modifiers;
        int to;
    };
    // With three pins, Tab goes from 2 round to 0 and Shift+Tab from 0 round to 2; the other two
    // rows are plain steps.
    const Case cases[] = {{last, 0, 0}, {0, 0, 1}, {0, kInputShift, last}, {1, kInputShift, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from);
        ASSERT_TRUE(window->StartConnectorRename(module, c.from));
        Stroke(window->GetLabelEdit().Handle(), 0x09, c.modifiers);
        EXPECT_TRUE(window->GetLabelEdit().IsCreated());
        EXPECT_EQ(window->GetRenameConnector(), c.to);
        EXPECT_EQ(window->GetLabelEdit().GetWindowText(), std::string(module.GetPinName(c.to).GetString()));
        window->GetLabelEdit().EndEdit(false, false);
        EXPECT_EQ(window->GetRenameConnector(), -1);
    }
    // Four Tabs and four ends went by with every name unchanged, so nothing was recorded.
    EXPECT_EQ(Done(), 0u);
}

TEST_F(RenameBoxTest, AnEndRecordsOneRenameOnlyForANewText) {
    const std::vector<uint8_t> loaded = f.Bytes();
    // The same text, ended by Enter: nothing.
    window->StartRename(CInstHandle(f.edit), -1);
    Stroke(window->GetLabelEdit().Handle(), 0x0D);
    EXPECT_EQ(Done(), 0u);
    // A new label, ended by Enter and then by a focus loss: one rename.
    window->StartRename(CInstHandle(f.edit), -1);
    Type("first");
    CLabelEdit& edit = window->GetLabelEdit();
    Stroke(edit.Handle(), 0x0D);
    // Enter has already ended this edit; the second end must not record the rename again.
    edit.EndEdit(false, false);
    EXPECT_EQ(Done(), 1u);
    EXPECT_EQ(f.edit->GetLabel(), CString("first"));
    window->UndoLast();
    EXPECT_EQ(f.Bytes(), loaded);
    // A pin's new name: one rename.
    ASSERT_TRUE(window->StartConnectorRename(CInstHandle(f.sub), 1));
    Type("level");
    edit.EndEdit(false, false);
    // One, not two: the undo above took the label's rename off the count.
    EXPECT_EQ(Done(), 1u);
}

TEST_F(RenameBoxTest, TabOnALabelMovesToTheNextInTabOrder) {
    const CInstHandle next = Modifier().GetNextInTabOrder(CInstHandle(f.edit));
    const CInstHandle previous = Modifier().GetPrevInTabOrder(CInstHandle(f.edit));
    // An empty handle here would make the target check below pass without any box having moved.
    ASSERT_FALSE(next.IsEmpty());
    window->StartRename(CInstHandle(f.edit), -1);
    Type("renamed");
    Stroke(window->GetLabelEdit().Handle(), 0x09);
    EXPECT_EQ(Done(), 1u);
    EXPECT_EQ(window->GetRenameTarget(), next);
    EXPECT_EQ(window->GetLabelEdit().GetWindowText(), std::string(next.GetLabel().GetString()));
    window->GetLabelEdit().EndEdit(false, false);
    window->StartRename(CInstHandle(f.edit), -1);
    Stroke(window->GetLabelEdit().Handle(), 0x09, kInputShift);
    EXPECT_EQ(window->GetRenameTarget(), previous);
    window->GetLabelEdit().EndEdit(false, false);
    EXPECT_TRUE(window->GetRenameTarget().IsEmpty());
    // Still the one rename from "renamed": Shift+Tab left an unchanged text, so it moved the box
    // without recording.
    EXPECT_EQ(Done(), 1u);
}

}  // namespace
