// Costs of the authoring view on a module holding 500 components:
// - one full edit and its repaint: the arrow key nudges one selected
//   component through the window's key handling and PerformAction with the
//   back buffer rebuilt, then the selection's area (with its links) is
//   repainted from the buffer; the key goes right and left in turn, so the
//   component stays in its place;
// - RepaintSelection with one module selected;
// - one readout tick: the animation timer's step with the repaint of the
//   opaque readout of a float output under the pointer;
// - DrawSelectionOverlay of 50 selected components over the whole view.
// Each reports microseconds and user-space instructions per iteration.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

#include "bench/InstructionCounter.h"

#include "base/RunMode.h"
#include "catalogue/CreationTable.h"
#include "core/ConnectorOut.h"
#include "core/InstCustom.h"
#include "editor/SchematicWnd.h"
#include "engine/Synth.h"
#include "platform/win/RunLoop.h"
#include "platform/win/WindowBackend.h"

namespace {

constexpr int kComponents = 500;
constexpr short kFloat = 11;
constexpr short kModule = 1;
constexpr short kInputPort = 138;
constexpr short kOutputPort = 139;
constexpr size_t kOverlaySelection = 50;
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
                components.push_back(made);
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
    // A module with two inputs and one output among the components, in view.
    CInstCustom* AddModule(short x, short y) {
        CInstCustom* top = engine->GetTopModule();
        auto* module = static_cast<CInstCustom*>(CreateInstById(kModule, engine.get(), top, x, y));
        if (module == nullptr)
            return nullptr;
        top->GetContents().AddInst(module);
        for (const auto& [id, portY] : {std::pair{kInputPort, 2}, std::pair{kInputPort, 6}, std::pair{kOutputPort, 2}})
            if (CInst* port = CreateInstById(id, engine.get(), module, id == kInputPort ? 1 : 30, static_cast<short>(portY)))
                module->GetContents().AddInst(port);
        module->ArrangePorts();
        window->MarkBackBufferStale();
        window->OnPaint();
        return module;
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
    std::vector<CInst*> components;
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

void RepaintSelectionOfOneModule(benchmark::State& state) {
    EditWindow edit;
    CInstCustom* module = edit.AddModule(40, 30);
    if (module == nullptr) {
        state.SkipWithError("no module");
        return;
    }
    CSchematicWnd& window = *edit.window;
    window.SetSelection({CInstHandle(module)});
    window.OnPaint();
    InstructionCounter counter;
    counter.Start();
    for (auto _ : state)
        window.RepaintSelection();
    counter.Report(state);
}

// The pointer rests on the output of a float in view, and the readout has
// faded in; each iteration is one tick of the animation timer.
void ReadoutTick(benchmark::State& state) {
    EditWindow edit;
    CSchematicWnd& window = *edit.window;
    CInst* hovered = edit.components.size() > 27 ? edit.components[27] : nullptr;
    if (hovered == nullptr || hovered->m_outputs.empty()) {
        state.SkipWithError("no float output");
        return;
    }
    const float z = window.GetModifier().GetZoom();
    const Gdiplus::PointF origin = window.GetModifier().GetViewOrigin();
    const Gdiplus::RectF pin = hovered->m_outputs[0]->GetRect();
    // From elsewhere: a move to the point the last run ended on is dropped.
    window.OnMouseMove(0, 1, 1);
    window.OnMouseMove(0, static_cast<int>(std::lround((pin.X + pin.Width / 2) * z - origin.X)),
                       static_cast<int>(std::lround((pin.Y + pin.Height / 2) * z - origin.Y)));
    if (!window.GetConnectorReadout().active) {
        state.SkipWithError("the pointer started no readout");
        return;
    }
    for (int tick = 0; tick < 25; ++tick)
        window.OnTimer(CSchematicWnd::kAnimationTimer);
    if (CSchematicWnd::ReadoutAlpha(window.GetConnectorReadout().phase) < 1.0f) {
        state.SkipWithError("the readout is not opaque");
        return;
    }
    InstructionCounter counter;
    counter.Start();
    for (auto _ : state)
        window.OnTimer(CSchematicWnd::kAnimationTimer);
    counter.Report(state);
}

// The overlay of 50 selected components (two rows of 25) drawn over the
// whole view, decorated, as a full repaint draws it.
void DrawSelectionOverlayOf50(benchmark::State& state) {
    EditWindow edit;
    if (edit.components.size() < kOverlaySelection) {
        state.SkipWithError("too few components");
        return;
    }
    std::vector<CInstHandle> selection;
    for (size_t i = 0; i < kOverlaySelection; ++i)
        selection.emplace_back(edit.components[i]);
    CSchematicWnd& window = *edit.window;
    window.SetSelection(selection);
    Gdiplus::Bitmap picture(kWidth, kHeight, Gdiplus::PixelFormat32bppARGB);
    Gdiplus::Graphics graphics(picture);
    const Gdiplus::RectF view{0, 0, kWidth, kHeight};
    InstructionCounter counter;
    counter.Start();
    for (auto _ : state)
        window.GetModifier().DrawSelectionOverlay(graphics, view, true, false, true);
    counter.Report(state);
}

// Under callgrind (bench/rig/callgrind_counts.py) each runs exactly this many iterations, once.
constexpr int kCallgrindIterations = 10;

const bool g_registered = [] {
    for (const auto& [name, function] :
         {std::pair{"NudgeAndRepaint", &NudgeAndRepaint}, std::pair{"RepaintSelectionOfOneModule", &RepaintSelectionOfOneModule},
          std::pair{"ReadoutTick", &ReadoutTick}, std::pair{"DrawSelectionOverlayOf50", &DrawSelectionOverlayOf50}}) {
        benchmark::internal::Benchmark* entry = benchmark::RegisterBenchmark(name, function);
        entry->Unit(benchmark::kMicrosecond);
        if (RUNNING_ON_VALGRIND) entry->Iterations(kCallgrindIterations);
    }
    return true;
}();

}  // namespace
