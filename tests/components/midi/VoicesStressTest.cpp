// MIDI notes on the audio thread while the GUI thread recompiles the stream
// program under them: the demo's poly section, for the thread sanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "base/RunMode.h"
#include "base/StreamLock.h"
#include "components/midi/InstMidiToVoices.h"
#include "components/midi/InstVoicesToPoly.h"
#include "engine/MidiMessage.h"
#include "engine/TimedEvent.h"
#include "tests/stream/StreamRig.h"
#include "tools/tessark-demo-schematic/PolySynth.h"

namespace {

// An audio thread queues notes and processes blocks while the test's own thread recompiles the
// program forty times, by two roads in turn. The threads share the engine and three atomics: one
// ends the audio loop, one lets the recompiling thread wait for progress, and one counts blocks
// whose last sample was not zero. The lists are checked only after the audio thread has been
// joined. The type declared here feeds the poly section a constant level of 1.
class Level : public CInst {
public:
    explicit Level(CInstCustom* parent) : CInst(0, nullptr, parent, 0, 0) {
        auto pin = std::make_unique<CConnectorOut>(this, 0, 0, 0);
        pin->SetType(ConnectorType::Float);
        m_outputs.push_back(std::move(pin));
    }
    float R2L_GetFloat(uint32_t, int) override { return 1.0f; }
};

TEST(VoicesStress, NotesOnTheAudioThreadWhileTheGuiThreadRecompiles) {
    streamtest::Rig rig;
    RunMode.store(2);
    rig.m_engine.AddHostAudioInput(0);
    rig.m_engine.AddHostAudioOutput(0);
    CInst* midi = rig.Create(6);
    PolySynth synth = AddPolySynth(&rig.m_engine, *rig.Top(), midi, 0, rig.Add(new Level(rig.Top())), 0);
    rig.Link(synth.level, 0, rig.HostOutput(), 0);
    rig.m_engine.RegenerateStreams(true);
    ASSERT_TRUE(rig.IsProgramReady());
    auto* voices = dynamic_cast<CInstMidiToVoices*>(synth.midiToVoices);
    auto* poly = dynamic_cast<CInstVoicesToPoly*>(synth.voicesToPoly);

    constexpr int kFrames = 64;
    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0};
    std::atomic<int> sounding{0};
    std::thread audio([&] {
        std::vector<float> in(kFrames, 0.0f), out(kFrames, 0.0f);
        float* inputs[1] = {in.data()};
        float* outputs[1] = {out.data()};
        for (int block = 0; !stop.load(); ++block) {
            // A chord changes every block: notes come and go while voices decay.
            const auto note = static_cast<uint8_t>(48 + block % 24);
            // Each block sends a note on and then a note off three semitones lower. Block 5 starts
            // 53 and releases 50, which block 2 started, so notes overlap from block to block.
            for (uint8_t status : {uint8_t{0x90}, uint8_t{0x80}}) {
                auto* event = new CTimedEventMIDI(midi);
                event->m_message = MidiMessage(status, 1, status == 0x90 ? note : static_cast<uint8_t>(note - 3), 100);
                event->m_time = rig.m_engine.GetCurrentTime();
                event->m_targetPin = midi->m_outputs[0].get();
                rig.m_engine.QueueTimedEvent(event);
            }
            rig.m_engine.Process(inputs, outputs, 0, kFrames, true);
            ++blocks;
            if (out[kFrames - 1] != 0.0f)
                ++sounding;
        }
    });
    for (int i = 0; i < 40; ++i) {
        // Both roads to a recompile: a rebuild holds the stream lock
        // throughout, a closing change bracket tells the listeners without it.
        if (i % 2 == 0) {
            rig.m_engine.Rebuild(true, false, false);
        } else {
            rig.m_engine.BeginChange(true, false, false);
            rig.m_engine.EndChange(true, false, true);
        }
        // Waits until four more blocks are counted before the next recompile. Without the wait the
        // recompiles could run back to back, with few or no notes played on the programs between
        // them.
        const int seen = blocks.load();
        while (blocks.load() < seen + 4)
            std::this_thread::yield();
    }
    stop.store(true);
    audio.join();

    // A run that gave only silence would leave the lists empty too and prove nothing, so some
    // blocks must have sounded.
    EXPECT_GT(sounding.load(), 0);
    // With the audio thread gone, this rebuild drops the voices that were still held or decaying,
    // and no new ones can follow.
    rig.m_engine.Rebuild(true, false, false);
    // Taken after the rebuild, which holds the same lock while it works, and kept for the reads of
    // the lists below.
    StreamLockGuard streamLock;
    EXPECT_TRUE(rig.m_engine.m_soundProcesses.empty());
    EXPECT_TRUE(poly->GetProcesses().empty());
    EXPECT_TRUE(voices->GetVoices().empty());
    RunMode.store(0);
}

}  // namespace
