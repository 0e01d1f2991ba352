// MIDI to voices and voices to poly inside the engine: MIDI as timed events
// through the host MIDI input, the demo's poly section, generated code and
// the host output.
#include <gtest/gtest.h>

#include <vector>

#include "base/RunMode.h"
#include "components/midi/InstMidiToVoices.h"
#include "components/midi/InstVoicesToPoly.h"
#include "engine/MidiMessage.h"
#include "engine/TimedEvent.h"
#include "stream/InstFPVoices.h"
#include "stream/InstStreamPolyToMonoBase.h"
#include "tests/stream/StreamRig.h"
#include "tools/tessark-demo-schematic/PolySynth.h"

namespace {

// The tests build a Road, which is an engine with the host MIDI input and host output, wire a
// voice chain into it and regenerate the streams before they play. Notes are queued as timed
// events on the MIDI input's output pin, and Render then runs the engine and returns the samples
// to compare. The process lists of the engine and of voices to poly, and the allocator's voice
// records, show whether voices came and went as they should. The last test enters through the
// hosted voices component instead of MIDI.
constexpr int kHostMidiInput = 6;
constexpr int kIntegrationMidiToVoices = 365;
constexpr int kIntegrationVoicesToPoly = 366;
constexpr int kPolySum = 8;
constexpr int kHostVoices = 486;
constexpr int kIntegrationPitchOutput = 0;
constexpr int kChannelNumberOutput = 7;
constexpr double kRate = 48000.0;

// Answers one fixed number on its output pin, as a float or cut to an integer, so 2.0f can serve
// as the voice limit 2.
class ValueSource : public CInst {
public:
    ValueSource(CInstCustom* parent, int type, float value) : CInst(0, nullptr, parent, 0, 0), m_value(value) {
        auto pin = std::make_unique<CConnectorOut>(this, 0, 0, 0);
        pin->SetType(type);
        m_outputs.push_back(std::move(pin));
    }
    float R2L_GetFloat(uint32_t, int) override { return m_value; }
    int32_t R2L_GetInt(uint32_t, int) override { return static_cast<int32_t>(m_value); }
    float m_value;
};

class FakeShell : public IHostVoiceShell {
public:
    void EndVoice(int32_t handle, int32_t) override { ended.push_back(handle); }
    std::vector<int32_t> ended;
};

// The engine with the host MIDI input and the host output, in the plug-in's
// run mode, in which audio is active.
struct Road {
    Road() {
        RunMode.store(2);
        rig.m_engine.AddHostAudioInput(0);
        rig.m_engine.AddHostAudioOutput(0);
        midi = rig.Create(kHostMidiInput);
    }
    // RunMode is a global, so it goes back to 0 for the next test. The destructor body runs before
    // the members are destroyed, so rig is taken down in mode 0.
    ~Road() { RunMode.store(0); }

    // The demo's poly section, at level 1.
    PolySynth AddSynth() {
        auto* level = rig.Add(new ValueSource(rig.Top(), ConnectorType::Float, 1.0f));
        PolySynth synth = AddPolySynth(&rig.m_engine, *rig.Top(), midi, 0, level, 0);
        rig.Link(synth.level, 0, rig.HostOutput(), 0);
        Build(synth.midiToVoices, synth.voicesToPoly);
        return synth;
    }
    // MIDI to voices -> voices to poly, whose output goes through a sum to the host output.
    void AddSum(int output) {
        CInst* allocator = rig.Create(kIntegrationMidiToVoices);
        CInst* toPoly = rig.Create(kIntegrationVoicesToPoly);
        CInst* sum = rig.Create(kPolySum);
        rig.Link(midi, 0, allocator, 0);
        rig.Link(allocator, 0, toPoly, 0);
        rig.Link(toPoly, output, sum, 0);
        rig.Link(sum, 0, rig.HostOutput(), 0);
        Build(allocator, toPoly);
    }
    // Called once the links are in place, because regenerating builds the program from them. It
    // also keeps the two components under their own types for the tests to inspect. ASSERT_TRUE
    // returns from the function it stands in, which therefore has to be void.
    void Build(CInst* allocator, CInst* toPoly) {
        voices = dynamic_cast<CInstMidiToVoices*>(allocator);
        poly = dynamic_cast<CInstVoicesToPoly*>(toPoly);
        rig.m_engine.RegenerateStreams(true);
        ASSERT_TRUE(rig.IsProgramReady());
    }

    // A MIDI message from the host MIDI input `frames` after the current time.
    void Midi(uint8_t status, uint8_t data1, uint8_t data2, int frames = 0) {
        auto* event = new CTimedEventMIDI(midi);
        event->m_message = MidiMessage(status, 1, data1, data2);
        // Frames become seconds at kRate: 100 frames are 100 / 48000, about 0.00208 s. The offset
        // counts from the first frame of the next Render, since the current time moves on only as
        // blocks are processed.
        event->m_time = rig.m_engine.GetCurrentTime() + frames / kRate;
        event->m_targetPin = midi->m_outputs[0].get();
        rig.m_engine.QueueTimedEvent(event);
    }
    void On(uint8_t note, int frames = 0) { Midi(0x90, note, 100, frames); }
    void Off(uint8_t note, int frames = 0) { Midi(0x80, note, 0, frames); }

