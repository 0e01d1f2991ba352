// One pointer move of a drag on the demo panel's "Level" knob: the window's
// routing down the root panel and the knob module's panel to its drag, the
// value change that reaches the preset float, and the knob's redraw queued
// for the next tick (the manual clock keeps the tick from running). Reports
// microseconds and user-space instructions per move: from the kernel's
// counter where it lets us, else from callgrind.
#include <benchmark/benchmark.h>

#include "bench/InstructionCounter.h"
#include "bench/PanelWindows.h"
#include "platform/win/WindowInput.h"

namespace {

using bench_panels::DemoPanelWindow;

void PointerMoveToKnobDrag(benchmark::State& state) {
    DemoPanelWindow panel;
    if (!panel.Drawn()) {
        state.SkipWithError("the demo panel was not drawn");
        return;
    }
    const NativeWindowId window = panel.window->GetSafeHwnd();
    const int x = static_cast<int>((DemoPanel::kKnobX + DemoPanel::kKnobSize / 2) * DemoPanelWindow::kZoom);
    const int y = static_cast<int>((DemoPanel::kKnobY + DemoPanel::kKnobSize / 2) * DemoPanelWindow::kZoom);
    panel.backend.Move(window, x, y);
    panel.backend.Press(window, 1, x, y);
    if (panel.window->GetCaptureTarget() == nullptr) {
        state.SkipWithError("the knob took no press");
        return;
    }
    int step = 0;
    InstructionCounter counter;
    counter.Start();
    for (auto _ : state) {
        // A pixel up, then back: every move changes the value.
        panel.backend.Move(window, x, y - (step & 1), kInputLeftButton);
        ++step;
    }
    counter.Report(state);
    panel.backend.Release(window, 1, x, y, kInputLeftButton);
}

// Under callgrind (bench/rig/callgrind_counts.py) it runs exactly this many moves, once.
constexpr int kCallgrindMoves = 200;

const bool g_registered = [] {
    benchmark::internal::Benchmark* entry = benchmark::RegisterBenchmark("PointerMoveToKnobDrag", PointerMoveToKnobDrag);
    entry->Unit(benchmark::kMicrosecond);
    if (RUNNING_ON_VALGRIND) entry->Iterations(kCallgrindMoves);
    return true;
}();

}  // namespace
