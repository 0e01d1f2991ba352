// Double clicks in the authoring view: into a selected module, out of a
// module from empty sheet (left or right button), and otherwise a second
// press; none of them records an edit.
#include <cmath>
#include <vector>

#include "EditWindowFixture.h"

namespace {

class DoubleClickTest : public EditWindowTest {
protected:
    CInstCustom* Shown() { return Modifier().GetShownModule(); }
    POINT Client(const Gdiplus::PointF& sheet) {
        const Gdiplus::PointF origin = Modifier().GetViewOrigin();
        return POINT{static_cast<LONG>(std::lround(sheet.X - origin.X)),
                     static_cast<LONG>(std::lround(sheet.Y - origin.Y))};
    }
    POINT Body(CInst* component) {
        const Gdiplus::RectF r = CInstHandle(component).GetScaledGridRect(Modifier().GetZoom());
        return Client(Gdiplus::PointF{r.X + r.Width / 2, r.Y + r.Height / 2});
    }
    POINT Pin(CInst* component, int pin) {
        const Gdiplus::RectF r = CInstHandle(component).GetPinRect(pin, Modifier().GetZoom());
        return Client(Gdiplus::PointF{r.X + r.Width / 2, r.Y + r.Height / 2});
    }
    // As the window system delivers a double click: press, release, the
    // double click in place of the second press, release.
    void DoubleClick(POINT p, unsigned flags = 0) {
        window->OnLButtonDown(MK_LBUTTON | flags, p.x, p.y);
        window->OnLButtonUp(flags, p.x, p.y);
        window->OnLButtonDblClk(MK_LBUTTON | flags, p.x, p.y);
        window->OnLButtonUp(flags, p.x, p.y);
    }
    void RightDoubleClick(POINT p) {
        window->OnRButtonDown(MK_RBUTTON, p.x, p.y);
        window->OnRButtonUp(0, p.x, p.y);
        window->OnRButtonDblClk(MK_RBUTTON, p.x, p.y);
        window->OnRButtonUp(0, p.x, p.y);
    }
    static constexpr POINT kEmpty{600, 400};
};

TEST_F(DoubleClickTest, IntoAModuleAndOutFromEmptySheet) {
    const std::vector<uint8_t> loaded = f.Bytes();
    // Into the module, whether it was selected before or the first press selects it.
    for (bool selectedFirst : {true, false}) {
        SCOPED_TRACE(selectedFirst ? "selected" : "unselected");
        Modifier().GoToModule(CInstHandle(f.root));
        if (selectedFirst)
            Select({f.sub});
        else
            Modifier().ClearSelection(false);
        DoubleClick(Body(f.sub));
        EXPECT_EQ(Shown(), f.sub);
        EXPECT_EQ(window->m_dragMode, 0);
    }
    // Out again from empty sheet, with either button: the module left is selected.
    for (bool right : {false, true}) {
        SCOPED_TRACE(right ? "right" : "left");
        ASSERT_TRUE(Modifier().EnterModule(CInstHandle(f.sub)));
        if (right)
            RightDoubleClick(kEmpty);
        else
            DoubleClick(kEmpty);
        EXPECT_EQ(Shown(), f.root);
        ASSERT_EQ(Modifier().GetSelection().size(), 1u);
        EXPECT_EQ(Modifier().GetSelection().front().Get(), f.sub);
        EXPECT_EQ(window->m_dragMode, 0);
    }
    EXPECT_EQ(Done(), 0u);
    EXPECT_EQ(f.Bytes(), loaded);
}

// A double click on an action-bar button runs the button once: the double
// click that follows its click is swallowed.
TEST_F(DoubleClickTest, TheDoubleClickAfterAnActionBarClickIsSwallowed) {
    Select({f.sub});
    window->Repaint();
    int button = -1;
    for (int i = 0; i < 32 && button < 0; ++i) {
        if (Modifier().GetActionButtonType(i) == 2)
            button = i;
    }
    ASSERT_GE(button, 0) << "\"Move Into Module\" shows for one module";
    const Gdiplus::RectF r = Modifier().GetActionButtonRect(button);
    const POINT p = Client(Gdiplus::PointF{r.X + r.Width / 2, r.Y + r.Height / 2});
    window->OnMouseMove(0, p.x, p.y);
    ASSERT_EQ(window->GetHoveredActionButton(), button);
    DoubleClick(p);
    // Entered once; the swallowed double click did not leave it again.
    EXPECT_EQ(Shown(), f.sub);
    EXPECT_FALSE(window->IsDoubleClickSwallowed());
    EXPECT_EQ(Done(), 0u);
}

TEST_F(DoubleClickTest, ElsewhereItIsASecondPress) {
    const std::vector<uint8_t> loaded = f.Bytes();
    // On a primitive: selected by the presses, nothing entered.
    DoubleClick(Body(f.wirelessOut));
    EXPECT_EQ(Shown(), f.root);
    ASSERT_EQ(Modifier().GetSelection().size(), 1u);
    EXPECT_EQ(Modifier().GetSelection().front().Get(), f.wirelessOut);
    // On empty sheet at the root: there is no level above; the second press
    // starts a band that selects nothing.
    DoubleClick(kEmpty);
    EXPECT_EQ(Shown(), f.root);
    EXPECT_TRUE(Modifier().GetSelection().empty());
    // On a selected module's linked input: the pin, not the way in.
    Select({f.sub});
    ASSERT_TRUE(CInstHandle(f.sub).IsInputLinked(0));
    DoubleClick(Pin(f.sub, 0));
    EXPECT_EQ(Shown(), f.root);
    EXPECT_EQ(window->m_dragMode, 0);
    while (window->CanUndo())
        window->UndoLast();
    EXPECT_EQ(f.Bytes(), loaded);
}

TEST_F(DoubleClickTest, WithoutEditingNothingHappens) {
    window->SetEditing(false, false);
    Select({f.sub});
    DoubleClick(Body(f.sub));
    EXPECT_EQ(Shown(), f.root);
    window->SetEditing(true, true);
    ASSERT_TRUE(Modifier().EnterModule(CInstHandle(f.sub)));
    window->SetEditing(false, false);
    RightDoubleClick(kEmpty);
    DoubleClick(kEmpty);
    EXPECT_EQ(Shown(), f.sub);
}

}  // namespace
