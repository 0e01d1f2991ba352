#include "engine/Ticker.h"

#include <algorithm>
#include <cassert>

#include "platform/win/RunLoop.h"

std::atomic<uint8_t> g_loadInProgress{0};
std::atomic<uint8_t> g_timerPause{0};
std::atomic<uint8_t> g_deferRedraw{0};

namespace {

constexpr uint32_t kTimerMessage = 0x0113;

// The running timers in the order they were started; GUI thread only.
// Constant-initialised, so it outlives the central tickers at unload.
constinit std::vector<WindowsTimer*> g_timerList;

std::vector<WindowsTimer*>& TimerList() { return g_timerList; }

}  // namespace

void AssertOnGuiThread() { assert(IsOnGuiThread()); }

// Without a loop no pass can run, so whoever asks is where the passes would be.
bool IsOnGuiThread() {
    RunLoop* loop = FindGuiRunLoop();
    return loop == nullptr || loop->IsGuiThread();
}

bool InvokeOnGuiThread(const std::function<void()>& task) {
    RunLoop* loop = FindGuiRunLoop();
    if (loop == nullptr || loop->IsGuiThread()) {
        task();
        return true;
    }
    try {
        loop->Invoke(task);
        return true;
    } catch (const std::exception&) {
        // Not run: the loop stopped before it came to the task.
        return false;
    }
}

bool PostToGuiThread(std::function<void()> task) {
    RunLoop* loop = FindGuiRunLoop();
    return loop != nullptr && loop->Post(std::move(task));
}

WindowsTimer::~WindowsTimer() {
    if (m_timerId != 0) Stop();
}

void WindowsTimer::Start(IWindowsTimer& listener, int32_t interval) {
    RunLoop& loop = GuiRunLoop();
    assert(loop.IsGuiThread());
    m_listener = &listener;
    m_interval = interval;
    m_timerId = loop.SetTimer(0, static_cast<uint32_t>(interval < 0 ? 0 : interval), [](uintptr_t id, uint32_t time) {
        WindowsTimerProc(nullptr, kTimerMessage, id, time);
    });
    TimerList().push_back(this);
}

void WindowsTimer::Stop() {
    const bool ran = InvokeOnGuiThread([this] {
        std::erase(TimerList(), this);
        if (RunLoop* loop = FindGuiRunLoop()) loop->KillTimer(m_timerId);
        m_timerId = 0;
    });
    // A loop that has already stopped took its timers with it.
    if (!ran) {
        std::erase(TimerList(), this);
        m_timerId = 0;
    }
}

void WindowsTimerProc(void*, uint32_t, uintptr_t id, uint32_t) {
    if (g_loadInProgress.load() != 0 || g_timerPause.load() != 0) return;
    std::vector<WindowsTimer*>& timers = TimerList();
    for (WindowsTimer* timer : timers) {
        if (timer->GetTimerId() != id) continue;
        // The listener may stop timers, so the walk ends here.
        timer->GetListener()->OnTimer(*timer);
        return;
    }
    if (RunLoop* loop = FindGuiRunLoop()) loop->KillTimer(id);
}

size_t RunningWindowsTimerCount() { return TimerList().size(); }
