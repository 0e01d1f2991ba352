// The authoring view's wheel and horizontal scroll bar: Ctrl zoom steps and
// their limits, the pointer's sheet point coming to the centre, the origin
// kept at the sheet's corner, wheel scrolling (Shift across), the bar's
// codes, and no zoom in the middle of a gesture.
#include <cmath>

#include "EditWindowFixture.h"

namespace {

class WheelZoomTest : public EditWindowTest {
protected:
    void SetView(float zoom, float x, float y) {
        f.root->m_zoom = zoom;
        Modifier().SetViewOrigin({x, y});
    }
    Gdiplus::PointF Origin() { return Modifier().GetViewOrigin(); }
};

TEST_F(WheelZoomTest, CtrlNotchesStepTheZoomWithinItsLimits) {
    struct Case {
        float zoom;
        int delta;
        float expected;
        bool repaints;
    };
    const Case cases[] = {
        {8, 120, 10, true},
        {8, -120, 6, true},
        {1, -120, 1, false},
        {180, 120, 200, true},
        {200, 120, 200, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zoom);
        SCOPED_TRACE(c.delta);
        SetView(c.zoom, 0, 0);
        const int passes = window->DrawingPasses();
        m_backend.Wheel(Handle(), c.delta, 320, 240, kInputControl);
        EXPECT_EQ(Modifier().GetZoom(), c.expected);
        EXPECT_EQ(window->DrawingPasses() > passes, c.repaints);
    }
}

TEST_F(WheelZoomTest, ThePointersSheetPointComesToTheCentre) {
    struct Case {
        float x, y;
        int px, py;
        float ox, oy;
    };
    // 640 x 480: the centre is (320, 240).
    const Case cases[] = {
        // At the centre the centre's point stays.
        {800, 600, 320, 240, 1080, 810},
        // Elsewhere the pointer's point jumps to the centre.
        {800, 600, 400, 300, 1180, 885},
        // Left of and above the sheet's corner: at the corner.
        {0, 0, 100, 100, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.px);
        SetView(8, c.x, c.y);
        m_backend.Wheel(Handle(), 120, c.px, c.py, kInputControl);
        ASSERT_EQ(Modifier().GetZoom(), 10.0f);
        EXPECT_EQ(Origin().X, c.ox);
        EXPECT_EQ(Origin().Y, c.oy);
    }
    // The grid point under the pointer lies at the centre now.
    SetView(8, 800, 600);
    m_backend.Wheel(Handle(), 120, 400, 300, kInputControl);
    EXPECT_FLOAT_EQ((320 + Origin().X) / 10.0f, (400 + 800) / 8.0f);
    EXPECT_FLOAT_EQ((240 + Origin().Y) / 10.0f, (300 + 600) / 8.0f);
}

TEST_F(WheelZoomTest, NotchesScrollTwoUnitsShiftAcross) {
    SetView(8, 80, 80);
    m_backend.Wheel(Handle(), -120, 100, 100);
    EXPECT_EQ(Origin().X, 80);
    EXPECT_EQ(Origin().Y, 96);
    m_backend.Wheel(Handle(), 120, 100, 100, kInputShift);
    EXPECT_EQ(Origin().X, 64);
    EXPECT_EQ(Origin().Y, 96);
    EXPECT_EQ(Modifier().GetZoom(), 8.0f);
    // Outside the client area, and without editing, nothing moves.
    m_backend.Wheel(Handle(), -120, 700, 100);
    window->SetEditing(false, false);
    m_backend.Wheel(Handle(), -120, 100, 100);
    m_backend.Wheel(Handle(), 120, 100, 100, kInputControl);
    EXPECT_EQ(Origin().Y, 96);
    EXPECT_EQ(Modifier().GetZoom(), 8.0f);
}

TEST_F(WheelZoomTest, HorizontalBarCodes) {
    struct Case {
        int code;
        int position;
        float x;
    };
    // Origin 800 at zoom 8 in a 640-pixel window: a page is 80 units.
    const Case cases[] = {{0, 0, 792}, {1, 0, 808}, {2, 0, 160}, {3, 0, 1440}, {4, 400, 400}, {5, 1000, 1000}, {8, 0, 800}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        SetView(8, 800, 40);
        window->OnHScroll(c.code, c.position);
        EXPECT_EQ(Origin().X, c.x);
        EXPECT_EQ(Origin().Y, 40);
        window->OnVScroll(c.code, c.position);
        EXPECT_EQ(Origin().X, c.x);
    }
    window->SetEditing(false, false);
    SetView(8, 800, 40);
    window->OnHScroll(1, 0);
    EXPECT_EQ(Origin().X, 800);
}

// A gesture's running values are pixels at the zoom of its press: the
// wheel leaves the view alone in every drag mode up to 12.
TEST_F(WheelZoomTest, NoZoomOrScrollDuringAGesture) {
    for (int mode : {1, 3, 6, 8, 11, 12}) {
        SCOPED_TRACE(mode);
        SetView(8, 80, 80);
        window->m_dragMode = mode;
        m_backend.Wheel(Handle(), 120, 100, 100, kInputControl);
        m_backend.Wheel(Handle(), -120, 100, 100);
        EXPECT_EQ(Modifier().GetZoom(), 8.0f);
        EXPECT_EQ(Origin().Y, 80);
    }
    window->m_dragMode = 13;
    m_backend.Wheel(Handle(), 120, 100, 100, kInputControl);
    EXPECT_EQ(Modifier().GetZoom(), 10.0f);
    window->m_dragMode = 0;
}

}  // namespace
