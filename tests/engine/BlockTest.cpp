/*
 * Drives CSynth::Process with test doubles and checks which frames of the host buffers it writes
 * and in what order it calls its helpers. The doubles, events and listeners append lines to one
 * shared log, which SetUp clears, and most tests compare that log as a whole, so an extra, missing
 * or reordered call fails them. Frame checks rely on buffers filled with a canary value, including
 * guard frames at both ends. Listeners are locals that subscribe to the fixture's engine, so they
 * have to unsubscribe before the test returns.
 */
#include <gtest/gtest.h>

#include <array>
#include <future>
#include <limits>
#include <vector>

#include "base/RunMode.h"
#include "base/StreamLock.h"
#include "engine/EngineListeners.h"
#include "engine/Synth.h"
#include "engine/TimedEvent.h"
#include "platform/win/RunLoop.h"
#include "tests/engine/StreamDoubles.h"

namespace {

using doubles::Log;

constexpr int kChannels = 2;
constexpr int kFrames = 16;
// Neither silence (0) nor a rendered frame (its own index, 0 or more) can equal this value, and a
// float holds it exactly, so plain equality is enough.
constexpr float kCanary = -7.5f;

// Host buffers with canaries before and after the frames a block may touch.
struct HostBuffers {
    static constexpr int kGuard = 4;
    std::array<std::array<float, kFrames + 2 * kGuard>, kChannels> storage{};
    std::array<float*, kChannels> pointers{};

    // The pointers lead into this object's own storage, just past the front guard, so the struct
    // has to be used where it was built and not copied.
    HostBuffers() {
        for (int channel = 0; channel < kChannels; ++channel) {
            storage[channel].fill(kCanary);
            pointers[channel] = storage[channel].data() + kGuard;
        }
    }
    float** Get() { return pointers.data(); }
    // Frames run from -4 to 19, guards included: frame -4 reads storage index 0 and frame 19 reads
    // index 23.
    float At(int channel, int frame) const { return storage[channel][frame + kGuard]; }
};

class Block : public ::testing::Test {
protected:
    void SetUp() override {
        doubles::RegisterStreamDoubles();
        Log().clear();
    }

    // Adds one pin per channel, then fetches the double that was made for them. A failed ASSERT
    // leaves only this helper, not the calling test.
    void AddOutput() {
        for (int pin = 0; pin < kChannels; ++pin) m_engine.AddHostAudioOutput(pin);
        ASSERT_NE(doubles::HostOutput::Last(), nullptr);
        m_output = doubles::HostOutput::Last();
    }

    // Frames outside [first, first + count) still hold the canary; inside, `expected`.
    void ExpectPiece(HostBuffers& buffers, int first, int count, bool zero) {
        for (int channel = 0; channel < kChannels; ++channel) {
            for (int frame = -HostBuffers::kGuard; frame < kFrames + HostBuffers::kGuard; ++frame) {
                const bool inside = frame >= first && frame < first + count;
                // A rendered frame is expected to hold its index in the host buffer, not in the
                // piece: a piece of 6 frames from 4 must read 4 to 9, so a renderer that restarts
                // at 0 fails.
                const float expected = !inside ? kCanary : zero ? 0.0f
                                                                : static_cast<float>(frame);
                EXPECT_EQ(buffers.At(channel, frame), expected) << "channel " << channel << " frame " << frame;
            }
        }
    }

