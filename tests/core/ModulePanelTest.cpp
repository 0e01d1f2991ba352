// Module panels in the view chain: mouse records and queries made relative
// to the panel, the capturing link, the draw clip, anchoring to the parent,
// the panel record's bounds and the preview image.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "base/Preferences.h"
#include "catalogue/ConnectorTypes.h"
#include "catalogue/CreationTable.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "core/GuiMouseEvent.h"
#include "core/InstCustom.h"
#include "core/InstModuleGui.h"
#include "core/Link.h"
#include "drawing/DrawingHelpers.h"
#include "engine/Synth.h"
#include "platform/gdiplus/Brush.h"
#include "support/PixelProbe.h"
#include "tests/core/ArchiveBytes.h"
#include "tests/core/GraphFixture.h"

namespace {

using Gdiplus::RectF;

// A view component that records what reaches it, answers position queries
// and, when asked, captures the mouse on a press.
class Recorder : public CInst {
public:
    struct Event {
        int kind;
        float x, y;
        bool operator==(const Event&) const = default;
    };
    struct Drawn {
        float zoom, x, y;
        RectF clip;
    };

    // One View input and one View output let a recorder hang below a panel, as AddRecorder does,
    // or act as the source above one, as the redraw and view source tests do. Both directions go
    // through index 0.
    explicit Recorder(CInstCustom* parent) : CInst(0, parent->GetSynth(), parent, 0, 0) {
        m_inputs.push_back(std::make_unique<CConnectorIn>(this, 0, 0, 0));
        m_inputs.back()->SetType(ConnectorType::View);
        m_outputs.push_back(std::make_unique<CConnectorOut>(this, 0, 0, 0));
        m_outputs.back()->SetType(ConnectorType::View);
        m_info.m_owner = this;
    }

    void L2R_Mouse(uint32_t, GuiMouseEvent* event, int) override {
        // The position is copied while the record is being delivered. The panel shifts it for its
        // contents and shifts it back before returning, so reading it later would give the
        // parent's coordinates.
        events.push_back({event->kind, event->x, event->y});
        event->handled = true;
        // The request goes back up through the input while the press is still being delivered, so
        // the panel already knows its capturing link when Send returns.
        if (captures && event->kind == GuiMouseEvent::kLeftDown)
            m_inputs[0]->R2L_CaptureMouse(NewTriggerId());
        if (captures && event->kind == GuiMouseEvent::kLeftUpCaptured)
            m_inputs[0]->R2L_ReleaseMouse(NewTriggerId());
    }
    MousePositionInfo* L2R_GetMousePositionInfo(uint32_t, const Gdiplus::PointF& point, int) override {
        // Queries carry no mouse kind, so -1 fills the field and the same Event comparison serves
        // both lists.
        queries.push_back({-1, point.X, point.Y});
        return &m_info;
    }
    void L2R_Draw(uint32_t, Gdiplus::Graphics& graphics, float zoom, float x, float y, int,
                  const RectF*) override {
        // The clip has to be read here, because the panel puts the previous one back once its
        // contents are drawn.
        RectF clip{};
        graphics.GetClipBounds(clip);
        draws.push_back({zoom, x, y, clip});
        Gdiplus::SolidBrush ink(0xFFFF0000);
        // The fill runs from -1000 to 3000 both ways, far past the test bitmaps, so the red pixels
        // that remain are exactly the area the clip lets through.
        graphics.FillRectangle(ink, RectF{-1000, -1000, 4000, 4000});
    }

    void R2L_RedrawArea(uint32_t, const RectF& area, int) override { redraws.push_back(area); }

    bool captures = false;
    std::vector<RectF> redraws;
    std::vector<Event> events;
    std::vector<Event> queries;
    std::vector<Drawn> draws;

private:
    MousePositionInfo m_info;
};

class ModulePanels : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Creators are registered before AddPanel asks for a panel by its id, and GDI+ has to be
        // running before a test makes a Bitmap or Graphics. Once per suite is enough for both.
        RegisterAllCreators();
        StartGdiPlus();
    }

    // Builds a framed panel by writing its fields directly, not through SetGuiRect, so a test
    // starts from known numbers with no edge snapped. The box is the inner rectangle plus its
    // offset, 3 at the right and 1 below: {1, 1, 10, 5} gives 14 x 7. x and y are the panel's
    // place in its parent, while inner.x and inner.y are offsets inside the box.
    CInstModuleGui& AddPanel(CInstCustom& module, const PanelRect& inner, float x, float y) {
        auto* panel =
            static_cast<CInstModuleGui*>(CreateInstById(CInstModuleGui::kFrontPanelId, &synth, &module, 0, 0));
        module.GetContents().AddInst(panel);
        panel->m_snap.m_bits = 0;
        panel->m_inner = inner;
        panel->m_boxWidth = inner.x + inner.width + 3;
        panel->m_boxHeight = inner.y + inner.height + 1;
        panel->m_positionX = x;
        panel->m_positionY = y;
        return *panel;
    }

    Recorder& AddRecorder(CInstCustom& module, CInst& view) {
        auto* recorder = new Recorder(&module);
        module.GetContents().AddInst(recorder);
        // The arguments are source, target, output index and input index, so the view's first
        // output feeds the recorder's input.
        module.LinkInsts(&view, recorder, 0, 0);
        return *recorder;
    }

    // Sends a record down the panel's view input as its parent would.
    static void Send(CInstModuleGui& panel, int kind, float x, float y) {
        // The record is passed by pointer and shifted in place for the contents. The two checks at
        // the end matter because a caller that hands the same record to several links would
        // otherwise pass on a position already made relative to one panel.
        GuiMouseEvent event;
        event.kind = kind;
        event.x = x;
        event.y = y;
        panel.L2R_Mouse(panel.NewTriggerId(), &event, 0);
        EXPECT_EQ(event.x, x) << "the record's position is restored";
        EXPECT_EQ(event.y, y);
    }

    CSynth synth;
    // Declared after synth so that it is destroyed first: the root module is built with a pointer
    // to the synth and must not outlive it.
    std::unique_ptr<CInstCustom> root = std::make_unique<CInstCustom>(0, &synth, synth.GetTopModule(), 10, 10);
};

