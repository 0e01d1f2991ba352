// Link handles: bend points, the curve's hit tests and geometry, the curve
// judged by tests/oracles/cardinal.py.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>

#include "core/GraphFixture.h"
#include "core/LinkCurve.h"
#include "editor/LinkHandle.h"
#include "platform/gdiplus/GraphicsPath.h"
#include "platform/win/WindowInput.h"
#include "support/TemporaryFolder.h"

namespace {

using Gdiplus::PointF;
using Gdiplus::RectF;

// The source's output at grid (2, 3), the target's input at (22, 3).
class LinkHandleTest : public GraphTest {
protected:
    // Lays one level link from x = 2 to x = 22, so at zoom 10 it runs along y = 30 pixels and
    // (120, 30) is its middle. The tests' pixel values depend on these positions, and the tension
    // of 0.5 they expect comes from the curvature set here.
    void SetUp() override {
        GraphTest::SetUp();
        ResetKeyState();
        GetPreferences().m_linkCurvature = 0.5f;
        source = &Add();
        source->AddOutput(ConnectorType::Float);
        source->m_x = 2;
        source->m_y = 3;
        target = &Add();
        target->AddInput(ConnectorType::Float);
        target->m_x = 22;
        target->m_y = 3;
        link = Join(source->Out(0), target->In(0));
    }
    // Held modifiers outlive the handle that reads them, so they are dropped here too, or a test
    // that called HoldShiftAndControl would leave them to whatever runs next.
    void TearDown() override {
        ResetKeyState();
        GraphTest::TearDown();
    }

    // AddBendPoint takes no modifiers argument; it sees the keys through the shared key state set
    // here. They stay down until ResetKeyState, across several calls in one test.
    static void HoldShiftAndControl() {
        WindowInput input;
        input.modifiers = kInputShift | kInputControl;
        UpdateKeyState(input);
    }

