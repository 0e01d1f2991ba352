// The demo's poly section played by MIDI: the cost of a note-on that creates
// a sound process (MIDI to voices, voices to poly, the end point's lane and
// process set-up), and the per-sample cost of 16 held voices rendered
// through CSynth::Process in blocks of 512.
#include <benchmark/benchmark.h>

#include <memory>

#include "bench/HostRender.h"
#include "catalogue/ConnectorTypes.h"
#include "catalogue/CreationTable.h"
#include "core/ConnectorOut.h"
#include "core/InstCustom.h"
#include "engine/EngineListeners.h"
#include "engine/MidiMessage.h"
#include "engine/Synth.h"
#include "tools/tessark-demo-schematic/PolySynth.h"

namespace {

class Level : public CInst {
public:
    explicit Level(CInstCustom* parent) : CInst(0, nullptr, parent, 0, 0) {
        auto pin = std::make_unique<CConnectorOut>(this, 0, 0, 0);
        pin->SetType(ConnectorType::Float);
        m_outputs.push_back(std::move(pin));
    }
    float R2L_GetFloat(uint32_t, int) override { return 1.0f; }
};

// The engine with the host output and the demo's synth; MIDI goes straight
// into MIDI to voices.
struct SynthRig : HostEngine {
    SynthRig() {
        CInstCustom* top = engine.GetTopModule();
        CInst* midi = CreateInstById(6, &engine, top, 0, 0);
        top->GetContents().AddInst(midi);
        auto* level = new Level(top);
        top->GetContents().AddInst(level);
        synth = AddPolySynth(&engine, *top, midi, 0, level, 0);
        top->LinkInsts(synth.level, engine.GetActiveOutput(), 0, 0);
        engine.RegenerateStreams(true);
    }
    void Note(bool on, int note) {
        synth.midiToVoices->L2R_Midi(synth.midiToVoices->NewTriggerId(),
                                     MidiMessage(on ? 0x90 : 0x80, 1, static_cast<uint8_t>(note), 100), 0);
    }
    // What a recompile does to the voices: none is left.
    void Forget() {
        dynamic_cast<IPreCompileListener*>(synth.midiToVoices)->OnPreCompile();
        dynamic_cast<IPolyStreamStartPoint*>(synth.voicesToPoly)->DeleteSoundProcesses();
    }

    PolySynth synth;
};

void NoteOnWithANewProcess(benchmark::State& state) {
    SynthRig rig;
    for (auto _ : state) {
        rig.Note(true, 60);
        state.PauseTiming();
        rig.Forget();
        state.ResumeTiming();
    }
}

void RenderSixteenVoices(benchmark::State& state) {
    SynthRig rig;
    for (int voice = 0; voice < 16; ++voice)
        rig.Note(true, 48 + voice);
    RenderHostBlocks(state, rig.engine, 0.0f);
}

class Zone : public CInst {
public:
    Zone(CInstCustom* parent, std::vector<int32_t> values) : CInst(0, nullptr, parent, 0, 0), m_values(std::move(values)) {
        auto pin = std::make_unique<CConnectorOut>(this, 0, 0, 0);
        pin->SetType(ConnectorType::IntArray);
        m_outputs.push_back(std::move(pin));
    }
    std::vector<int32_t>* R2L_GetIntArray(uint32_t, int) override { return &m_values; }
    int32_t R2L_GetInt(uint32_t, int) override { return 64; }

private:
    std::vector<int32_t> m_values;
};

// A layered note-on over three overlapping zones into a recorder-free
// output: the allocation alone, three new voices, reset between notes.
void LayeredNoteOnOverThreeZones(benchmark::State& state) {
    RegisterAllCreators();
    ManualMode manual;
    CSynth engine;
    CInstCustom* top = engine.GetTopModule();
    CInst* layered = CreateInstById(492, &engine, top, 0, 0);
    top->GetContents().AddInst(layered);
    auto* limit = new Zone(top, {});
    auto* low = new Zone(top, {0, 0, 0});
    auto* high = new Zone(top, {127, 127, 127});
    for (CInst* source : {static_cast<CInst*>(limit), static_cast<CInst*>(low), static_cast<CInst*>(high)})
        top->GetContents().AddInst(source);
    limit->m_outputs[0]->SetType(ConnectorType::Int);
    top->LinkInsts(limit, layered, 0, 1);
    top->LinkInsts(low, layered, 0, 2);
    top->LinkInsts(high, layered, 0, 3);
    layered->OnInit();
    for (auto _ : state) {
        layered->L2R_Midi(layered->NewTriggerId(), MidiMessage(0x90, 1, 60, 100), 0);
        state.PauseTiming();
        dynamic_cast<IPreCompileListener*>(layered)->OnPreCompile();
        state.ResumeTiming();
    }
}

}  // namespace

BENCHMARK(LayeredNoteOnOverThreeZones);
BENCHMARK(NoteOnWithANewProcess);
BENCHMARK(RenderSixteenVoices);