    // Declared before the engine, so it is constructed first and destroyed last.
    ManualMode m_manual;
    CSynth m_engine;
    doubles::HostOutput* m_output = nullptr;
};

TEST_F(Block, WithoutAnOutputComponentTheHostBuffersAreUntouched) {
    HostBuffers buffers;
    m_engine.Process(nullptr, buffers.Get(), 0, kFrames, true);
    // With a count of 0 no frame is inside, so every position has to hold the canary.
    ExpectPiece(buffers, 0, 0, true);
    EXPECT_TRUE(Log().empty());
}

TEST_F(Block, SilenceCoversExactlyThePiece) {
    struct Case {
        const char* name;
        bool ready;
        bool suspended;
    };
    AddOutput();
    // The second case keeps the program ready, so only the suspension can be the cause of its
    // silence.
    for (const Case& c : {Case{"no ready program", false, false}, Case{"audio suspended", true, true}}) {
        SCOPED_TRACE(c.name);
        m_output->m_ready = c.ready;
        m_engine.m_audioSuspended = c.suspended ? 1 : 0;
        HostBuffers buffers;
        m_engine.Process(nullptr, buffers.Get(), 3, 5, true);
        ExpectPiece(buffers, 3, 5, true);
        // Undone by hand because both cases use the same engine.
        m_engine.m_audioSuspended = 0;
    }
}

TEST_F(Block, ARenderedPieceFillsItsFramesAndTellsTheSoundProcesses) {
    AddOutput();
    EXPECT_EQ(m_engine.GetHostOutputChannelCount(), kChannels);
    doubles::SoundProcess first, second;
    m_engine.AddSoundProcess(&first);
    m_engine.AddSoundProcess(&second);
    HostBuffers buffers;
    m_engine.Process(nullptr, buffers.Get(), 4, 6, true);
    ExpectPiece(buffers, 4, 6, false);
    // One render call covers the whole piece, and each of the two sound processes is told the
    // frame count after it.
    EXPECT_EQ(Log(), (std::vector<std::string>{"process 4 6", "retire 6", "retire 6"}));
    EXPECT_TRUE(m_output->m_replacing);
    // The value counts frames here: a single piece of 6 frames gives 6.
    EXPECT_EQ(m_engine.GetOutputBlockCount(), 6);
}

TEST_F(Block, HostInputsAreHandedOverForThePiece) {
    AddOutput();
    m_engine.AddHostAudioInput(0);
    m_engine.AddHostAudioInput(1);
    auto* input = dynamic_cast<doubles::HostInput*>(m_engine.m_vstInput);
    ASSERT_NE(input, nullptr);
    EXPECT_EQ(input->m_pins, 2);
    m_engine.SetHostInputChannels(1);
    EXPECT_EQ(input->m_limit, 1);
    HostBuffers inputs, outputs;
    m_engine.Process(inputs.Get(), outputs.Get(), 2, 8, true);
    // The host's pointer array arrives unshifted; the piece's offset travels apart from it, as the
    // 2 in the log line.
    EXPECT_EQ(input->m_hostInputs, inputs.Get());
    EXPECT_EQ(Log().front(), "inputs 2 8");
}

TEST_F(Block, HostMidiHandedOverBeforeAPieceFiresBeforeItsFirstFrame) {
    AddOutput();
    m_engine.AddHostMidiInput(0);
    ASSERT_TRUE(m_engine.HasHostMidiInput());
    HostBuffers buffers;
    m_engine.Process(nullptr, buffers.Get(), 0, 8, true);
    // Drops the lines of the first piece, so the comparison covers only the message and the piece
    // that follows it.
    Log().clear();
    m_engine.ReceiveHostMidi(MidiMessage(0x90, 1, 64, 100));
    m_engine.Process(nullptr, buffers.Get(), 8, 8, true);
    EXPECT_EQ(Log(), (std::vector<std::string>{"midi 64", "process 8 8"}));
}

// Keeps only the pointer to the name, so the text must outlive the event; the string literals used
// here do.
class LoggedEvent : public CTimedEventBase {
public:
    LoggedEvent(double time, const char* name) : CTimedEventBase(nullptr, time), m_name(name) {}
    void Execute() override { Log().push_back(m_name); }
    const char* m_name;
};

// One call for the run up to each event; the debug switch renders those runs
// one frame per call.
TEST_F(Block, TimedEventsSplitTheRenderAtTheirFrames) {
    struct Case {
        bool perSample;
        std::vector<std::string> log;
    };
    // Events at 2 and 5 cut 8 frames into runs of 2, 3 and 3. With the switch on, only the runs
    // that lead up to an event go frame by frame; the last 3 frames have no event after them and
    // stay one call.
    const Case cases[] = {
        {false, {"process 0 2", "event at 2", "process 2 3", "event at 5", "process 5 3"}},
        {true,
         {"process 0 1", "process 1 1", "event at 2", "process 2 1", "process 3 1", "process 4 1", "event at 5",
          "process 5 3"}},
    };
    AddOutput();
    const double rate = m_engine.GetSampleRate();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.perSample ? "per sample" : "runs");
        SetPerSampleRendering(c.perSample);
        Log().clear();
        // Read anew for each case, because the events are placed relative to the engine's current
        // time and the first case has already rendered a block.
        const double start = m_engine.GetCurrentTime();
        m_engine.QueueTimedEvent(new LoggedEvent(start + 2 / rate, "event at 2"));
        m_engine.QueueTimedEvent(new LoggedEvent(start + 5 / rate, "event at 5"));
        HostBuffers buffers;
        m_engine.Process(nullptr, buffers.Get(), 0, 8, true);
        EXPECT_EQ(Log(), c.log);
        ExpectPiece(buffers, 0, 8, false);
    }
    // The switch is not part of the engine object, so it would stay on for later tests.
    SetPerSampleRendering(false);
}