TEST_F(ModulePanels, MouseRecordsReachTheViewRelativeToThePanel) {
    using K = GuiMouseEvent;
    struct Case {
        const char* name;
        bool hover;
        int kind;
        float x, y;
        // Empty means that nothing may arrive. Otherwise it is the position less (2, 3), so the
        // double click at (11.5, 7.5) arrives as (9.5, 4.5). Presses use a half-open area: x = 2
        // is inside, x = 2 + 10 = 12 is not, and neither is y = 3 + 5 = 8. Hovering moves and the
        // file drag's over and leave records skip that test, while a drop does not.
        std::optional<Recorder::Event> delivered;
    };
    // The panel lies at (2, 3) in its parent and is 10 x 5.
    const Case cases[] = {
        {"press inside", false, K::kLeftDown, 4, 5, Recorder::Event{K::kLeftDown, 2, 2}},
        {"press on the left edge", false, K::kLeftDown, 2, 3, Recorder::Event{K::kLeftDown, 0, 0}},
        {"press on the right edge", false, K::kLeftDown, 12, 5, std::nullopt},
        {"press on the bottom edge", false, K::kRightDown, 4, 8, std::nullopt},
        {"press left of the panel", false, K::kLeftDown, 1.5f, 4, std::nullopt},
        {"double click", false, K::kLeftDoubleClick, 11.5f, 7.5f, Recorder::Event{K::kLeftDoubleClick, 9.5f, 4.5f}},
        {"wheel inside", false, K::kWheel, 3, 4, Recorder::Event{K::kWheel, 1, 1}},
        {"move without hover", false, K::kMove, 4, 5, std::nullopt},
        {"move with hover, outside", true, K::kMove, 40, -5, Recorder::Event{K::kMove, 38, -8}},
        {"captured move without a capture", false, K::kMoveCaptured, 4, 5, std::nullopt},
        {"file drag outside", false, K::kFileDragOver, 40, 40, Recorder::Event{K::kFileDragOver, 38, 37}},
        {"file drag leaving", false, K::kFileDragLeave, -1, -1, Recorder::Event{K::kFileDragLeave, -3, -4}},
        {"drop outside", false, K::kFileDrop, 40, 40, std::nullopt},
    };
    for (const Case& c : cases) {
        // A fresh module for each case leaves one panel and one recorder in play, so the event
        // list holds that case's records and no others.
        auto module = std::make_unique<CInstCustom>(1, &synth, root.get(), 0, 0);
        CInstModuleGui& panel = AddPanel(*module, {1, 1, 10, 5}, 2, 3);
        panel.m_hoverDefault = c.hover;
        Recorder& recorder = AddRecorder(*module, panel);
        Send(panel, c.kind, c.x, c.y);
        if (c.delivered) {
            ASSERT_EQ(recorder.events.size(), 1u) << c.name;
            EXPECT_EQ(recorder.events[0], *c.delivered) << c.name;
        } else {
            EXPECT_TRUE(recorder.events.empty()) << c.name;
        }
    }
}

TEST_F(ModulePanels, PositionQueriesIncludeTheFarEdges) {
    CInstModuleGui& panel = AddPanel(*root, {1, 1, 10, 5}, 2, 3);
    Recorder& recorder = AddRecorder(*root, panel);
    struct Case {
        float x, y;
        bool answered;
    };
    // Unlike presses, queries count the right and bottom edges as inside: (12, 8) is answered and
    // becomes (10, 5), while 12.01 is past the edge and 2.9 lies above the top at 3.
    const Case cases[] = {{2, 3, true}, {12, 8, true}, {12.01f, 5, false}, {5, 2.9f, false}};
    for (const Case& c : cases) {
        MousePositionInfo* info = panel.L2R_GetMousePositionInfo(panel.NewTriggerId(), {c.x, c.y}, 0);
        EXPECT_EQ(info != nullptr, c.answered) << c.x << "," << c.y;
    }
    // Two of the four points were answered, so a count of two also shows that the refused ones
    // never reached the contents.
    ASSERT_EQ(recorder.queries.size(), 2u);
    EXPECT_EQ(recorder.queries[1], (Recorder::Event{-1, 10, 5}));
    // A hidden panel answers nothing.
    panel.m_drawFlag = false;
    // The point (4, 4) lies inside the panel, so the null answer can come from the draw flag
    // alone.
    EXPECT_EQ(panel.L2R_GetMousePositionInfo(panel.NewTriggerId(), {4, 4}, 0), nullptr);
}

