#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class CSynth;

// Process-wide switches. The shared timer procedure does nothing while a
// schematic loads or while timers are paused (modal export dialogs). The
// deferred-redraw switch is raised while host or device messages (MIDI,
// automation) are handed to the schematic: redraws then wait for a tick.
extern std::atomic<uint8_t> g_loadInProgress;
extern std::atomic<uint8_t> g_timerPause;
extern std::atomic<uint8_t> g_deferRedraw;

class WindowsTimer;

class IWindowsTimer {
public:
    virtual ~IWindowsTimer() = default;
    virtual void OnTimer(WindowsTimer& timer) = 0;
};

// A thread-less timer on the GUI thread; all of them share WindowsTimerProc.
class WindowsTimer {
public:
    WindowsTimer() = default;
    ~WindowsTimer();
    WindowsTimer(const WindowsTimer&) = delete;
    WindowsTimer& operator=(const WindowsTimer&) = delete;

    void Start(IWindowsTimer& listener, int32_t interval);
    void Stop();

    IWindowsTimer* GetListener() const { return m_listener; }
    uintptr_t GetTimerId() const { return m_timerId; }
    int32_t GetInterval() const { return m_interval; }

private:
    IWindowsTimer* m_listener = nullptr;
    uintptr_t m_timerId = 0;
    int32_t m_interval = 0;
};

void WindowsTimerProc(void* window, uint32_t message, uintptr_t id, uint32_t time);
size_t RunningWindowsTimerCount();

// Ticker and timer lists live on the GUI thread; checked in debug builds.
void AssertOnGuiThread();

// Engine lock of a tick pass (the engine's GUI lock).
void LockTickEngine(CSynth* engine);
void UnlockTickEngine(CSynth* engine);

template <int N>
class CentralTicker;

// A subscriber of the shared N-millisecond tick.
template <int N>
class IWindowsTicker {
public:
    virtual ~IWindowsTicker() = default;
    virtual void Tick() = 0;

    // The engine recorded at the last subscription: its GUI lock is held
    // around this subscriber's Tick.
    CSynth* GetTickEngine() const { return m_tickEngine; }

protected:
    CSynth* m_tickEngine = nullptr;
};

// One Windows timer per rate, however many subscribers. The list is touched
// only on the GUI thread. Subscribers removed during a pass are tombstoned and
// compacted after it; subscribers added during a pass tick from the next one.
template <int N>
class CentralTicker : public IWindowsTimer {
public:
    static CentralTicker& Instance() {
        static CentralTicker ticker;
        return ticker;
    }

    void Subscribe(IWindowsTicker<N>* ticker) {
        AssertOnGuiThread();
        if (!m_timer) {
            m_timer = std::make_unique<WindowsTimer>();
            m_timer->Start(*this, N);
        }
        m_subscribers.push_back(ticker);
        ++m_liveCount;
    }

    void Unsubscribe(IWindowsTicker<N>* ticker) {
        AssertOnGuiThread();
        for (auto& entry : m_subscribers) {
            if (entry != ticker) continue;
            entry = nullptr;
            --m_liveCount;
        }
        if (m_passDepth == 0) Compact();
        if (m_liveCount == 0 && m_timer) {
            m_timer->Stop();
            m_timer.reset();
        }
    }

    void OnTimer(WindowsTimer&) override {
        if (m_liveCount == 0) return;
        PassScope pass(*this);
        const size_t end = m_subscribers.size();
        for (size_t i = 0; i < end; ++i) {
            IWindowsTicker<N>* ticker = m_subscribers[i];
            if (ticker == nullptr) continue;
            pass.HoldEngine(ticker->GetTickEngine());
            ticker->Tick();
        }
    }

    size_t SubscriberCount() const { return m_liveCount; }
    bool HasTimer() const { return m_timer != nullptr; }
    uintptr_t GetTimerId() const { return m_timer ? m_timer->GetTimerId() : 0; }

private:
    CentralTicker() = default;
    ~CentralTicker() override {
        m_subscribers.clear();
        m_liveCount = 0;
        if (m_timer) m_timer->Stop();
    }

    // Holds one engine's lock across consecutive subscribers of that engine.
    class PassScope {
    public:
        explicit PassScope(CentralTicker& ticker) : m_ticker(ticker) { ++m_ticker.m_passDepth; }
        ~PassScope() {
            HoldEngine(nullptr);
            if (--m_ticker.m_passDepth == 0) m_ticker.Compact();
        }
        void HoldEngine(CSynth* engine) {
            if (engine == m_held) return;
            if (m_held != nullptr) UnlockTickEngine(m_held);
            m_held = engine;
            if (m_held != nullptr) LockTickEngine(m_held);
        }

    private:
        CentralTicker& m_ticker;
        CSynth* m_held = nullptr;
    };

    void Compact() {
        std::erase(m_subscribers, nullptr);
    }

    std::vector<IWindowsTicker<N>*> m_subscribers;
    size_t m_liveCount = 0;
    int m_passDepth = 0;
    std::unique_ptr<WindowsTimer> m_timer;
};
