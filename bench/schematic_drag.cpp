// A drag of one module across a sheet of 2,000 components in the
// authoring view (1024 x 768 pixels, zoom 8): each iteration is one pointer
// move of a grid step, right and left in turn.
// - CachedBaseLayer: the window's own move step: the base layer (sheet and
//   unselected components) stays in its buffer and only the union of the
//   selection's area before and after the move is drawn and copied.
// - FullRepaint: the same move followed by a whole repaint, as every move
//   was shown before the base layer was kept.
// Each reports the time per move and, as counters, the pixels copied to the
// window per move and the pixels of base layer drawn again per move.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "base/RunMode.h"
#include "catalogue/CreationTable.h"
#include "core/InstCustom.h"
#include "editor/SchematicWnd.h"
#include "engine/Synth.h"
#include "platform/win/RunLoop.h"
#include "platform/win/WindowBackend.h"

namespace {

constexpr int kComponents = 2000;
constexpr int kColumns = 50;
constexpr short kFloat = 11;
constexpr short kModule = 1;
constexpr int kWidth = 1024;
constexpr int kHeight = 768;
constexpr NativeWindowId kHost = 0x7e570004;
constexpr unsigned kLeftButton = 0x0001;

struct DragSheet {
    DragSheet() {
        SetWindowBackend(&backend);
        RunMode.store(0);
        RegisterAllCreators();
        engine = std::make_unique<CSynth>();
        CInstCustom* top = engine->GetTopModule();
        top->m_zoom = 8.0f;
        engine->m_rootModule = top;
        engine->m_viewedModule = top;
        // 50 columns of 40, 10 grid units apart across and 5 down: the whole
        // sheet's width, so the view is full of components.
        for (int i = 0; i < kComponents; ++i) {
            const short x = static_cast<short>(2 + (i % kColumns) * 10);
            const short y = static_cast<short>(2 + (i / kColumns) * 5);
            // The dragged one is a module: a press on its body starts a move.
            const bool isDragged = i == kColumns * 8 + 10;
            if (CInst* made = CreateInstById(isDragged ? kModule : kFloat, engine.get(), top, x, y)) {
                top->GetContents().AddInst(made);
                if (isDragged)
                    dragged = made;
            }
        }
        window = std::make_unique<CSchematicWnd>();
        window->SetEditing(true, true);
        window->BindEngine(engine.get());
        engine->m_schematicWindow = window.get();
        window->CreateEx(0, "drag", CSchematicWnd::kChildVisibleStyle, 0, 0, kWidth, kHeight, kHost);
        window->OnPaint();
    }
    ~DragSheet() {
        if (window && window->m_dragMode == 2)
            window->OnLButtonUp(0, press.x, press.y);
        engine->m_schematicWindow = nullptr;
        window.reset();
        engine.reset();
        SetWindowBackend(nullptr);
    }
    // Presses the dragged component's body; false when no drag started.
    bool Press() {
        if (dragged == nullptr)
            return false;
        const float z = window->GetModifier().GetZoom();
        const Gdiplus::RectF r = CInstHandle(dragged).GetScaledGridRect(z);
        press = POINT{static_cast<LONG>(r.X + r.Width / 2), static_cast<LONG>(r.Y + r.Height / 2)};
        window->OnLButtonDown(kLeftButton, press.x, press.y);
        return window->m_dragMode == 2;
    }
    void Move(int step) {
        const LONG z = static_cast<LONG>(window->GetModifier().GetZoom());
        window->OnMouseMove(kLeftButton, press.x + (step % 2 == 0 ? z : 0), press.y);
    }

    HeadlessWindowBackend backend;
    ManualMode manual;
    std::unique_ptr<CSynth> engine;
    std::unique_ptr<CSchematicWnd> window;
    CInst* dragged = nullptr;
    POINT press{0, 0};
};

void Report(benchmark::State& state, const CSchematicWnd& window, int64_t painted, int64_t baseLayer) {
    state.counters["painted_px_per_move"] =
        benchmark::Counter(static_cast<double>(window.PaintedPixels() - painted), benchmark::Counter::kAvgIterations);
    state.counters["base_layer_px_per_move"] = benchmark::Counter(
        static_cast<double>(window.BaseLayerPixels() - baseLayer), benchmark::Counter::kAvgIterations);
}

// Each move of a pressed selection; with fullRepaint, the whole sheet is
// painted again after it, as before the base layer was kept.
void MeasureMoves(benchmark::State& state, bool fullRepaint) {
    DragSheet sheet;
    if (!sheet.Press()) {
        state.SkipWithError("the press started no move");
        return;
    }
    CSchematicWnd& window = *sheet.window;
    const int64_t painted = window.PaintedPixels();
    const int64_t baseLayer = window.BaseLayerPixels();
    int step = 0;
    for (auto _ : state) {
        sheet.Move(step++);
        if (fullRepaint)
            window.Repaint();
    }
    Report(state, window, painted, baseLayer);
}

void CachedBaseLayer(benchmark::State& state) { MeasureMoves(state, false); }

void FullRepaint(benchmark::State& state) { MeasureMoves(state, true); }

BENCHMARK(CachedBaseLayer)->Unit(benchmark::kMicrosecond);
BENCHMARK(FullRepaint)->Unit(benchmark::kMillisecond);

}  // namespace
