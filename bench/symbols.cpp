// Drawing a schematic sheet in the authoring run mode: 500 components of mixed
// kinds (the creatable ids in turn) on a 25 x 20 grid and 600 links between
// them, at zoom 8, in one DrawSheetView pass over the whole 3200 x 2560 pixel
// view. Reports microseconds and, where the kernel lets us count them,
// user-space instructions per pass.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include "base/RunMode.h"
#include "bench/InstructionCounter.h"
#include "catalogue/CreationRows.h"
#include "catalogue/CreationTable.h"
#include "core/InstCustom.h"
#include "core/Link.h"
#include "editor/SchematicModifier.h"
#include "engine/Synth.h"
#include "platform/gdiplus/Graphics.h"

namespace {

// Builds one schematic in memory and times how long drawing it takes. Sheet does all the setup in
// its constructor: it fills the engine's top module with components, links them, sets the view and
// binds the engine to the modifier. The benchmark gives up if either target count was missed, then
// draws repeatedly into one bitmap. A fixed random seed keeps the choice of links repeatable
// between runs.
constexpr int kComponents = 500;
constexpr int kLinks = 600;
constexpr int kColumns = 25;
constexpr short kCell = 16;
constexpr float kZoom = 8.0f;
// The factor 8 repeats kZoom as an integer, so the two must change together: 25 columns of 16
// units at 8 pixels make 3200.
constexpr int kWidth = kColumns * kCell * 8;
constexpr int kHeight = (kComponents / kColumns) * kCell * 8;

struct Sheet {
    Sheet() {
        RunMode.store(0);
        RegisterAllCreators();
        engine = std::make_unique<CSynth>();
        CInstCustom* top = engine->GetTopModule();
        std::vector<int> ids;
        for (const CreationRow& row : CreationRows())
            for (const CreationId& id : row.ids)
                if (id.catalogued)
                    ids.push_back(id.id);
        // An id that yields no component is passed over without using up a grid cell, and the
        // limit of four rounds through the ids ends the loop when too few can be made. Component
        // 27 lands in column 2 of row 1, at x 34 and y 18.
        for (size_t next = 0; components.size() < kComponents && next < ids.size() * 4; ++next) {
            const int placed = static_cast<int>(components.size());
            const short x = static_cast<short>(2 + (placed % kColumns) * kCell);
            const short y = static_cast<short>(2 + (placed / kColumns) * kCell);
            if (CInst* component = CreateInstById(static_cast<short>(ids[next % ids.size()]), engine.get(), top, x, y)) {
                top->GetContents().AddInst(component);
                components.push_back(component);
            }
        }
        // Links between near neighbours, so that most stay short as drawn by hand.
        std::mt19937 random(7);
        for (int attempt = 0; links < kLinks && attempt < kLinks * 100; ++attempt) {
            const int a = static_cast<int>(random() % components.size());
            // The partner lies 1 to 30 places further on, capped at the last component. Starting
            // from the last one, the cap gives that same component, which the test below rejects.
            const int b = std::min<int>(static_cast<int>(components.size()) - 1, a + 1 + static_cast<int>(random() % 30));
            CInst* from = components[a];
            CInst* to = components[b];
            if (from->GetOutputCount() == 0 || to->GetInputCount() == 0 || from == to)
                continue;
            const int out = static_cast<int>(random() % from->GetOutputCount());
            const int in = static_cast<int>(random() % to->GetInputCount());
            if (top->LinkInsts(from, to, out, in) != nullptr)
                ++links;
        }
        top->m_zoom = kZoom;
        top->m_viewX = 0;
        top->m_viewY = 0;
        engine->m_viewedModule = top;
        modifier.SetEngine(engine.get());
    }
    // Releases the engine while the modifier bound to it still exists; by member order alone the
    // modifier would go first.
    ~Sheet() { engine.reset(); }

    std::unique_ptr<CSynth> engine;
    std::vector<CInst*> components;
    int links = 0;
    CSchematicModifier modifier;
};

void DrawSheetView500Components600Links(benchmark::State& state) {
    Sheet sheet;
    if (static_cast<int>(sheet.components.size()) < kComponents || sheet.links < kLinks) {
        state.SkipWithError("the sheet could not be built");
        return;
    }
    Gdiplus::Bitmap canvas(kWidth, kHeight, Gdiplus::PixelFormat32bppARGB);
    Gdiplus::Graphics graphics(canvas);
    const Gdiplus::RectF view{0, 0, static_cast<float>(kWidth), static_cast<float>(kHeight)};
    InstructionCounter counter;
    // Counting starts once sheet and canvas exist, so making them is left out.
    counter.Start();
    for (auto _ : state) sheet.modifier.DrawSheetView(graphics, view, false);
    counter.Report(state);
}

}  // namespace

BENCHMARK(DrawSheetView500Components600Links)->Unit(benchmark::kMicrosecond);