TEST_F(ModulePanels, CapturedRecordsFollowTheCapturingLinkOnly) {
    using K = GuiMouseEvent;
    CInstModuleGui& panel = AddPanel(*root, {1, 1, 10, 5}, 0, 0);
    // Linked ahead of the holder and never capturing, this one shows who is left out. It gets the
    // opening press, because no capture exists yet, and nothing after that.
    Recorder& other = AddRecorder(*root, panel);
    Recorder& holder = AddRecorder(*root, panel);
    holder.captures = true;
    Send(panel, K::kLeftDown, 1, 1);
    ASSERT_NE(panel.GetCaptureLink(), nullptr);
    EXPECT_EQ(panel.GetCaptureLink()->m_target->GetOwner(), &holder);
    // The position lies outside the 10 x 5 panel. Captured records go to the capturing link
    // without an area test, so a drag can leave the panel and still be followed.
    Send(panel, K::kMoveCaptured, 30, -4);
    Send(panel, K::kLeftUpCaptured, 31, -5);
    // The release in the previous record ended the capture, so this move reaches nobody even
    // though (2, 2) is inside the panel.
    Send(panel, K::kMoveCaptured, 2, 2);
    EXPECT_EQ(holder.events, (std::vector<Recorder::Event>{
                                 {K::kLeftDown, 1, 1}, {K::kMoveCaptured, 30, -4}, {K::kLeftUpCaptured, 31, -5}}));
    EXPECT_EQ(other.events, (std::vector<Recorder::Event>{{K::kLeftDown, 1, 1}}));
    EXPECT_EQ(panel.GetCaptureLink(), nullptr);
}

// Deleting the component that holds the capture leaves no link behind for
// the next captured move (ASan reports the use after free without the fix).
TEST_F(ModulePanels, DeletingTheCapturingComponentDropsTheCapture) {
    using K = GuiMouseEvent;
    CInstModuleGui& panel = AddPanel(*root, {1, 1, 10, 5}, 0, 0);
    Recorder* holder = &AddRecorder(*root, panel);
    holder->captures = true;
    Send(panel, K::kLeftDown, 1, 1);
    ASSERT_NE(panel.GetCaptureLink(), nullptr);
    auto& insts = root->GetContents().m_insts;
    // Take the component out of the list before deleting it, or the module's contents would keep a
    // pointer to freed memory.
    insts.erase(std::find(insts.begin(), insts.end(), holder));
    delete holder;
    EXPECT_EQ(panel.GetCaptureLink(), nullptr);
    // Nothing is left to receive this move. The panel must come through it without touching the
    // deleted component or its link.
    Send(panel, K::kMoveCaptured, 3, 3);
}

TEST_F(ModulePanels, DrawingClipsToThePanelGrownOffThePlainZoom) {
    struct Case {
        float zoom;
        // In pixels, the edge is position times zoom less the origin: 1.5 * 8 - 2 = 10, and the
        // width is 4 * 8 + 1 = 33. At zoom 10 the clip starts one pixel earlier and is two pixels
        // wider again: 15 - 2 - 1 = 12 and 40 + 3 = 43.
        RectF clip;
    };
    // The panel at (1.5, 2.25), 4 x 3, drawn with the origin at (2, 3).
    const Case cases[] = {
        {8, RectF{12 - 2, 18 - 3, 32 + 1, 24 + 1}},
        {10, RectF{15 - 2 - 1, 22.5f - 3 - 1, 40 + 3, 30 + 3}},
    };
    for (const Case& c : cases) {
        auto module = std::make_unique<CInstCustom>(1, &synth, root.get(), 0, 0);
        CInstModuleGui& panel = AddPanel(*module, {1, 1, 4, 3}, 1.5f, 2.25f);
        Recorder& recorder = AddRecorder(*module, panel);
        Gdiplus::Bitmap bitmap(200, 200, Gdiplus::PixelFormat32bppARGB);
        Gdiplus::Graphics graphics(bitmap);
        panel.L2R_Draw(panel.NewTriggerId(), graphics, c.zoom, 2, 3, 0, nullptr);
        ASSERT_EQ(recorder.draws.size(), 1u) << c.zoom;
        const Recorder::Drawn& drawn = recorder.draws[0];
        // The origin is subtracted from pixel positions, so moving it back by the panel's offset
        // makes the contents start at the panel. At zoom 8 it becomes 2 - 12 = -10, which puts the
        // contents' unit 0 at pixel 10, the panel's left edge.
        EXPECT_FLOAT_EQ(drawn.x, 2 - 1.5f * c.zoom) << c.zoom;
        EXPECT_FLOAT_EQ(drawn.y, 3 - 2.25f * c.zoom) << c.zoom;
        EXPECT_NEAR(drawn.clip.X, c.clip.X, 1e-4) << c.zoom;
        EXPECT_NEAR(drawn.clip.Y, c.clip.Y, 1e-4) << c.zoom;
        EXPECT_NEAR(drawn.clip.Width, c.clip.Width, 1e-4) << c.zoom;
        EXPECT_NEAR(drawn.clip.Height, c.clip.Height, 1e-4) << c.zoom;
        RectF after{};
        graphics.GetClipBounds(after);
        // A Graphics without a clip reports bounds millions of pixels wide, so a large width shows
        // that the panel's own clip is gone.
        EXPECT_GT(after.Width, 1e6f) << "the clip before is restored";
        // The same pass does not draw twice; an update area beside the panel draws nothing.
        const uint32_t id = panel.NewTriggerId();
        panel.L2R_Draw(id, graphics, c.zoom, 0, 0, 0, nullptr);
        panel.L2R_Draw(id, graphics, c.zoom, 0, 0, 0, nullptr);
        // At these zooms the panel ends before pixel 60 in both directions, well short of 100, so
        // the area cannot touch it even with the grown clip.
        const RectF beside{100, 100, 10, 10};
        panel.L2R_Draw(panel.NewTriggerId(), graphics, c.zoom, 0, 0, 0, &beside);
        // One draw from the first call and one from the two calls that share an id. The pass with
        // the area beside the panel adds none.
        EXPECT_EQ(recorder.draws.size(), 2u) << c.zoom;
    }
}

