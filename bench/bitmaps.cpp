// Bitmaps on front panels: one frame of a 64-frame knob strip picked through
// the slot picker and drawn at its place by the bitmap drawing component, and a 200 x 200 render of an SVG
// drawing.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "catalogue/ConnectorTypes.h"
#include "catalogue/CreationTable.h"
#include "components/graphics/InstBitmapArrays.h"
#include "components/graphics/InstSvg.h"
#include "components/graphics/SvgModel.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "core/InstCustom.h"
#include "engine/Synth.h"
#include "platform/gdiplus/Brush.h"
#include "platform/gdiplus/Gdiplus.h"
#include "platform/gdiplus/Graphics.h"

namespace {

// Measures two ways a picture reaches a front panel. The first builds a small graph in which a
// source feeds a strip of bitmaps and an index to a picker, and the picked bitmap and an area to a
// drawing component; each pass steps the index, triggers the picker and draws. The second parses
// and fits an SVG text once and then times the rendering alone.
constexpr int kFrames = 64;
constexpr int kFrameSide = 48;

// The strip's frames, as an array component answers them, the index pin and
// the knob's area on the panel.
class StripSource : public CInst {
public:
    // The pin number is read from the size before the push, so the outputs become 0 bitmap array,
    // 1 index and 2 area, the numbers the links below use. Each type has one output, so the
    // getters can ignore which pin is asked.
    explicit StripSource(CInstCustom* parent) : CInst(0, nullptr, parent, 0, 0) {
        for (int type : {ConnectorType::BitmapArray, ConnectorType::Int, ConnectorType::Area}) {
            m_outputs.push_back(std::make_unique<CConnectorOut>(this, static_cast<int>(m_outputs.size()), 0, 0));
            m_outputs.back()->SetType(type);
        }
    }
    std::vector<Gdiplus::Bitmap*>* R2L_GetBitmapArray(uint32_t, int) override { return &frames; }
    int32_t R2L_GetInt(uint32_t, int) override { return index; }
    Gdiplus::RectF* R2L_GetArea(uint32_t, int) override { return &area; }

    // Plain pointers: whoever fills the list keeps the bitmaps alive while they are drawn.
    std::vector<Gdiplus::Bitmap*> frames;
    int32_t index = 0;
    Gdiplus::RectF area{5, 4, 6, 6};
};

void BM_KnobStripFrame(benchmark::State& state) {
    RegisterAllCreators();
    CSynth engine;
    CInstCustom& root = *engine.GetRootModule();
    auto* strip = new StripSource(&root);
    root.GetContents().AddInst(strip);
    std::vector<std::unique_ptr<Gdiplus::Bitmap>> owned;
    for (int i = 0; i < kFrames; ++i) {
        owned.push_back(std::make_unique<Gdiplus::Bitmap>(kFrameSide, kFrameSide, Gdiplus::PixelFormat32bppPARGB));
        Gdiplus::Graphics graphics(*owned.back());
        // The frame number goes into the red byte, so the frames differ: frame 10 gives 40, colour
        // 0xFF280000. The last, 63, gives 252 and still fits the byte; more than 64 frames would
        // spill into alpha.
        graphics.FillEllipse(Gdiplus::SolidBrush(0xFF000000u | static_cast<uint32_t>(i * 4) << 16),
                             Gdiplus::RectF{2, 2, kFrameSide - 4.0f, kFrameSide - 4.0f});
        strip->frames.push_back(owned.back().get());
    }
    auto* pick = static_cast<CInstBitmapGetAt*>(CreateInstById(270, &engine, &root, 0, 0));
    root.GetContents().AddInst(pick);
    root.LinkInsts(strip, pick, 0, 0);
    root.LinkInsts(strip, pick, 1, 1);
    CInst* draw = CreateInstById(106, &engine, &root, 0, 0);
    root.GetContents().AddInst(draw);
    // The arguments are source, target, output, input: the area goes straight to the drawing
    // component, while the bitmap passes through the picker.
    root.LinkInsts(strip, draw, 2, 1);
    root.LinkInsts(pick, draw, 0, 2);
    Gdiplus::Bitmap panel(200, 120, Gdiplus::PixelFormat32bppPARGB);
    Gdiplus::Graphics graphics(panel);
    uint32_t id = 1;
    for (auto _ : state) {
        // Steps before drawing, so the first pass shows frame 1 and frame 63 is followed by 0. The
        // trigger and the draw below each take a new id.
        strip->index = (strip->index + 1) % kFrames;
        pick->L2R_TriggerId(++id, 2);
        draw->L2R_Draw(++id, graphics, 8.0f, 0.0f, 0.0f, 0, nullptr);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_KnobStripFrame);

// The rectangle refers to gradient g before the defs that declare it, so the text also covers a
// reference to a later element, besides strokes, an arc and rounded corners.
const char kDrawing[] =
    "<svg xmlns='http://www.w3.org/2000/svg' width='100' height='100'>"
    "<circle cx='50' cy='50' r='40' fill='#303840' stroke='#a0a8b0' stroke-width='4'/>"
    "<path d='M50,50 L50,14' stroke='#ffffff' stroke-width='6'/>"
    "<path d='M20,80 A42,42 0 1 1 80,80' fill='none' stroke='#40c0ff' stroke-width='3'/>"
    "<rect x='30' y='86' width='40' height='10' rx='3' fill='url(#g)'/>"
    "<defs><linearGradient id='g'><stop offset='0' stop-color='#ff8000'/></linearGradient></defs></svg>";

void BM_SvgRender200(benchmark::State& state) {
    const std::unique_ptr<SvgDrawing> drawing = ParseSvgText(kDrawing, sizeof kDrawing);
    if (!drawing) {
        state.SkipWithError("the drawing does not parse");
        return;
    }
    const SvgFit fit = FitSvgDrawing(drawing->width, drawing->height, 200, 200, "fit", "fit");
    for (auto _ : state)
        benchmark::DoNotOptimize(RenderSvgDrawing(*drawing, fit));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SvgRender200);

}  // namespace
