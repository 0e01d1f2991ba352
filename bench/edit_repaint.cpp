// Cost of one full edit and its repaint in the authoring view: the arrow key
// nudges one selected component of a module holding 500, through the
// window's key handling and PerformAction with the back buffer rebuilt,
// then the selection's area (with its links) is repainted from the buffer.
// The key goes right and left in turn, so the component stays in its place.
// Reports microseconds and user-space instructions per edit.
#include <benchmark/benchmark.h>

#include <memory>

#include "bench/InstructionCounter.h"

#include "catalogue/CreationTable.h"
#include "core/InstCustom.h"
#include "editor/SchematicWnd.h"
#include "engine/RunMode.h"
#include "engine/Synth.h"
#include "platform/win/RunLoop.h"
#include "platform/win/WindowBackend.h"

namespace {

constexpr int kComponents = 500;
constexpr short kFloat = 11;
constexpr int kWidth = 800;
constexpr int kHeight = 600;
constexpr unsigned kKeyLeft = 0x25;
constexpr unsigned kKeyRight = 0x27;
constexpr NativeWindowId kHost = 0x7e570003;
// Cleared now and then, outside the timing, so the history does not grow.
constexpr int kClearEvery = 512;

struct EditWindow {
    EditWindow() {
        SetWindowBackend(&backend);
        RunMode.store(0);
        RegisterAllCreators();
        engine = std::make_unique<CSynth>();
        CInstCustom* top = engine->GetTopModule();
        engine->m_rootModule = top;
        engine->m_viewedModule = top;
        // 25 columns of 20, two grid units apart beyond each one's size.
        for (int i = 0; i < kComponents; ++i) {
            const short x = static_cast<short>(2 + (i % 25) * 12);
            const short y = static_cast<short>(2 + (i / 25) * 6);
            if (CInst* made = CreateInstById(kFloat, engine.get(), top, x, y)) {
                top->GetContents().AddInst(made);
                if (i == kComponents / 2)
                    nudged = made;
            }
        }
        window = std::make_unique<CSchematicWnd>();
        window->SetEditing(true, true);
        window->BindEngine(engine.get());
        engine->m_schematicWindow = window.get();
        window->CreateEx(0, "edit", CSchematicWnd::kChildVisibleStyle, 0, 0, kWidth, kHeight, kHost);
        window->OnPaint();
        if (nudged != nullptr)
            window->SetSelection({CInstHandle(nudged)});
    }
    ~EditWindow() {
        engine->m_schematicWindow = nullptr;
        window.reset();
        engine.reset();
        SetWindowBackend(nullptr);
    }

    HeadlessWindowBackend backend;
    ManualMode manual;
    std::unique_ptr<CSynth> engine;
    std::unique_ptr<CSchematicWnd> window;
    CInst* nudged = nullptr;
};

void NudgeAndRepaint(benchmark::State& state) {
    EditWindow edit;
    if (edit.nudged == nullptr) {
        state.SkipWithError("no component to nudge");
        return;
    }
    CSchematicWnd& window = *edit.window;
    int edits = 0;
    InstructionCounter counter;
    counter.Start();
    for (auto _ : state) {
        window.OnKeyDown(edits % 2 == 0 ? kKeyRight : kKeyLeft, 1, 0);
        // The rebuild the action asked for, then the selection's area.
        window.OnPaint();
        const RECT area = window.GetSelectionRect(true);
        window.RepaintArea(Gdiplus::Rect{area.left, area.top, area.right - area.left, area.bottom - area.top});
        if (++edits % kClearEvery == 0) {
            state.PauseTiming();
            window.GetUndoStack().Clear();
            state.ResumeTiming();
        }
    }
    counter.Report(state);
    if (window.GetUndoStack().DoneActions().empty() && edits % kClearEvery != 0)
        state.SkipWithError("the key recorded no edit");
}

// Under callgrind (bench/rig/callgrind_counts.py) it runs exactly this many edits, once.
constexpr int kCallgrindEdits = 10;

const bool g_registered = [] {
    benchmark::internal::Benchmark* entry = benchmark::RegisterBenchmark("NudgeAndRepaint", NudgeAndRepaint);
    entry->Unit(benchmark::kMicrosecond);
    if (RUNNING_ON_VALGRIND) entry->Iterations(kCallgrindEdits);
    return true;
}();

}  // namespace
