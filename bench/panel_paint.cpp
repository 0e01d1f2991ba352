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
#include "bench/PanelWindows.h"
#include "platform/win/RunLoop.h"
#include "platform/win/WindowBackend.h"
#include "platform/win/WindowX11.h"

namespace {

using bench_panels::DemoPanelWindow;
using bench_panels::kHeight;
using bench_panels::kWidth;
using bench_panels::Panel;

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
