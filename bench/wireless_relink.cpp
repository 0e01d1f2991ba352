// Cost of the engine's relink of every wireless output: 1,000 outputs in a
// tree of 10,000 components. The root holds 100 groups; each group holds 10
// outputs, one sub-module with the 10 matching inputs, and plain components.
#include <benchmark/benchmark.h>

#include <string>

#include "catalogue/ConnectorTypes.h"
#include "catalogue/CreationTable.h"
#include "core/InstCustom.h"
#include "core/InstWireless.h"
#include "engine/Synth.h"

namespace {

// The group itself, 10 outputs, the sub-module, 10 inputs and 78 fillers make 100 components, so
// 100 groups give 10,000. If the pairs change, kFillersPerGroup has to change with them to keep
// that total.
constexpr int kGroups = 100;
constexpr int kPairsPerGroup = 10;
constexpr int kFillersPerGroup = 78;

class Filler : public CInst {
public:
    explicit Filler(CInstCustom* parent) : CInst(0, nullptr, parent, 0, 0) {}
};

// The cast is unchecked: T must be a class the component really has, which the id given to
// CreateInstById decides.
template <typename T>
T* Add(CInstCustom& module, CInst* component) {
    module.GetContents().AddInst(component);
    return static_cast<T*>(component);
}

// Counts children at every depth but not the module passed in, so the root is left out of the
// reported figure. IsModule has to be asked before the cast, since plain components sit in the
// same list.
int CountComponents(CInstCustom& module) {
    int count = 0;
    for (CInst* child : module.GetContents().m_insts) {
        ++count;
        if (child->IsModule())
            count += CountComponents(*static_cast<CInstCustom*>(child));
    }
    return count;
}

void RelinkAllOutputs(benchmark::State& state) {
    RegisterAllCreators();
    CSynth engine;
    CInstCustom& root = *Add<CInstCustom>(*engine.GetTopModule(), CreateInstById(1, &engine, engine.GetTopModule(), 0, 0));
    for (int g = 0; g < kGroups; ++g) {
        auto& group = *Add<CInstCustom>(root, CreateInstById(1, &engine, &root, 0, 0));
        auto& inner = *Add<CInstCustom>(group, CreateInstById(1, &engine, &group, 0, 0));
        for (int p = 0; p < kPairsPerGroup; ++p) {
            // The labels w0 to w9 repeat in each group, and an input sits one module below the
            // output that carries its label.
            const CString label = ("w" + std::to_string(p)).c_str();
            auto* output = Add<CInstWirelessOut>(group, CreateInstById(401, &engine, &group, 0, 0));
            output->SetLabel(label);
            output->SetInputType(0, ConnectorType::Float);
            auto* input = Add<CInstWirelessIn>(inner, CreateInstById(402, &engine, &inner, 0, 0));
            input->SetLabel(label);
            input->SetOutputType(0, ConnectorType::Float);
        }
        for (int f = 0; f < kFillersPerGroup; ++f)
            Add<Filler>(group, new Filler(&group));
    }
    // One relink before the timing starts, so the loop times repeats and not the first pass.
    engine.RelinkWireless();
    for (auto _ : state)
        engine.RelinkWireless();
    state.counters["components"] = CountComponents(root);
    state.counters["outputs"] = static_cast<double>(engine.m_wirelessOutputs.size());
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(engine.m_wirelessOutputs.size()));
}

}  // namespace

BENCHMARK(RelinkAllOutputs)->Unit(benchmark::kMillisecond);
