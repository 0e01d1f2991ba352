// The connector strip on a display: an override-redirect popup that shows its
// colours, takes a click from xdotool as one edit, closes on Escape and
// leaves no grab behind; a right click on an editable pin of the schematic
// window opens it there.
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/RunMode.h"
#include "catalogue/CreationTable.h"
#include "core/GraphFixture.h"
#include "editor/ConnectorStrip.h"
#include "editor/ConnectorStripButtons.h"
#include "editor/SchematicWnd.h"
#include "platform/win/RunLoop.h"
#include "platform/win/WindowBackend.h"
#include "platform/win/WindowX11.h"
#include "support/ProcessState.h"

// Last: Xlib's macros clash with the test framework's names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include "tests/support/X11Fixture.h"

namespace {

// A selector, whose pins the user may retype.
constexpr short kSelect = 1057;

// A probe component whose pins can be retyped and added to: both choice lists hold types 9 and 15
// whatever pin index is asked, so the strip has something to offer for the pin of type 9 that Add
// makes.
class ScriptPins : public ProbeInst {
public:
    explicit ScriptPins(CInstCustom* parent) : ProbeInst(parent) {}
    Gdiplus::RectF GetBoundsRect(float zoom) override { return {m_x * zoom, m_y * zoom, 8 * zoom, 6 * zoom}; }
    std::vector<int32_t> GetInputTypeChoices(int) override { return {9, 15}; }
    std::vector<int32_t> GetOutputTypeChoices(int) override { return {9, 15}; }
    bool HasExternalCode() override { return true; }
};

// Drives the strip on a real display. SetUp builds upwards from process state to loop, connection,
// synth and window, and the hooks below take the pieces down so that whatever points at another
// object goes before it.
class ConnectorStripX11 : public X11Fixture {
protected:
    void SetUp() override {
        // An early return leaves the loop, synth and strip pointers null; the hooks below only
        // reset them, which is harmless on null.
        if (!TakeDisplay({"xdotool"}))
            return;
        ResetProcessState();
        RegisterAllCreators();
        RunMode.store(0);
        // The backend's work runs on the GUI loop: the loop outlives it.
        m_manual = std::make_unique<ManualMode>();
        if (!Connect())
            return;
        m_synth = std::make_unique<CSynth>();
        m_synth->m_viewedModule = m_synth->GetTopModule();
        m_synth->m_rootModule = m_synth->GetTopModule();
        OpenSchematic(*m_synth, 400, 300, false);
    }

    void TearDown() override {
        // The strip was given a component of the synth and was created on m_window, so it must go
        // before the base class closes either.
        m_strip.reset();
        X11Fixture::TearDown();
    }

    void CloseWindows() override {
        // The window shows the synth's schematic, so the base closes it first and the synth is
        // freed afterwards.
        X11Fixture::CloseWindows();
        m_synth.reset();
    }

    void CloseLoop() override {
        m_manual.reset();
        // Without a display SetUp returned before it registered anything, so there is no process
        // state to put back.
        if (m_tookDisplay)
            ResetProcessState();
    }

    ScriptPins& Add() {
        auto* component = new ScriptPins(m_synth->GetTopModule());
        m_synth->GetTopModule()->GetContents().AddInst(component);
        component->AddInput(9);
        component->AddOutput(9);
        return *component;
    }

    // Moves the pointer to a point of the window and clicks the button.
    void ClickAt(Window window, int x, int y, int button) {
        MoveTo(window, x, y);
        Xdotool("click " + std::to_string(button));
    }

    unsigned long PixelAt(Window window, int x, int y) {
        const std::vector<unsigned long> pixels = ScreenPixels(window, x, y, 1, 1);
        // The fallback has bits set above the low 24, so a failed read can never equal a colour
        // masked with 0xffffff.
        return pixels.empty() ? 0xdeadbeef : pixels.front();
    }