// Whether another thread could take the global stream lock just now.
bool StreamLockIsFree() {
    // The try needs a thread of its own, since a re-entrant lock would let its current holder in
    // again. The async policy forces that thread; a deferred task would run on the caller inside
    // get().
    return std::async(std::launch::async, [] {
               StreamTryLockGuard lock;
               return lock.OwnsLock();
           })
        .get();
}

class BlockStart : public IBufferedInput {
public:
    explicit BlockStart(CSynth* engine) : IBufferedInput(engine) {}
    void OnBlockStart(int32_t frames) override {
        Log().push_back("block start " + std::to_string(frames) + (StreamLockIsFree() ? " unlocked" : " locked"));
    }
};

class BlockDone : public IStreamEndPoint {
public:
    explicit BlockDone(CSynth* engine) : IStreamEndPoint(engine) {}
    void OnBlockDone(int32_t frames) override {
        Log().push_back("block done " + std::to_string(frames) + (StreamLockIsFree() ? " unlocked" : " locked"));
    }
};

TEST_F(Block, BufferedInputsAndEndPointsRunOutsideTheLockInOrder) {
    AddOutput();
    // Both inputs log the same text, so the test proves that they run before the render, not which
    // of the two runs first.
    BlockStart firstStart(&m_engine), secondStart(&m_engine);
    BlockDone done(&m_engine);
    firstStart.Subscribe();
    secondStart.Subscribe();
    done.Subscribe();
    HostBuffers buffers;
    m_engine.Process(nullptr, buffers.Get(), 0, 4, true);
    EXPECT_EQ(Log(), (std::vector<std::string>{"block start 4 unlocked", "block start 4 unlocked", "process 0 4",
                                               "block done 4 unlocked"}));
    // The engine belongs to the fixture and outlives these locals, so it must not keep pointers to
    // them.
    firstStart.Unsubscribe();
    secondStart.Unsubscribe();
    done.Unsubscribe();
}

}  // namespace

namespace {

class LimitedStart : public IBufferedInput {
public:
    LimitedStart(CSynth* engine, int32_t limit) : IBufferedInput(engine), m_limit(limit) {}
    void OnBlockStart(int32_t frames) override { Log().push_back("block start " + std::to_string(frames)); }
    int32_t MaxBlockFrames() const override { return m_limit; }

private:
    int32_t m_limit;
};

// The smallest limit of the subscribed inputs cuts the block; each piece is
// prepared, rendered and done before the next, at its own first frame.
TEST_F(Block, ABlockLongerThanABufferedInputTakesRunsAsPieces) {
    AddOutput();
    m_engine.AddHostAudioInput(0);
    // With limits 5 and 3 the cut is at 3, so 8 frames from frame 1 become pieces at 1, 4 and 7
    // with lengths 3, 3 and 2.
    LimitedStart wide(&m_engine, 5), narrow(&m_engine, 3);
    BlockDone done(&m_engine);
    wide.Subscribe();
    narrow.Subscribe();
    done.Subscribe();
    EXPECT_EQ(m_engine.BufferedInputBlockLimit(), 3);
    HostBuffers inputs, outputs;
    m_engine.Process(inputs.Get(), outputs.Get(), 1, 8, true);
    const std::vector<std::string> piece3a{"inputs 1 3", "block start 3", "block start 3", "process 1 3",
                                           "block done 3 unlocked"};
    std::vector<std::string> expected = piece3a;
    for (const char* line : {"inputs 4 3", "block start 3", "block start 3", "process 4 3", "block done 3 unlocked",
                             "inputs 7 2", "block start 2", "block start 2", "process 7 2", "block done 2 unlocked"})
        expected.push_back(line);
    EXPECT_EQ(Log(), expected);
    ExpectPiece(outputs, 1, 8, false);
    // Leaves 5 as the smallest limit, which the next block of 5 frames just meets.
    narrow.Unsubscribe();
    Log().clear();
    // A block within every limit stays whole.
    m_engine.Process(inputs.Get(), outputs.Get(), 0, 5, true);
    EXPECT_EQ(Log(), (std::vector<std::string>{"inputs 0 5", "block start 5", "process 0 5", "block done 5 unlocked"}));
    wide.Unsubscribe();
    done.Unsubscribe();
    // With no input subscribed, the largest int32_t stands for no limit.
    EXPECT_EQ(m_engine.BufferedInputBlockLimit(), std::numeric_limits<int32_t>::max());
}

}  // namespace