    std::vector<float> Render(int count) {
        // The output starts at -1, so a frame that the engine leaves unwritten shows up as wrong
        // instead of passing for silence.
        std::vector<float> in(count, 0.0f), out(count, -1.0f);
        float* inputs[1] = {in.data()};
        float* outputs[1] = {out.data()};
        rig.m_engine.Process(inputs, outputs, 0, count, true);
        return out;
    }
    size_t EngineProcesses() { return rig.m_engine.m_soundProcesses.size(); }
    CString State() { return voices->R2L_GetString(voices->NewTriggerId(), 0); }

    streamtest::Rig rig;
    CInst* midi = nullptr;
    CInstMidiToVoices* voices = nullptr;
    CInstVoicesToPoly* poly = nullptr;
};

// Answers the index of the first sample that is not exactly zero, or -1 when the whole block is
// silent.
int FirstNonZero(const std::vector<float>& samples) {
    for (size_t i = 0; i < samples.size(); ++i) {
        if (samples[i] != 0.0f)
            return static_cast<int>(i);
    }
    return -1;
}

TEST(VoicesInTheEngine, ANoteSoundsFromItsFrame) {
    // The first two frames and the last frame of the 512-frame block, and one between, so that
    // events at both block edges are covered.
    for (int frame : {0, 1, 100, 511}) {
        SCOPED_TRACE(frame);
        Road road;
        road.AddSynth();
        // Silence before the note shows that the sound found later comes from it. This block also
        // moves the current time off zero, so the event's frame is tested relative to a running
        // clock.
        EXPECT_EQ(road.Render(64), std::vector<float>(64, 0.0f));
        road.On(69, frame);
        const std::vector<float> out = road.Render(512);
        EXPECT_EQ(FirstNonZero(out), frame);
        EXPECT_EQ(road.EngineProcesses(), 1u);
    }
}

// The sum of the channel numbers of the active lanes: 0 + 1 + 2 + 3 of the
// first process and 4 of the second.
TEST(VoicesInTheEngine, FiveHeldNotesMakeTwoProcesses) {
    Road road;
    road.AddSum(kChannelNumberOutput);
    for (uint8_t note = 60; note < 65; ++note)
        road.On(note);
    EXPECT_EQ(road.Render(8), std::vector<float>(8, 10.0f));
    EXPECT_EQ(road.poly->GetProcesses().size(), 2u);
    EXPECT_EQ(road.EngineProcesses(), 2u);

    for (uint8_t note = 60; note < 65; ++note)
        road.Off(note);
    // This block retires the released lanes. Both processes then leave the engine's list and the
    // component's, and the allocator's text is down to its heading.
    road.Render(8);
    EXPECT_EQ(road.EngineProcesses(), 0u);
    EXPECT_TRUE(road.poly->GetProcesses().empty());
    EXPECT_EQ(road.State(), "***** Voices ***** \r\n");
    EXPECT_EQ(road.Render(8), std::vector<float>(8, 0.0f));
}

TEST(VoicesInTheEngine, WithLimitTwoAThirdNoteTakesTheOldestVoicesPitch) {
    Road road;
    auto* limit = road.rig.Add(new ValueSource(road.rig.Top(), ConnectorType::Int, 2.0f));
    road.AddSum(kIntegrationPitchOutput);
    // The program is already built when the limit is linked to the allocator's second input, and
    // no further build is asked for before the notes play.
    road.rig.Link(limit, 0, road.voices, 1);
    // Pitch is the frequency as a fraction of half the sample rate: 440 Hz gives 440 / 24000,
    // about 0.0183.
    const auto pitch = [](int note) { return GetMidiNoteFrequency(note) / static_cast<float>(kRate / 2); };
    road.On(60);
    road.On(62);
    EXPECT_NEAR(road.Render(4)[3], pitch(60) + pitch(62), 1e-6);
    road.On(64);
    // The sum has lost note 60 and gained 64. Had the third note been added instead, the sum would
    // hold three pitches and the allocator three records.
    EXPECT_NEAR(road.Render(4)[3], pitch(62) + pitch(64), 1e-6);
    EXPECT_EQ(road.poly->GetProcesses().size(), 1u);
    EXPECT_EQ(road.voices->GetVoices().size(), 2u);
}

TEST(VoicesInTheEngine, ARecompileWithHeldNotesLeavesNoProcessAndNoRecord) {
    Road road;
    road.AddSynth();
    road.On(60);
    road.On(64);
    road.Render(256);
    ASSERT_EQ(road.EngineProcesses(), 1u);
    // No note off has been sent, so it is the rebuild alone that must end both voices, in the
    // process lists and in the allocator's records.
    road.rig.m_engine.Rebuild(true, false, false);
    EXPECT_EQ(road.EngineProcesses(), 0u);
    EXPECT_TRUE(road.poly->GetProcesses().empty());
    EXPECT_TRUE(road.voices->GetVoices().empty());
    ASSERT_TRUE(road.rig.IsProgramReady());
    EXPECT_EQ(road.Render(64), std::vector<float>(64, 0.0f));
    // The keys were forgotten with the voices: new notes play as ever.
    road.On(67, 10);
    EXPECT_EQ(FirstNonZero(road.Render(64)), 10);
}

// Only that a hosted-mode output exists matters here.
class HostedOutputStandIn : public IHostedAudioOutput {
public:
    explicit HostedOutputStandIn(IAudioOutputProcessing* processing) : m_processing(processing) {}
    IAudioOutputProcessing* GetOutputProcessing() override { return m_processing; }
    const float* GetBuffer(int) const override { return m_silence.data(); }

private:
    IAudioOutputProcessing* m_processing;
    std::vector<float> m_silence = std::vector<float>(kBufferFrames);
};

// The hosted run modes: the host's voices reach voices to poly as host voice
// messages, and the hosted voices component learns where each plays.
TEST(VoicesInTheEngine, HostVoicesLearnTheirProcessAndLane) {
    // The shell outlives the engine, which ends the host's voices when it goes.
    FakeShell shell;
    Road road;
    // Replaces the mode 2 that Road has just set, before the hosted voices component is created.
    RunMode.store(3);
    auto* hostVoices = dynamic_cast<CInstFPVoices*>(road.rig.Create(kHostVoices));
    ASSERT_NE(hostVoices, nullptr);
    hostVoices->SetHostShell(&shell);
    // Passes on the real host output's processing object, so only the buffer is made up.
    HostedOutputStandIn hostedOutput(dynamic_cast<IHostAudioOutput*>(road.rig.HostOutput())->GetOutputProcessing());
    road.rig.m_engine.m_fpOut = &hostedOutput;
    CInst* toPoly = road.rig.Create(kIntegrationVoicesToPoly);
    CInst* sum = road.rig.Create(kPolySum);
    road.rig.Link(hostVoices, 0, toPoly, 0);
    road.rig.Link(toPoly, kChannelNumberOutput, sum, 0);
    road.rig.Link(sum, 0, road.rig.HostOutput(), 0);
    road.poly = dynamic_cast<CInstVoicesToPoly*>(toPoly);
    road.rig.m_engine.RegenerateStreams(true);

    const int32_t first = hostVoices->TriggerVoice({60.0f, 7, 0.5f, 0.0f}, 1);
    const int32_t second = hostVoices->TriggerVoice({62.0f, 8, 1.0f, 100.0f}, 2);
    ASSERT_NE(first, 0);
    ASSERT_NE(second, 0);
    // Two voices fit in one process, so both records must name it, with channels 0 and 1 in the
    // order of triggering.
    ASSERT_EQ(road.poly->GetProcesses().size(), 1u);
    CSoundProcess* process = road.poly->GetProcesses()[0];
    EXPECT_EQ(hostVoices->FindRecord(first)->process, process);
    EXPECT_EQ(hostVoices->FindRecord(first)->channel, 0);
    EXPECT_EQ(hostVoices->FindRecord(second)->process, process);
    EXPECT_EQ(hostVoices->FindRecord(second)->channel, 1);
    // Index 1 is the second voice's lane; the 8 it was triggered with arrives there as the voice
    // value.
    EXPECT_EQ(process->m_pitch[1], 73.0f);
    EXPECT_EQ(process->m_voiceValue[1], 8.0f);
    EXPECT_EQ(process->m_velocity[1], 127);
    // The lane numbers of the two voices, 0 + 1.
    EXPECT_EQ(road.Render(4), std::vector<float>(4, 1.0f));
    const std::string dump = road.poly->R2L_GetString(1, 0).GetString();
    // A search from position 0 can match only at the start, so this checks the beginning of the
    // dump and leaves the rest open.
    EXPECT_EQ(dump.rfind("Sound Processes = 1\r\nVoices = 2  Stolen = 0\r\n\r\n***** Process 1 : Notes = 2", 0), 0u)
        << dump;

    hostVoices->ReleaseVoice(first);
    road.Render(4);
    // The second voice still plays, which keeps the process alive and the pointer valid after the
    // first one retires.
    EXPECT_EQ(process->m_free[0], 1);
    // Lane 0 adds 0 to the sum, so the sum is 1 with or without it. That the first voice ended is
    // shown by the free flag above, and this line shows that the second plays on.
    EXPECT_EQ(road.Render(4), std::vector<float>(4, 1.0f));
    // hostedOutput is declared after road and so is destroyed before it; the engine must not keep
    // its address past that point.
    road.rig.m_engine.m_fpOut = nullptr;
}

}  // namespace
