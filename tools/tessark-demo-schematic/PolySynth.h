// The demo's poly synth, made with our own graph code: MIDI to voices, voices
// to poly, a DSP code voice (sine and envelope) held by an envelope stage,
// the voices summed to mono and scaled by a level.
#pragma once

class CInst;
class CInstCustom;
class CSynth;

struct PolySynth {
    CInst* midiToVoices = nullptr;
    CInst* voicesToPoly = nullptr;
    CInst* voice = nullptr;
    CInst* envelope = nullptr;
    CInst* polyToMono = nullptr;
    // Output 0 is the synth's output.
    CInst* level = nullptr;
};

// The voice: a sine whose phase (in cycles) moves on by freq * 0.5 before
// each sample is computed, so a voice's first sample is not zero; an
// envelope that rises towards vel within milliseconds while eg is below 4 and
// decays by 80 dB in about 0.33 s from then on, its times in seconds at the
// sample rate that rate gives (8000 Hz at the least). done is true, and out
// exactly 0, once the envelope has decayed: the output does not depend on the
// block in which the voice retires.
extern const char* const kPolySynthVoiceCode;

// Adds the synth to the module: the MIDI output `midiOutput` of `midi` plays
// it, output `levelOutput` of `levelSource` (a Float or a stream) scales it.
PolySynth AddPolySynth(CSynth* engine, CInstCustom& module, CInst* midi, int midiOutput, CInst* levelSource,
                       int levelOutput);