TEST_F(ModulePanels, AnchoredPanelsFollowTheirParentsSize) {
    struct Case {
        const char* name;
        // Edges as bits: 1 left, 2 top, 4 right, 8 bottom. The parent grows by 10 across and 6
        // down. With left and right set the child moves, 30 + 10 = 40; with right alone it widens,
        // 6 + 10 = 16. With left alone its width would be 6 - 10 = -4, so it stops at 1 and x
        // becomes 35, which keeps the right edge at 36.
        uint8_t bits;
        PanelRect after;
    };
    // The child at (30, 4), 6 x 5, in a 40 x 20 parent that grows to 50 x 26.
    const Case cases[] = {
        {"left and right: moves", 1 | 4, {40, 4, 6, 5}},
        {"right only: stretches", 4, {30, 4, 16, 5}},
        {"left only: keeps its right edge", 1, {35, 4, 1, 5}},
        {"top and bottom: moves down", 2 | 8, {30, 10, 6, 5}},
        {"bottom only: stretches", 8, {30, 4, 6, 11}},
        {"none: stays", 0, {30, 4, 6, 5}},
    };
    for (const Case& c : cases) {
        auto module = std::make_unique<CInstCustom>(1, &synth, root.get(), 0, 0);
        CInstModuleGui& parent = AddPanel(*module, {1, 1, 40, 20}, 0, 0);
        CInstModuleGui& child = AddPanel(*module, {1, 1, 6, 5}, 30, 4);
        module->LinkInsts(&parent, &child, 0, 0);
        // Must come while the parent is still 40 x 20, since the growth is measured against that
        // size. The anchor checked next is what the alignment sets up.
        child.SetEdgeAlignment(true, c.bits, true);
        ASSERT_NE(child.m_anchor, nullptr) << c.name;
        parent.m_inner.width = 50;
        parent.m_inner.height = 26;
        // Writing the parent's fields tells nobody, so the child is notified by hand, as a view
        // change from above would do it.
        child.L2R_ViewAreaChanged(child.NewTriggerId(), 0);
        const PanelRect got = child.GetGuiRect();
        EXPECT_EQ(got.x, c.after.x) << c.name;
        EXPECT_EQ(got.y, c.after.y) << c.name;
        EXPECT_EQ(got.width, c.after.width) << c.name;
        EXPECT_EQ(got.height, c.after.height) << c.name;
    }
}

TEST_F(ModulePanels, SetGuiRectRebuildsTheBoxAroundTheInnerRectangle) {
    CInstModuleGui& panel = AddPanel(*root, {1, 1, 2, 1}, 0, 0);
    // The rectangle given is the inner one in the parent's coordinates. It comes back unchanged
    // from GetGuiRect, so the frame's offset inside the box does not leak into the position.
    panel.SetGuiRect(false, {5, 6, 20, 10});
    const PanelRect rect = panel.GetGuiRect();
    EXPECT_EQ(rect.x, 5);
    EXPECT_EQ(rect.y, 6);
    EXPECT_EQ(rect.width, 20);
    EXPECT_EQ(rect.height, 10);
    // Framed: 3 to the right of the inner rectangle, 1 below it; all four edges snap.
    EXPECT_EQ(panel.m_boxWidth, 24);
    // The inner offset of 1, the height of 10 and 1 below make 12. In the same way the width is 1
    // + 20 + 3 = 24.
    EXPECT_EQ(panel.m_boxHeight, 12);
    // 15 is all four edge bits, and it replaces the 0 that AddPanel stored.
    EXPECT_EQ(panel.m_snap.m_bits, 15);
}

