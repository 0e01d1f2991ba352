// Cost of recorded edits on a module of 500 components, through the window's
// execute step with the engine's rebuild: moving 50 of them, and making a
// module of 50. Each iteration performs the edit, undoes it, redoes it and
// undoes it again, so that every iteration starts from the same schematic.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "catalogue/CreationTable.h"
#include "core/InstCustom.h"
#include "editor/SchematicWnd.h"
#include "editor/undo/SchematicActions.h"
#include "engine/Synth.h"
#include "platform/win/RunLoop.h"
#include "platform/win/WindowBackend.h"

namespace {

constexpr int kColumns = 25;
constexpr int kRows = 20;
constexpr int kEdited = 50;
constexpr short kNumberBoxId = 29;
constexpr float kZoom = 8.0f;

// 500 number boxes 6 units apart, each of a row linked to the next; the
// first 50 selected.
class UndoBench {
public:
    UndoBench() {
        RegisterAllCreators();
        SetWindowBackend(&m_backend);
        CInstCustom& module = *engine.GetTopModule();
        engine.m_rootModule = &module;
        engine.m_viewedModule = &module;
        CInst* previous = nullptr;
        for (int row = 0; row < kRows; ++row) {
            for (int column = 0; column < kColumns; ++column) {
                CInst* box = CreateInstById(kNumberBoxId, &engine, &module, static_cast<short>(2 + 6 * column),
                                            static_cast<short>(2 + 8 * row));
                module.GetContents().AddInst(box);
                if (column > 0)
                    module.LinkInsts(previous, box, 0, 0);
                previous = box;
                components.emplace_back(box);
            }
        }
        window = std::make_unique<CSchematicWnd>();
        window->BindEngine(&engine);
        engine.m_schematicWindow = window.get();
        edited.assign(components.begin(), components.begin() + kEdited);
    }
    ~UndoBench() {
        engine.m_schematicWindow = nullptr;
        window.reset();
        SetWindowBackend(nullptr);
    }

    CSchematicModifier& Modifier() { return window->GetModifier(); }

    HeadlessWindowBackend m_backend;
    ManualMode m_manual;
    CSynth engine;
    std::unique_ptr<CSchematicWnd> window;
    std::vector<CInstHandle> components;
    std::vector<CInstHandle> edited;
};

void MoveOf50On500(benchmark::State& state) {
    UndoBench bench;
    bench.window->SetSelection(bench.edited);
    for (auto _ : state) {
        bench.window->PerformAction(new CActionOffsetSelected(&bench.Modifier(), 2 * kZoom, kZoom));
        bench.window->UndoLast();
        bench.window->RedoLast();
        bench.window->UndoLast();
    }
    benchmark::DoNotOptimize(bench.components.front().GetGridRect());
}

void MakeModuleOf50On500(benchmark::State& state) {
    UndoBench bench;
    for (auto _ : state) {
        bench.window->SetSelection(bench.edited);
        bench.window->PerformAction(new CActionMakeModule(&bench.Modifier()));
        bench.window->UndoLast();
        bench.window->RedoLast();
        bench.window->UndoLast();
    }
    benchmark::DoNotOptimize(bench.engine.GetTopModule()->GetContents().m_insts.size());
}

BENCHMARK(MoveOf50On500)->Unit(benchmark::kMillisecond);
BENCHMARK(MakeModuleOf50On500)->Unit(benchmark::kMillisecond);

}  // namespace
