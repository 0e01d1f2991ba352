// The schematic window's painting on the headless backend: buffers, passes
// and what reaches the window's surface.
#include <gtest/gtest.h>

#include "base/RunMode.h"
#include "core/InstCustom.h"
#include "core/InstModuleGui.h"
#include "drawing/DrawingHelpers.h"
#include "editor/SchematicWnd.h"
#include "engine/Synth.h"
#include "platform/win/RunLoop.h"
#include "platform/win/WindowBackend.h"
#include "plugin/VstEditor.h"
#include "support/PixelProbe.h"
#include "support/ProcessState.h"

namespace {

using namespace Gdiplus;

// Drives a real schematic window on a headless backend, so painting can be judged by counters,
// pixels and recorded presents without a screen. The tests using the fixture's own window create
// it through Open, cause paints through the manual run loop or by calling the window directly,
// then compare drawing passes, the surface and the backend's state. The last test takes its window
// from a plug-in editor instead. The backend, the run mode and the bitmap factory are
// process-wide, so setup and teardown must stay paired.
constexpr ARGB kMarker = 0xFF123456;

class SchematicWindow : public ::testing::Test {
public:
    void SetUp() override {
        SetWindowBackend(&m_backend);
        RunMode.store(2);
        m_engine = std::make_unique<CSynth>();
        m_host = m_backend.CreateChild(0, WindowBounds{0, 0, 400, 300}, true, 0);
    }
    // The window goes before the engine it is bound to by raw pointer, and the backend is
    // uninstalled after both, since destroying a window may still need it. The global pointer must
    // be cleared before the fixture, which holds the backend, dies.
    void TearDown() override {
        SetOffscreenBitmapFactory(nullptr);
        m_window.reset();
        m_engine.reset();
        SetWindowBackend(nullptr);
        ResetProcessState();
    }

    // Window and engine are linked both ways by raw pointers. Creation leaves a paint queued, so
    // no drawing pass has happened until the test runs the loop or paints directly.
    CSchematicWnd& Open(int width, int height) {
        m_window = std::make_unique<CSchematicWnd>();
        EXPECT_TRUE(m_window->CreateEx(0, "schematic", CSchematicWnd::kChildVisibleStyle, 0, 0, width, height, m_host));
        m_window->BindEngine(m_engine.get());
        m_engine->m_schematicWindow = m_window.get();
        return *m_window;
    }
    // Returns a snapshot, so call it again after each action whose effect is to be checked.
    HeadlessWindowState State() const {
        HeadlessWindowState state;
        m_backend.Find(m_window->GetSafeHwnd(), state);
        return state;
    }
    // Writes straight to the surface, past the window's own drawing, so that pixels the window
    // touches later can be told from those it left alone. The surface must already exist, which
    // takes an earlier paint.
    void Mark(int width, int height) {
        Graphics graphics(*m_window->Window().Surface());
        SolidBrush marker(kMarker);
        graphics.FillRectangle(marker, RectF{0, 0, static_cast<float>(width), static_cast<float>(height)});
    }