// A refit keeps the inner rectangle between the borders, however wide it
// was: its corner never moves out past the frame.
TEST_F(ModulePanels, ARefitKeepsAnInnerRectangleTooLargeForItsBoxInsideTheFrame) {
    struct Case {
        const char* name;
        PanelRect inner;
        float boxWidth;
        float boxHeight;
        // The frame takes 4 units across and 2 down, so a 34 x 22 box leaves 30 x 20 starting at
        // (1, 1). An oversized side also pulls its own offset back: x goes from 2 to 1 when the
        // width is 40. A 3 x 1 box leaves less than nothing, and each size then stops at 1.
        PanelRect fitted;
    };
    const Case cases[] = {
        {"fits already", {1, 1, 10, 5}, 14, 7, {1, 1, 10, 5}},
        {"as large as the box", {0, 0, 34, 22}, 34, 22, {1, 1, 30, 20}},
        {"too wide only", {2, 1, 40, 5}, 14, 7, {1, 1, 10, 5}},
        {"too high only", {1, 3, 10, 9}, 14, 7, {1, 1, 10, 5}},
        {"box smaller than the frame", {1, 1, 6, 6}, 3, 1, {1, 1, 1, 1}},
    };
    for (const Case& c : cases) {
        CInstModuleGui& panel = AddPanel(*root, c.inner, 0, 0);
        // AddPanel derives a box that always fits, so the case's box is set afterwards to create
        // the mismatch.
        panel.m_boxWidth = c.boxWidth;
        panel.m_boxHeight = c.boxHeight;
        panel.FitInnerRect();
        EXPECT_EQ(panel.m_inner.x, c.fitted.x) << c.name;
        EXPECT_EQ(panel.m_inner.y, c.fitted.y) << c.name;
        EXPECT_EQ(panel.m_inner.width, c.fitted.width) << c.name;
        EXPECT_EQ(panel.m_inner.height, c.fitted.height) << c.name;
    }
}

// Writes a panel record in the version 155 layout: position, box size, a zero byte, the snap bits,
// the inner rectangle and the draw flag. The snap byte has to stay 0 here, because a record with
// all four edges snapped carries no inner rectangle and the fields after it would be read out of
// step.
Bytes PanelRecord(float boxWidth, float boxHeight, float innerWidth) {
    return StoreBytes([&](CArchive& ar) {
        ar << 1.0f << 2.0f << boxWidth << boxHeight;
        ar << static_cast<uint8_t>(0);
        ar << static_cast<uint8_t>(0);
        ar << 1.0f << 1.0f << innerWidth << 4.0f;
        ar << static_cast<uint8_t>(1);
    });
}

TEST_F(ModulePanels, RecordSizesStayOnTheSheetAndNonNumbersFailTheLoad) {
    // Still finite, as float reaches about 3.4e38. It is therefore cut to the limit and not
    // refused the way infinity is.
    constexpr float kHuge = 3e38f;
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    CInstModuleGui& panel = AddPanel(*root, {1, 1, 2, 1}, 0, 0);
    LoadBytes(PanelRecord(kHuge, 9, kHuge), [&](CArchive& ar) { panel.LoadBinData(ar, 155); });
    EXPECT_EQ(panel.m_boxWidth, CInstModuleGui::kMaxGridUnits);
    EXPECT_EQ(panel.m_inner.width, CInstModuleGui::kMaxGridUnits);
    // NaN compares false with everything, so limiting the range is not enough to stop it. Each bad
    // value is tried in the box and in the inner rectangle, with the other sizes valid, to show
    // that both are checked.
    for (const float bad : {kNaN, std::numeric_limits<float>::infinity()}) {
        EXPECT_THROW(LoadBytes(PanelRecord(bad, 9, 4), [&](CArchive& ar) { panel.LoadBinData(ar, 155); }),
                     SchematicLoadError);
        EXPECT_THROW(LoadBytes(PanelRecord(9, 9, bad), [&](CArchive& ar) { panel.LoadBinData(ar, 155); }),
                     SchematicLoadError);
    }
}

TEST_F(ModulePanels, PreviewsTooLargeToCacheAreDrawnDirectly) {
    CInstModuleGui& panel = AddPanel(*root, {1, 1, 4, 3}, 0, 0);
    Recorder& recorder = AddRecorder(*root, panel);
    EXPECT_TRUE(panel.RenderPreview(8));
    ASSERT_NE(panel.GetPreviewImage(), nullptr);
    // 4 * 8 = 32 pixels and one more for the far edge. The height is 3 * 8 + 1 = 25.
    EXPECT_EQ(panel.GetPreviewImage()->GetWidth(), 33u);
    EXPECT_EQ(panel.GetPreviewImage()->GetHeight(), 25u);

    // At zoom 17 this would need an image of about 17340 pixels each way. The refusal also drops
    // the image made before, so a stale preview cannot be shown.
    panel.m_inner = {1, 1, 1020, 1020};
    EXPECT_FALSE(panel.RenderPreview(17));
    EXPECT_EQ(panel.GetPreviewImage(), nullptr);
    Gdiplus::Bitmap target(64, 64, Gdiplus::PixelFormat32bppARGB);
    Gdiplus::Graphics graphics(target);
    // Making the first preview may already have drawn the contents, so the check below counts from
    // here and not from zero.
    const size_t before = recorder.draws.size();
    panel.DrawPanelPreview(0, 0, graphics, 17, nullptr, true);
    EXPECT_EQ(recorder.draws.size(), before + 1);
    EXPECT_EQ(panel.GetPreviewImage(), nullptr);

    // While the engine's previews are off, the image is not remade.
    panel.m_inner = {1, 1, 4, 3};
    // The panel is small enough to cache again, so the refusal that follows comes from this switch
    // and not from the size.
    synth.m_panelPreviews = false;
    EXPECT_FALSE(panel.RenderPreview(8));
    synth.m_panelPreviews = true;
}

