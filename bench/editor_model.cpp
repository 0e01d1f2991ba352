// Cost of the schematic modifier's queries on a module of 500 components: a
// hit test under the mouse, a rubber band over a quarter of them, and the
// automatic link proposal for the inputs of one component among them.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "catalogue/ConnectorTypes.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "core/InstCustom.h"
#include "editor/SchematicModifier.h"
#include "engine/Synth.h"

namespace {

constexpr int kColumns = 25;
constexpr int kRows = 20;
constexpr float kZoom = 8.0f;

// A labelled 4 x 4 box with a Float input and a Float output at one height.
class Pins : public CInst {
public:
    Pins(CInstCustom* parent, short x, short y) : CInst(0, nullptr, parent, x, y) {
        m_inputs.push_back(std::make_unique<CConnectorIn>(this, 0, 0, 1));
        m_inputs.back()->SetType(ConnectorType::Float);
        m_outputs.push_back(std::make_unique<CConnectorOut>(this, 0, 4, 1));
        m_outputs.back()->SetType(ConnectorType::Float);
        SetLabel("box");
    }
    Gdiplus::RectF GetBoundsRect(float zoom) override { return {m_x * zoom, m_y * zoom, 4 * zoom, 4 * zoom}; }
};

// 25 columns 6 units apart (closer than the auto-link proximity), 20 rows.
class EditorModel {
public:
    EditorModel() {
        CInstCustom& module = *engine.GetTopModule();
        for (int row = 0; row < kRows; ++row) {
            for (int column = 0; column < kColumns; ++column) {
                auto* box = new Pins(&module, static_cast<short>(2 + 6 * column), static_cast<short>(2 + 8 * row));
                module.GetContents().AddInst(box);
                components.emplace_back(box);
            }
        }
        modifier.SetEngine(&engine);
    }
    ~EditorModel() { modifier.SetEngine(nullptr); }

    CSynth engine;
    CSchematicModifier modifier;
    std::vector<CInstHandle> components;
};

// On the label of the second row's second component: every component is
// tried from the last, and the second row's label boxes are measured.
void HitTest500(benchmark::State& state) {
    EditorModel model;
    const Gdiplus::PointF pointer{7 * kZoom, 9 * kZoom};
    int hits = 0;
    for (auto _ : state) {
        CInstHandle hit;
        hits += model.modifier.HitTest(pointer, hit) ? 1 : 0;
    }
    benchmark::DoNotOptimize(hits);
}

void ComponentsInRect500(benchmark::State& state) {
    EditorModel model;
    const Gdiplus::RectF band{0, 0, 75 * kZoom, 80 * kZoom};
    size_t found = 0;
    for (auto _ : state)
        found += model.modifier.ComponentsInRect(band, true).size();
    benchmark::DoNotOptimize(found);
}

void FindAutoLinksForInputs500(benchmark::State& state) {
    EditorModel model;
    const CInstHandle middle = model.components[kColumns * (kRows / 2) + kColumns / 2];
    size_t proposals = 0;
    for (auto _ : state)
        proposals += model.modifier.FindAutoLinksForInputs(middle).size();
    benchmark::DoNotOptimize(proposals);
}

BENCHMARK(HitTest500)->Unit(benchmark::kMicrosecond);
BENCHMARK(ComponentsInRect500)->Unit(benchmark::kMicrosecond);
BENCHMARK(FindAutoLinksForInputs500)->Unit(benchmark::kMicrosecond);

}  // namespace
