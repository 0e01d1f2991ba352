// The front-panel windows the GUI benchmarks measure: a 400 x 240 schematic
// window on the headless backend showing an empty top module, and the same
// window showing the demo's own panel with its "Level" knob.
#pragma once

#include <memory>

#include "base/RunMode.h"
#include "catalogue/CreationTable.h"
#include "core/InstCustom.h"
#include "core/InstModuleGui.h"
#include "editor/SchematicWnd.h"
#include "engine/Synth.h"
#include "platform/win/RunLoop.h"
#include "platform/win/WindowBackend.h"
#include "tools/tessark-demo-schematic/DemoPanel.h"

namespace bench_panels {

constexpr int kWidth = 400;
constexpr int kHeight = 240;
constexpr NativeWindowId kHost = 0x7e570002;

struct Panel {
    Panel() {
        SetWindowBackend(&backend);
        RunMode.store(2);
        engine = std::make_unique<CSynth>();
        window = std::make_unique<CSchematicWnd>();
        window->CreateEx(0, "panel", CSchematicWnd::kChildVisibleStyle, 0, 0, kWidth, kHeight, kHost);
        window->BindEngine(engine.get());
        engine->m_schematicWindow = window.get();
        window->OnPaint();
    }
    ~Panel() {
        engine->m_schematicWindow = nullptr;
        window.reset();
        engine.reset();
        SetWindowBackend(nullptr);
    }

    HeadlessWindowBackend backend;
    ManualMode manual;
    std::unique_ptr<CSynth> engine;
    std::unique_ptr<CSchematicWnd> window;
};

// The demo's root module with its 50 x 30 panel at the window's corner (zoom 8).
struct DemoPanelWindow : Panel {
    static constexpr short kRootX = 10;
    static constexpr short kRootY = 10;
    static constexpr float kZoom = 8.0f;
    static constexpr short kPresetFloatId = 189;

    DemoPanelWindow() {
        RegisterAllCreators();
        CInstCustom* top = engine->GetTopModule();
        root = new CInstCustom(0, engine.get(), top, kRootX, kRootY);
        top->GetContents().AddInst(root);
        auto* panel = static_cast<CInstModuleGui*>(
            CreateInstById(CInstModuleGui::kFrontPanelId, engine.get(), root, 0, 0));
        root->GetContents().AddInst(panel);
        panel->m_boxWidth = 50.0f;
        panel->m_boxHeight = 30.0f;
        panel->m_snap.m_bits = 0;
        panel->m_inner = PanelRect{0.0f, 0.0f, 50.0f, 30.0f};
        CInst* level = CreateInstById(kPresetFloatId, engine.get(), root, 10, 16);
        root->GetContents().AddInst(level);
        DemoPanel::Build(engine.get(), *root, *panel, level);
        top->m_zoom = kZoom;
        top->m_viewX = kRootX * kZoom;
        top->m_viewY = kRootY * kZoom;
        window->Repaint();
    }

    // The panel's background reached the window: the loop measures the demo panel.
    bool Drawn() const {
        Gdiplus::Bitmap* surface = window->Window().Surface();
        Gdiplus::ARGB pixel = 0;
        return surface != nullptr && surface->GetPixel(2, 2, &pixel) == Gdiplus::Ok &&
               pixel == DemoPanel::kBackground;
    }

    // The knob's panel in window pixels.
    static RECT KnobArea() {
        const auto pixels = [](float grid) { return static_cast<LONG>(grid * kZoom); };
        return RECT{pixels(DemoPanel::kKnobX), pixels(DemoPanel::kKnobY),
                    pixels(DemoPanel::kKnobX + DemoPanel::kKnobSize), pixels(DemoPanel::kKnobY + DemoPanel::kKnobSize)};
    }

    CInstCustom* root = nullptr;
};

}  // namespace bench_panels
