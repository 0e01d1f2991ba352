#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class CSynth;

// Process-wide switches. The shared timer procedure does nothing while a
// schematic loads or while timers are paused (modal export dialogs). The
// deferred-redraw switch is raised while host or device messages (MIDI,
// automation) are handed to the schematic: redraws then wait for a tick.
extern std::atomic<uint8_t> g_loadInProgress;
extern std::atomic<uint8_t> g_timerPause;
extern std::atomic<uint8_t> g_deferRedraw;

// Raises the deferred-redraw switch for its lifetime and puts back what it
// found, so that nested raises and exceptions leave the switch as it was.
class DeferredRedrawScope {
public:
    DeferredRedrawScope() : m_previous(g_deferRedraw.exchange(1)) {}
    ~DeferredRedrawScope() { g_deferRedraw.store(m_previous); }
    DeferredRedrawScope(const DeferredRedrawScope&) = delete;
    DeferredRedrawScope& operator=(const DeferredRedrawScope&) = delete;

private:
    uint8_t m_previous;
};

// Pauses the components' timers for its lifetime and puts back what it
// found, also when the scope ends through an exception.
class TimerPauseScope {
public:
    TimerPauseScope() : m_previous(g_timerPause.exchange(1)) {}
    ~TimerPauseScope() { g_timerPause.store(m_previous); }
    TimerPauseScope(const TimerPauseScope&) = delete;
    TimerPauseScope& operator=(const TimerPauseScope&) = delete;

private:
    uint8_t m_previous;
};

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

// Timer lists live on the GUI thread; checked in debug builds.
void AssertOnGuiThread();
// Whether the caller is on the GUI thread (starting the GUI loop if none runs).
bool IsOnGuiThread();
// Runs the task on the GUI thread and waits for it (at once there, or where no
// loop runs); false, without running it, once the loop has stopped.
bool InvokeOnGuiThread(const std::function<void()>& task);
// Queues work for the GUI thread; false once the loop has stopped.
bool PostToGuiThread(std::function<void()> task);

// Engine lock of a tick pass (the engine's GUI lock, through GuiLockGuard).
// The pass only tries it: a thread holding it is removing subscribers of that
// engine. Null when the try failed.
class GuiLockGuard;
GuiLockGuard* TakeTickEngineLock(CSynth* engine, bool wait);
void ReleaseTickEngineLock(GuiLockGuard* guard);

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

// One Windows timer per rate, however many subscribers. The timer lives on
// the GUI thread and the passes run there. Subscribers may come and go on any
// thread (hosts load schematics on theirs): a subscription made elsewhere is
// posted to the GUI thread and cancelled if its subscriber leaves first; a
// subscriber leaving elsewhere holds its engine's GUI lock, which a pass holds
// around that engine's ticks, so that none of its ticks runs once it is gone.
// Subscribers removed during a pass are tombstoned and compacted after it;
// subscribers added during a pass tick from the next one.
template <int N>
class CentralTicker : public IWindowsTimer {
public:
    static CentralTicker& Instance() {
        static CentralTicker ticker;
        return ticker;
    }

    void Subscribe(IWindowsTicker<N>* ticker) {
        CSynth* engine = ticker->GetTickEngine();
        if (engine == nullptr || IsOnGuiThread()) {
            AssertOnGuiThread();
            SubscribeHere(ticker, engine);
            return;
        }
        bool post = false;
        {
            std::lock_guard<std::mutex> lock(m_listLock);
            m_pending.push_back({ticker, engine});
            post = !m_flushPosted;
            m_flushPosted = true;
        }
        if (post && !PostToGuiThread([this] { SubscribePending(); })) {
            std::lock_guard<std::mutex> lock(m_listLock);
            m_flushPosted = false;
        }
    }

    void Unsubscribe(IWindowsTicker<N>* ticker) {
        CSynth* engine = ticker->GetTickEngine();
        if (engine == nullptr || IsOnGuiThread()) {
            AssertOnGuiThread();
            if (RemoveEntries(ticker) && m_passDepth == 0) Compact();
            StopTimerWhenIdle();
            return;
        }
        // Waits out a pass that is ticking this engine.
        GuiLockGuard* held = TakeTickEngineLock(engine, true);
        const bool idle = RemoveEntries(ticker) && SubscriberCount() == 0;
        ReleaseTickEngineLock(held);
        if (idle) PostToGuiThread([this] { StopTimerWhenIdle(); });
    }

