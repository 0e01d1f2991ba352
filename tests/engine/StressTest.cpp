#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "engine/EngineListeners.h"
#include "engine/StreamLock.h"
#include "engine/Synth.h"
#include "engine/TimedEvent.h"
#include "platform/midi/FakeMidiBackend.h"
#include "platform/win/RunLoop.h"

namespace {

std::atomic<int> g_created{0};
std::atomic<int> g_destroyed{0};
std::atomic<int> g_firedOnAudio{0};
std::atomic<int> g_firedOnGui{0};
std::atomic<int> g_firedElsewhere{0};
std::thread::id g_audioThread;

class CountingEvent : public CTimedEventBase {
public:
    CountingEvent(double time, CSynth* engine, bool requeue)
        : CTimedEventBase(nullptr, time), m_engine(engine), m_requeue(requeue) {
        ++g_created;
    }
    ~CountingEvent() override { ++g_destroyed; }

    void Execute() override {
        if (std::this_thread::get_id() == g_audioThread) {
            ++g_firedOnAudio;
        } else if (GuiRunLoop().IsGuiThread()) {
            ++g_firedOnGui;
        } else {
            ++g_firedElsewhere;
        }
        // Some events queue a follow-up from inside the dispatch.
        if (m_requeue) m_engine->QueueTimedEvent(new CountingEvent(m_engine->GetCurrentTime() + 0.001, m_engine, false));
    }

private:
    CSynth* m_engine;
    bool m_requeue;
};

// Waits until the count reaches the target; false after the deadline.
bool WaitForCount(const std::atomic<int>& count, int target, std::chrono::steady_clock::time_point deadline) {
    while (count.load() < target) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// An audio thread, two pushing threads, the timer thread and the GUI drain
// work on one engine at once. The timer thread only tries the stream lock and
// skips a busy tick, so against blocks rendered back to back it would get a
// turn only by luck: the audio thread hands the heap over in rounds, rendering
// until it has fired its share and then leaving the lock free until the timer
// thread has fired its share, while the pushers and the GUI drain go on.
TEST(EngineStress, BlocksTimerGuiDrainAndPushersShareOneEngine) {
    constexpr int kRounds = 3;
    constexpr int kAudioShare = 700;
    constexpr int kTimerShare = 10;
    constexpr int kGuiShare = 200;
    {
        CSynth engine;
        std::atomic<bool> stop{false};
        std::atomic<bool> audioRenders{true};
        std::thread audio([&] {
            g_audioThread = std::this_thread::get_id();
            while (!stop) {
                if (!audioRenders) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    continue;
                }
                {
                    StreamLockGuard streamLock;
                    engine.GetScheduler()->RenderBlock(nullptr, 0, 64, true);
                }
                std::this_thread::yield();
            }
        });
        auto pusher = [&](bool gui) {
            for (int i = 0; !stop; ++i) {
                TimedEventScheduler& scheduler = *engine.GetScheduler();
                if ((gui ? scheduler.GuiCount() : scheduler.TimedCount()) > 5000) {
                    std::this_thread::yield();
                    continue;
                }
                auto* event = new CountingEvent(engine.GetCurrentTime() + (i % 7) * 0.0005, &engine, !gui && i % 5 == 0);
                if (gui) {
                    engine.QueueGuiEvent(event);
                } else {
                    engine.QueueTimedEvent(event);
                }
            }
        };
        std::thread timed(pusher, false), gui(pusher, true);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(40);
        for (int round = 1; round <= kRounds; ++round) {
            audioRenders = true;
            EXPECT_TRUE(WaitForCount(g_firedOnAudio, round * kAudioShare, deadline)) << "round " << round;
            audioRenders = false;
            EXPECT_TRUE(WaitForCount(g_firedElsewhere, round * kTimerShare, deadline)) << "round " << round;
        }
        audioRenders = true;
        EXPECT_TRUE(WaitForCount(g_firedOnGui, kGuiShare, deadline));
        stop = true;
        timed.join();
        gui.join();
        audio.join();
        EXPECT_GE(g_firedOnAudio.load(), kRounds * kAudioShare);
        EXPECT_GE(g_firedElsewhere.load(), kRounds * kTimerShare);
        EXPECT_GE(g_firedOnGui.load(), kGuiShare);
    }
    StopGuiRunLoop();
    // Every event either fired and was released, or was released unfired.
    EXPECT_EQ(g_destroyed.load(), g_created.load());
}

// Queues each device message as a timed event of its engine.
class QueueingInput : public IMidiInputListener {
public:
    explicit QueueingInput(CSynth* engine) : IMidiInputListener(engine), m_engine(engine) {}
    void OnMidiInput(const MidiMessage&) override {
        m_engine->QueueTimedEvent(new CountingEvent(m_engine->GetCurrentTime(), m_engine, false));
        ++m_received;
    }
    int Received() const { return m_received.load(); }

private:
    CSynth* m_engine;
    std::atomic<int> m_received{0};
};

// A device thread keeps delivering (notes and All Sound Off, which resets
// under the stream lock) while engines are made, rendered and destroyed.
TEST(EngineStress, DeviceMidiDuringEngineDestruction) {
    auto backend = std::make_shared<FakeMidiBackend>();
    backend->inNames = {"In"};
    SetMidiBackend(backend);
    std::atomic<bool> stop{false};
    std::thread device([&] {
        for (uint32_t i = 0; !stop; ++i) backend->Inject(0, i % 16 == 0 ? 0x78B0u : 0x403C90u);
    });
    for (int round = 0; round < 20; ++round) {
        auto engine = std::make_unique<CSynth>();
        QueueingInput input(engine.get());
        ASSERT_TRUE(engine->AttachMidiInput(1, &input));
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (input.Received() < 50 && std::chrono::steady_clock::now() < deadline) {
            StreamLockGuard streamLock;
            engine->GetScheduler()->RenderBlock(nullptr, 0, 64, true);
            engine->AllowAudioReset();
        }
        engine.reset();
    }
    stop = true;
    device.join();
    SetMidiBackend(nullptr);
    StopGuiRunLoop();
}

}  // namespace
