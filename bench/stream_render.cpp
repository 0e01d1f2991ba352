// Per-sample cost of the main stream program rendered through CSynth::Process:
// a host input through a chain of :add primitives into the host output, a
// host input mixed through two wireless outputs into one wireless input, a
// host input over a bus (a float and a double member) and through a stream
// multiplexer.
#include <benchmark/benchmark.h>

#include <memory>

#include "bench/HostRender.h"
#include "catalogue/ConnectorTypes.h"
#include "catalogue/CreationTable.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "core/InstCustom.h"
#include "core/Link.h"
#include "core/InstWireless.h"
#include "engine/Synth.h"
#include "platform/crt/Format.h"
#include "stream/HostComponents.h"

namespace {

void RenderChain(benchmark::State& state) {
    HostEngine host;
    CSynth& engine = host.engine;
    CInstCustom* top = engine.GetTopModule();
    CInst* previous = dynamic_cast<CInst*>(engine.m_vstInput);
    for (int64_t i = 0; i < state.range(0); ++i) {
        CInst* add = CreateInstById(15, &engine, top, 50, 10);
        top->GetContents().AddInst(add);
        top->LinkInsts(previous, add, 0, 0);
        previous = add;
    }
    top->LinkInsts(previous, engine.GetActiveOutput(), 0, 0);
    engine.RegenerateStreams(false);

    RenderHostBlocks(state, engine, 0.25f);
}

// Both outputs carry host input 0; the input sits in a sub-module whose
// output port leads to the host output.
void RenderWirelessMix(benchmark::State& state) {
    HostEngine host;
    CSynth& engine = host.engine;
    CInstCustom* top = engine.GetTopModule();
    auto* sub = static_cast<CInstCustom*>(CreateInstById(1, &engine, top, 50, 10));
    top->GetContents().AddInst(sub);
    auto* input = static_cast<CInstWirelessIn*>(CreateInstById(402, &engine, sub, 2, 2));
    sub->GetContents().AddInst(input);
    input->SetLabel("mix");
    input->SetOutputType(0, ConnectorType::Mono);
    CInst* port = CreateInstById(139, &engine, sub, 60, 2);
    sub->GetContents().AddInst(port);
    sub->LinkInsts(input, port, 0, 0);
    sub->ArrangePorts();
    for (int i = 0; i < 2; ++i) {
        auto* output = static_cast<CInstWirelessOut*>(CreateInstById(401, &engine, top, 30, 10));
        top->GetContents().AddInst(output);
        output->SetLabel("mix");
        top->LinkInsts(dynamic_cast<CInst*>(engine.m_vstInput), output, 0, 0);
        output->SetInputType(0, ConnectorType::Mono);
    }
    engine.RelinkWireless();
    top->LinkInsts(sub, engine.GetActiveOutput(), 0, 0);
    engine.RegenerateStreams(false);

    if (RenderHostBlocks(state, engine, 0.25f)[0] != 0.5f)
        state.SkipWithError("the mix does not sound");
}

// Links as the editor does: both pins hear of it, so pins grow and take types.
void Connect(CInstCustom* top, CInst* from, int output, CInst* to, int input) {
    if (CLink* link = top->LinkInsts(from, to, output, input)) {
        link->m_source->NotifyLinksChanged();
        link->m_target->NotifyLinksChanged();
    }
}

// A fixed text on one output: the names of a bus side.
class BenchNames : public CInst {
public:
    BenchNames(CSynth* engine, CInstCustom* parent, const char* names) : CInst(0, engine, parent, 0, 0), m_names(names) {
        m_outputs.push_back(std::make_unique<CConnectorOut>(this, 0, 0, 0));
        m_outputs.back()->SetType(ConnectorType::String);
    }
    CString R2L_GetString(uint32_t, int) override { return m_names; }

private:
    CString m_names;
};

CInst* AddNamed(CSynth& engine, CInstCustom* top, int id, const char* names) {
    CInst* component = CreateInstById(id, &engine, top, 50, 10);
    top->GetContents().AddInst(component);
    auto* text = new BenchNames(&engine, top, names);
    top->GetContents().AddInst(text);
    Connect(top, text, 0, component, 0);
    return component;
}

void RenderBlocks(benchmark::State& state, CSynth& engine, float expected) {
    if (RenderHostBlocks(state, engine, 0.25f)[0] != expected)
        state.SkipWithError("the road does not sound");
}

// Host input 0 as a float member and, through a double :add, as a double
// member of one bus; the end's two outputs are added by a second double :add.
void RenderBus(benchmark::State& state) {
    HostEngine host;
    CSynth& engine = host.engine;
    CInstCustom* top = engine.GetTopModule();
    CInst* input = dynamic_cast<CInst*>(engine.m_vstInput);
    CInst* widen = CreateInstById(522, &engine, top, 20, 10);
    top->GetContents().AddInst(widen);
    Connect(top, input, 0, widen, 0);
    CInst* group = AddNamed(engine, top, 134, "f,d");
    Connect(top, input, 0, group, 1);
    Connect(top, widen, 0, group, 2);
    CInst* end = AddNamed(engine, top, 200, "f,d");
    Connect(top, group, 0, end, 1);
    CInst* sum = CreateInstById(522, &engine, top, 80, 10);
    top->GetContents().AddInst(sum);
    Connect(top, end, 0, sum, 0);
    Connect(top, end, 1, sum, 1);
    Connect(top, sum, 0, engine.GetActiveOutput(), 0);
    engine.RegenerateStreams(false);
    RenderBlocks(state, engine, 0.5f);
}

// Host input 0 through output 0 of a multiplexer whose selector is unlinked.
void RenderMultiplexer(benchmark::State& state) {
    HostEngine host;
    CSynth& engine = host.engine;
    CInstCustom* top = engine.GetTopModule();
    CInst* mux = CreateInstById(149, &engine, top, 50, 10);
    top->GetContents().AddInst(mux);
    Connect(top, dynamic_cast<CInst*>(engine.m_vstInput), 0, mux, 1);
    Connect(top, mux, 0, engine.GetActiveOutput(), 0);
    engine.RegenerateStreams(false);
    RenderBlocks(state, engine, 0.25f);
}

// Host input 0 into the 8 sources of a modulation matrix (through a double
// :add for the double form) with 16 routes, each output o summing sources o
// and o + 1; output 0 goes to the host output (through a double :add).
void RenderModMatrix(benchmark::State& state) {
    const bool doubles = state.range(0) != 0;
    HostEngine host;
    CSynth& engine = host.engine;
    CInstCustom* top = engine.GetTopModule();
    CString routes;
    for (int output = 0; output < 8; ++output)
        routes += CrtFormat("%d,%d,%d,%d,", output, output, (output + 1) % 8, output).c_str();
    CInst* matrix = AddNamed(engine, top, 541, routes.GetString());
    CInst* source = dynamic_cast<CInst*>(engine.m_vstInput);
    if (doubles) {
        CInst* widen = CreateInstById(522, &engine, top, 20, 10);
        top->GetContents().AddInst(widen);
        Connect(top, source, 0, widen, 0);
        source = widen;
    }
    for (int input = 1; input <= 8; ++input)
        Connect(top, source, 0, matrix, input);
    CInst* last = matrix;
    if (doubles) {
        CInst* narrow = CreateInstById(522, &engine, top, 80, 10);
        top->GetContents().AddInst(narrow);
        Connect(top, matrix, 0, narrow, 0);
        last = narrow;
    }
    Connect(top, last, 0, engine.GetActiveOutput(), 0);
    // The other outputs feed nothing that sounds, but they exist and are summed.
    for (int output = 1; output < 8; ++output) {
        CInst* sink = CreateInstById(522, &engine, top, 80, 10);
        top->GetContents().AddInst(sink);
        Connect(top, matrix, output, sink, 0);
    }
    engine.RegenerateStreams(false);
    RenderBlocks(state, engine, 0.5f);
}

}  // namespace

BENCHMARK(RenderChain)->Arg(1)->Arg(10)->Arg(100);
BENCHMARK(RenderWirelessMix);
BENCHMARK(RenderBus);
BENCHMARK(RenderMultiplexer);
BENCHMARK(RenderModMatrix)->Arg(0)->Arg(1);
