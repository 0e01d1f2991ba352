// The property components' drawing at zoom 8: 100 edit-box symbols (Float,
// Int, String and Boolean in turn) into a 1200 x 400 bitmap, and a module
// showing its properties panel with the editors of four edit boxes: cost per
// frame.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "catalogue/CreationTable.h"
#include "components/generic/InstAllEdit.h"
#include "core/InstCustom.h"
#include "core/StateData.h"
#include "engine/Synth.h"
#include "platform/gdiplus/Gdiplus.h"
#include "platform/gdiplus/Graphics.h"
#include "platform/win/RunLoop.h"
#include "platform/win/WindowBackend.h"

namespace {

constexpr float kZoom = 8.0f;
// Both benchmarks index this with 0 to 3, so it must keep at least four entries.
constexpr short kBoxIds[] = {11, 29, 88, 406};

// Member order matters: the manual mode and the backend are constructed before the engine and
// outlive it.
struct Scene {
    Scene() : bitmap(1200, 400, Gdiplus::PixelFormat32bppPARGB), graphics(bitmap) {
        SetWindowBackend(&headless);
        RegisterAllCreators();
        engine = std::make_unique<CSynth>();
    }
    ~Scene() {
        // The engine goes first, while the backend is still set. The backend is a member, so its
        // global pointer must be cleared before the members are destroyed.
        engine.reset();
        SetWindowBackend(nullptr);
    }

    CInstCustom& Root() { return *engine->GetRootModule(); }
    // The module's contents take the new box, and the returned pointer is only borrowed. The id
    // has to be one of an edit box, since the result is cast to that type.
    CInstAllEdit* AddBox(CInstCustom& module, short id, short x, short y, const char* text) {
        auto* box = static_cast<CInstAllEdit*>(CreateInstById(id, engine.get(), &module, x, y));
        module.GetContents().AddInst(box);
        CEditBaseStateData state(text);
        box->SetData(&state);
        return box;
    }

    ManualMode manual;
    HeadlessWindowBackend headless;
    std::unique_ptr<CSynth> engine;
    Gdiplus::Bitmap bitmap;
    Gdiplus::Graphics graphics;
};

void DrawHundredEditBoxes(benchmark::State& state) {
    Scene scene;
    std::vector<CInstAllEdit*> boxes;
    // Ten columns of ten rows: box 37 is an Int at x 112, y 15. The last starts at 144, 45, which
    // at zoom 8 is pixel 1152, 360, still on the bitmap.
    for (int i = 0; i < 100; ++i)
        boxes.push_back(scene.AddBox(scene.Root(), kBoxIds[i % 4], static_cast<short>(16 * (i % 10)),
                                     static_cast<short>(5 * (i / 10)), "12.5"));
    for (auto _ : state) {
        // Clearing is part of the timed frame, so each one starts from the same white bitmap.
        scene.graphics.Clear(0xFFFFFFFF);
        for (CInstAllEdit* box : boxes)
            box->Draw(scene.graphics, box->m_x, box->m_y, kZoom);
    }
}
BENCHMARK(DrawHundredEditBoxes)->Unit(benchmark::kMicrosecond);

void DrawPropertiesPanelWithFourEditors(benchmark::State& state) {
    Scene scene;
    auto* module = static_cast<CInstCustom*>(CreateInstById(1, scene.engine.get(), &scene.Root(), 2, 2));
    scene.Root().GetContents().AddInst(module);
    // One box of each kind, at y 4, 10, 16 and 22. They are in place before the module's panel is
    // made and shown, and the timed loop only redraws.
    for (int i = 0; i < 4; ++i)
        scene.AddBox(*module, kBoxIds[i], 4, static_cast<short>(4 + 6 * i), "3")->ToggleEdit();
    module->EnsureAutoPGUI();
    module->ToggleProperties();
    for (auto _ : state) {
        scene.graphics.Clear(0xFFFFFFFF);
        module->Draw(scene.graphics, 2, 2, kZoom);
    }
}
BENCHMARK(DrawPropertiesPanelWithFourEditors)->Unit(benchmark::kMicrosecond);

}  // namespace
