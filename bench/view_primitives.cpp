// Drawing a view chain of 100 mixed primitives (lines, filled round
// rectangles, texts and a 512-point line graph) into a 400 x 240 bitmap at
// zoom 8: microseconds and, where the kernel lets us count them, user-space
// instructions per frame. Where it does not, bench/rig/callgrind_counts.py
// runs it under callgrind for a fixed number of frames.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "base/RunMode.h"
#include "bench/InstructionCounter.h"
#include "bench/ValueSource.h"
#include "catalogue/ConnectorTypes.h"
#include "catalogue/CreationTable.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "core/InstCustom.h"
#include "engine/Synth.h"
#include "platform/gdiplus/Gdiplus.h"
#include "platform/gdiplus/Graphics.h"
#include "platform/win/RunLoop.h"

namespace {

constexpr int kWidth = 400;
constexpr int kHeight = 240;
constexpr float kZoom = 8.0f;

// Declaration order matters here: graphics is built from bitmap, so bitmap must stay declared
// before it, and manual comes before engine, so it exists for the engine's whole life.
struct Scene {
    Scene() : bitmap(kWidth, kHeight, Gdiplus::PixelFormat32bppPARGB), graphics(bitmap) {
        RunMode.store(2);
        RegisterAllCreators();
        engine = std::make_unique<CSynth>();
        CInst* previous = nullptr;
        // Components 0 to 98 take turns through the three kinds, 33 of each, and number 99 is the
        // single line graph. Input 0 of each is linked to the one before it, which makes the chain
        // that is drawn from its first member.
        for (int i = 0; i < 100; ++i) {
            CInst* component = Add(i == 99 ? 230 : kKinds[i % 3]);
            if (previous) Root().LinkInsts(previous, component, 0, 0);
            if (!first) first = component;
            previous = component;
            // Ten columns and ten rows: component 37 sits at x = 35, y = 9. The last cell ends at
            // 49 x 29, which at zoom 8 is 392 x 232 pixels, still inside the bitmap.
            const float x = static_cast<float>(i % 10) * 5, y = static_cast<float>(i / 10) * 3;
            Feed(component, component->GetPrimitiveId() == 230 ? 2 : 1, ConnectorType::Area)->area = {x, y, 4, 2};
            switch (component->GetPrimitiveId()) {
                case 62:
                    Root().LinkInsts(Pen(), component, 0, 2);
                    break;
                case 53:
                    Feed(component, 2, ConnectorType::Colour)->colour = 0xFF3080C0;
                    break;
                case 96:
                    Feed(component, 2, ConnectorType::Colour)->colour = 0xFFFFFFFF;
                    Feed(component, 3, ConnectorType::String)->text = "Gain";
                    break;
                default: {
                    BenchValueSource* values = Feed(component, 1, ConnectorType::FloatArray);
                    // The values stay between 0.1 and 0.9 and run through about four sine periods
                    // (511 x 0.05 = 25.55 radians).
                    for (int k = 0; k < 512; ++k) values->values.push_back(0.5f + 0.4f * std::sin(k * 0.05f));
                    Feed(component, 2, ConnectorType::Area)->area = {0, 0, 50, 30};
                    Root().LinkInsts(Pen(), component, 0, 3);
                }
            }
        }
    }
    // The engine goes first, while bitmap, graphics and manual still exist; by default it would
    // outlive the two drawing members.
    ~Scene() { engine.reset(); }

    CInstCustom& Root() { return *engine->GetRootModule(); }
    CInst* Add(int id) {
        CInst* component = CreateInstById(id, engine.get(), &Root(), 0, 0);
        Root().GetContents().AddInst(component);
        return component;
    }
    // The source is linked before it holds its value: the caller then sets, through the returned
    // pointer, the field that suits the type.
    BenchValueSource* Feed(CInst* target, int input, int type) {
        auto* source = new BenchValueSource(&Root(), type);
        Root().GetContents().AddInst(source);
        Root().LinkInsts(source, target, 0, input);
        return source;
    }
    // Each call adds a new pen with two sources of its own, so no two primitives share one.
    CInst* Pen() {
        CInst* pen = Add(214);
        Feed(pen, 0, ConnectorType::Colour)->colour = 0xFFFFC000;
        Feed(pen, 1, ConnectorType::Float)->value = 0.25f;
        return pen;
    }

    static constexpr int kKinds[3] = {62, 53, 96};
    ManualMode manual;
    std::unique_ptr<CSynth> engine;
    CInst* first = nullptr;
    Gdiplus::Bitmap bitmap;
    Gdiplus::Graphics graphics;
};

void DrawHundredPrimitives(benchmark::State& state) {
    Scene scene;
    InstructionCounter counter;
    uint32_t id = 1;
    counter.Start();
    for (auto _ : state) {
        scene.graphics.Clear(0xFF204060);
        // Each frame gets a new id, and only the first component is called directly. The Clear
        // before it belongs to the measured frame.
        scene.first->L2R_Draw(id++, scene.graphics, kZoom, 0, 0, 0, nullptr);
    }
    counter.Report(state);
}
// Under callgrind the benchmark runs exactly this many frames, once.
constexpr int kCallgrindFrames = 20;

// Registered by hand and not with the BENCHMARK macro, because the iteration count depends on a
// run-time test for Valgrind. A fixed count also keeps the library from searching for one of its
// own.
const bool g_registered = [] {
    benchmark::internal::Benchmark* entry = benchmark::RegisterBenchmark("DrawHundredPrimitives", DrawHundredPrimitives);
    entry->Unit(benchmark::kMicrosecond);
    if (RUNNING_ON_VALGRIND) entry->Iterations(kCallgrindFrames);
    return true;
}();

}  // namespace