    ProbeInst* source = nullptr;
    ProbeInst* target = nullptr;
    CLink* link = nullptr;
};

// Without a link, HitSegment answers 0, the same value as a hit on the first segment, whereas a
// miss on a real link gives -1. HitTest is what tells the two apart.
TEST_F(LinkHandleTest, EmptyHandleGivesNeutralAnswers) {
    CLinkHandle none;
    EXPECT_TRUE(none.GetStartHandle().IsEmpty());
    EXPECT_EQ(none.GetStartPosition(), -1);
    EXPECT_EQ(none.GetEndPosition(), -1);
    EXPECT_EQ(none.GetColour(0), 0x80000000u);
    EXPECT_FALSE(none.HitTest({100, 30}, 10));
    EXPECT_EQ(none.HitSegment({100, 30}, 10), 0);
    EXPECT_EQ(none.AddBendPoint({100, 30}, 10), -1);
    // Starts off the expected value, so the check below shows that the call overwrites it even
    // when there is no link.
    PointF nearest{5, 5};
    PointF normal;
    none.GetNearestPoint({1, 1}, 10, nearest, normal);
    EXPECT_EQ(nearest, (PointF{0, 0}));
    EXPECT_EQ(normal, (PointF{0, 1}));
    const RectF bounds = none.GetBounds(10);
    EXPECT_EQ(bounds.Width, 0);
    EXPECT_FALSE(CLinkHandle::Reattach(nullptr));
}

TEST_F(LinkHandleTest, EndsAndPlaces) {
    ProbeInst& other = Add();
    other.AddInput(ConnectorType::Float);
    other.AddOutput(ConnectorType::Float);
    Join(source->Out(0), other.In(0));
    // The fixture's link reached this input first, so the new one takes place 1 there, while it is
    // the first on the other component's output and takes place 0.
    CLink* second = Join(other.Out(0), target->In(0));
    const CLinkHandle handle(second);
    EXPECT_EQ(handle.GetStartHandle(), CInstHandle(&other));
    EXPECT_EQ(handle.GetEndHandle(), CInstHandle(target));
    EXPECT_EQ(handle.GetStartPin(), 1) << "the output after the component's one input";
    EXPECT_EQ(handle.GetEndPin(), 0);
    EXPECT_EQ(handle.GetStartPosition(), 0);
    EXPECT_EQ(handle.GetEndPosition(), 1);
    EXPECT_EQ(handle.GetEndType(), ConnectorType::Float);
    EXPECT_EQ(CLinkHandle(link).GetStartPoint(), (PointF{2, 3}));
    EXPECT_EQ(CLinkHandle(link).GetEndPoint(), (PointF{22, 3}));
}

// The hit pen is 0.3 x zoom + 4 pixels wide: its edge lies half of that
// either side of the line at y = 3 grid units.
TEST_F(LinkHandleTest, HitPenWidthFollowsTheZoom) {
    struct Case {
        float zoom;
        float offset;  // pixels below the line
        bool hit;
    };
    // At zoom 10 the pen is 7 pixels wide and reaches 3.5 either side, so 3.3 hits and 3.7 misses.
    // At zoom 1 it is 4.3 wide and reaches 2.15, so 2.0 hits and 2.3 misses.
    const Case cases[] = {
        {10, 3.3f, true},
        {10, 3.7f, false},
        {10, -3.3f, true},
        {10, -3.7f, false},
        {1, 2.0f, true},
        {1, 2.3f, false},
        {1, -2.0f, true},
        {1, -2.3f, false},
    };
    const CLinkHandle handle(link);
    for (const Case& c : cases) {
        // x = 12 is halfway between the pins at 2 and 22, so the ends of the link play no part in
        // the result.
        const PointF point{12 * c.zoom, 3 * c.zoom + c.offset};
        EXPECT_EQ(handle.HitTest(point, c.zoom), c.hit) << c.zoom << " " << c.offset;
        EXPECT_EQ(handle.HitSegment(point, c.zoom), c.hit ? 0 : -1) << c.zoom << " " << c.offset;
    }
    EXPECT_FLOAT_EQ(LinkHitPenWidth(10), 7.0f);
    EXPECT_FLOAT_EQ(LinkHitPenWidth(1), 4.3f);
}

TEST_F(LinkHandleTest, BendPointEdits) {
    CLinkHandle handle(link);
    // The point is given in pixels and stored in whole grid units: (120, 31) at zoom 10 is (12,
    // 3.1), kept as (12, 3). The result is the index of the segment hit, which is also where the
    // new point goes in the list.
    EXPECT_EQ(handle.AddBendPoint({120, 31}, 10), 0) << "a link without bend points has one segment";
    ASSERT_TRUE(handle.HasBendPoints());
    EXPECT_EQ(handle.GetBendPoints(1), (std::vector<PointF>{{12, 3}}));
    EXPECT_FALSE(handle.IsStraight());
    EXPECT_EQ(handle.AddBendPoint({160, 30}, 10), 1) << "the segment after the first bend point";
    EXPECT_EQ(handle.GetBendPoints(1), (std::vector<PointF>{{12, 3}, {16, 3}}));
    // A point off the curve adds nothing; the list still holds two points for the moves that
    // follow.
    EXPECT_EQ(handle.AddBendPoint({500, 500}, 10), -1);

    // Division by the zoom comes first, then rounding and clamping: -40 becomes -4 and is held at
    // 0, and 55 becomes 5.5 and is stored as 6.
    handle.MoveBendPoint(0, {-40, 55}, 10);
    EXPECT_EQ(handle.GetBendPoints(1)[0], (PointF{0, 6})) << "left of the origin stores 0; 5.5 rounds away";
    handle.MoveBendPoint(5, {10, 10}, 10);
    EXPECT_EQ(handle.GetBendPoints(1).size(), 2u);

    // An index past the end is ignored. Removing index 0 twice empties the list, because the
    // second point moves down to 0 after the first removal.
    handle.RemoveBendPoint(7);
    handle.RemoveBendPoint(0);
    handle.RemoveBendPoint(0);
    EXPECT_FALSE(handle.HasBendPoints()) << "the last point takes the list with it";
    EXPECT_EQ(link->m_points, nullptr);

    std::vector<PointF> points{{30, 40}, {50, 60}};
    handle.SetBendPoints(points, 10);
    EXPECT_TRUE(points.empty()) << "consumed";
    EXPECT_EQ(handle.GetBendPoints(10), (std::vector<PointF>{{30, 40}, {50, 60}}));
    // The offset is in grid units, not pixels: (3, 4) and (5, 6) moved by (2, -1) become (5, 3)
    // and (7, 5).
    handle.OffsetBendPoints(2, -1);
    EXPECT_EQ(handle.GetBendPoints(1), (std::vector<PointF>{{5, 3}, {7, 5}}));
    EXPECT_EQ(handle.GetAllPoints(), (std::vector<PointF>{{2, 3}, {5, 3}, {7, 5}, {22, 3}}));
    // The vector was emptied by the earlier call, so this passes an empty list, which removes the
    // bend points.
    handle.SetBendPoints(points, 10);
    EXPECT_FALSE(handle.HasBendPoints());
}

TEST_F(LinkHandleTest, ShiftAndControlMakeTheFirstBendPointACorner) {
    CLinkHandle handle(link);
    HoldShiftAndControl();
    EXPECT_EQ(handle.AddBendPoint({120, 30}, 10), 0);
    EXPECT_TRUE(handle.IsStraight());
    EXPECT_EQ(handle.GetTension(), 0.0f);
    // Back to a curve with the keys still down, so the next point shows that a second bend leaves
    // the style alone.
    handle.ToggleStraight();
    EXPECT_EQ(handle.AddBendPoint({170, 30}, 10), 1);
    EXPECT_FALSE(handle.IsStraight()) << "only the first point makes a corner";
    EXPECT_EQ(handle.GetTension(), 0.5f);
}

// A straight link through (12, 13) runs along two straight segments; the
// curved one swings away from their middles.
TEST_F(LinkHandleTest, StraightLinkIsAPolyline) {
    CLinkHandle handle(link);
    std::vector<PointF> bend{{12, 13}};
    handle.SetBendPoints(bend, 1);
    const float zoom = 10;
    const PointF onFirst{70, 80};    // middle of (2, 3) - (12, 13)
    const PointF onSecond{170, 80};  // middle of (12, 13) - (22, 3)
    handle.ToggleStraight();
    EXPECT_EQ(handle.GetTension(), 0.0f);
    EXPECT_EQ(handle.HitSegment(onFirst, zoom), 0);
    EXPECT_EQ(handle.HitSegment(onSecond, zoom), 1);
    // The second toggle restores the curve without touching the bend point. The curve then passes
    // more than 3.5 pixels, half the pen at zoom 10, from both middles.
    handle.ToggleStraight();
    EXPECT_EQ(handle.HitSegment(onFirst, zoom), -1);
    EXPECT_EQ(handle.HitSegment(onSecond, zoom), -1);
}

TEST_F(LinkHandleTest, HitBendPointSquareIsHalfOpen) {
    CLinkHandle handle(link);
    std::vector<PointF> bends{{10, 10}, {20, 20}};
    handle.SetBendPoints(bends, 1);
    struct Case {
        PointF point;
        int expected;
    };
    // The arguments 4 and 8 are the half-size in pixels and the zoom. The bend at (10, 10) is
    // drawn at (80, 80), so its square takes in 76 but not 84 on either axis. The second one, at
    // (160, 160), covers 156 up to but not including 164.
    const Case cases[] = {
        {{76, 80}, 0},
        {{84, 80}, -1},
        {{80, 76}, 0},
        {{80, 84}, -1},
        {{156, 163}, 1},
        {{0, 0}, -1},
    };
    for (const Case& c : cases) {
        // Preset to a value no case expects: a hit must return the bend point's own pixel
        // position, not the query point, and a miss must reset it to (0, 0).
        PointF at{9, 9};
        EXPECT_EQ(handle.HitBendPoint(c.point, 4, 8, at), c.expected) << c.point.X << "," << c.point.Y;
        const PointF expected = c.expected == 0 ? PointF{80, 80} : c.expected == 1 ? PointF{160, 160}
                                                                                   : PointF{0, 0};
        EXPECT_EQ(at, expected);
    }
}

TEST_F(LinkHandleTest, BoundsOfAStraightAndACurvedLink) {
    CLinkHandle handle(link);
    // The link now climbs from y = 3 to y = 1, so end minus start would give a height of -20. The
    // rectangle must start at the upper end instead, at y = 10 with height 20.
    target->m_y = 1;
    RectF bounds = handle.GetBounds(10);
    EXPECT_EQ(bounds.X, 20);
    EXPECT_EQ(bounds.Y, 10) << "made non-negative";
    EXPECT_EQ(bounds.Width, 200);
    EXPECT_EQ(bounds.Height, 20);
    std::vector<PointF> bend{{12, 9}};
    handle.SetBendPoints(bend, 1);
    bounds = handle.GetBounds(1);
    // Limits rather than exact values, because a curve may swing beyond its points; the bounds
    // must at least take in the end at y = 1 and the bend at y = 9.
    EXPECT_LE(bounds.Y, 1);
    EXPECT_GE(bounds.Y + bounds.Height, 9);
}

// Bend points stay on the sheet: no coordinate wraps to the far side.
TEST_F(LinkHandleTest, Mends_BendPointsStayOnTheSheet) {
    CLinkHandle handle(link);
    struct Case {
        PointF point;  // at zoom 1
        PointF stored;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Finite values are clamped to 0 to 32767 and halves round up, as 2.5 to 3. NaN and infinity
    // are stored as 0, so infinity does not end at the far edge as 1e30 does.
    const Case cases[] = {
        {{-5, 40000}, {0, 32767}},
        {{70000, -70000}, {32767, 0}},
        {{nan, 2.5f}, {0, 3}},
        {{std::numeric_limits<float>::infinity(), 1e30f}, {0, 32767}},
    };
    for (const Case& c : cases) {
        std::vector<PointF> points{c.point};
        handle.SetBendPoints(points, 1);
        EXPECT_EQ(handle.GetBendPoints(1), (std::vector<PointF>{c.stored})) << c.point.X << "," << c.point.Y;
    }
    std::vector<PointF> nearEdge{{32760, 5}, {3, 32767}};
    handle.SetBendPoints(nearEdge, 1);
    // Moving clamps each coordinate on its own: 32760 + 20 stops at 32767 and 5 - 10 stops at 0,
    // while the second point moves in full to (23, 32757).
    handle.OffsetBendPoints(20, -10);
    EXPECT_EQ(handle.GetBendPoints(1), (std::vector<PointF>{{32767, 0}, {23, 32757}}));
}

TEST_F(LinkHandleTest, Mends_FullPointListTakesNoMorePoints) {
    CLinkHandle handle(link);
    std::vector<PointF> points;
    for (int i = 0; i < CLinkPointList::kMaxPoints; ++i)
        points.push_back({static_cast<float>(40 + i), 30});
    handle.SetBendPoints(points, 1);
    const std::vector<PointF> before = handle.GetBendPoints(1);
    ASSERT_EQ(static_cast<int>(before.size()), CLinkPointList::kMaxPoints);
    // With the keys held, a first bend point would make the link straight. A refused point must
    // leave both the list and the style unchanged.
    HoldShiftAndControl();
    // On the segment from the output pin (2, 3) to the first bend point (40, 30).
    EXPECT_EQ(handle.AddBendPoint({21, 16.5f}, 1), -1);
    EXPECT_EQ(handle.GetBendPoints(1), before);
    EXPECT_FALSE(handle.IsStraight());
}

// The nearest point is judged against every flattened segment's nearest point.
TEST_F(LinkHandleTest, Mends_NearestPointIsTheNearest) {
    // A new seed each run; the failure messages print it so that a failing run can be repeated.
    const unsigned seed = std::random_device{}();
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> coordinate(0, 40);
    CLinkHandle handle(link);
    const float zoom = 8;
    for (int round = 0; round < 20; ++round) {
        std::vector<PointF> bends;
        for (int i = 0; i < 3; ++i)
            bends.push_back({std::round(coordinate(random)), std::round(coordinate(random))});
        handle.SetBendPoints(bends, 1);
        Gdiplus::GraphicsPath path;
        AddLinkCurve(path, GetLinkCurvePoints(*link, zoom), GetLinkTension(*link));
        // The tolerance grows with the zoom and is one pixel here, at zoom 8. The reference
        // distances are measured on this polyline, so a different tolerance would compare against
        // another shape.
        path.Flatten(nullptr, 0.125f * zoom);
        const std::vector<PointF> flat = path.GetPoints();
        for (int query = 0; query < 10; ++query) {
            const PointF p{coordinate(random) * zoom, coordinate(random) * zoom};
            double brute = std::numeric_limits<double>::infinity();
            // Written as i + 1 < size so that an empty path does not wrap the unsigned count. Each
            // segment is sampled at 201 evenly spaced places, both ends included.
            for (size_t i = 0; i + 1 < flat.size(); ++i) {
                for (int k = 0; k <= 200; ++k) {
                    const double t = k / 200.0;
                    const double x = flat[i].X + t * (flat[i + 1].X - flat[i].X);
                    const double y = flat[i].Y + t * (flat[i + 1].Y - flat[i].Y);
                    brute = std::min(brute, std::hypot(x - p.X, y - p.Y));
                }
            }
            PointF nearest;
            PointF normal;
            handle.GetNearestPoint(p, zoom, nearest, normal);
            const double ours = std::hypot(nearest.X - p.X, nearest.Y - p.Y);
            // Checked one way only: the samples can step over the true nearest place, so the
            // handle's distance may be smaller than theirs but not larger, apart from float error.
            ASSERT_LE(ours, brute + 1e-3) << "seed " << seed << " round " << round;
            ASSERT_NEAR(std::hypot(normal.X, normal.Y), 1.0, 1e-4) << "seed " << seed;
        }
    }
}

// Random point sequences at three tensions: our curve, bounds and segment
// hits judged by the oracle. A fresh seed each run, beside seeds that once
// found hooks, turns back and tight bends.
class LinkCurveOracleTest : public LinkHandleTest, public ::testing::WithParamInterface<unsigned> {};

// Writes each case as text, with its tension, pen width and points, then the flattened curve, the
// bounds and the hit results, and lets the script judge the whole file by its exit status. A fixed
// seed stands for its sequence of draws, so adding, removing or reordering a random call changes
// what the stored seeds reproduce.
TEST_P(LinkCurveOracleTest, CurveAgreesWithTheOracle) {
    const unsigned seed = GetParam() ? GetParam() : std::random_device{}();
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> grid(0, 30);
    std::uniform_real_distribution<float> jitter(-9, 9);
    std::ostringstream file;
    const float zoom = 8;
    CLinkHandle handle(link);
    for (const float tension : {0.0f, 0.5f, 1.0f}) {
        // The tension reaches the curve through this preference, since the link is not straight.
        // SetUp puts 0.5 back for the next test.
        GetPreferences().m_linkCurvature = tension;
        for (int round = 0; round < 4; ++round) {
            source->m_x = static_cast<short>(grid(random));
            source->m_y = static_cast<short>(grid(random));
            target->m_x = static_cast<short>(grid(random));
            target->m_y = static_cast<short>(grid(random));
            std::vector<PointF> bends;
            // The four rounds get 1, 2, 3 and 1 bend points, so a link without bends is not among
            // these cases.
            for (int i = 0; i <= round % 3; ++i)
                bends.push_back({static_cast<float>(grid(random)), static_cast<float>(grid(random))});
            handle.SetBendPoints(bends, 1);
            const std::vector<PointF> points = GetLinkCurvePoints(*link, zoom);
            file << "case " << tension << " " << LinkHitPenWidth(zoom);
            for (const PointF& p : points)
                file << " " << p.X << " " << p.Y;
            Gdiplus::GraphicsPath path;
            AddLinkCurve(path, points, handle.GetTension());
            path.Flatten(nullptr, 0.1f);
            file << "\nflat";
            for (const PointF& p : path.GetPoints())
                file << " " << p.X << " " << p.Y;
            const RectF bounds = handle.GetBounds(zoom);
            file << "\nbounds " << bounds.X << " " << bounds.Y << " " << bounds.Width << " " << bounds.Height << "\n";
            const std::vector<PointF> flat = path.GetPoints();
            // Queries start from every third flattened vertex and move up to 9 pixels on each
            // axis. The pen at zoom 8 is 6.4 wide and reaches 3.2, so the queries can fall on both
            // sides of its edge.
            for (size_t i = 0; i < flat.size(); i += 3) {
                const PointF q{flat[i].X + jitter(random), flat[i].Y + jitter(random)};
                file << "hit " << q.X << " " << q.Y << " " << handle.HitSegment(q, zoom) << "\n";
            }
        }
    }
    TemporaryFolder folder;
    // The unnamed stream closes at the end of this statement, so the file is complete before the
    // script opens it.
    std::ofstream(folder.Path("curves.txt")) << file.str();
    std::string output;
    const int status = CaptureCommand(
        "/usr/bin/python3 " + SourcePath("tests/oracles/cardinal.py").string() + " check " +
            folder.Path("curves.txt").string(),
        output);
    EXPECT_EQ(status, 0) << "seed " << seed << "\n"
                         << output;
}

// 0 asks for a fresh seed; the others replay fixed sequences.
INSTANTIATE_TEST_SUITE_P(Seeds, LinkCurveOracleTest, ::testing::Values(0u, 11u, 30u, 54u));

}  // namespace
