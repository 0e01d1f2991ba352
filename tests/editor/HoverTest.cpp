// The hover steps of pointer moves in the authoring view: a pin under the
// pointer is highlighted with its readout (pulsing for outputs and linked
// inputs), else a link under it shows its readout; moving off ends either.
#include <cmath>
#include <vector>

#include "EditWindowFixture.h"
#include "editor/LinkHandle.h"

namespace {

class HoverTest : public EditWindowTest {
protected:
    float Zoom() { return Modifier().GetZoom(); }
    POINT Client(const Gdiplus::PointF& sheet) {
        const Gdiplus::PointF origin = Modifier().GetViewOrigin();
        return POINT{static_cast<LONG>(std::lround(sheet.X - origin.X)),
                     static_cast<LONG>(std::lround(sheet.Y - origin.Y))};
    }
    POINT Pin(CInst* component, int pin) {
        const Gdiplus::RectF r = CInstHandle(component).GetPinRect(pin, Zoom());
        return Client(Gdiplus::PointF{r.X + r.Width / 2, r.Y + r.Height / 2});
    }
    void MoveTo(POINT p) { window->OnMouseMove(0, p.x, p.y); }
    const CSchematicWnd::ConnectorReadout& PinReadout() { return window->GetConnectorReadout(); }
    const CSchematicWnd::LinkReadout& LinkReadout() { return window->GetLinkReadout(); }
    static constexpr POINT kEmpty{600, 400};
};

TEST_F(HoverTest, PinsAreHighlightedAndPulseWhenTheyCarryValues) {
    CInst* spare = ActionsFixture::Add(*f.root, 11, 50, 2, "spare");
    struct Case {
        const char* name;
        CInst* component;
        int pin;
        bool pulse;
    };
    const Case cases[] = {
        {"output", f.edit, ActionsFixture::FirstOutput(f.edit), true},
        {"linked input", f.sub, 0, true},
        {"unlinked input", spare, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MoveTo(Pin(c.component, c.pin));
        ASSERT_TRUE(PinReadout().active);
        const CConnectorBase* expected = c.pin < c.component->GetInputCount()
                                             ? static_cast<CConnectorBase*>(c.component->m_inputs[c.pin].get())
                                             : c.component->m_outputs[c.pin - c.component->GetInputCount()].get();
        EXPECT_EQ(PinReadout().connector, expected);
        EXPECT_EQ(PinReadout().pulse, c.pulse);
        EXPECT_FALSE(LinkReadout().active);
        MoveTo(kEmpty);
        EXPECT_FALSE(PinReadout().active);
    }
}

TEST_F(HoverTest, ALinkUnderThePointerShowsItsReadoutUntilThePointerLeaves) {
    const CLinkHandle link = CInstHandle(f.sub).GetLastLink(0);
    ASSERT_FALSE(link.IsEmpty());
    // A point on the link halfway between its ends, away from both components.
    const Gdiplus::PointF from = CInstHandle(f.edit).GetPinPosition(ActionsFixture::FirstOutput(f.edit), Zoom());
    const Gdiplus::PointF to = CInstHandle(f.sub).GetPinPosition(0, Zoom());
    Gdiplus::PointF on;
    Gdiplus::PointF normal;
    link.GetNearestPoint(Gdiplus::PointF{(from.X + to.X) / 2, (from.Y + to.Y) / 2}, Zoom(), on, normal);
    ASSERT_TRUE(link.HitTest(on, Zoom()));
    MoveTo(Client(on));
    ASSERT_TRUE(LinkReadout().active);
    EXPECT_EQ(LinkReadout().link, link.Get());
    EXPECT_FALSE(PinReadout().active);
    // Along the link the readout follows the pointer.
    Gdiplus::PointF further;
    link.GetNearestPoint(Gdiplus::PointF{on.X + 8, on.Y}, Zoom(), further, normal);
    if (link.HitTest(further, Zoom()) && Client(further).x != Client(on).x) {
        MoveTo(Client(further));
        ASSERT_TRUE(LinkReadout().active);
        EXPECT_NE(LinkReadout().point.X, on.X);
    }
    // Over a pin the pin wins; off everything, neither shows.
    MoveTo(Pin(f.sub, 0));
    EXPECT_TRUE(PinReadout().active);
    EXPECT_FALSE(LinkReadout().active);
    MoveTo(Client(on));
    EXPECT_TRUE(LinkReadout().active);
    MoveTo(kEmpty);
    EXPECT_FALSE(LinkReadout().active);
    EXPECT_FALSE(PinReadout().active);
    // Nothing hovered is recorded.
    EXPECT_EQ(Done(), 0u);
}

}  // namespace