    HeadlessWindowBackend m_backend;
    ManualMode m_manual;
    std::unique_ptr<CSynth> m_engine;
    std::unique_ptr<CSchematicWnd> m_window;
    NativeWindowId m_host = 0;
};

TEST_F(SchematicWindow, APaintAfterASizeChangeDrawsTheSheetAndPresentsIt) {
    CSchematicWnd& window = Open(60, 40);
    m_manual.Loop().RunPendingTasks();  // the paint the creation asked for
    EXPECT_EQ(window.DrawingPasses(), 1);
    window.SetSize(80, 50);
    EXPECT_EQ(window.FullPicture().GetBitmap(), nullptr) << "a new size drops the buffers";
    m_manual.Loop().RunPendingTasks();
    EXPECT_EQ(window.DrawingPasses(), 2);
    ASSERT_NE(window.Window().Surface(), nullptr);
    const PixelProbe probe(*window.Window().Surface());
    EXPECT_EQ(probe.Width(), 80u);
    // The view starts at the sheet's corner: sheet colour with the grid lines.
    EXPECT_EQ(probe.At(3, 3), CSchematicModifier::kSheetColour);
    // Lines lie 8 pixels apart, so x = 40 is the fifth and x = 8 an ordinary one; y = 3 keeps both
    // probes off the horizontal lines.
    EXPECT_EQ(probe.At(40, 3), CSchematicModifier::kGridFifthColour);
    EXPECT_EQ(probe.At(8, 3), CSchematicModifier::kGridColour);
    EXPECT_GE(State().presents, 2);
    EXPECT_EQ(State().lastPresented.width, 80);

    window.OnPaint();
    EXPECT_EQ(window.DrawingPasses(), 2) << "a paint of an unchanged window only presents";
}

TEST_F(SchematicWindow, RepaintAreaCopiesOnlyItsRectangle) {
    CSchematicWnd& window = Open(60, 40);
    window.OnPaint();
    Mark(60, 40);
    // The origin becomes 10 - 6 = 4 and the width 6, so columns 4 to 9 and rows 5 to 12 are
    // repainted. The probes take two opposite corners and the pixels just outside.
    window.RepaintArea(Rect{10, 5, -6, 8});  // a negative width moves the origin
    const PixelProbe probe(*window.Window().Surface());
    EXPECT_EQ(probe.At(4, 5), CSchematicModifier::kSheetColour);
    EXPECT_EQ(probe.At(9, 12), CSchematicModifier::kSheetColour);
    EXPECT_EQ(probe.At(3, 5), kMarker);
    EXPECT_EQ(probe.At(10, 5), kMarker);
    EXPECT_EQ(probe.At(4, 13), kMarker);
    EXPECT_EQ(State().lastPresented.x, 4);
    EXPECT_EQ(State().lastPresented.width, 6);
    const int presents = State().presents;
    window.RepaintArea(Rect{10, 5, 0, 8});
    EXPECT_EQ(State().presents, presents) << "an empty rectangle draws nothing";
}

TEST_F(SchematicWindow, AnEmptyClientNeverDrawsOrMakesBuffers) {
    CSchematicWnd& window = Open(0, 0);
    // The queued paint and the three direct calls below are separate ways into drawing, and each
    // must cope with a client of no size.
    m_manual.Loop().RunPendingTasks();
    window.OnPaint();
    window.Repaint();
    window.RebuildBackBuffer();
    EXPECT_EQ(window.DrawingPasses(), 0);
    EXPECT_EQ(window.FullPicture().GetBitmap(), nullptr);
    EXPECT_EQ(window.Background().GetBitmap(), nullptr);
    EXPECT_EQ(window.Window().Surface(), nullptr);
}

TEST_F(SchematicWindow, SizesBeyondTheBoundsDrawNothingAndTheWindowStaysUsable) {
    CSchematicWnd& window = Open(60, 40);
    m_manual.Loop().RunPendingTasks();
    const int passes = window.DrawingPasses();
    // The first size is long but has only 163,850 pixels; the second has shorter sides but
    // 100,000,000 pixels.
    for (const auto& size : {std::pair{16385, 10}, std::pair{10000, 10000}}) {
        window.SetSize(size.first, size.second);
        m_manual.Loop().RunPendingTasks();
        window.Repaint();
        EXPECT_EQ(window.Window().Surface(), nullptr);
        EXPECT_EQ(window.FullPicture().GetBitmap(), nullptr);
        EXPECT_EQ(window.DrawingPasses(), passes);
    }
    window.SetSize(30, 20);
    m_manual.Loop().RunPendingTasks();
    EXPECT_EQ(window.DrawingPasses(), passes + 1);
    EXPECT_EQ(PixelProbe(*window.Window().Surface()).At(3, 3), CSchematicModifier::kSheetColour);
}

TEST_F(SchematicWindow, ABufferThatCannotBeMadeSkipsTheFrameInsteadOfLooping) {
    CSchematicWnd& window = Open(60, 40);
    // Every request for a buffer now yields null. Each paint must count one skipped frame and
    // return.
    SetOffscreenBitmapFactory([](int, int) { return std::unique_ptr<Bitmap>(); });
    window.OnPaint();
    EXPECT_EQ(window.SkippedFrames(), 1);
    window.Repaint();
    EXPECT_EQ(window.SkippedFrames(), 2);
    EXPECT_EQ(window.DrawingPasses(), 0) << "no buffer, so nothing to draw into";
    // Null brings back normal bitmap making; the next paint then draws without the window being
    // recreated.
    SetOffscreenBitmapFactory(nullptr);
    window.OnPaint();
    EXPECT_EQ(window.SkippedFrames(), 2);
    EXPECT_EQ(window.DrawingPasses(), 1);
}

TEST_F(SchematicWindow, AnExposeIsPresentedFromTheSurfaceWithoutDrawing) {
    CSchematicWnd& window = Open(60, 40);
    m_manual.Loop().RunPendingTasks();
    const int passes = window.DrawingPasses();
    const int presents = State().presents;
    // The exposed area is presented at once, with no run of the loop, and the pass count shows
    // that the existing surface was enough.
    m_backend.Expose(window.GetSafeHwnd(), WindowBounds{5, 5, 10, 10});
    EXPECT_EQ(State().presents, presents + 1);
    EXPECT_EQ(State().lastPresented.x, 5);
    EXPECT_EQ(window.DrawingPasses(), passes);
}

TEST_F(SchematicWindow, TheRedrawTimerDrainsTheEngineAndEndsWithTheWindow) {
    CSchematicWnd& window = Open(60, 40);
    EXPECT_TRUE(window.IsRedrawTimerRunning());
    m_engine->AddRedrawArea(nullptr, RectF{}, true);
    m_manual.Advance(CSchematicWnd::kRedrawPeriod);
    // Only a lower bound, because the paint queued by the creation has not been run separately
    // here.
    EXPECT_GE(window.DrawingPasses(), 1);
    const size_t timers = m_manual.Loop().TimerCount();
    window.DestroyWindow();
    EXPECT_FALSE(window.IsRedrawTimerRunning());
    // Two timers end with the window, so the redraw timer is not the only one to be stopped.
    EXPECT_EQ(m_manual.Loop().TimerCount(), timers - 2);
}

TEST_F(SchematicWindow, TheFirstPaintAfterTheEditorClosesAndOpensRebuilds) {
    CInstCustom* top = m_engine->GetTopModule();
    auto* panel = new CInstModuleGui(2, m_engine.get(), top, 0, 0, true);
    top->GetContents().AddInst(panel);
    panel->m_inner = PanelRect{0.0f, 0.0f, 20.0f, 10.0f};
    top->m_currentGui = panel;
    VstEditor editor(nullptr, m_engine.get(), top, 4.0f);
    CSchematicWnd* window = editor.GetSchematicWindow();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(editor.open(reinterpret_cast<void*>(m_host)));
    m_manual.Loop().RunPendingTasks();
    const int afterOpen = window->DrawingPasses();
    EXPECT_GE(afterOpen, 1);
    editor.close();
    EXPECT_TRUE(window->IsBackBufferStale());
    ASSERT_TRUE(editor.open(reinterpret_cast<void*>(m_host)));
    // The loop has not run since the close, so both extra passes were made directly inside close
    // and open.
    EXPECT_GT(window->DrawingPasses(), afterOpen + 1) << "close rebuilt, open repainted";
    // Draining the queue first keeps leftover paints out of the count taken next.
    m_manual.Loop().RunPendingTasks();
    const int beforePaint = window->DrawingPasses();
    // An unchanged window would only present, so the one extra pass below comes from this mark.
    window->MarkBackBufferStale();
    window->OnPaint();
    EXPECT_EQ(window->DrawingPasses(), beforePaint + 1) << "a stale picture is rebuilt first";
    EXPECT_FALSE(window->IsBackBufferStale());
    // The editor is local and is destroyed before the engine, which lives until teardown and must
    // not keep a pointer to the editor's window.
    m_engine->m_schematicWindow = nullptr;
}

}  // namespace
