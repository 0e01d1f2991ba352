// The window's partial repaints of the selection and of link proposals, and
// the half-transparent preview a Ctrl-drop of a dragged link would make.
#include <cmath>

#include "EditWindowFixture.h"
#include "core/InstModuleGui.h"

namespace {

class RepaintOverlaysTest : public EditWindowTest {
protected:
    float Zoom() { return Modifier().GetZoom(); }
    WindowBounds LastPresented() {
        HeadlessWindowState state;
        EXPECT_TRUE(m_backend.Find(Handle(), state));
        return state.lastPresented;
    }
    POINT Client(const Gdiplus::PointF& sheet) {
        const Gdiplus::PointF origin = Modifier().GetViewOrigin();
        return POINT{static_cast<LONG>(std::floor(sheet.X - origin.X)),
                     static_cast<LONG>(std::floor(sheet.Y - origin.Y))};
    }
    POINT Pin(CInst* component, int pin) {
        const Gdiplus::RectF r = CInstHandle(component).GetPinRect(pin, Zoom());
        return Client(Gdiplus::PointF{r.X + r.Width / 2, r.Y + r.Height / 2});
    }
    // The proposal's line grown by half a grid unit round its anchors.
    WindowBounds ProposalBounds(const LinkProposal& p) {
        const Gdiplus::PointF a = p.source.GetPinPosition(p.sourcePin, Zoom());
        const Gdiplus::PointF b = p.target.GetPinPosition(p.targetPin, Zoom());
        const Gdiplus::PointF o = Modifier().GetViewOrigin();
        const float z = Zoom();
        return WindowBounds{static_cast<int>(std::lround(std::min(a.X, b.X) - o.X - z / 2)),
                            static_cast<int>(std::lround(std::min(a.Y, b.Y) - o.Y - z / 2)),
                            static_cast<int>(std::lround(std::fabs(a.X - b.X) + z)),
                            static_cast<int>(std::lround(std::fabs(a.Y - b.Y) + z))};
    }
    static void ExpectBounds(const WindowBounds& got, const WindowBounds& want) {
        EXPECT_EQ(got.x, want.x);
        EXPECT_EQ(got.y, want.y);
        EXPECT_EQ(got.width, want.width);
        EXPECT_EQ(got.height, want.height);
    }
    // A checksum of the full picture's pixels in a rectangle.
    uint64_t PictureSum(int x, int y, int width, int height) {
        Gdiplus::Bitmap* picture = window->FullPicture().GetBitmap();
        EXPECT_NE(picture, nullptr);
        uint64_t sum = 0;
        for (int j = y; picture && j < y + height; ++j)
            for (int i = x; i < x + width; ++i) {
                Gdiplus::ARGB colour = 0;
                picture->GetPixel(i, j, &colour);
                sum = sum * 31 + colour;
            }
        return sum;
    }
    static constexpr POINT kEmpty{400, 300};
};

TEST_F(RepaintOverlaysTest, SelectionRepaintCoversItsAreaWithLinks) {
    Select({f.number});
    window->Repaint();
    window->RepaintSelection();
    const Gdiplus::RectF area = Modifier().GetSelectionArea(true);
    const Gdiplus::PointF o = Modifier().GetViewOrigin();
    ExpectBounds(LastPresented(),
                 WindowBounds{static_cast<int>(std::lround(area.X - o.X)), static_cast<int>(std::lround(area.Y - o.Y)),
                              static_cast<int>(std::lround(area.Width)), static_cast<int>(std::lround(area.Height))});
}

// Scrolled so the anchors fall between pixels: the areas round as they should.
TEST_F(RepaintOverlaysTest, ProposalsRepaintByTheirAnchorPoints) {
    CInst* spare = ActionsFixture::Add(*f.root, 11, 40, 12, "spare");
    Modifier().SetViewOrigin(Gdiplus::PointF{3, 5});
    const LinkProposal proposal{CInstHandle(f.number), CInstHandle(spare), ActionsFixture::FirstOutput(f.number), 0};
    window->Repaint();
    window->ShowLinkProposals({proposal});
    window->RepaintProposals();
    ExpectBounds(LastPresented(), ProposalBounds(proposal));
    // Erasing draws the same area without them, and keeps them shown.
    HeadlessWindowState before;
    ASSERT_TRUE(m_backend.Find(Handle(), before));
    window->EraseProposals();
    HeadlessWindowState after;
    ASSERT_TRUE(m_backend.Find(Handle(), after));
    EXPECT_EQ(after.presents, before.presents + 1);
    ExpectBounds(after.lastPresented, ProposalBounds(proposal));
    ASSERT_EQ(window->GetShownProposals().size(), 1u);
    EXPECT_TRUE(window->GetShownProposals().front() == proposal);
    // With a selection the proposals come after its area.
    Select({spare});
    window->RepaintSelection();
    ExpectBounds(LastPresented(), ProposalBounds(proposal));
}

// Ctrl on empty sheet shows what a release would make, half transparent at
// the pointer; on a pin or without Ctrl it is kept but not shown; the end of
// the drag drops it.
TEST_F(RepaintOverlaysTest, CtrlDropPreviewFollowsTheKeysAndThePin) {
    CInst* spare = ActionsFixture::Add(*f.root, 11, 50, 2, "spare");
    const POINT from = Pin(f.number, ActionsFixture::FirstOutput(f.number));
    window->Repaint();
    m_backend.Press(Handle(), 1, from.x, from.y);
    ASSERT_EQ(window->m_dragMode, 3);
    m_backend.Move(Handle(), kEmpty.x, kEmpty.y, kInputLeftButton);
    EXPECT_FALSE(window->IsLinkPreviewShown());
    EXPECT_EQ(window->GetLastHintId(), 5008);
    HoldModifiers(Handle(), kInputControl, true);
    m_backend.Move(Handle(), kEmpty.x + 1, kEmpty.y, kInputLeftButton | kInputControl);
    ASSERT_TRUE(window->IsLinkPreviewShown());
    EXPECT_EQ(window->GetLastHintId(), 5025);
    const Gdiplus::Bitmap* image = window->GetLinkPreview();
    ASSERT_NE(image, nullptr);
    EXPECT_GT(image->GetWidth(), 8 * Zoom());
    // The preview's area of the picture, with and without it.
    window->RebuildBackBuffer();
    const int left = kEmpty.x + 1 - static_cast<int>(4 * Zoom());
    const int top = kEmpty.y - static_cast<int>(4 * Zoom());
    const int width = static_cast<int>(image->GetWidth());
    const int height = static_cast<int>(image->GetHeight());
    const uint64_t withPreview = PictureSum(left, top, width, height);
    // On a pin it hides but stays.
    const POINT input = Pin(spare, 0);
    m_backend.Move(Handle(), input.x, input.y, kInputLeftButton | kInputControl);
    EXPECT_FALSE(window->IsLinkPreviewShown());
    EXPECT_EQ(window->GetLinkPreview(), image);
    HoldModifiers(Handle(), kInputControl, false);
    m_backend.Move(Handle(), kEmpty.x, kEmpty.y, kInputLeftButton);
    EXPECT_FALSE(window->IsLinkPreviewShown());
    window->RebuildBackBuffer();
    const uint64_t without = PictureSum(left, top, width, height);
    EXPECT_NE(withPreview, without) << "the preview shows in the picture";
    m_backend.Release(Handle(), 1, kEmpty.x, kEmpty.y);
    EXPECT_EQ(window->GetLinkPreview(), nullptr);
    EXPECT_EQ(Done(), 0u) << "nothing made";
}

// A selected module in front-panel edit mode shows its panel for editing
// in the selection overlay, whether the window edits it itself or not.
TEST_F(RepaintOverlaysTest, SelectedPanelInEditModeIsDrawnForEditing) {
    auto* sub = static_cast<CInstCustom*>(ActionsFixture::Add(*f.root, 1, 30, 20, "panelled"));
    auto* panel = static_cast<CInstModuleGui*>(ActionsFixture::Add(*sub, CInstModuleGui::kFrontPanelId, 0, 0, ""));
    panel->m_boxWidth = 10.0f;
    panel->m_boxHeight = 6.0f;
    panel->m_inner = PanelRect{0, 0, 10, 6};
    const auto render = [&]() {
        Gdiplus::Bitmap bitmap(640, 480, Gdiplus::PixelFormat32bppPARGB);
        {
            Gdiplus::Graphics graphics(bitmap);
            Modifier().DrawSelectionOverlay(graphics, Gdiplus::RectF{0, 0, 640, 480}, true, false, true);
        }
        const Gdiplus::RectF r = CInstHandle(sub).GetScaledGridRect(Zoom());
        uint64_t sum = 0;
        for (int y = static_cast<int>(r.Y); y < static_cast<int>(r.Y + r.Height); ++y)
            for (int x = static_cast<int>(r.X); x < static_cast<int>(r.X + r.Width); ++x) {
                Gdiplus::ARGB colour = 0;
                bitmap.GetPixel(x, y, &colour);
                sum = sum * 31 + colour;
            }
        return sum;
    };
    Select({sub});
    ASSERT_NE(sub->FirstGui(false), nullptr);
    sub->m_panelEditMode = false;
    const uint64_t plain = render();
    struct Case {
        const char* name;
        bool windowTarget;
    };
    for (const Case& c : {Case{"edited here", false}, Case{"the window's target", true}}) {
        SCOPED_TRACE(c.name);
        window->GetFrontPanelOverlay().SetShownModule(c.windowTarget ? CInstHandle(sub) : CInstHandle());
        sub->m_panelEditMode = true;
        EXPECT_NE(render(), plain);
        sub->m_panelEditMode = false;
        EXPECT_EQ(render(), plain);
    }
    window->GetFrontPanelOverlay().SetShownModule(CInstHandle());
}

}  // namespace
