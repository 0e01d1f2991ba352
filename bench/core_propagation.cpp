// Cost of one hop of the component graph: a trigger from an output to the
// component behind a linked input, a value pull through a link, and a
// feedback loop cut by the link's re-entry guard.
#include <benchmark/benchmark.h>

#include <memory>

#include "catalogue/ConnectorTypes.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "core/Inst.h"
#include "core/InstCustom.h"
#include "core/Link.h"
#include "engine/Synth.h"

namespace {

class Node : public CInst {
public:
    explicit Node(CInstCustom* parent) : CInst(0, nullptr, parent, 0, 0) {}

    void AddPins(int type) {
        m_inputs.push_back(std::make_unique<CConnectorIn>(this, 0, 0, 0));
        m_inputs.back()->SetType(type);
        m_outputs.push_back(std::make_unique<CConnectorOut>(this, 0, 0, 0));
        m_outputs.back()->SetType(type);
    }

    void L2R_TriggerId(uint32_t id, int) override {
        ++arrivals;
        if (resend)
            m_outputs[0]->SendTrigger(id);
    }
    float R2L_GetFloat(uint32_t, int) override { return 0.5f; }

    int64_t arrivals = 0;
    bool resend = false;
};

struct Graph {
    CSynth synth;
    Node* source = nullptr;
    Node* target = nullptr;

    explicit Graph(int type) {
        CInstCustom& module = *synth.GetTopModule();
        source = new Node(&module);
        target = new Node(&module);
        module.GetContents().AddInst(source);
        module.GetContents().AddInst(target);
        source->AddPins(type);
        target->AddPins(type);
        module.LinkPins(source->m_outputs[0].get(), target->m_inputs[0].get());
    }
};

void TriggerHop(benchmark::State& state) {
    Graph graph(ConnectorType::Trigger);
    uint32_t id = 1;
    for (auto _ : state)
        graph.source->m_outputs[0]->SendTrigger(id++);
    benchmark::DoNotOptimize(graph.target->arrivals);
}
BENCHMARK(TriggerHop);

void PullHop(benchmark::State& state) {
    Graph graph(ConnectorType::Float);
    uint32_t id = 1;
    for (auto _ : state)
        benchmark::DoNotOptimize(graph.target->m_inputs[0]->GetFloat(id++));
}
BENCHMARK(PullHop);

// A component feeding its own input, re-sending every trigger: with the wide
// trigger limit the link cuts the loop after 1009 nested deliveries.
void DeepLoop(benchmark::State& state) {
    CSynth synth;
    synth.GetServices()->SetTriggerLimitMode(1);
    CInstCustom& module = *synth.GetTopModule();
    auto* node = new Node(&module);
    module.GetContents().AddInst(node);
    node->AddPins(ConnectorType::Trigger);
    node->resend = true;
    module.LinkPins(node->m_outputs[0].get(), node->m_inputs[0].get());
    uint32_t id = 1;
    for (auto _ : state)
        node->m_outputs[0]->SendTrigger(id++);
    state.counters["deliveries"] = benchmark::Counter(static_cast<double>(node->arrivals) /
                                                      static_cast<double>(state.iterations()));
    synth.GetServices()->SetTriggerLimitMode(1000);
}
BENCHMARK(DeepLoop);

}  // namespace
