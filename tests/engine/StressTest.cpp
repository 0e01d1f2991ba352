#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "engine/StreamLock.h"
#include "engine/Synth.h"
#include "engine/TimedEvent.h"
#include "platform/win/RunLoop.h"

namespace {

std::atomic<int> g_created{0};
std::atomic<int> g_fired{0};
std::atomic<int> g_destroyed{0};

class CountingEvent : public CTimedEventBase {
 public:
  CountingEvent(double time, CSynth* engine, bool requeue)
      : CTimedEventBase(nullptr, time), m_engine(engine), m_requeue(requeue) {
    ++g_created;
  }
  ~CountingEvent() override { ++g_destroyed; }
  void Execute() override {
    ++g_fired;
    // Some events queue a follow-up from inside the dispatch.
    if (m_requeue) m_engine->QueueTimedEvent(new CountingEvent(m_engine->GetCurrentTime() + 0.001, m_engine, false));
  }

 private:
  CSynth* m_engine;
  bool m_requeue;
};

// An audio thread, two pushing threads, the timer thread and the GUI drain
// all work on one engine at once.
TEST(EngineStress, BlocksTimerGuiDrainAndPushersShareOneEngine) {
  constexpr int kBlocks = 3000;
  constexpr int kEventsPerPusher = 4000;
  {
    CSynth engine;
    std::atomic<bool> audioDone{false};
    std::thread audio([&] {
      for (int block = 0; block < kBlocks; ++block) {
        StreamLockGuard streamLock;
        engine.GetScheduler()->RenderBlock(nullptr, 0, 64, true);
      }
      audioDone = true;
    });
    auto pusher = [&](bool gui) {
      for (int i = 0; i < kEventsPerPusher; ++i) {
        const double time = engine.GetCurrentTime() + (i % 7) * 0.0005;
        auto* event = new CountingEvent(time, &engine, !gui && i % 5 == 0);
        if (gui) {
          engine.QueueGuiEvent(event);
        } else {
          engine.QueueTimedEvent(event);
        }
        if (i % 100 == 0) std::this_thread::yield();
      }
    };
    std::thread timed(pusher, false), gui(pusher, true);
    timed.join();
    gui.join();
    audio.join();
    EXPECT_TRUE(audioDone);
    EXPECT_GT(g_fired.load(), 0);
  }
  StopGuiRunLoop();
  // Every event either fired and was released, or was released unfired.
  EXPECT_EQ(g_destroyed.load(), g_created.load());
  EXPECT_LE(g_fired.load(), g_destroyed.load());
}

}  // namespace
