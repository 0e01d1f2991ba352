// Painting a 400 x 240 front panel: a full drawing pass and a 40 x 40
// RepaintArea of an empty panel, the demo panel's full repaint and a repaint
// of its knob's area, and presenting the surface through XPutImage (when a
// display is set). Each reports microseconds and, where the kernel lets us count them,
// user-space instructions per frame. Where it does not, bench/rig/
// callgrind_counts.py runs each benchmark under callgrind: there every
// benchmark runs a fixed number of frames and only its loop is instrumented.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <memory>

#include "bench/InstructionCounter.h"
#include "catalogue/CreationTable.h"
#include "core/InstCustom.h"
#include "core/InstModuleGui.h"
#include "editor/SchematicWnd.h"
#include "engine/RunMode.h"
#include "engine/Synth.h"
#include "platform/win/RunLoop.h"
#include "platform/win/WindowBackend.h"
#include "platform/win/WindowX11.h"
#include "tools/tessark-demo-schematic/DemoPanel.h"

namespace {

constexpr int kWidth = 400;
constexpr int kHeight = 240;
constexpr NativeWindowId kHost = 0x7e570002;

struct Panel {
    Panel() {
        SetWindowBackend(&backend);
        RunMode.store(2);
        engine = std::make_unique<CSynth>();
        window = std::make_unique<CSchematicWnd>();
        window->CreateEx(0, "panel", CSchematicWnd::kChildVisibleStyle, 0, 0, kWidth, kHeight, kHost);
        window->BindEngine(engine.get());
        engine->m_schematicWindow = window.get();
        window->OnPaint();
    }
    ~Panel() {
        engine->m_schematicWindow = nullptr;
        window.reset();
        engine.reset();
        SetWindowBackend(nullptr);
    }

    HeadlessWindowBackend backend;
    ManualMode manual;
    std::unique_ptr<CSynth> engine;
    std::unique_ptr<CSchematicWnd> window;
};

void FullDrawingPass(benchmark::State& state) {
    Panel panel;
    InstructionCounter counter;
    counter.Start();
    for (auto _ : state) panel.window->Repaint();
    counter.Report(state);
}

void RepaintArea40(benchmark::State& state) {
    Panel panel;
    InstructionCounter counter;
    counter.Start();
    for (auto _ : state) panel.window->RepaintArea(Gdiplus::Rect{180, 100, 40, 40});
    counter.Report(state);
}

// The demo's root module with its 50 x 30 panel at the window's corner (zoom 8).
struct DemoPanelWindow : Panel {
    static constexpr short kRootX = 10;
    static constexpr short kRootY = 10;
    static constexpr float kZoom = 8.0f;
    static constexpr short kPresetFloatId = 189;

    DemoPanelWindow() {
        RegisterAllCreators();
        CInstCustom* top = engine->GetTopModule();
        root = new CInstCustom(0, engine.get(), top, kRootX, kRootY);
        top->GetContents().AddInst(root);
        auto* panel = static_cast<CInstModuleGui*>(
            CreateInstById(CInstModuleGui::kFrontPanelId, engine.get(), root, 0, 0));
        root->GetContents().AddInst(panel);
        panel->m_boxWidth = 50.0f;
        panel->m_boxHeight = 30.0f;
        panel->m_snap.m_bits = 0;
        panel->m_inner = PanelRect{0.0f, 0.0f, 50.0f, 30.0f};
        CInst* level = CreateInstById(kPresetFloatId, engine.get(), root, 10, 16);
        root->GetContents().AddInst(level);
        DemoPanel::Build(engine.get(), *root, *panel, level);
        top->m_zoom = kZoom;
        top->m_viewX = kRootX * kZoom;
        top->m_viewY = kRootY * kZoom;
        window->Repaint();
    }

    // The panel's background reached the window: the loop measures the demo panel.
    bool Drawn() const {
        Gdiplus::Bitmap* surface = window->Window().Surface();
        Gdiplus::ARGB pixel = 0;
        return surface != nullptr && surface->GetPixel(2, 2, &pixel) == Gdiplus::Ok &&
               pixel == DemoPanel::kBackground;
    }

    // The knob's panel in window pixels.
    static RECT KnobArea() {
        const auto pixels = [](float grid) { return static_cast<LONG>(grid * kZoom); };
        return RECT{pixels(DemoPanel::kKnobX), pixels(DemoPanel::kKnobY),
                    pixels(DemoPanel::kKnobX + DemoPanel::kKnobSize), pixels(DemoPanel::kKnobY + DemoPanel::kKnobSize)};
    }

    CInstCustom* root = nullptr;
};

void DemoPanelFullRepaint(benchmark::State& state) {
    DemoPanelWindow panel;
    if (!panel.Drawn()) {
        state.SkipWithError("the demo panel was not drawn");
        return;
    }
    InstructionCounter counter;
    counter.Start();
    for (auto _ : state) panel.window->Repaint();
    counter.Report(state);
}

void DemoKnobRepaintComponentArea(benchmark::State& state) {
    DemoPanelWindow panel;
    if (!panel.Drawn()) {
        state.SkipWithError("the demo panel was not drawn");
        return;
    }
    const CInstHandle root(panel.root);
    InstructionCounter counter;
    counter.Start();
    for (auto _ : state) {
        // In and out: the window grows the area and cuts it to the component.
        RECT area = DemoPanelWindow::KnobArea();
        panel.window->RepaintComponentArea(root, area);
    }
    counter.Report(state);
}

void PresentThroughXPutImage(benchmark::State& state) {
    ManualMode manual;
    std::unique_ptr<WindowBackend> x11 = MakeX11WindowBackend();
    if (x11 == nullptr) {
        state.SkipWithError("no X display");
        return;
    }
    {
        PlatformWindow window(*x11);
        window.Create(0, WindowBounds{0, 0, kWidth, kHeight}, false);
        InstructionCounter counter;
        counter.Start();
        for (auto _ : state) {
            window.Present(WindowBounds{0, 0, kWidth, kHeight});
            x11->Sync();
        }
        counter.Report(state);
    }
}

// Under callgrind each benchmark runs exactly this many frames, once.
constexpr int kCallgrindFrames = 20;

void Register(const char* name, void (*body)(benchmark::State&)) {
    benchmark::internal::Benchmark* entry = benchmark::RegisterBenchmark(name, body);
    entry->Unit(benchmark::kMicrosecond);
    if (RUNNING_ON_VALGRIND) entry->Iterations(kCallgrindFrames);
}

const bool g_registered = [] {
    Register("FullDrawingPass", FullDrawingPass);
    Register("RepaintArea40", RepaintArea40);
    Register("DemoPanelFullRepaint", DemoPanelFullRepaint);
    Register("DemoKnobRepaintComponentArea", DemoKnobRepaintComponentArea);
    // Only with a display to present to.
    const char* display = std::getenv("DISPLAY");
    if (display != nullptr && *display != '\0') Register("PresentThroughXPutImage", PresentThroughXPutImage);
    return true;
}();

}  // namespace
