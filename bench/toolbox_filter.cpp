// The toolbox's filter over 500 module entries: an empty search (sort by
// label), a two-term search and a tag filter, as typing in the search bar
// runs them; and a repaint of the list pane showing them, as each scroll
// step makes. The entries are made in memory; no file is read.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

#include "drawing/DrawingHelpers.h"
#include "editor/toolbox/Module.h"
#include "editor/toolbox/ToolboxItem.h"
#include "editor/toolbox/ToolboxItemsWnd.h"
#include "editor/toolbox/ToolboxWnd.h"
#include "platform/gdiplus/Gdiplus.h"

namespace {

constexpr int kEntries = 500;

std::unique_ptr<CToolboxWnd> MakeToolbox() {
    auto toolbox = std::make_unique<CToolboxWnd>();
    const char* words[] = {"Osc", "Sine", "Filter", "Delay", "Scope", "Display", "Mixer", "Envelope"};
    for (int i = 0; i < kEntries; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "%s %s %d", words[i % 8], words[(i / 8) % 8], i);
        auto* entry = new CModule(name, "Other");
        entry->AddTag(words[(i / 3) % 8]);
        toolbox->AppendToFullList(CGOToolboxItem::ConstructForModule(toolbox.get(), entry));
    }
    return toolbox;
}

void Filter(benchmark::State& state, const char* text, const char* tag) {
    std::unique_ptr<CToolboxWnd> toolbox = MakeToolbox();
    toolbox->GetFilter().searchText = text;
    if (tag)
        toolbox->GetFilter().selectedTags.push_back(tag);
    for (auto _ : state) {
        toolbox->ApplyFilter();
        benchmark::DoNotOptimize(toolbox->GetShownItems().data());
    }
}

void BM_ToolboxFilterEmptySearch(benchmark::State& state) {
    Filter(state, "", nullptr);
}

void BM_ToolboxFilterTwoTerms(benchmark::State& state) {
    Filter(state, "sine osc", nullptr);
}

void BM_ToolboxFilterTag(benchmark::State& state) {
    Filter(state, "osc", "Filter");
}

// The back buffer is thrown away and the rows in view drawn again.
void BM_ToolboxListRepaint(benchmark::State& state) {
    StartGdiPlus();
    std::unique_ptr<CToolboxWnd> toolbox = MakeToolbox();
    toolbox->ApplyFilter();
    Gdiplus::Bitmap surface(300, 600, Gdiplus::PixelFormat32bppARGB);
    CToolboxItemsWnd list(toolbox.get());
    list.SetSurface(&surface);
    list.SetClientSize(300, 600);
    list.SetItems(toolbox->GetShownItems(), false);
    for (auto _ : state)
        list.Repaint();
    state.counters["rows"] = static_cast<double>(list.GetItems().size());
}

BENCHMARK(BM_ToolboxFilterEmptySearch);
BENCHMARK(BM_ToolboxFilterTwoTerms);
BENCHMARK(BM_ToolboxFilterTag);
BENCHMARK(BM_ToolboxListRepaint);

}  // namespace
