// Readouts and the wheel on a display: xdotool's pointer resting on a float
// output fades the readout in, and the screen then shows the window's own
// picture of it; with two windows the wheel scrolls the one under the
// pointer while the other has the focus.
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "base/RunMode.h"
#include "catalogue/ConnectorTypes.h"
#include "catalogue/CreationTable.h"
#include "core/GraphFixture.h"
#include "editor/SchematicWnd.h"
#include "platform/gdiplus/Gdiplus.h"
#include "platform/win/RunLoop.h"
#include "platform/win/WindowBackend.h"
#include "platform/win/WindowX11.h"
#include "support/ProcessState.h"

// Last: Xlib's macros clash with the test framework's names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include "tests/support/X11Fixture.h"

namespace {

class FloatSource : public ProbeInst {
public:
    explicit FloatSource(CInstCustom* parent) : ProbeInst(parent) {}
    Gdiplus::RectF GetBoundsRect(float zoom) override { return {m_x * zoom, m_y * zoom, 8 * zoom, 6 * zoom}; }
};

class ReadoutsX11 : public X11Fixture {
protected:
    void SetUp() override {
        if (!TakeDisplay({"xdotool"}))
            return;
        ResetProcessState();
        RegisterAllCreators();
        RunMode.store(0);
        // The backend's work runs on the GUI loop: the loop outlives it.
        m_manual = std::make_unique<ManualMode>();
        Connect();
    }

    void CloseWindows() override {
        for (Side& side : m_sides) {
            side.window.reset();
            if (side.synth)
                side.synth->m_schematicWindow = nullptr;
            side.synth.reset();
        }
    }

    void CloseLoop() override {
        m_manual.reset();
        if (m_tookDisplay)
            ResetProcessState();
    }

    struct Side {
        std::unique_ptr<CSynth> synth;
        std::unique_ptr<CSchematicWnd> window;
    };

    // A schematic window of its own engine in a top-level window at x, y.
    Side& Open(int index, int x, int y) {
        Side& side = m_sides[index];
        side.synth = std::make_unique<CSynth>();
        side.synth->m_viewedModule = side.synth->GetTopModule();
        side.synth->m_rootModule = side.synth->GetTopModule();
        side.window = MakeSchematic(*side.synth, x, y, 400, 300, false);
        return side;
    }

    // Animation ticks of the manual clock, with the paints they post.
    void Tick(int ticks) {
        for (int i = 0; i < ticks; ++i) {
            m_manual->Advance(CSchematicWnd::kAnimationPeriod);
            m_manual->Loop().RunPendingTasks();
        }
        m_x11->Sync();
    }

    std::unique_ptr<ManualMode> m_manual;
    Side m_sides[2];
};

// The readout's area on the screen is the window's picture of it, pixel for
// pixel, and the box is there.
TEST_F(ReadoutsX11, ThePointerOnAFloatOutputShowsItsReadout) {
    Side& side = Open(0, 100, 100);
    auto* source = new FloatSource(side.synth->GetTopModule());
    source->m_x = 10;
    source->m_y = 10;
    side.synth->GetTopModule()->GetContents().AddInst(source);
    source->AddOutput(ConnectorType::Float);
    source->floatValue = 0.5f;
    const float z = side.window->GetModifier().GetZoom();
    const Gdiplus::PointF pin = source->Out(0).GetPosition();
    const Window schematic = static_cast<Window>(side.window->GetSafeHwnd());
    MoveTo(schematic, static_cast<int>(std::lround(pin.X * z)), static_cast<int>(std::lround(pin.Y * z)));
    ASSERT_EQ(side.window->GetConnectorReadout().connector, &source->Out(0)) << "the hover reached the window";
    Tick(25);
    ASSERT_EQ(CSchematicWnd::ReadoutAlpha(side.window->GetConnectorReadout().phase), 1.0f);

    // The box's area: right of the output, 20 x 12 units.
    const int left = static_cast<int>(std::lround((pin.X + 4) * z));
    const int top = static_cast<int>(std::lround((pin.Y - 6) * z));
    const int width = static_cast<int>(20 * z);
    const int height = static_cast<int>(12 * z);
    Gdiplus::Bitmap* picture = side.window->FullPicture().GetBitmap();
    ASSERT_NE(picture, nullptr);
    XImage* image = XGetImage(m_observer, schematic, left, top, static_cast<unsigned>(width),
                              static_cast<unsigned>(height), AllPlanes, ZPixmap);
    ASSERT_NE(image, nullptr);
    int differing = 0;
    int boxed = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            Gdiplus::ARGB colour = 0;
            picture->GetPixel(left + x, top + y, &colour);
            const unsigned long shown = XGetPixel(image, x, y) & 0xFFFFFF;
            differing += shown == (colour & 0xFFFFFF) ? 0 : 1;
            // Neither the sheet nor its grid lines.
            boxed += shown != 0xD7D7D7 && shown != 0xCDCDCD && shown != 0xC0C0C0 ? 1 : 0;
        }
    XDestroyImage(image);
    EXPECT_EQ(differing, 0);
    EXPECT_GT(boxed, 400) << "the box shows";
}

// The focus in one window, the pointer over the other: the wheel scrolls the
// window under the pointer.
TEST_F(ReadoutsX11, TheWheelReachesTheWindowUnderThePointer) {
    Side& focused = Open(0, 50, 50);
    Side& pointed = Open(1, 500, 50);
    const Window focusWindow = static_cast<Window>(focused.window->GetSafeHwnd());
    const Window pointedWindow = static_cast<Window>(pointed.window->GetSafeHwnd());
    XSetInputFocus(m_observer, focusWindow, RevertToParent, CurrentTime);
    XSync(m_observer, False);
    m_x11->Sync();
    MoveTo(pointedWindow, 200, 150);
    Window holder = 0;
    int revert = 0;
    XGetInputFocus(m_observer, &holder, &revert);
    ASSERT_EQ(holder, focusWindow);
    const Gdiplus::PointF before = pointed.window->GetModifier().GetViewOrigin();
    const Gdiplus::PointF still = focused.window->GetModifier().GetViewOrigin();
    Xdotool("click 5");
    Tick(1);
    EXPECT_GT(pointed.window->GetModifier().GetViewOrigin().Y, before.Y) << "scrolled down";
    EXPECT_EQ(focused.window->GetModifier().GetViewOrigin().X, still.X);
    EXPECT_EQ(focused.window->GetModifier().GetViewOrigin().Y, still.Y);
}

}  // namespace
