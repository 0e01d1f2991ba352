// Random MIDI into MIDI to voices and voices to poly with test end points:
// notes 0 to 255, the sustain pedal, all notes off, limit and input changes,
// retirement at block ends and resets before compiling. Afterwards, all
// notes off, the pedal up and one more block end leave no record and no
// process.
//
// Each step is an operation byte (its value modulo 8) and one argument byte:
// 0 note-on (note, velocity = the next byte's low 7 bits; 0 is a note-off),
// 1 note-off, 2 pedal (value), 3 all notes off, 4 limit (byte mod 12, minus 2),
// 5 the five boolean inputs (the argument's low bits), 6 a block end,
// 7 a reset before compiling (as a rebuild does).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/RunMode.h"
#include "catalogue/ConnectorTypes.h"
#include "components/midi/InstMidiToVoices.h"
#include "components/midi/InstVoicesToPoly.h"
#include "engine/MidiMessage.h"
#include "platform/win/Diagnostics.h"
#include "tests/components/bench/ComponentBench.h"
#include "tests/components/midi/VoiceRig.h"

namespace {

constexpr int kMidiToVoices = 365;
constexpr int kVoicesToPoly = 366;

struct Synth {
    Synth() {
        RunMode.store(2);
        voices = bench.Create<CInstMidiToVoices>(kMidiToVoices);
        toPoly = bench.Create<CInstVoicesToPoly>(kVoicesToPoly);
        bench.Join(voices, 0, toPoly, 0);
        for (int i = 0; i < 2; ++i) {
            auto* end = new voicetest::TestEndPoint(&bench.Root());
            bench.Root().GetContents().AddInst(end);
            bench.Join(toPoly, 0, end, 0);
            ends.push_back(end);
        }
        // A second end point with little room: full processes refuse voices.
        ends[1]->capacity = 3;
        limit = bench.Feed(voices, 1, ConnectorType::Int);
        limit->intValue = 6;
        for (int pin = 2; pin <= 6; ++pin)
            flags.push_back(bench.Feed(voices, pin, ConnectorType::Boolean));
        toPoly->OnStreamProgramBuilt(bench.NewTriggerId());
    }
    ~Synth() { RunMode.store(0); }

    void Midi(uint8_t status, uint8_t data1, uint8_t data2) {
        voices->L2R_Midi(bench.NewTriggerId(), MidiMessage(status, 1, data1, data2), 0);
    }

    void Step(uint8_t operation, uint8_t argument, uint8_t next) {
        switch (operation % 8) {
            case 0:
                Midi(0x90, argument, next & 0x7F);
                break;
            case 1:
                Midi(0x80, argument, next & 0x7F);
                break;
            case 2:
                Midi(0xB0, 64, argument & 0x7F);
                break;
            case 3:
                Midi(0xB0, 123, 0);
                break;
            case 4:
                limit->intValue = argument % 12 - 2;
                break;
            case 5:
                for (size_t i = 0; i < flags.size(); ++i)
                    flags[i]->boolValue = ((argument >> i) & 1) != 0;
                break;
            case 6:
                bench.Engine().NotifySoundProcesses(64);
                break;
            default:
                voices->OnPreCompile();
                toPoly->DeleteSoundProcesses();
                break;
        }
    }

    ComponentBench bench;
    CInstMidiToVoices* voices = nullptr;
    CInstVoicesToPoly* toPoly = nullptr;
    std::vector<voicetest::TestEndPoint*> ends;
    BenchSource* limit = nullptr;
    std::vector<BenchSource*> flags;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    DiagnosticsCapture quiet;
    Synth synth;
    for (size_t i = 0; i + 1 < size; i += 2)
        synth.Step(data[i], data[i + 1], i + 2 < size ? data[i + 2] : 100);
    synth.Midi(0xB0, 123, 0);
    synth.Midi(0xB0, 64, 0);
    synth.bench.Engine().NotifySoundProcesses(64);
    if (!synth.voices->GetVoices().empty() || !synth.toPoly->GetProcesses().empty() ||
        !synth.bench.Engine().m_soundProcesses.empty())
        __builtin_trap();
    for (voicetest::TestEndPoint* end : synth.ends) {
        if (!end->processes.empty())
            __builtin_trap();
    }
    return 0;
}
