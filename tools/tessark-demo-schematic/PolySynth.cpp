/*
 * Builds a polyphonic synth inside a module as a graph of linked components and returns the ones a
 * caller may want to link or inspect. AddPolySynth first creates every component through Add, then
 * gives the code component its DSP text, and only then links them, because the voice has no usable
 * pins until that text is taken. MIDI passes through the two voice converters into the voice,
 * whose output is mixed to mono and multiplied by the level. The voice and the envelope also feed
 * each other: the stage goes one way, the done flag comes back.
 */
#include "tools/tessark-demo-schematic/PolySynth.h"

#include <stdexcept>
#include <string>

#include "catalogue/CreationTable.h"
#include "core/InstCustom.h"
#include "stream/code/InstStreamCode.h"

namespace {

constexpr int kMidiToVoicesId = 365;
constexpr int kVoicesToPolyId = 366;
constexpr int kDspCodeId = 154;
constexpr int kEnvelopeId = 481;
constexpr int kBoolNotId = 256;
constexpr int kPolyToMonoId = 8;
constexpr int kMultiplyId = 20;
constexpr int kSampleRateId = 472;

// Pins.
constexpr int kPitchOutput = 0;
constexpr int kVelocityOutput = 2;
// The input numbers follow the order of the polyin lines in kPolySynthVoiceCode, so moving a
// declaration means changing these too.
constexpr int kFreqInput = 0;
constexpr int kVelInput = 1;
constexpr int kEgInput = 2;
constexpr int kRateInput = 3;
// Declared outputs count from 1 on the code component, so out is 1 and done is 2.
constexpr int kOutOutput = 1;
constexpr int kDoneOutput = 2;
constexpr int kStageOutput = 0;
constexpr int kFinishedInput = 0;
constexpr int kHoldsInput = 1;
constexpr float kCodeWidth = 28.0f;
constexpr float kCodeHeight = 20.0f;

CInst* Add(CSynth* engine, CInstCustom& module, int id, short x, short y, const char* role) {
    CInst* component = CreateInstById(static_cast<short>(id), engine, &module, x, y);
    if (component == nullptr)
        throw std::runtime_error("component " + std::to_string(id) + " is not available");
    component->SetLabel(role);
    module.GetContents().AddInst(component);
    return component;
}

}  // namespace

// At 44100 Hz the rise closes 220.5/44100 = 0.005 of the gap to vel per sample, a time constant of
// about 4.5 ms. The decay multiplies env by 1 - 0.00064, so a factor of 10000 takes about 14400
// samples, or 0.33 s. The test on eg in done matters because env is also below 0.0001 when a voice
// starts.
const char* const kPolySynthVoiceCode =
    "polyin freq;\r\n"
    "polyin vel;\r\n"
    "polyin eg;\r\n"
    "polyin rate;\r\n"
    "polyout out;\r\n"
    "polyboolout done;\r\n"
    "float phase = 0;\r\n"
    "float env = 0;\r\n"
    "float step = 0;\r\n"
    "phase = phase + freq*0.5;\r\n"
    "phase = phase - ((phase >= 1) & 1);\r\n"
    "step = 1/max(rate, 8000);\r\n"
    "env = (eg < 4) ? (env + (vel - env)*220.5*step) : (env*(1 - 28.224*step));\r\n"
    "done = (eg >= 4) & (env < 0.0001);\r\n"
    "out = done ? 0 : (0.3*env*sin1(phase));\r\n";

PolySynth AddPolySynth(CSynth* engine, CInstCustom& module, CInst* midi, int midiOutput, CInst* levelSource,
                       int levelOutput) {
    PolySynth synth;
    synth.midiToVoices = Add(engine, module, kMidiToVoicesId, 10, 2, "Voices");
    synth.voicesToPoly = Add(engine, module, kVoicesToPolyId, 20, 2, "Voice Notes");
    auto* voice = dynamic_cast<CInstStreamCode*>(Add(engine, module, kDspCodeId, 30, 2, "Voice"));
    if (voice == nullptr)
        throw std::runtime_error("component " + std::to_string(kDspCodeId) + " is not the code component");
    voice->SetSize(kCodeWidth + 4, kCodeHeight + 2);
    CMultiLineStateData state;
    state.text = kPolySynthVoiceCode;
    // Taking the text compiles it and makes the pins its declarations name.
    voice->SetData(&state);
    // The links below use pin numbers up to input 3 and output 2, so text that yields fewer pins
    // is refused here.
    if (voice->GetInputCount() <= kRateInput || voice->GetOutputCount() <= kDoneOutput)
        throw std::runtime_error("the voice code did not compile to its pins");
    synth.voice = voice;
    synth.envelope = Add(engine, module, kEnvelopeId, 30, 26, "Voice Hold");
    CInst* holds = Add(engine, module, kBoolNotId, 22, 28, "Hold Until Done");
    CInst* rate = Add(engine, module, kSampleRateId, 22, 24, "Sample Rate");
    synth.polyToMono = Add(engine, module, kPolyToMonoId, 62, 2, "Mix");
    synth.level = Add(engine, module, kMultiplyId, 70, 2, "Level");

    module.LinkInsts(midi, synth.midiToVoices, midiOutput, 0);
    module.LinkInsts(synth.midiToVoices, synth.voicesToPoly, 0, 0);
    module.LinkInsts(synth.voicesToPoly, voice, kPitchOutput, kFreqInput);
    module.LinkInsts(synth.voicesToPoly, voice, kVelocityOutput, kVelInput);
    module.LinkInsts(synth.envelope, voice, kStageOutput, kEgInput);
    module.LinkInsts(voice, synth.envelope, kDoneOutput, kFinishedInput);
    // The unlinked Not is true: the envelope holds its voice until done.
    module.LinkInsts(holds, synth.envelope, 0, kHoldsInput);
    module.LinkInsts(rate, voice, 0, kRateInput);
    module.LinkInsts(voice, synth.polyToMono, kOutOutput, 0);
    module.LinkInsts(synth.polyToMono, synth.level, 0, 0);
    module.LinkInsts(levelSource, synth.level, levelOutput, 1);
    return synth;
}
