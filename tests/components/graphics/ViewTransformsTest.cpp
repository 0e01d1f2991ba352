// View transforms, clips, loops, mouse areas and redraw triggers, fed by a
// panel stand-in above and recorded by a sink below.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>
#include <vector>

#include "catalogue/ConnectorTypes.h"
#include "components/graphics/InstDrawInvalidate.h"
#include "components/graphics/InstViewTransforms.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "engine/Ticker.h"
#include "support/PixelProbe.h"
#include "tests/components/bench/ComponentBench.h"
#include "tests/components/graphics/MouseDoubles.h"
#include "tests/components/graphics/ViewDoubles.h"

namespace {

using namespace ConnectorType;
using Gdiplus::RectF;
using Kind = GuiMouseEvent::Kind;

// Checks how view components carry three kinds of traffic: draw requests and mouse records going
// down, redraw requests going up. A component under test usually sits between a panel double,
// which sends records and collects redraws, and a sink, which notes what got through. Positions
// are mapped backwards on the way down and areas forwards on the way up, so the two directions use
// opposite transforms. The later tests leave geometry aside and look at when a redraw is carried
// out: at once, or at a tick that the bench advances by hand.
constexpr float kTransformNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kTransformInfinity = std::numeric_limits<float>::infinity();

// The panel and sink pointers always refer to the latest chain, so a test reads its results before
// it builds the next one.
class ViewTransforms : public ::testing::Test {
protected:
    // The component between a panel above and a sink below, with its Float
    // inputs 1.. fed the values.
    CInst* Between(int id, std::vector<float> inputs) {
        CInst* component = bench.Create(id);
        panel = new PanelDouble(&bench.Engine(), &bench.Root());
        sink = new MouseSink(&bench.Root());
        bench.Join(panel, 0, component, 0);
        bench.Join(component, 0, sink, 0);
        for (size_t i = 0; i < inputs.size(); ++i)
            bench.Feed(component, static_cast<int>(i + 1), Float)->floatValue = inputs[i];
        return component;
    }