TEST_F(ModulePanels, ItemListsHoldEachVisiblePanelOncePerPass) {
    CInstModuleGui& top = AddPanel(*root, {1, 1, 40, 20}, 0, 0);
    auto* module = new CInstCustom(1, &synth, root.get(), 0, 0);
    root->GetContents().AddInst(module);
    CInstModuleGui& nested = AddPanel(*module, {1, 1, 4, 4}, 2, 2);
    root->LinkInsts(&top, &nested, 0, 0);
    std::vector<GuiItemRef*> items;
    const uint32_t id = top.NewTriggerId();
    top.m_outputs[0]->L2R_GetGuiItems(id, items);
    // Repeating the call with the same id must add nothing, since the panel has already answered
    // in this pass.
    top.m_outputs[0]->L2R_GetGuiItems(id, items);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0]->m_panel, &nested);
    nested.m_drawFlag = false;
    items.clear();
    // A new id is needed here. With the old one the list would stay empty whether or not the panel
    // was hidden.
    top.m_outputs[0]->L2R_GetGuiItems(top.NewTriggerId(), items);
    EXPECT_TRUE(items.empty());
}

TEST_F(ModulePanels, AnUnframedPanelsBoxHugsItsInnerRectangle) {
    // An unframed inner rectangle starts at (-1, 0) in its box, where a framed one starts at (1,
    // 1).
    CInstModuleGui& panel = AddPanel(*root, {-1, 0, 2, 1}, 0, 0);
    ProbeInst& noFrame = *new ProbeInst(root.get());
    root->GetContents().AddInst(&noFrame);
    noFrame.AddOutput(ConnectorType::Boolean);
    noFrame.boolValue = true;
    // The panel's third input switches the frame off when it is true. The probe's output has to
    // exist before it can be linked by index.
    root->LinkInsts(&noFrame, &panel, 0, 2);
    ASSERT_FALSE(panel.IsFramed());
    panel.SetGuiRect(false, {10, 5, 8, 4});
    EXPECT_EQ(panel.m_boxWidth, 8);
    EXPECT_EQ(panel.m_boxHeight, 4);
    EXPECT_EQ(panel.m_snap.m_bits, 15);
}

// Records of the current version and of the one before alignment arrived.
TEST_F(ModulePanels, PanelRecordsOfBothVersionsLoad) {
    struct Case {
        const char* name;
        short version;
        // The low four bits are the snapped edges and 0x10 marks an unframed panel. With all four
        // set the inner rectangle is worked out from the 12 x 7 box: unframed it keeps the full 12
        // x 7, framed it is 12 - 4 = 8 by 7 - 2 = 5.
        uint8_t snap;
        PanelRect inner;
    };
    const Case cases[] = {
        {"all edges snapped, unframed", 155, 0x1F, {-1, 0, 12, 7}},
        {"all edges snapped, framed", 155, 0x0F, {1, 1, 8, 5}},
        {"inner rectangle stored", 155, 0x01, {2, 1, 5, 3}},
        {"before alignment, unframed", 154, 0x1F, {-1, 0, 12, 7}},
        {"before alignment, stored", 154, 0x00, {2, 1, 5, 3}},
    };
    for (const Case& c : cases) {
        const Bytes record = StoreBytes([&](CArchive& ar) {
            ar << 3.0f << 4.0f;
            // The older layout stores the box size as integers and lacks the byte after it.
            // Reading either version with the other's layout would shift the fields that follow.
            if (c.version >= 155)
                ar << 12.0f << 7.0f << static_cast<uint8_t>(0);
            else
                ar << int32_t{12} << int32_t{7};
            ar << c.snap;
            if ((c.snap & 0x0F) != 0x0F)
                ar << 2.0f << 1.0f << 5.0f << 3.0f;
            ar << static_cast<uint8_t>(1);
        });
        // The starting values differ from every position, box and inner size expected below, so a
        // field that was not loaded shows up.
        CInstModuleGui& panel = AddPanel(*root, {1, 1, 2, 1}, 0, 0);
        LoadBytes(record, [&](CArchive& ar) { panel.LoadBinData(ar, c.version); });
        EXPECT_EQ(panel.m_boxWidth, 12) << c.name;
        EXPECT_EQ(panel.m_boxHeight, 7) << c.name;
        EXPECT_EQ(panel.m_positionX, 3) << c.name;
        EXPECT_EQ(panel.m_inner.x, c.inner.x) << c.name;
        EXPECT_EQ(panel.m_inner.y, c.inner.y) << c.name;
        EXPECT_EQ(panel.m_inner.width, c.inner.width) << c.name;
        EXPECT_EQ(panel.m_inner.height, c.inner.height) << c.name;
        EXPECT_TRUE(panel.m_drawFlag) << c.name << ": the record is read to its end";
    }
}

