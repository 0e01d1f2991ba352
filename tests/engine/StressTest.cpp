#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "base/StreamLock.h"
#include "catalogue/CreationTable.h"
#include "core/InstCustom.h"
#include "core/SchematicIO.h"
#include "editor/SchematicWnd.h"
#include "engine/EngineListeners.h"
#include "engine/Synth.h"
#include "engine/Ticker.h"
#include "engine/TimedEvent.h"
#include "platform/midi/FakeMidiBackend.h"
#include "platform/win/RunLoop.h"
#include "platform/win/WindowBackend.h"
#include "tests/engine/BlockRig.h"

namespace {

std::atomic<int> g_created{0};
std::atomic<int> g_destroyed{0};
std::atomic<int> g_firedOnAudio{0};
std::atomic<int> g_firedOnGui{0};
std::atomic<int> g_firedElsewhere{0};
// Set by the audio thread while the timer thread may already fire events.
std::atomic<std::thread::id> g_audioThread;

class CountingEvent : public CTimedEventBase {
public:
    CountingEvent(double time, CSynth* engine, bool requeue)
        : CTimedEventBase(nullptr, time), m_engine(engine), m_requeue(requeue) {
        ++g_created;
    }
    ~CountingEvent() override { ++g_destroyed; }

    void Execute() override {
        if (std::this_thread::get_id() == g_audioThread.load()) {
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
            g_audioThread.store(std::this_thread::get_id());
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

// Components with a stream end point and a buffered input come and go on the
// GUI thread while a second thread renders 20,000 blocks: no call reaches a
// deleted one, and every block sees whole lists.
TEST(EngineStress, BlockListenersComeAndGoWhileBlocksRender) {
    constexpr int kBlocks = 20000;
    ManualMode manual;
    CSynth engine;
    blockrig::SwappableOutput output(&engine);
    blockrig::LiveRegistry registry;
    std::vector<std::unique_ptr<blockrig::BlockListener>> listeners;
    std::atomic<int> rendered{0};
    std::atomic<bool> stop{false};
    // The audio thread goes on until the listeners have come and gone often
    // enough: on a loaded machine it could otherwise finish before the
    // other thread ran at all.
    std::thread audio([&] {
        while (!stop) {
            engine.Process(nullptr, nullptr, 0, 64, true);
            ++rendered;
        }
    });
    std::mt19937 random(7);
    int made = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while ((rendered < kBlocks || made <= 100) && std::chrono::steady_clock::now() < deadline) {
        if (listeners.size() < 40 && random() % 2 == 0) {
            listeners.push_back(std::make_unique<blockrig::BlockListener>(&engine, registry));
            ++made;
        } else if (!listeners.empty()) {
            listeners.erase(listeners.begin() + static_cast<long>(random() % listeners.size()));
        }
    }
    stop = true;
    audio.join();
    listeners.clear();
    EXPECT_GT(made, 100);
    EXPECT_EQ(registry.CallsToTheDead(), 0);
    EXPECT_EQ(output.Frames(), int64_t{rendered} * 64);
    EXPECT_TRUE(engine.m_bufferedInputs.empty());
    EXPECT_TRUE(engine.m_streamEndPoints.empty());
}

// A tick that takes the stream lock (as a value refresh does) holds its
// engine's GUI lock first; a host thread changing the schematic under the
// stream lock asks for redraws meanwhile. The redraws wait for the GUI drain
// instead of the GUI lock, so neither thread waits for the other for ever.
class StreamTakingTicker : public IWindowsTicker<10> {
public:
    explicit StreamTakingTicker(CSynth* engine) { m_tickEngine = engine; }
    void Tick() override {
        StreamLockGuard streamLock;
        ++ticks;
    }
    std::atomic<int> ticks{0};
};

TEST(EngineStress, RedrawsAskedUnderTheStreamLockWhileTickPassesRun) {
    constexpr int kChanges = 400;
    HeadlessWindowBackend backend;
    SetWindowBackend(&backend);
    {
        CSynth engine;
        auto window = std::make_unique<CSchematicWnd>();
        const NativeWindowId host = backend.CreateChild(0, WindowBounds{0, 0, 40, 30}, true, 0);
        // The engine's drain reads its window on the GUI thread.
        GuiRunLoop().Invoke([&] {
            ASSERT_TRUE(window->CreateEx(0, "schematic", CSchematicWnd::kChildVisibleStyle, 0, 0, 40, 30, host));
            engine.m_schematicWindow = window.get();
        });
        StreamTakingTicker ticker(&engine);
        GuiRunLoop().Invoke([&] { CentralTicker<10>::Instance().Subscribe(&ticker); });
        std::thread hostThread([&] {
            for (int i = 0; i < kChanges; ++i) {
                {
                    StreamLockGuard streamLock;
                    engine.BeginChange(true, false, false);
                    engine.EndChange(true, true, false);
                }
                // Spread over many ticks and painting passes.
                std::this_thread::sleep_for(std::chrono::microseconds(500));
            }
        });
        hostThread.join();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while ((ticker.ticks < 5 || engine.IsSchematicRedrawQueued()) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_GE(ticker.ticks.load(), 5);
        EXPECT_FALSE(engine.IsSchematicRedrawQueued());
        GuiRunLoop().Invoke([&] {
            CentralTicker<10>::Instance().Unsubscribe(&ticker);
            engine.m_schematicWindow = nullptr;
            window.reset();
        });
    }
    StopGuiRunLoop();
    SetWindowBackend(nullptr);
}

// Paints every component area it is asked for, and counts each request once.
class CountingWindow : public CSchematicWnd {
public:
    void RepaintComponentArea(const CInstHandle& component, RECT& area) override {
        {
            std::lock_guard<std::mutex> lock(mutex);
            ++painted[area.left];
        }
        CSchematicWnd::RepaintComponentArea(component, area);
    }
    std::mutex mutex;
    std::map<int, int> painted;
};

// An audio thread opens and closes change brackets that ask for redraws and
// queues component areas under the stream lock, while the GUI thread runs
// ticks that take the stream lock and the window's painting passes. Nothing
// waits for ever, and every queued area is painted exactly once.
TEST(EngineStress, RedrawRequestsFromTheAudioThreadWhileTheGuiThreadTicksAndPaints) {
    constexpr int kRequests = 300;
    HeadlessWindowBackend backend;
    SetWindowBackend(&backend);
    {
        CSynth engine;
        CInstCustom* top = engine.GetTopModule();
        top->m_zoom = 1.0f;
        auto* view = new CInstCustom(1, &engine, top, 0, 0);
        top->GetContents().AddInst(view);
        auto window = std::make_unique<CountingWindow>();
        const NativeWindowId host = backend.CreateChild(0, WindowBounds{0, 0, 400, 40}, true, 0);
        GuiRunLoop().Invoke([&] {
            ASSERT_TRUE(window->CreateEx(0, "schematic", CSchematicWnd::kChildVisibleStyle, 0, 0, 400, 40, host));
            window->BindEngine(&engine);
            engine.m_schematicWindow = window.get();
        });
        StreamTakingTicker ticker(&engine);
        GuiRunLoop().Invoke([&] { CentralTicker<10>::Instance().Subscribe(&ticker); });
        std::thread audio([&] {
            for (int i = 0; i < kRequests; ++i) {
                {
                    StreamLockGuard streamLock;
                    engine.BeginChange(true, false, false);
                    engine.EndChange(true, true, false);
                    // One grid unit is one pixel: each request has a left edge of its own.
                    engine.AddRedrawArea(view, Gdiplus::RectF{static_cast<float>(i), 0, 1, 1}, false);
                }
                // Spread over many ticks and painting passes.
                std::this_thread::sleep_for(std::chrono::microseconds(500));
            }
        });
        audio.join();
        auto paintedCount = [&] {
            std::lock_guard<std::mutex> lock(window->mutex);
            return window->painted.size();
        };
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while ((paintedCount() < static_cast<size_t>(kRequests) || engine.IsSchematicRedrawQueued() ||
                ticker.ticks < 5) &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        GuiRunLoop().Invoke([&] {
            CentralTicker<10>::Instance().Unsubscribe(&ticker);
            EXPECT_GE(window->DrawingPasses(), 1) << "the brackets' redraws painted the window";
            engine.m_schematicWindow = nullptr;
            window->DestroyWindow();
        });
        EXPECT_GE(ticker.ticks.load(), 5);
        EXPECT_FALSE(engine.IsSchematicRedrawQueued());
        ASSERT_EQ(window->painted.size(), static_cast<size_t>(kRequests));
        for (const auto& [left, count] : window->painted) EXPECT_EQ(count, 1) << "area at " << left;
        GuiRunLoop().Invoke([&] { window.reset(); });
    }
    StopGuiRunLoop();
    SetWindowBackend(nullptr);
}

// Schematics holding every ticker type are loaded and released on a worker
// thread, round after round, while the GUI thread runs the tickers.
TEST(EngineStress, SchematicsWithTickersLoadOnAWorkerWhileTheGuiThreadTicks) {
    constexpr int kRounds = 30;
    RegisterAllCreators();
    std::vector<uint8_t> bytes;
    {
        CInstCustom module(0, nullptr, nullptr, 10, 10);
        short x = 20;
        for (int copy = 0; copy < 3; ++copy) {
            for (int id : {460, 459, 181, 1025, 1031, 1073})
                module.GetContents().AddInst(CreateInstById(static_cast<short>(id), nullptr, &module, x += 30, 20));
        }
        bytes = SaveSchematicBytes(module);
    }
    {
        CSynth engine;
        StreamTakingTicker resident(&engine);
        GuiRunLoop().Invoke([&] { CentralTicker<10>::Instance().Subscribe(&resident); });
        std::thread worker([&] {
            for (int round = 0; round < kRounds; ++round) {
                std::unique_ptr<CInstCustom> loaded = LoadRootModuleFromBytes(bytes, &engine);
                // Every other round leaves before the GUI thread took the subscriptions.
                if (round % 2 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(25));
                // Off the GUI thread, ticking components go under their engine's GUI lock.
                CSingleLock guiLock(&engine.m_guiLock, TRUE);
                loaded.reset();
            }
        });
        worker.join();
        GuiRunLoop().Invoke([&] { CentralTicker<10>::Instance().Unsubscribe(&resident); });
        EXPECT_GT(resident.ticks.load(), 0);
        EXPECT_EQ(CentralTicker<10>::Instance().SubscriberCount(), 0u);
        EXPECT_EQ(CentralTicker<25>::Instance().SubscriberCount(), 0u);
        EXPECT_EQ(CentralTicker<40>::Instance().SubscriberCount(), 0u);
    }
    StopGuiRunLoop();
}

}  // namespace