    ComponentBench bench;
    PanelDouble* panel = nullptr;
    MouseSink* sink = nullptr;
};

TEST_F(ViewTransforms, RotationMapsPositionsBackAndRedrawAreasForward) {
    // Centre (10, 10) and 90 degrees. With y pointing down, a point (x, y) is drawn at (20 - y,
    // x), so what the panel sees at (11, 10) belongs to (10, 9) below.
    CInst* rotate = Between(107, {10, 10, 90});
    GuiMouseEvent event = panel->Send(Kind::kLeftDown, 11, 10);
    ASSERT_EQ(sink->seen.size(), 1u);
    EXPECT_NEAR(sink->seen[0].x, 10.0f, 1e-5);
    EXPECT_NEAR(sink->seen[0].y, 9.0f, 1e-5);
    EXPECT_FLOAT_EQ(event.x, 11.0f) << "the record's own position comes back";

    // Position queries are a separate path from mouse records and must use the same backward
    // mapping.
    rotate->L2R_GetMousePositionInfo(bench.NewTriggerId(), Gdiplus::PointF{11, 10}, 0);
    ASSERT_EQ(sink->points.size(), 1u);
    EXPECT_NEAR(sink->points[0].Y, 9.0f, 1e-5);

    // The opposite corners (10, 10) and (12, 11) are drawn at (10, 10) and (9, 12). The box around
    // them starts at (9, 10), and width and height have changed places.
    sink->m_inputs[0]->R2L_RedrawArea(bench.NewTriggerId(), RectF{10, 10, 2, 1});
    ASSERT_EQ(panel->areas.size(), 1u);
    EXPECT_NEAR(panel->areas[0].X, 9.0f, 1e-5);
    EXPECT_NEAR(panel->areas[0].Y, 10.0f, 1e-5);
    EXPECT_NEAR(panel->areas[0].Width, 1.0f, 1e-5);
    EXPECT_NEAR(panel->areas[0].Height, 2.0f, 1e-5);
}

// Each set has one bad figure, in the angle or in the centre. Positions and areas must then pass
// unchanged, without NaN spreading into them.
TEST_F(ViewTransforms, ANonFiniteAngleOrCentreCountsAsNoRotation) {
    for (const std::vector<float>& inputs : {std::vector<float>{10, 10, kTransformNaN}, std::vector<float>{kTransformInfinity, 0, 90},
                                             std::vector<float>{0, kTransformNaN, 45}}) {
        Between(107, inputs);
        panel->Send(Kind::kLeftDown, 3, 4);
        ASSERT_EQ(sink->seen.size(), 1u);
        EXPECT_FLOAT_EQ(sink->seen[0].x, 3.0f);
        EXPECT_FLOAT_EQ(sink->seen[0].y, 4.0f);
        sink->m_inputs[0]->R2L_RedrawArea(bench.NewTriggerId(), RectF{1, 2, 3, 4});
        ASSERT_EQ(panel->areas.size(), 1u);
        EXPECT_FLOAT_EQ(panel->areas[0].Width, 3.0f);
    }
}

TEST_F(ViewTransforms, ScaleDividesPositionsAndScalesRedrawAreasUp) {
    // Down the chain 8 and 6 are divided by 2; up the chain the area 1, 2, 3, 4 becomes 2, 4, 6,
    // 8.
    Between(162, {2, 2});
    panel->Send(Kind::kMove, 8, 6);
    ASSERT_EQ(sink->seen.size(), 1u);
    EXPECT_FLOAT_EQ(sink->seen[0].x, 4.0f);
    EXPECT_FLOAT_EQ(sink->seen[0].y, 3.0f);
    // A partial repaint below a scale reaches the panel, scaled.
    sink->m_inputs[0]->R2L_RedrawArea(bench.NewTriggerId(), RectF{1, 2, 3, 4});
    ASSERT_EQ(panel->areas.size(), 1u);
    EXPECT_FLOAT_EQ(panel->areas[0].X, 2.0f);
    EXPECT_FLOAT_EQ(panel->areas[0].Height, 8.0f);
}

// An unlinked factor is 0: nothing with a position goes below, position
// queries answer null, and leaving a file drag still reaches the drops.
TEST_F(ViewTransforms, AZeroOrNonFiniteScaleSendsNoPositionBelow) {
    for (const std::vector<float>& factors :
         {std::vector<float>{0, 2}, std::vector<float>{2, kTransformNaN}, std::vector<float>{kTransformInfinity, 1}}) {
        CInst* scale = Between(162, factors);
        // Sends each kind in the range at an ordinary position, so whatever is missing in the sink
        // was held back by the scale.
        for (int kind = Kind::kLeftDown; kind <= Kind::kFileDrop; ++kind)
            panel->Send(kind, 8, 6);
        std::vector<int> kinds;
        for (const GuiMouseEvent& seen : sink->seen) {
            kinds.push_back(seen.kind);
            // The two drag records that do get through carry NaN, so nothing below can take their
            // position for a real one.
            EXPECT_TRUE(std::isnan(seen.x));
        }
        EXPECT_EQ(kinds, (std::vector<int>{Kind::kFileDragOver, Kind::kFileDragLeave}));
        EXPECT_EQ(scale->L2R_GetMousePositionInfo(bench.NewTriggerId(), Gdiplus::PointF{1, 1}, 0), nullptr);
        EXPECT_TRUE(sink->points.empty());
        // An area cannot be mapped through such a factor either. Dropping the request would leave
        // a stale picture, so the panel is asked to repaint in full.
        sink->m_inputs[0]->R2L_RedrawArea(bench.NewTriggerId(), RectF{1, 2, 3, 4});
        EXPECT_EQ(panel->redraws, 1) << "the whole view instead";
    }
}

TEST_F(ViewTransforms, ScaleDoublesAPenAndClipModesHideInsideOrOutside) {
    constexpr Gdiplus::ARGB kBackground = 0xFF000000;
    constexpr Gdiplus::ARGB kInk = 0xFFFFFFFF;
    {
        SCOPED_TRACE("scale 2: a 1-pixel pen draws 2 pixels wide");
        CInst* scale = bench.Create(162);
        bench.Feed(scale, 1, Float)->floatValue = 2;
        bench.Feed(scale, 2, Float)->floatValue = 2;
        CInst* line = bench.Create(62);
        bench.Join(scale, 0, line, 0);
        // No width and 4 units of height make a vertical line. Zoom and scale together put it at x
        // = 1 x 8 x 2 = 16 and run it over the full 64 rows, so row 20 crosses it.
        bench.Feed(line, 1, Area)->area = RectF{1, 0, 0, 4};
        CInst* pen = bench.Create(214);
        bench.Feed(pen, 0, Colour)->colour = kInk;
        // An eighth of a unit is exactly 1 pixel at zoom 8 before the scale doubles it.
        bench.Feed(pen, 1, Float)->floatValue = 1.0f / 8;
        bench.Join(pen, 0, line, 2);
        ViewScene scene(64, 64, kBackground);
        scale->L2R_Draw(bench.NewTriggerId(), scene.Graphics(), 8, 0, 0, 0, nullptr);
        PixelProbe probe(scene.Bitmap());
        int lit = 0;
        // Counts only pixels of full ink; a stroke smeared over its neighbours would not give the
        // exact 2.
        for (int x = 0; x < 64; ++x)
            lit += probe.At(x, 20) == kInk ? 1 : 0;
        EXPECT_EQ(lit, 2);
    }
    const struct {
        int mode;
        bool inside, outside;  // ink at (2, 2) and at (30, 30) grid*8
    } clips[] = {{0, true, false}, {3, false, true}};
    for (const auto& c : clips) {
        SCOPED_TRACE(c.mode);
        CInst* clip = bench.Create(428);
        // The clip covers 16 x 16 pixels, and the rectangle below fills the whole 32 x 32 scene.
        // Pixel (4, 4) therefore tests the inside and (24, 24) the outside, and mode alone decides
        // which of them gets ink.
        bench.Feed(clip, 1, Area)->area = RectF{0, 0, 2, 2};
        bench.Feed(clip, 2, Int)->intValue = c.mode;
        CInst* rect = bench.Create(218);
        bench.Join(clip, 0, rect, 0);
        bench.Feed(rect, 1, Area)->area = RectF{0, 0, 4, 4};
        bench.Feed(rect, 2, Colour)->colour = kInk;
        ViewScene scene(32, 32, kBackground);
        clip->L2R_Draw(bench.NewTriggerId(), scene.Graphics(), 8, 0, 0, 0, nullptr);
        PixelProbe probe(scene.Bitmap());
        EXPECT_EQ(probe.At(4, 4) == kInk, c.inside);
        EXPECT_EQ(probe.At(24, 24) == kInk, c.outside);
        // The clip is put back for what is drawn after it.
        RectF bounds;
        scene.Graphics().GetClipBounds(bounds);
        // A clip left in place in mode 0 would report a width of 16 here.
        EXPECT_GE(bounds.Width, 32.0f);
    }
}

// Passes run from start up to but not including end: 0, 1, 3 gives 0, 1 and 2. A zero step, a
// start already at the end and a NaN end give none. A step leading away from the end never gets
// there and stops after 1001 passes.
TEST_F(ViewTransforms, TheLoopDrawsEachPassWithItsValue) {
    const struct {
        float start, step, end;
        int passes;
    } loops[] = {{0, 1, 3, 3}, {0, 0, 3, 0}, {3, 1, 3, 0}, {0, -1, 1, 1001}, {0, 1, kTransformNaN, 0}};
    for (const auto& l : loops) {
        SCOPED_TRACE(l.step);
        CInst* loop = Between(116, {l.start, l.step, l.end});
        std::vector<float> values;
        TriggerRecorder* watch = bench.Watch(loop, {1});
        // The value is pulled while the pass is running, because the output changes from pass to
        // pass. The callback refers to locals of this iteration, so it must not fire after the
        // iteration ends.
        watch->onArrival = [&](uint32_t, int) { values.push_back(bench.PullFloat(loop, 1)); };
        ViewScene scene(4, 4, 0);
        loop->L2R_Draw(bench.NewTriggerId(), scene.Graphics(), 8, 0, 0, 0, nullptr);
        // The sink's draws and the pulled values are counted separately: each pass has to both
        // announce its value and draw what is below.
        EXPECT_EQ(sink->draws, l.passes);
        EXPECT_EQ(static_cast<int>(values.size()), l.passes);
        if (l.passes == 3) {
            EXPECT_EQ(values, (std::vector<float>{0, 1, 2}));
        }
    }
}

TEST_F(ViewTransforms, TheMouseAreaPassesInsideAndAnswersOnItsEdges) {
    CInst* area = bench.Create(65);
    panel = new PanelDouble(&bench.Engine(), &bench.Root());
    sink = new MouseSink(&bench.Root(), true);
    bench.Join(panel, 0, area, 0);
    bench.Join(area, 0, sink, 0);
    bench.Feed(area, 1, Area)->area = RectF{0, 0, 10, 10};
    // The source holds a backslash and an n as two characters; the tooltip checked further down
    // must have turned them into a real line break.
    bench.Feed(area, 2, String)->stringValue = "Level\\nup";

    GuiMouseEvent press = panel->Send(Kind::kLeftDown, 10, 5);
    EXPECT_TRUE(sink->seen.empty()) << "the right edge lies outside for records";
    press = panel->Send(Kind::kLeftDown, 9.5f, 5);
    EXPECT_TRUE(press.stop) << "a handled record inside stops there";

    // x = 10 is outside for the record above yet inside for this query, and 10.5 is outside for
    // both.
    MousePositionInfo* info = area->L2R_GetMousePositionInfo(bench.NewTriggerId(), {10, 5}, 0);
    ASSERT_NE(info, nullptr) << "edges count for queries";
    EXPECT_EQ(info->m_cursor, 0);
    EXPECT_STREQ(info->m_toolTip.GetString(), "Level\nup");
    EXPECT_EQ(area->L2R_GetMousePositionInfo(bench.NewTriggerId(), {10.5f, 5}, 0), nullptr);

    // The press at 9.5 is still in the list and would spoil the counts that follow.
    sink->seen.clear();
    panel->Send(Kind::kMoveCaptured, 50, 50);
    ASSERT_EQ(sink->seen.size(), 0u) << "the link is not captured";
    CInst* hold = sink;
    // The capture is asked for from below and travels up through the mouse area. After that, a
    // captured move reaches the sink even at (50, 50), far outside the area, first as itself and
    // then as a plain move.
    hold->m_inputs[0]->R2L_CaptureMouse(bench.NewTriggerId());
    panel->Send(Kind::kMoveCaptured, 50, 50);
    ASSERT_EQ(sink->seen.size(), 2u) << "a drag move arrives twice, anywhere";
    EXPECT_EQ(sink->seen[0].kind, Kind::kMoveCaptured);
    EXPECT_EQ(sink->seen[1].kind, Kind::kMove);
}

// ---------------------------------------------------------------------------

class RedrawTriggers : public ::testing::Test {
protected:
    // Creates the component as if loaded, so its initialisation stays pending until the test runs
    // it. That leaves room to feed inputs first. The panel comes back through the reference
    // parameter.
    template <typename T>
    T* Trigger(int id, PanelDouble*& above) {
        auto* component = bench.CreateAsLoaded<T>(id);
        above = new PanelDouble(&bench.Engine(), &bench.Root());
        bench.Join(above, 0, component, 0);
        return component;
    }
    ComponentBench bench;
};

TEST_F(RedrawTriggers, ImmediateRedrawsAtOnceEvenWhileDeferredAndItsInputOnlyUpdatesTheFlag) {
    PanelDouble* panel = nullptr;
    auto* invalidate = Trigger<CInstDrawInvalidate>(132, panel);
    BenchSource* immediate = bench.Feed(invalidate, 2, Boolean);
    immediate->boolValue = true;
    bench.RunPendingInits();
    // A trigger at input 2 takes in the flag again but must not repaint; only input 1 asks for
    // that.
    invalidate->L2R_TriggerId(bench.NewTriggerId(), 2);
    EXPECT_EQ(panel->redraws, 0);
    {
        DeferredRedrawScope deferred;
        invalidate->L2R_TriggerId(bench.NewTriggerId(), 1);
    }
    // The bench was never advanced, so this one redraw cannot have come from a tick.
    EXPECT_EQ(panel->redraws, 1);
}

TEST_F(RedrawTriggers, TriggersFromMidiGiveOneRepaintAtTheTickCoveringBothAreas) {
    PanelDouble* panel = nullptr;
    auto* invalidate = Trigger<CInstDrawInvalidateArea>(131, panel);
    BenchSource* area = bench.Feed(invalidate, 1, Area);
    bench.RunPendingInits();
    area->area = RectF{0, 0, 2, 2};
    {
        DeferredRedrawScope deferred;
        // The first trigger sees the area at (0, 0) and the other two the one at (5, 5), because
        // the source changes after each trigger. The merged area must keep the first one although
        // the source no longer holds it.
        for (int i = 0; i < 3; ++i) {
            invalidate->L2R_TriggerId(bench.NewTriggerId(), 2);
            area->area = RectF{5, 5, 1, 1};
        }
    }
    EXPECT_TRUE(panel->areas.empty());
    bench.Advance(10);
    ASSERT_EQ(panel->areas.size(), 1u);
    EXPECT_FLOAT_EQ(panel->areas[0].X, 0.0f);
    // From 0 to 5 + 1 = 6, the box around both areas.
    EXPECT_FLOAT_EQ(panel->areas[0].Width, 6.0f);
    bench.Advance(10);
    // The second tick adds nothing, so carrying out the repaint also cleared the request.
    EXPECT_EQ(panel->areas.size(), 1u);
}

TEST_F(RedrawTriggers, ATriggerDuringTheLoadLeavesNothingPending) {
    PanelDouble* panel = nullptr;
    auto* invalidate = Trigger<CInstDrawInvalidate>(132, panel);
    // A non-zero depth makes the engine look as if it were still loading. The trigger must be
    // dropped then, not queued, or the first tick after the load would repaint.
    bench.Engine().m_initDepth = 1;
    {
        DeferredRedrawScope deferred;
        invalidate->L2R_TriggerId(bench.NewTriggerId(), 1);
    }
    EXPECT_FALSE(invalidate->IsRedrawPending());
    bench.Engine().m_initDepth = 0;
    bench.Advance(10);
    EXPECT_EQ(panel->redraws, 0);
}

// Off the GUI thread even an immediate redraw waits for the tick.
TEST_F(RedrawTriggers, ARedrawAskedOnAnotherThreadIsCarriedOutByTheTick) {
    for (bool immediate : {false, true}) {
        PanelDouble* panel = nullptr;
        auto* invalidate = Trigger<CInstDrawInvalidate>(132, panel);
        bench.Feed(invalidate, 2, Boolean)->boolValue = immediate;
        bench.RunPendingInits();
        // The id is drawn before the thread starts, so the bench's counter is used from this
        // thread only.
        const uint32_t id = bench.NewTriggerId();
        std::thread audio([&] { invalidate->L2R_TriggerId(id, 1); });
        // Joining first means the trigger has fully run. The zero below then shows that the redraw
        // was held back, not that the thread was late.
        audio.join();
        EXPECT_EQ(panel->redraws, 0);
        // The tick runs on the test's own thread and carries out the waiting redraw once,
        // whichever way the flag is set.
        bench.Advance(10);
        EXPECT_EQ(panel->redraws, 1);
    }
}

}  // namespace