TEST_F(ModulePanels, MovesReachTheContentsOnlyWhileHoverIsOn) {
    struct Case {
        const char* name;
        std::optional<bool> hoverInput;  // unlinked when empty
        bool hoverDefault;
        bool delivered;
    };
    const Case cases[] = {
        {"input true", true, false, true},
        {"input false overrides the default", false, true, false},
        {"unlinked automatic panel", std::nullopt, true, true},
        {"unlinked hand-made panel", std::nullopt, false, false},
    };
    for (const Case& c : cases) {
        auto module = std::make_unique<CInstCustom>(1, &synth, root.get(), 0, 0);
        CInstModuleGui& panel = AddPanel(*module, {1, 1, 10, 5}, 0, 0);
        panel.m_hoverDefault = c.hoverDefault;
        // This asks whether the case links the input at all, not whether hover is on. A linked
        // false still enters here, and it must win over a default of true.
        if (c.hoverInput) {
            auto* hover = new ProbeInst(module.get());
            module->GetContents().AddInst(hover);
            hover->AddOutput(ConnectorType::Boolean);
            hover->boolValue = *c.hoverInput;
            module->LinkInsts(hover, &panel, 0, 1);
        }
        Recorder& recorder = AddRecorder(*module, panel);
        Send(panel, GuiMouseEvent::kMove, 3, 3);
        EXPECT_EQ(recorder.events.size(), c.delivered ? 1u : 0u) << c.name;
    }
}

TEST_F(ModulePanels, AHiddenPanelKeepsItsContentsRedrawsToItself) {
    for (const bool drawn : {true, false}) {
        auto module = std::make_unique<CInstCustom>(1, &synth, root.get(), 0, 0);
        auto* above = new Recorder(module.get());
        module->GetContents().AddInst(above);
        CInstModuleGui& panel = AddPanel(*module, {1, 1, 10, 5}, 2, 3);
        // Here the recorder is the source and the panel its target, so a redraw sent up by the
        // panel ends in the recorder's list.
        module->LinkInsts(above, &panel, 0, 0);
        panel.m_drawFlag = drawn;
        panel.R2L_RedrawArea(panel.NewTriggerId(), RectF{1, 1, 4, 2}, 0);
        if (drawn) {
            ASSERT_EQ(above->redraws.size(), 1u);
            EXPECT_EQ(above->redraws[0], (RectF{3, 4, 4, 2})) << "moved by the panel's position";
        } else {
            EXPECT_TRUE(above->redraws.empty());
        }
    }
}

// The helpers a view source uses to find the panels below its output.
TEST_F(ModulePanels, AViewSourceFindsThePanelsBelowIt) {
    auto* source = new Recorder(root.get());
    root->GetContents().AddInst(source);
    EXPECT_EQ(source->GetGuiBounds(), RectF{}) << "no panels: an empty rectangle";
    EXPECT_EQ(source->QueryGuiItemAt({1, 1}), nullptr);

    auto* first = new CInstCustom(1, &synth, root.get(), 0, 0);
    root->GetContents().AddInst(first);
    CInstModuleGui& a = AddPanel(*first, {1, 1, 4, 4}, 2, 2);
    auto* second = new CInstCustom(1, &synth, root.get(), 0, 0);
    root->GetContents().AddInst(second);
    CInstModuleGui& b = AddPanel(*second, {1, 1, 3, 2}, 10, 1);
    // It shares a module with the second panel but is not linked to the source. HasGuiItem must
    // refuse it, because the search follows links and not modules.
    CInstModuleGui& elsewhere = AddPanel(*second, {1, 1, 3, 2}, 0, 0);
    root->LinkInsts(source, &a, 0, 0);
    root->LinkInsts(source, &b, 0, 0);
    Recorder& control = AddRecorder(*first, a);

    std::vector<RectF> rects;
    source->CollectGuiRects(rects);
    // The rectangles come in the order of the links and use the inner sizes, not the larger boxes.
    EXPECT_EQ(rects, (std::vector<RectF>{{2, 2, 4, 4}, {10, 1, 3, 2}}));
    // The union runs from x = 2 to 10 + 3 = 13 and from y = 1 to 2 + 4 = 6, hence 11 x 5.
    EXPECT_EQ(source->GetGuiBounds(), (RectF{2, 1, 11, 5}));
    EXPECT_TRUE(source->HasGuiItem(&b));
    EXPECT_FALSE(source->HasGuiItem(&elsewhere));
    // A query reaches the control relative to its panel.
    EXPECT_NE(source->QueryGuiItemAt({3, 4}), nullptr);
    ASSERT_FALSE(control.queries.empty());
    EXPECT_EQ(control.queries.back(), (Recorder::Event{-1, 1, 2}));
    EXPECT_EQ(source->QueryGuiItemAt({20, 20}), nullptr);
}

}  // namespace

