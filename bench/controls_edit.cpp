// Drawing an idle GUI edit box (its text in Arial, one line, 20 by 2 grid
// units at zoom 8) into a 200 x 40 bitmap: microseconds per frame.
#include <benchmark/benchmark.h>

#include <memory>

#include "catalogue/ConnectorTypes.h"
#include "catalogue/CreationTable.h"
#include "components/graphics/InstGuiEdit.h"
#include "core/ConnectorOut.h"
#include "core/InstCustom.h"
#include "engine/RunMode.h"
#include "engine/Synth.h"
#include "platform/gdiplus/Gdiplus.h"
#include "platform/gdiplus/Graphics.h"
#include "platform/win/RunLoop.h"
#include "platform/win/WindowBackend.h"

namespace {

constexpr float kZoom = 8.0f;

// One output answering a fixed value of its type.
class ValueSource : public CInst {
public:
    ValueSource(CInstCustom* parent, int type) : CInst(0, nullptr, parent, 0, 0) {
        m_outputs.push_back(std::make_unique<CConnectorOut>(this, 0, 0, 0));
        m_outputs.back()->SetType(type);
    }
    Gdiplus::RectF* R2L_GetArea(uint32_t, int) override { return &area; }
    CString R2L_GetString(uint32_t, int) override { return text; }

    Gdiplus::RectF area;
    CString text;
};

struct Scene {
    Scene() : bitmap(200, 40, Gdiplus::PixelFormat32bppPARGB), graphics(bitmap) {
        SetWindowBackend(&headless);
        RunMode.store(2);
        RegisterAllCreators();
        engine = std::make_unique<CSynth>();
        edit = CreateInstById(CInstGuiEdit::kId, engine.get(), &Root(), 0, 0);
        Root().GetContents().AddInst(edit);
        Feed(1, ConnectorType::Area)->area = {1, 1, 20, 2};
        Feed(5, ConnectorType::String)->text = "The quick brown fox";
        edit->L2R_TriggerId(1, 5);
    }
    ~Scene() {
        engine.reset();
        SetWindowBackend(nullptr);
    }

    CInstCustom& Root() { return *engine->GetRootModule(); }
    ValueSource* Feed(int input, int type) {
        auto* source = new ValueSource(&Root(), type);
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
    uint32_t id = 2;
    for (auto _ : state) {
        scene.graphics.Clear(0xFFFFFFFF);
        scene.edit->L2R_Draw(id++, scene.graphics, kZoom, 0, 0, 0, nullptr);
    }
}
BENCHMARK(DrawIdleEditBox)->Unit(benchmark::kMicrosecond);

}  // namespace
