// Drawing an idle GUI edit box (its text in Arial, one line, 20 by 2 grid
// units at zoom 8) into a 200 x 40 bitmap: microseconds per frame.
#include <benchmark/benchmark.h>

#include <memory>

#include "base/RunMode.h"
#include "bench/ValueSource.h"
#include "catalogue/ConnectorTypes.h"
#include "catalogue/CreationTable.h"
#include "components/graphics/InstGuiEdit.h"
#include "core/ConnectorOut.h"
#include "core/InstCustom.h"
#include "engine/Synth.h"
#include "platform/gdiplus/Gdiplus.h"
#include "platform/gdiplus/Graphics.h"
#include "platform/win/RunLoop.h"
#include "platform/win/WindowBackend.h"

namespace {

// Times the drawing of an edit box that nobody is typing in. The scene creates the box, feeds its
// area and text from value sources and triggers the text input once, so the loop only clears the
// bitmap and draws. The scene's engine is released before the window backend is removed.
constexpr float kZoom = 8.0f;

struct Scene {
    // The graphics object draws into the bitmap, so the bitmap must stay declared before it:
    // members are initialised in declaration order, whatever this list says.
    Scene() : bitmap(200, 40, Gdiplus::PixelFormat32bppPARGB), graphics(bitmap) {
        SetWindowBackend(&headless);
        RunMode.store(2);
        RegisterAllCreators();
        engine = std::make_unique<CSynth>();
        edit = CreateInstById(CInstGuiEdit::kId, engine.get(), &Root(), 0, 0);
        Root().GetContents().AddInst(edit);
        // In grid units: at zoom 8 the box starts at pixel 8, 8 and measures 160 x 16, which fits
        // the 200 x 40 bitmap. Feed links to the edit member, so the box has to exist first.
        Feed(1, ConnectorType::Area)->area = {1, 1, 20, 2};
        Feed(5, ConnectorType::String)->text = "The quick brown fox";
        edit->L2R_TriggerId(1, 5);
    }
    ~Scene() {
        engine.reset();
        SetWindowBackend(nullptr);
    }

    CInstCustom& Root() { return *engine->GetRootModule(); }
    BenchValueSource* Feed(int input, int type) {
        auto* source = new BenchValueSource(&Root(), type);
        Root().GetContents().AddInst(source);
        Root().LinkInsts(source, edit, 0, input);
        return source;
    }

    ManualMode manual;
    HeadlessWindowBackend headless;
    std::unique_ptr<CSynth> engine;
    CInst* edit = nullptr;
    Gdiplus::Bitmap bitmap;
    Gdiplus::Graphics graphics;
};

void DrawIdleEditBox(benchmark::State& state) {
    Scene scene;
    // Id 1 was used by the scene's trigger, so the frames count on from 2.
    uint32_t id = 2;
    for (auto _ : state) {
        scene.graphics.Clear(0xFFFFFFFF);
        scene.edit->L2R_Draw(id++, scene.graphics, kZoom, 0, 0, 0, nullptr);
    }
}
BENCHMARK(DrawIdleEditBox)->Unit(benchmark::kMicrosecond);

}  // namespace