    // Members are destroyed in reverse order, so the strip goes first, then the synth, and the
    // loop last.
    std::unique_ptr<ManualMode> m_manual;
    std::unique_ptr<CSynth> m_synth;
    std::unique_ptr<CIOModifierWnd> m_strip;
};

TEST_F(ConnectorStripX11, ShowsItsColoursAndTakesAClick) {
    ScriptPins& component = Add();
    m_strip = std::make_unique<CIOModifierWnd>(&component, 0);
    ASSERT_TRUE(m_strip->Create(*m_window, 300, 200));
    // The window is created through m_x11 but inspected through m_observer, so the requests must
    // have reached the server before the attributes are asked for.
    m_x11->Sync();
    const Window strip = static_cast<Window>(m_strip->Window().Handle());
    XWindowAttributes attributes{};
    ASSERT_TRUE(XGetWindowAttributes(m_observer, strip, &attributes));
    EXPECT_EQ(attributes.map_state, IsViewable);
    EXPECT_TRUE(attributes.override_redirect);
    EXPECT_EQ(attributes.width, m_strip->Width());
    EXPECT_EQ(attributes.height, m_strip->Height());
    EXPECT_EQ(PixelAt(strip, 30, 80), CIOModifierWnd::kFill & 0xffffff);
    EXPECT_EQ(PixelAt(strip, 2, 116), CIOModifierWnd::kCommandColumn & 0xffffff);

    // The add button, at (10, 10) in the strip.
    MoveTo(strip, 10, 10);
    Xdotool("click 1");
    // The click acts and closes in one go. The test still owns the object, so IsOpen may be asked;
    // the inputs go from the one made by Add to two.
    EXPECT_FALSE(m_strip->IsOpen());
    EXPECT_EQ(component.GetInputCount(), 2);
    EXPECT_EQ(m_window->GetUndoStack().DoneActions().size(), 1u);

    // Escape closes the next one; no grab of ours is left.
    m_strip = std::make_unique<CIOModifierWnd>(&component, 0);
    ASSERT_TRUE(m_strip->Create(*m_window, 300, 200));
    m_x11->Sync();
    Xdotool("key Escape");
    EXPECT_FALSE(m_strip->IsOpen());
    EXPECT_EQ(m_window->GetUndoStack().DoneActions().size(), 1u);
    // The server refuses a pointer grab while another client holds one, so success here shows that
    // the closed strips let go. The grab is given back and synced at once, or it would swallow
    // later clicks.
    const int grabbed = XGrabPointer(m_observer, DefaultRootWindow(m_observer), False, ButtonPressMask, GrabModeAsync,
                                     GrabModeAsync, None, None, CurrentTime);
    EXPECT_EQ(grabbed, GrabSuccess);
    XUngrabPointer(m_observer, CurrentTime);
    XSync(m_observer, False);
}

TEST_F(ConnectorStripX11, ARightClickOnAPinOpensItAndATypeButtonRetypesThePin) {
    CInstCustom* top = m_synth->GetTopModule();
    CInst* select = CreateInstById(kSelect, m_synth.get(), top, 10, 10);
    ASSERT_NE(select, nullptr);
    top->GetContents().AddInst(select);
    const float zoom = m_window->GetModifier().GetZoom();
    // The pin's rectangle comes scaled by the zoom and is used directly as window pixels, which
    // holds while the view lies at its origin.
    const Gdiplus::RectF pin = CInstHandle(select).GetPinRect(0, zoom);
    const Window schematic = static_cast<Window>(m_window->GetSafeHwnd());
    ClickAt(schematic, static_cast<int>(std::lround(pin.X + pin.Width / 2)),
            static_cast<int>(std::lround(pin.Y + pin.Height / 2)), 3);
    // The window made this strip itself; the test only borrows it, and must not touch it once
    // Current answers null.
    CIOModifierWnd* strip = CIOModifierWnd::Current();
    ASSERT_NE(strip, nullptr);
    const Window stripWindow = static_cast<Window>(strip->Window().Handle());
    XWindowAttributes attributes{};
    ASSERT_TRUE(XGetWindowAttributes(m_observer, stripWindow, &attributes));
    EXPECT_EQ(attributes.map_state, IsViewable);

    const int before = CInstHandle(select).GetPinType(0);
    const CGOIOModifierConnectorBtn* target = nullptr;
    for (const auto& button : strip->Buttons()) {
        const auto* typeButton = static_cast<const CGOIOModifierConnectorBtn*>(button.get());
        // The connector type is asked only of buttons of type 51, and the pin's present type is
        // passed over because retyping to it would show no change.
        if (button->GetType() == 51 && typeButton->GetConnectorType() != before) {
            target = typeButton;
            break;
        }
    }
    ASSERT_NE(target, nullptr);
    // Type and rectangle are copied before the click, since the click closes the strip that owns
    // the button.
    const int type = target->GetConnectorType();
    const Gdiplus::RectF r = target->GetRect();
    ClickAt(stripWindow, static_cast<int>(r.X + r.Width / 2), static_cast<int>(r.Y + r.Height / 2), 1);
    EXPECT_EQ(CIOModifierWnd::Current(), nullptr);
    EXPECT_EQ(CInstHandle(select).GetPinType(0), type);
    EXPECT_EQ(m_window->GetUndoStack().DoneActions().size(), 1u);
    m_window->UndoLast();
    EXPECT_EQ(CInstHandle(select).GetPinType(0), before);
    EXPECT_FALSE(m_window->CanUndo());
}

}  // namespace
