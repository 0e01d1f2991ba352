// The view area, size, scale, section and resize components between a view
// host that answers the upstream requests and a probe that keeps what
// arrives downstream.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <vector>

#include "catalogue/ConnectorTypes.h"
#include "components/bench/ComponentBench.h"
#include "components/system/InstViewGeometry.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "core/GuiMouseEvent.h"
#include "core/InstCustom.h"
#include "platform/gdiplus/Gdiplus.h"
#include "platform/gdiplus/Graphics.h"
#include "platform/gdiplus/GraphicsPath.h"

namespace {

namespace CT = ConnectorType;
using Gdiplus::PointF;
using Gdiplus::RectF;

// The panel side of a view: answers the view area and keeps the requests.
class ViewHost : public CInst {
public:
    // Output 0 is a View connector, so this object can stand upstream of the component under test.
    // AddInst puts it into the root's contents, next to the other parts of the chain.
    explicit ViewHost(CInstCustom* parent) : CInst(0, nullptr, parent, 0, 0) {
        m_outputs.push_back(std::make_unique<CConnectorOut>(this, 0, 0, 0));
        m_outputs.back()->SetType(CT::View);
        parent->GetContents().AddInst(this);
    }
    // Hands out a pointer into the optional, or null when no view is set. A test changes what the
    // component sees by assigning or resetting area, and an earlier pointer must not be used after
    // a reset.
    RectF* R2L_GetViewArea(uint32_t, int) override { return area ? &*area : nullptr; }
    void R2L_RedrawArea(uint32_t, const RectF& rect, int) override { redrawn.push_back(rect); }
    // The null answer is enough here, since the tests look only at the rectangle and zoom that
    // arrive. The rectangle is copied because the caller's may be gone when the test reads it.
    CSchematicControlArea* R2L_GetWndArea(uint32_t, const RectF* rect, float zoom, int) override {
        windowRect = rect ? std::optional<RectF>(*rect) : std::nullopt;
        windowZoom = zoom;
        return nullptr;
    }
    void R2L_Redraw(uint32_t, int) override { ++redraws; }

    std::optional<RectF> area;
    std::vector<RectF> redrawn;
    std::optional<RectF> windowRect;
    float windowZoom = 0.0f;
    int redraws = 0;
};

// The drawing side: keeps what each downstream call brought.
class ViewProbe : public CInst {
public:
    explicit ViewProbe(CInstCustom* parent) : CInst(0, nullptr, parent, 0, 0) {
        m_inputs.push_back(std::make_unique<CConnectorIn>(this, 0, 0, 0));
        m_inputs.back()->SetType(CT::View);
        parent->GetContents().AddInst(this);
    }
    // Transform and clip bounds are read during the call, because the section puts both back
    // before its own draw returns and a later look would miss them. A null clip is kept as an
    // empty optional, so it stays distinct from an empty rectangle.
    void L2R_Draw(uint32_t, Gdiplus::Graphics& graphics, float zoom, float x, float y, int, const RectF* clip) override {
        drawZoom = zoom;
        drawAt = PointF{x, y};
        drawClip = clip ? std::optional<RectF>(*clip) : std::nullopt;
        Gdiplus::Matrix matrix;
        graphics.GetTransform(matrix);
        matrix.GetElements(transform);
        graphics.GetClipBounds(clipBounds);
    }
    // Returns the probe's own record, so a test can tell by address that the answer came from here
    // and was passed back unchanged.
    MousePositionInfo* L2R_GetMousePositionInfo(uint32_t, const PointF& point, int) override {
        asked = point;
        return &info;
    }
    // Copies the position at once: the scale changes the event only for the duration of the call.
    void L2R_Mouse(uint32_t, GuiMouseEvent* event, int) override { mouse = PointF{event->x, event->y}; }
    // Adds the bare item. The transforms in its m_chain are added by the components above as the
    // call returns through them.
    void L2R_GetGuiItems(uint32_t, std::vector<GuiItemRef*>& items, int) override { items.push_back(&item); }