namespace {

// Views divide by the stored zoom: one that is not a positive number becomes
// the preferences' default zoom when it is read.
TEST(ViewZoom, StoredZoomsThatAreNotPositiveNumbersBecomeTheDefault) {
    // Read from the preferences and not written as a number, so the test holds whatever default is
    // set.
    const float preferred = GetPreferences().m_defaultZoom;
    struct Case {
        float stored;
        float used;
    };
    const Case cases[] = {{0.0f, preferred},
                          {-8.0f, preferred},
                          {std::numeric_limits<float>::quiet_NaN(), preferred},
                          {std::numeric_limits<float>::infinity(), preferred},
                          {2.5f, 2.5f},
                          {16.0f, 16.0f}};
    for (const Case& c : cases)
        EXPECT_EQ(UsableViewZoom(c.stored), c.used) << c.stored;
}

}  // namespace

namespace {

// Counts the pixels whose colour satisfies match. Colours are passed as 0xAARRGGBB, so a test can
// look at the alpha byte alone.
int CountPixels(Gdiplus::Bitmap& bitmap, const std::function<bool(uint32_t)>& match) {
    const PixelProbe pixels(bitmap);
    int count = 0;
    for (unsigned y = 0; y < pixels.Height(); ++y)
        for (unsigned x = 0; x < pixels.Width(); ++x)
            count += match(pixels.At(static_cast<int>(x), static_cast<int>(y))) ? 1 : 0;
    return count;
}

// A module's symbol at (10, 5), zoom 8: its body spans pixels 72..120 x 40..64.
class ModuleSymbols : public ModulePanels {
protected:
    // RunMode is shared by the whole program, so it goes back to 0 even when a test stops early at
    // a failed assertion.
    void TearDown() override { RunMode = 0; }

    std::unique_ptr<Gdiplus::Bitmap> Draw(CInstCustom& module) {
        // A new ARGB bitmap is fully transparent, so any pixel with alpha was drawn by the module.
        auto bitmap = std::make_unique<Gdiplus::Bitmap>(200, 100, Gdiplus::PixelFormat32bppARGB);
        Gdiplus::Graphics graphics(*bitmap);
        module.Draw(graphics, 10, 5, 8);
        return bitmap;
    }
};

TEST_F(ModuleSymbols, TheErrorTagShowsOnlyWhileAuthoring) {
    auto module = std::make_unique<CInstCustom>(1, &synth, root.get(), 10, 5);
    module->m_errorFlag = true;
    const auto tagRed = [](uint32_t pixel) { return pixel == 0xFFA01414u; };
    struct Case {
        int runMode;
        bool tag;
    };
    for (const Case c : {Case{0, true}, Case{1, false}, Case{2, false}}) {
        RunMode = c.runMode;
        auto bitmap = Draw(*module);
        EXPECT_EQ(CountPixels(*bitmap, tagRed) > 0, c.tag) << c.runMode;
    }
}

TEST_F(ModuleSymbols, AnUnframedEmptyPanelDrawsOnlyADashedOutline) {
    auto module = std::make_unique<CInstCustom>(1, &synth, root.get(), 10, 5);
    CInstModuleGui& panel = AddPanel(*module, {-1, 0, 6, 3}, 0, 0);
    // AddPanel's formula allows for a frame and would give 8 x 4 here. An unframed box has the
    // size of its inner rectangle, so both sizes are set again.
    panel.m_boxWidth = 6;
    panel.m_boxHeight = 3;
    auto* unframed = new ProbeInst(module.get());
    module->GetContents().AddInst(unframed);
    unframed->AddOutput(ConnectorType::Boolean);
    unframed->boolValue = true;
    module->LinkInsts(unframed, &panel, 0, 2);
    ASSERT_FALSE(panel.IsFramed());
    const auto drawn = [](uint32_t pixel) { return (pixel >> 24) != 0; };
    auto outline = Draw(*module);
    const PixelProbe pixels(*outline);
    // The body's outline is about 2 * (48 + 24) = 144 pixels long. The dashes leave gaps, so the
    // check asks for clearly more than a few pixels and not for an exact count.
    EXPECT_GT(CountPixels(*outline, drawn), 40);
    // (96, 52) is the middle of the body, as far from the dashes as a point can be.
    EXPECT_EQ(pixels.At(96, 52) >> 24, 0u) << "the outline is not filled";
    // With contents the unframed panel has no body at all.
    Recorder& contents = AddRecorder(*module, panel);
    (void)contents;
    auto body = Draw(*module);
    const PixelProbe again(*body);
    // The recorder paints red over everything it may reach, so a body or outline drawn by the
    // module itself would show as another colour inside this area.
    EXPECT_EQ(again.CountOther(0xFFFF0000u, 72, 40, 120, 64), 0) << "only the panel's contents";
}

}  // namespace
