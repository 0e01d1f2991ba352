// Cost of the hover test of one mouse move over a module with 600 curved
// links: every link's curve is tested at the pointer, as the schematic
// window does to find the link under the mouse, and the nearest point of the
// link found is followed. Reports microseconds and user-space instructions
// per move: from the kernel's counter where it lets us, else from callgrind.
#include <benchmark/benchmark.h>

#include <memory>

#include "bench/InstructionCounter.h"

#include "catalogue/ConnectorTypes.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "core/InstCustom.h"
#include "editor/LinkHandle.h"
#include "engine/Synth.h"

namespace {

constexpr int kLinks = 600;
constexpr float kZoom = 8.0f;

class Pins : public CInst {
public:
    Pins(CInstCustom* parent, short x, short y) : CInst(0, nullptr, parent, x, y) {
        m_inputs.push_back(std::make_unique<CConnectorIn>(this, 0, 0, 1));
        m_inputs.back()->SetType(ConnectorType::Float);
        m_outputs.push_back(std::make_unique<CConnectorOut>(this, 0, 4, 1));
        m_outputs.back()->SetType(ConnectorType::Float);
    }
};

void MouseMoveOverLinks(benchmark::State& state) {
    CSynth engine;
    CInstCustom& module = *engine.GetTopModule();
    std::vector<CLinkHandle> links;
    for (int i = 0; i < kLinks; ++i) {
        const short row = static_cast<short>(2 + (i % 60) * 3);
        const short column = static_cast<short>(2 + (i / 60) * 20);
        auto* from = new Pins(&module, column, row);
        auto* to = new Pins(&module, static_cast<short>(column + 12), static_cast<short>((row + 37) % 180));
        module.GetContents().AddInst(from);
        module.GetContents().AddInst(to);
        CLinkHandle link(module.LinkPins(from->m_outputs[0].get(), to->m_inputs[0].get()));
        std::vector<Gdiplus::PointF> bends{{(column + 7.0f) * kZoom, (row + 9.0f) * kZoom},
                                           {(column + 10.0f) * kZoom, (row + 20.0f) * kZoom}};
        link.SetBendPoints(bends, kZoom);
        links.push_back(link);
    }
    // On one link's curve, so that the move finds it and follows its nearest point.
    Gdiplus::PointF pointer{0, 0};
    Gdiplus::PointF side{0, 0};
    links[kLinks / 2].GetNearestPoint(Gdiplus::PointF{105 * kZoom, 90 * kZoom}, kZoom, pointer, side);
    int hits = 0;
    InstructionCounter counter;
    counter.Start();
    for (auto _ : state) {
        const CLinkHandle* hovered = nullptr;
        for (const CLinkHandle& link : links) {
            if (link.HitTest(pointer, kZoom)) {
                hovered = hovered != nullptr ? hovered : &link;
                ++hits;
            }
        }
        if (hovered != nullptr) {
            Gdiplus::PointF nearest{0, 0};
            hovered->GetNearestPoint(pointer, kZoom, nearest, side);
            benchmark::DoNotOptimize(nearest);
        }
    }
    counter.Report(state);
    if (hits == 0)
        state.SkipWithError("the pointer lies on no link");
    benchmark::DoNotOptimize(hits);
}

// Under callgrind (bench/rig/callgrind_counts.py) it runs exactly this many moves, once.
constexpr int kCallgrindMoves = 20;

const bool g_registered = [] {
    benchmark::internal::Benchmark* entry = benchmark::RegisterBenchmark("MouseMoveOverLinks", MouseMoveOverLinks);
    entry->Unit(benchmark::kMicrosecond);
    if (RUNNING_ON_VALGRIND) entry->Iterations(kCallgrindMoves);
    return true;
}();

}  // namespace
