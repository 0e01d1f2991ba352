// Link drawing: the geometry as tables, the clip gaps and dashes as pixels.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "GraphFixture.h"
#include "catalogue/InOutSymbol.h"
#include "core/Link.h"
#include "base/Preferences.h"
#include "platform/gdiplus/Graphics.h"
#include "platform/gdiplus/Pen.h"
#include "platform/gdiplus/GraphicsPath.h"
#include "support/PixelProbe.h"

namespace {

using namespace Gdiplus;

constexpr ARGB kLinkWhite = 0xffffffff;
constexpr float kLinkZoom = 10.0f;

// Two components in the top module: the source's Float output at grid (2, 3),
// the target's Float input at (22, 3).
class LinkDrawingTest : public GraphTest {
protected:
    void SetUp() override {
        GraphTest::SetUp();
        source = &Add();
        source->AddOutput(ConnectorType::Float);
        source->m_x = 2;
        source->m_y = 3;
        target = &Add();
        target->AddInput(ConnectorType::Float);
        target->m_x = 22;
        target->m_y = 3;
    }

    LinkDrawGeometry Geometry(CLink* link, bool preview = false, PointF end = {0, 0}, float level = 0) {
        LinkDrawGeometry g;
        EXPECT_TRUE(link->GetDrawGeometry(kLinkZoom, preview, end, level, g));
        return g;
    }

