// Front-panel controls: drawing a popup list control's idle text per frame
// into a 400 x 240 bitmap at zoom 8, and opening a 200-item drop-list menu
// (parsing, building the menus with columns, laying them out, making and
// painting the popup window) on the headless window backend.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "base/RunMode.h"
#include "bench/ValueSource.h"
#include "catalogue/ConnectorTypes.h"
#include "catalogue/CreationTable.h"
#include "components/graphics/InstGuiLists.h"
#include "core/ConnectorOut.h"
#include "core/InstCustom.h"
#include "engine/Synth.h"
#include "platform/gdiplus/Graphics.h"
#include "platform/win/Menu.h"
#include "platform/win/RunLoop.h"
#include "platform/win/WindowBackend.h"

namespace {

// Times two list controls on a headless window backend: a popup list drawing its idle text into a
// bitmap, and a drop list building and opening its menu. Both use a scene that owns the engine and
// wires value sources to a component's inputs. The first times only clearing and drawing; the
// second repeats the whole path from item text to destroyed menu.
constexpr float kZoom = 8.0f;

struct Scene {
    Scene() {
        RunMode.store(2);
        RegisterAllCreators();
        SetWindowBackend(&backend);
        engine = std::make_unique<CSynth>();
    }
    // The engine goes first, while the backend is still installed. Left to the member destructors,
    // it would be destroyed after this body had already taken the backend away.
    ~Scene() {
        engine.reset();
        SetWindowBackend(nullptr);
    }

    CInstCustom& Root() { return *engine->GetRootModule(); }
    CInst* Add(int id) {
        CInst* component = CreateInstById(id, engine.get(), &Root(), 0, 0);
        Root().GetContents().AddInst(component);
        return component;
    }
    // Each call makes a new source with a single output, hence output 0 in the link. The source is
    // returned so that the caller can set the value it answers.
    BenchValueSource* Feed(CInst* target, int input, int type) {
        auto* source = new BenchValueSource(&Root(), type);
        Root().GetContents().AddInst(source);
        Root().LinkInsts(source, target, 0, input);
        return source;
    }

    HeadlessWindowBackend backend;
    ManualMode manual;
    std::unique_ptr<CSynth> engine;
};

void PopupListControlFrame(benchmark::State& state) {
    Scene scene;
    CInst* list = scene.Add(CInstGuiPopupList::kId);
    scene.Feed(list, 1, ConnectorType::Area);
    scene.Feed(list, 3, ConnectorType::Colour);
    scene.Feed(list, 5, ConnectorType::String)->text = "Sine,Square,Saw,Triangle,Noise";
    list->OnInit();
    Gdiplus::Bitmap bitmap(400, 240, Gdiplus::PixelFormat32bppPARGB);
    Gdiplus::Graphics graphics(bitmap);
    uint32_t id = 1;
    for (auto _ : state) {
        // Without clearing, each frame's text would be drawn over the last one's, and its smoothed
        // edges would blend darker from pass to pass.
        graphics.Clear(0xFFE0E0E0);
        list->L2R_Draw(id++, graphics, kZoom, 0, 0, 0, nullptr);
    }
}

void OpenMenu200(benchmark::State& state) {
    Scene scene;
    auto* list = static_cast<CInstGuiDropList*>(scene.Add(CInstGuiDropList::kId));
    std::string text;
    // A comma goes before every item but the first: "Preset 0,Preset 1" and so on to "Preset 199".
    // The joined text is made once; splitting it is part of the timed work.
    for (int i = 0; i < 200; ++i)
        text += (i == 0 ? "" : ",") + std::string("Preset ") + std::to_string(i);
    // Declared after the scene and so destroyed before it, while the backend it refers to still
    // exists.
    PlatformWindow owner(scene.backend);
    owner.Create(0x4a00011, WindowBounds{0, 0, 400, 300}, true);
    for (auto _ : state) {
        list->SetItems(SplitItemText(CString(text.c_str())));
        int rows = 1;
        const bool breaks = CInstGuiDropList::ColumnRule("", 200, GetSystemMetrics(SM_CYMENUSIZE),
                                                         GetSystemMetrics(SM_CYSCREEN), rows);
        HMENU bar = list->BuildMenus(breaks, rows, 3);
        // Nothing is posted: the headless tracking opens the menu and ends.
        TrackPopupMenu(GetSubMenu(bar, 0), TPM_RETURNCMD, 100, 100, 0, &owner, nullptr);
        // Destroying the bar also destroys the submenu that was tracked, so menus do not pile up
        // over the passes.
        DestroyMenu(bar);
    }
}

// The flag exists for its initialiser, which registers both benchmarks during static
// initialisation, before main runs them.
const bool g_registered = [] {
    benchmark::RegisterBenchmark("PopupListControlFrame", PopupListControlFrame)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("OpenMenu200", OpenMenu200)->Unit(benchmark::kMicrosecond);
    return true;
}();

}  // namespace