    float drawZoom = 0.0f;
    PointF drawAt;
    std::optional<RectF> drawClip;
    float transform[6] = {};
    RectF clipBounds;
    std::optional<PointF> asked;
    std::optional<PointF> mouse;
    MousePositionInfo info;
    GuiItemRef item;
};

// Builds the chain that most tests start from. Inputs from 1 upwards stay unlinked until Value or
// Feed links them, which matters because some components treat an unlinked input differently from
// a linked one.
struct ViewChain {
    // host -> component -> probe
    explicit ViewChain(int primitiveId) {
        component = bench.Create(primitiveId);
        host = new ViewHost(&bench.Root());
        probe = new ViewProbe(&bench.Root());
        bench.Join(host, 0, component, 0);
        // A component without outputs leaves the probe unlinked. The link to the host is made
        // either way.
        if (component->GetOutputCount() > 0)
            bench.Join(component, 0, probe, 0);
    }
    // Links a new Float source to the input and returns it, so the caller can fire it as well as
    // set its value.
    BenchSource* Value(int input, float value) {
        BenchSource* source = bench.Feed(component, input, CT::Float);
        source->floatValue = value;
        return source;
    }
    uint32_t Id() { return bench.NewTriggerId(); }

    ComponentBench bench;
    CInst* component = nullptr;
    ViewHost* host = nullptr;
    ViewProbe* probe = nullptr;
};

// Allows a few units in the last place, since many expected values are float quotients or
// products. The checks are not fatal, so one failure still reports the other members.
void ExpectRect(const RectF& actual, const RectF& expected) {
    EXPECT_FLOAT_EQ(actual.X, expected.X);
    EXPECT_FLOAT_EQ(actual.Y, expected.Y);
    EXPECT_FLOAT_EQ(actual.Width, expected.Width);
    EXPECT_FLOAT_EQ(actual.Height, expected.Height);
}

// Sizes and points going down are divided by the factor, and requests going up are multiplied by
// it. With input -2 the factor is 2: the host's (10, 20, 200, 100) is seen below as (5, 10, 100,
// 50), and a redraw of (1, 2, 3, 4) reaches the host as (2, 4, 6, 8).
TEST(ViewScale, FactorIsTheMagnitudeWithZeroAndWildValuesAsOne) {
    struct Case {
        float input;
        float scale;
    };
    // The sign is dropped, and 0, NaN and both infinities count as 1, which keeps the divisions
    // below from ever dividing by zero.
    const Case cases[] = {{2.0f, 2.0f}, {-2.0f, 2.0f}, {0.0f, 1.0f}, {0.5f, 0.5f}, {NAN, 1.0f}, {INFINITY, 1.0f}, {-INFINITY, 1.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        // A fresh chain for each case, so redrawn holds just this case's request when its size is
        // checked.
        ViewChain t(1109);
        auto* scale = dynamic_cast<CInstViewScale*>(t.component);
        ASSERT_NE(scale, nullptr);
        t.Value(1, c.input);
        const float s = c.scale;
        t.host->area = RectF{10, 20, 200, 100};
        ExpectRect(*scale->R2L_GetViewArea(t.Id(), 0), {10 / s, 20 / s, 200 / s, 100 / s});
        ExpectRect(scale->ToOuter({1, 2, 3, 4}), {1 * s, 2 * s, 3 * s, 4 * s});
        ExpectRect(scale->ToInner({1, 2, 3, 4}), {1 / s, 2 / s, 3 / s, 4 / s});
        scale->R2L_RedrawArea(t.Id(), {1, 2, 3, 4}, 0);
        ASSERT_EQ(t.host->redrawn.size(), 1u);
        ExpectRect(t.host->redrawn[0], {1 * s, 2 * s, 3 * s, 4 * s});
        const RectF window{4, 6, 8, 10};
        // The zoom grows with the rectangle: at factor 2 a zoom of 3 goes up as 6.
        scale->R2L_GetWndArea(t.Id(), &window, 3.0f, 0);
        ExpectRect(*t.host->windowRect, {4 * s, 6 * s, 8 * s, 10 * s});
        EXPECT_FLOAT_EQ(t.host->windowZoom, 3.0f * s);
        EXPECT_EQ(scale->L2R_GetMousePositionInfo(t.Id(), {8, 4}, 0), &t.probe->info);
        EXPECT_FLOAT_EQ(t.probe->asked->X, 8 / s);
        EXPECT_FLOAT_EQ(t.probe->asked->Y, 4 / s);
        GuiMouseEvent event;
        event.x = 8;
        event.y = 4;
        // At factor 2 the probe has copied 4 for X, while the event read after the call shows 8
        // again.
        scale->L2R_Mouse(t.Id(), &event, 0);
        EXPECT_FLOAT_EQ(t.probe->mouse->X, 8 / s);
        EXPECT_EQ(event.x, 8.0f) << "the record is put back";
        Gdiplus::Bitmap bitmap(4, 4, GdiplusFlat::PixelFormat32bppARGB);
        Gdiplus::Graphics graphics(bitmap);
        const RectF clip{0, 0, 4, 4};
        // Drawing is scaled through the zoom alone, so 1.5 becomes 3 at factor 2. Position and
        // clip are already in zoomed coordinates and must go on untouched; scaling them too would
        // apply the factor twice.
        scale->L2R_Draw(t.Id(), graphics, 1.5f, 7, 9, 0, &clip);
        EXPECT_FLOAT_EQ(t.probe->drawZoom, 1.5f * s);
        EXPECT_EQ(t.probe->drawAt.X, 7.0f);
        EXPECT_EQ(t.probe->drawAt.Y, 9.0f);
        ExpectRect(*t.probe->drawClip, clip);
    }
}

TEST(ViewScale, TriggerAsksForARedrawUpstream) {
    ViewChain t(1109);
    // The request comes as a redraw of the whole view. One for an area would land in redrawn and
    // leave this count at 0.
    t.Value(1, 2.0f)->Fire();
    EXPECT_EQ(t.host->redraws, 1);
}

// Inputs 1 and 2 give the section's position, 3 its width and 4 its height. The height stays
// unlinked here, so only the top edge limits Y. No host area is set, so the lookup has to work
// without a view.
TEST(ViewSection, MousePointsOutsideTheSectionFindNothing) {
    ViewChain t(84);
    t.Value(1, 10.0f);
    t.Value(2, 5.0f);
    t.Value(3, 100.0f);
    struct Case {
        PointF point;
        bool passed;
    };
    // Both side edges belong to the section: X from 10 to 10 + 100 = 110 passes and 111 does not.
    // Y = 5000 passes for want of a height, and NaN counts as outside.
    const Case cases[] = {
        {{9, 5}, false},
        {{10, 4}, false},
        {{10, 5}, true},
        {{110, 5}, true},
        {{111, 5}, false},
        {{50, 5000}, true},
        {{NAN, 5}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.point.X << ", " << c.point.Y);
        t.probe->asked.reset();
        MousePositionInfo* info = t.component->L2R_GetMousePositionInfo(t.Id(), c.point, 0);
        EXPECT_EQ(info != nullptr, c.passed);
        if (c.passed) {
            // The probe is asked in section coordinates: (110, 5) arrives as (100, 0).
            EXPECT_FLOAT_EQ(t.probe->asked->X, c.point.X - 10);
            EXPECT_FLOAT_EQ(t.probe->asked->Y, c.point.Y - 5);
        }
    }
}

TEST(ViewSection, LimitsTheViewAreaOnlyByLinkedSizes) {
    struct Case {
        std::optional<float> width;
        std::optional<float> height;
        RectF answer;
    };
    // Each size is the smaller of the view's and the linked one: 500 leaves the width at 200,
    // while 60 cuts the height from 100. NaN limits as little as an unlinked input.
    const Case cases[] = {
        {std::nullopt, std::nullopt, {30, 40, 200, 100}},
        {50.0f, std::nullopt, {30, 40, 50, 100}},
        {500.0f, 60.0f, {30, 40, 200, 60}},
        {NAN, NAN, {30, 40, 200, 100}},
    };
    for (const Case& c : cases) {
        ViewChain t(84);
        // The position must not show in the answer, which keeps the host's own origin (30, 40).
        t.Value(1, 7.0f);
        t.Value(2, 9.0f);
        if (c.width)
            t.Value(3, *c.width);
        if (c.height)
            t.Value(4, *c.height);
        t.host->area = RectF{30, 40, 200, 100};
        ExpectRect(*t.component->R2L_GetViewArea(t.Id(), 0), c.answer);
    }
}

TEST(ViewSection, RequestsUpstreamAreMovedAndCut) {
    ViewChain t(84);
    t.Value(1, 10.0f);
    t.Value(2, NAN);  // a position that is not a number counts as 0
    t.Value(3, 5.0f);
    t.component->R2L_RedrawArea(t.Id(), {1, 2, 30, 40}, 0);
    ASSERT_EQ(t.host->redrawn.size(), 1u);
    // X moves from 1 to 11 and the width of 30 is cut to 5. Y stays because its position counts as
    // 0, and the height stays because input 4 is unlinked.
    ExpectRect(t.host->redrawn[0], {11, 2, 5, 40});
    auto* section = dynamic_cast<CInstViewSection*>(t.component);
    // The two conversions only move a rectangle: X goes to 1 + 10 or 1 - 10, and the width of 3 is
    // not cut.
    ExpectRect(section->ToOuter({1, 2, 3, 4}), {11, 2, 3, 4});
    ExpectRect(section->ToInner({1, 2, 3, 4}), {-9, 2, 3, 4});
}

TEST(ViewSection, DrawingIsMovedAndClipped) {
    ViewChain t(84);
    t.Value(1, 10.0f);
    t.Value(2, 5.0f);
    t.Value(3, 40.0f);
    t.host->area = RectF{0, 0, 200, 100};
    Gdiplus::Bitmap bitmap(8, 8, GdiplusFlat::PixelFormat32bppARGB);
    Gdiplus::Graphics graphics(bitmap);
    // A scale in the transform shows how the section adds its offset. Passed through the scale, 20
    // moves the origin by 60; added after it, it would move it by only 20.
    graphics.ScaleTransform(3.0f, 3.0f);
    graphics.TranslateTransform(1.0f, 1.0f);
    float before[6] = {};
    {
        Gdiplus::Matrix matrix;
        graphics.GetTransform(matrix);
        matrix.GetElements(before);
    }
    RectF clipBefore;
    graphics.GetClipBounds(clipBefore);
    t.component->L2R_Draw(t.Id(), graphics, 2.0f, 7, 9, 0, nullptr);
    EXPECT_FLOAT_EQ(t.probe->drawZoom, 2.0f);
    // The request's own position goes on as it came.
    EXPECT_EQ(t.probe->drawAt.X, 7.0f);
    EXPECT_EQ(t.probe->drawAt.Y, 9.0f);
    // The section's area starts at the moved origin, 40 x 100 units.
    ExpectRect(*t.probe->drawClip, {0, 0, 80, 200});
    // The graphics are limited to it too, where drawing lies: less (7, 9).
    const RectF& bounds = t.probe->clipBounds;
    // The clip is wider than the 8 by 8 bitmap, so these bounds show the section's limit and not
    // the bitmap's. The tolerance covers rounding when they are converted through the transform.
    EXPECT_NEAR(bounds.X, -7.0f, 0.01f);
    EXPECT_NEAR(bounds.Y, -9.0f, 0.01f);
    EXPECT_NEAR(bounds.Width, 80.0f, 0.01f);
    EXPECT_NEAR(bounds.Height, 200.0f, 0.01f);
    // The offset (20, 10) goes through the linear part only (times 3).
    EXPECT_FLOAT_EQ(t.probe->transform[4], before[4] + 60.0f);
    EXPECT_FLOAT_EQ(t.probe->transform[5], before[5] + 30.0f);
    // A clip of the request is intersected.
    const RectF clip{15, 0, 100, 20};
    // At zoom 2 the section covers (20, 10, 80, 200). Cut with the clip (15, 0, 100, 20) that
    // leaves (20, 10, 80, 10), and less the offset (20, 10) the probe gets (0, 0, 80, 10).
    t.component->L2R_Draw(t.Id(), graphics, 2.0f, 0, 0, 0, &clip);
    ExpectRect(*t.probe->drawClip, {0, 0, 80, 10});
    RectF clipAfter;
    graphics.GetClipBounds(clipAfter);
    // Two draws have run by now, so a clip or transform left behind by either would show here and
    // in the loop below.
    ExpectRect(clipAfter, clipBefore);
    Gdiplus::Matrix after;
    graphics.GetTransform(after);
    float restored[6] = {};
    after.GetElements(restored);
    for (int i = 0; i < 6; ++i)
        EXPECT_FLOAT_EQ(restored[i], before[i]);
    // Without a view nothing is drawn.
    t.host->area.reset();
    // The earlier draws left a clip here. Once it is cleared, a draw that reached the probe with a
    // clip would fill it again.
    t.probe->drawClip.reset();
    t.component->L2R_Draw(t.Id(), graphics, 2.0f, 0, 0, 0, nullptr);
    EXPECT_FALSE(t.probe->drawClip);
}

// Each component appends itself to the items that come back from below it, so the innermost
// transform stands first: the second probe's item has the scale, then the section. The first item
// must not pick up the scale, which lies on the other branch.
TEST(ViewGeometryTransforms, PanelItemsCarryTheTransformsFromTheItemOutward) {
    ViewChain t(84);
    CInst* scale = t.bench.Create(1109);
    // host -> section -> probe, and section -> scale -> probe
    ComponentBench& bench = t.bench;
    ViewProbe* probe = new ViewProbe(&bench.Root());
    bench.Join(t.component, 0, scale, 0);
    bench.Join(scale, 0, probe, 0);
    std::vector<GuiItemRef*> items;
    t.component->L2R_GetGuiItems(t.Id(), items, 0);
    // The first probe sits right below the section; the second below the scale.
    std::vector<IGuiItemTransform*> expected{dynamic_cast<IGuiItemTransform*>(scale),
                                             dynamic_cast<IGuiItemTransform*>(t.component)};
    ASSERT_EQ(items.size(), 2u);
    // The chain holds interface pointers, so both components are cast to that interface before the
    // comparison.
    EXPECT_EQ(items[0]->m_chain, std::vector<IGuiItemTransform*>{dynamic_cast<IGuiItemTransform*>(t.component)});
    EXPECT_EQ(items[1]->m_chain, expected);
}

// Only the size of the view is passed on: the host's (30, 40) is replaced by (0, 0). Without a
// view the answer is null, not an empty rectangle.
TEST(ViewArea, AnswersTheViewAtTheOrigin) {
    ViewChain t(420);
    auto* area = dynamic_cast<CInstViewArea*>(t.component);
    ASSERT_NE(area, nullptr);
    EXPECT_EQ(area->R2L_GetArea(t.Id(), 0), nullptr);
    t.host->area = RectF{30, 40, 200, 100};
    ExpectRect(*area->R2L_GetArea(t.Id(), 0), {0, 0, 200, 100});
    TriggerRecorder* fired = t.bench.Watch(area, {0});
    // The change notice from upstream comes out as one trigger on output 0.
    area->L2R_ViewAreaChanged(t.Id(), 0);
    EXPECT_EQ(fired->CountAt(0), 1);
}

TEST(ViewSize, AnswersWidthAndHeightOrZeros) {
    ViewChain t(421);
    // A second component outside the chain, with no view linked at all, has to answer 0 on both
    // outputs.
    CInst* unlinked = t.bench.Create(421);
    EXPECT_EQ(t.bench.PullFloat(unlinked, 0), 0.0f);
    EXPECT_EQ(t.bench.PullFloat(unlinked, 1), 0.0f);
    t.host->area = RectF{30, 40, 200, 100};
    EXPECT_EQ(t.bench.PullFloat(t.component, 0), 200.0f);
    EXPECT_EQ(t.bench.PullFloat(t.component, 1), 100.0f);
    TriggerRecorder* fired = t.bench.Watch(t.component, {0, 1});
    t.component->L2R_ViewAreaChanged(t.Id(), 0);
    // One notice fires both outputs, the width's before the height's.
    EXPECT_EQ(fired->Pins(), (std::vector<int>{0, 1}));
}

// Width and height are linked but no target is, so the trigger must end without a redraw request.
// Input 3 also must not fire merely because it gets linked.
TEST(ViewResize, WithoutATargetChangesNothing) {
    ViewChain t(12);
    t.Value(1, 50.0f);
    t.Value(2, 60.0f);
    BenchSource* trigger = t.bench.Feed(t.component, 3, CT::Trigger);
    trigger->Fire();
    EXPECT_EQ(t.host->redraws, 0);
    EXPECT_FALSE(t.component->TriggerOnLink(3));
}

}  // namespace