    void OnTimer(WindowsTimer&) override {
        if (SubscriberCount() == 0) return;
        PassScope pass(*this);
        size_t end = 0;
        {
            std::lock_guard<std::mutex> lock(m_listLock);
            end = m_subscribers.size();
        }
        for (size_t i = 0; i < end; ++i) {
            IWindowsTicker<N>* ticker = nullptr;
            {
                std::lock_guard<std::mutex> lock(m_listLock);
                const Entry& entry = m_subscribers[i];
                // Under the list lock the entry's engine is alive; a busy
                // engine skips this tick rather than wait with the list held.
                if (entry.ticker == nullptr || !pass.TryHoldEngine(entry.engine)) continue;
                ticker = entry.ticker;
            }
            ticker->Tick();
        }
    }

    size_t SubscriberCount() const {
        std::lock_guard<std::mutex> lock(m_listLock);
        return m_liveCount;
    }
    bool HasTimer() const { return m_timer != nullptr; }
    uintptr_t GetTimerId() const { return m_timer ? m_timer->GetTimerId() : 0; }

private:
    struct Entry {
        IWindowsTicker<N>* ticker;
        CSynth* engine;
    };

    CentralTicker() = default;
    // At unload the GUI thread may be stopping the timer itself (a posted
    // StopTimerWhenIdle), so the timer is let go there, never beside it.
    ~CentralTicker() override {
        auto teardown = [this] {
            {
                std::lock_guard<std::mutex> lock(m_listLock);
                m_subscribers.clear();
                m_pending.clear();
                m_liveCount = 0;
            }
            if (m_timer) m_timer->Stop();
            m_timer.reset();
        };
        if (!InvokeOnGuiThread(teardown)) teardown();
    }

    // Holds one engine's lock across consecutive subscribers of that engine.
    class PassScope {
    public:
        explicit PassScope(CentralTicker& ticker) : m_ticker(ticker) { ++m_ticker.m_passDepth; }
        ~PassScope() {
            Release();
            if (--m_ticker.m_passDepth == 0) m_ticker.Compact();
        }
        bool TryHoldEngine(CSynth* engine) {
            if (engine == m_held) return true;
            Release();
            if (engine != nullptr) {
                m_guard = TakeTickEngineLock(engine, false);
                if (m_guard == nullptr) return false;
            }
            m_held = engine;
            return true;
        }

    private:
        void Release() {
            if (m_guard != nullptr) ReleaseTickEngineLock(m_guard);
            m_guard = nullptr;
            m_held = nullptr;
        }

        CentralTicker& m_ticker;
        CSynth* m_held = nullptr;
        GuiLockGuard* m_guard = nullptr;
    };

    void SubscribeHere(IWindowsTicker<N>* ticker, CSynth* engine) {
        {
            std::lock_guard<std::mutex> lock(m_listLock);
            m_subscribers.push_back({ticker, engine});
            ++m_liveCount;
        }
        StartTimerWhenBusy();
    }

    void SubscribePending() {
        {
            std::lock_guard<std::mutex> lock(m_listLock);
            m_flushPosted = false;
            m_liveCount += m_pending.size();
            m_subscribers.insert(m_subscribers.end(), m_pending.begin(), m_pending.end());
            m_pending.clear();
        }
        StartTimerWhenBusy();
    }

    // Tombstones every entry of the ticker and drops its pending
    // subscriptions; true when something was removed.
    bool RemoveEntries(IWindowsTicker<N>* ticker) {
        std::lock_guard<std::mutex> lock(m_listLock);
        const size_t pending = m_pending.size();
        std::erase_if(m_pending, [ticker](const Entry& entry) { return entry.ticker == ticker; });
        bool removed = m_pending.size() != pending;
        for (Entry& entry : m_subscribers) {
            if (entry.ticker != ticker) continue;
            entry.ticker = nullptr;
            --m_liveCount;
            removed = true;
        }
        return removed;
    }

    void StartTimerWhenBusy() {
        if (m_timer || SubscriberCount() == 0) return;
        m_timer = std::make_unique<WindowsTimer>();
        m_timer->Start(*this, N);
    }

    void StopTimerWhenIdle() {
        if (!m_timer || SubscriberCount() != 0) return;
        m_timer->Stop();
        m_timer.reset();
    }

    // On the GUI thread outside a pass.
    void Compact() {
        std::lock_guard<std::mutex> lock(m_listLock);
        std::erase_if(m_subscribers, [](const Entry& entry) { return entry.ticker == nullptr; });
    }

    // A leaf lock: held only to read or change the lists, never while calling out.
    mutable std::mutex m_listLock;
    std::vector<Entry> m_subscribers;
    std::vector<Entry> m_pending;
    size_t m_liveCount = 0;
    bool m_flushPosted = false;
    // GUI thread only.
    int m_passDepth = 0;
    std::unique_ptr<WindowsTimer> m_timer;
};