    ProbeInst* source = nullptr;
    ProbeInst* target = nullptr;
};

void ExpectPoint(const PointF& actual, const PointF& expected, const char* what) {
    EXPECT_NEAR(actual.X, expected.X, 1e-3) << what;
    EXPECT_NEAR(actual.Y, expected.Y, 1e-3) << what;
}

TEST_F(LinkDrawingTest, StraightLinkAtZoomTen) {
    CLink* link = Join(source->Out(0), target->In(0));
    const LinkDrawGeometry g = Geometry(link);
    EXPECT_FALSE(g.curved);
    ExpectPoint(g.start, {20, 30}, "start");
    ExpectPoint(g.end, {220, 30}, "end");
    EXPECT_FLOAT_EQ(g.lineWidth, 3.0f);
    EXPECT_FLOAT_EQ(g.sourceGap, 12.0f);
    EXPECT_FLOAT_EQ(g.targetGap, 20.5f);
    // The arrow runs 20.4 .. 11.9 units before the target, its head at the end.
    ExpectPoint(g.arrowFrom, {220 - 20.4f, 30}, "arrow from");
    ExpectPoint(g.arrowTo, {220 - 11.9f, 30}, "arrow head");
    EXPECT_EQ(g.colour, 0x8000c000u);
    EXPECT_EQ(g.dashStyle, DashStyleSolid);
    EXPECT_EQ(g.sourceTicks, 0);
    EXPECT_EQ(g.targetTicks, 0);
    // The highlight level goes to the source pin's colour.
    EXPECT_EQ(Geometry(link, false, {0, 0}, 1.0f).colour, 0xdf003000u);
}

TEST_F(LinkDrawingTest, NothingWithoutBothPinsOrLength) {
    CLink* link = Join(source->Out(0), target->In(0));
    target->m_x = 2;
    LinkDrawGeometry g;
    EXPECT_FALSE(link->GetDrawGeometry(kLinkZoom, false, {0, 0}, 0, g)) << "both ends on one point";
    CLink loose(&Module());
    EXPECT_FALSE(loose.GetDrawGeometry(kLinkZoom, false, {0, 0}, 0, g)) << "no pins";
}

TEST_F(LinkDrawingTest, OverloadsAndPreviewPens) {
    CLink* link = Join(source->Out(0), target->In(0));
    struct Case {
        uint8_t flags;
        bool preview;
        ARGB colour;
        int dash;
        float width;
    };
    const Case cases[] = {
        {0, false, 0x8000c000, DashStyleSolid, 3.0f},
        {CLink::kTriggerOverload, false, 0x80ff0000, DashStyleDash, 3.0f},
        {CLink::kPullOverload, false, 0x80ff0000, DashStyleDot, 3.0f},
        {CLink::kTriggerOverload | CLink::kPullOverload, false, 0x80ff0000, DashStyleDashDot, 3.0f},
        {0, true, 0x64000000, DashStyleDash, 2.5f},
        {CLink::kTriggerOverload, true, 0x64000000, DashStyleDash, 2.5f},
    };
    for (const Case& c : cases) {
        link->m_flags = c.flags;
        const LinkDrawGeometry g = Geometry(link, c.preview);
        EXPECT_EQ(g.colour, c.colour) << int(c.flags) << " preview " << c.preview;
        EXPECT_EQ(g.dashStyle, c.dash) << int(c.flags) << " preview " << c.preview;
        EXPECT_FLOAT_EQ(g.lineWidth, c.width) << int(c.flags) << " preview " << c.preview;
    }
}

TEST_F(LinkDrawingTest, PreviewEndOverride) {
    CLink* link = Join(source->Out(0), target->In(0));
    struct Case {
        bool preview;
        PointF override;
        PointF end;
    };
    const Case cases[] = {
        {true, {0, 5}, {220, 30}},
        {true, {5, 0}, {220, 30}},
        {true, {-4, 9}, {220, 30}},
        {true, {150, 90}, {150, 90}},
        {false, {150, 90}, {220, 30}},
    };
    for (const Case& c : cases)
        ExpectPoint(Geometry(link, c.preview, c.override).end, c.end, "override");
}

TEST_F(LinkDrawingTest, TicksCountTheLinksBeforeAtEachPin) {
    ProbeInst& second = Add();
    second.AddInput(ConnectorType::Float);
    second.m_x = 22;
    second.m_y = 13;
    ProbeInst& other = Add();
    other.AddOutput(ConnectorType::Float);
    other.m_x = 2;
    other.m_y = 20;
    CLink* first = Join(source->Out(0), target->In(0));
    CLink* fromOther = Join(other.Out(0), second.In(0));
    CLink* secondOfSource = Join(source->Out(0), second.In(0));
    EXPECT_EQ(Geometry(first).sourceTicks, 0);
    EXPECT_EQ(Geometry(first).targetTicks, 0);
    EXPECT_EQ(Geometry(fromOther).targetTicks, 0);
    // The second link of the output shows one tick at its source, and its
    // place among the target's links (second) separately.
    EXPECT_EQ(Geometry(secondOfSource).sourceTicks, 1);
    EXPECT_EQ(Geometry(secondOfSource).targetTicks, 1);
    // Ticks point along the link: from the source towards the target below right.
    const LinkDrawGeometry g = Geometry(secondOfSource);
    EXPECT_NEAR(g.sourceAngle, std::atan2(100.0f, 200.0f), 1e-4);
    EXPECT_NEAR(g.targetAngle, std::atan2(-100.0f, -200.0f), 1e-4);
}

TEST_F(LinkDrawingTest, BendPointsAndCurvature) {
    CLink* link = Join(source->Out(0), target->In(0));
    link->Points().AddPoint(12, 13);
    // Straight flag: tension 0, a polyline whose first direction is the bend point.
    link->m_flags = CLink::kStraight;
    LinkDrawGeometry g = Geometry(link);
    EXPECT_TRUE(g.curved);
    EXPECT_EQ(g.tension, 0.0f);
    EXPECT_NEAR(g.sourceAngle, std::atan2(100.0f, 100.0f), 1e-3);
    // The arrow comes in along the last segment.
    EXPECT_NEAR(g.arrowTo.X - g.arrowFrom.X, 8.5f * std::cos(std::atan2(-100.0f, 100.0f)), 1e-2);

    // Curved: the stored curvature as it is; one that is not finite is the default.
    link->m_flags = 0;
    struct Case {
        float stored;
        float tension;
    };
    const Case cases[] = {
        {0.5f, 0.5f},
        {0.1f, 0.1f},
        {1e30f, 1e30f},
        {std::numeric_limits<float>::quiet_NaN(), 0.5f},
        {std::numeric_limits<float>::infinity(), 0.5f},
        {-std::numeric_limits<float>::infinity(), 0.5f},
    };
    for (const Case& c : cases) {
        GetPreferences().m_linkCurvature = c.stored;
        g = Geometry(link);
        EXPECT_EQ(g.tension, c.tension) << c.stored;
        EXPECT_TRUE(std::isfinite(g.arrowTo.X) && std::isfinite(g.arrowTo.Y)) << c.stored;
    }
    // An empty bend list still draws through the curve (a straight one).
    link->Points().RemovePoint(0);
    GetPreferences().m_linkCurvature = 0.5f;
    g = Geometry(link);
    EXPECT_TRUE(g.curved);
    EXPECT_NEAR(g.sourceAngle, 0.0f, 1e-3);
}

// Rendered: the line stops short of the source pin and the head short of the
// target; overloaded lines are broken.
TEST_F(LinkDrawingTest, RenderedGapsWidthAndDashes) {
    CLink* link = Join(source->Out(0), target->In(0));
    auto render = [&](uint8_t flags) {
        link->m_flags = flags;
        Bitmap bitmap(240, 60, PixelFormat32bppARGB);
        Graphics graphics(bitmap);
        graphics.Clear(kLinkWhite);
        link->Draw(graphics, kLinkZoom, false, {0, 0}, 0);
        return std::make_unique<PixelProbe>(bitmap);
    };
    const auto solid = render(0);
    // Inside the source gap (12 units) nothing, just past it the line.
    EXPECT_EQ(solid->CountOther(kLinkWhite, 0, 0, 31, 60), 0);
    EXPECT_GT(solid->CountOther(kLinkWhite, 33, 29, 34, 31), 0);
    // 3 units wide: in one column the ink spans three or four rows (edges blend).
    const int rows = solid->CountOther(kLinkWhite, 100, 0, 101, 60);
    EXPECT_GE(rows, 3);
    EXPECT_LE(rows, 4);
    // Past the head (11.9 units before the target) nothing.
    EXPECT_EQ(solid->CountOther(kLinkWhite, 210, 0, 240, 60), 0);
    EXPECT_GT(solid->CountOther(kLinkWhite, 204, 25, 207, 35), 0);
    // The middle of the line carries the Float colour over white.
    const ARGB middle = solid->At(120, 30);
    EXPECT_LT(middle & 0xff, 0xa0u) << std::hex << middle;
    EXPECT_GT((middle >> 8) & 0xff, (middle >> 16) & 0xff) << std::hex << middle;
    // A solid line is unbroken along its centre; overloaded ones are not.
    EXPECT_EQ(solid->CountOther(kLinkWhite, 40, 30, 190, 31), 150);
    for (uint8_t flags : {uint8_t(CLink::kTriggerOverload), uint8_t(CLink::kPullOverload),
                          uint8_t(CLink::kTriggerOverload | CLink::kPullOverload)}) {
        const auto broken = render(flags);
        EXPECT_LT(broken->CountOther(kLinkWhite, 40, 30, 190, 31), 140) << int(flags);
        EXPECT_GT(broken->CountOther(kLinkWhite, 40, 30, 190, 31), 20) << int(flags);
    }
}

}  // namespace
