/*
 * Runs queued tasks, timers and descriptor handlers one at a time, either on a thread of its own
 * that waits in epoll or on a caller's thread that moves a manual clock. Post lets other threads
 * in: it queues under m_mutex and writes to the eventfd to end the wait. Timers have no lock and
 * belong to the loop's thread; m_nextDue and m_unfinishedTasks carry what another thread may need
 * to know about them and the queue. Now picks manual, render or steady time. The registry at the
 * end selects the GUI loop, with a manual loop taking precedence over the threaded one.
 */
#include "platform/win/RunLoop.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

uint64_t SteadyMilliseconds() {
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// Gives each loop its own number, starting at 1. FindRunLoop compares numbers, so a serial kept
// from a loop that is gone finds nothing, even if a new loop has taken its place.
std::atomic<uint64_t> g_nextSerial{1};

void FailHard(const char* what) {
    std::fprintf(stderr, "run loop: %s\n", what);
    std::abort();
}

}  // namespace

RunLoop::RunLoop(Mode mode, ManualClock* clock) : m_mode(mode), m_serial(g_nextSerial++), m_clock(clock) {
    // A manual loop starts no thread and opens no descriptors. The thread that constructs it
    // becomes its GUI thread, and without a clock its time starts at 0.
    if (m_mode == Mode::Manual) {
        m_manualNow = m_clock != nullptr ? m_clock->Now() : 0;
        m_guiThread.store(std::this_thread::get_id());
        return;
    }
    m_epoll = epoll_create1(EPOLL_CLOEXEC);
    // The eventfd adds up writes, so one read clears any number of wake-ups. Being non-blocking,
    // it cannot hold up the poster or the loop.
    m_wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_epoll < 0 || m_wake < 0) FailHard("cannot create the epoll set");
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = m_wake;
    epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_wake, &event);
    m_thread = std::thread([this] { ThreadMain(); });
    m_guiThread.store(m_thread.get_id());
}

RunLoop::~RunLoop() {
    // The thread must be joined before the descriptors are closed, because it may still be waiting
    // on them.
    Stop();
    if (m_wake >= 0) close(m_wake);
    if (m_epoll >= 0) close(m_epoll);
}

void RunLoop::Stop() {
    if (m_mode == Mode::Manual) {
        // Declared before the lock, so it is destroyed after the unlock: destructors of dropped
        // tasks run without m_mutex held and may call back into the loop.
        std::deque<Task> dropped;
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
        m_unfinishedTasks.fetch_sub(m_tasks.size(), std::memory_order_release);
        dropped.swap(m_tasks);
        return;
    }
    if (!m_thread.joinable()) return;
    // A thread cannot join itself, so this ends the process at once with a message.
    if (IsGuiThread()) FailHard("a run loop cannot be destroyed on its own thread");
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Set under the lock that Post takes, so each task is either queued before the stop and
        // still run, or refused.
        m_stopping = true;
    }
    const uint64_t one = 1;
    ssize_t written = write(m_wake, &one, sizeof one);
    (void)written;
    m_thread.join();
}

uint64_t RunLoop::Now() const {
    if (m_mode == Mode::Manual) return m_manualNow;
    return m_renderClock ? m_renderNow.load() : SteadyMilliseconds();
}

void RunLoop::SetManualNow(uint64_t now) {
    m_manualNow = now;
    if (m_clock != nullptr) m_clock->Set(now);
}

bool RunLoop::Post(Task task) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_stopping) return false;
        m_tasks.push_back(std::move(task));
        // Counted while the lock is held, so the loop cannot take the task and count it down
        // before it has been counted up.
        m_unfinishedTasks.fetch_add(1, std::memory_order_relaxed);
    }
    if (m_wake >= 0) {
        const uint64_t one = 1;
        ssize_t written = write(m_wake, &one, sizeof one);
        (void)written;
    }
    return true;
}

bool RunLoop::RunOneTask() {
    Task task;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_tasks.empty()) return false;
        // The task leaves the queue and the lock is released before it runs, so it may post more
        // tasks or run the loop itself.
        task = std::move(m_tasks.front());
        m_tasks.pop_front();
    }
    // Counted until done, so that what it did happens before an idle advance.
    struct Running {
        RunLoop& loop;
        bool counted = true;
        // The flag of the task around this one, for when a task runs others from within. The
        // destructor puts it back, even when the task throws.
        bool* outer;
        explicit Running(RunLoop& owner) : loop(owner), outer(owner.m_runningTaskCounted) {
            loop.m_runningTaskCounted = &counted;
        }
        ~Running() {
            loop.m_runningTaskCounted = outer;
            if (counted) loop.m_unfinishedTasks.fetch_sub(1, std::memory_order_release);
        }
    } running{*this};
    task();
    return true;
}

// Lets a running task count as finished before it returns. Clearing the flag stops the destructor
// in RunOneTask from subtracting a second time; outside a task, or on a repeated call, nothing
// happens.
void RunLoop::FinishRunningTask() {
    if (m_runningTaskCounted == nullptr || !*m_runningTaskCounted) return;
    *m_runningTaskCounted = false;
    m_unfinishedTasks.fetch_sub(1, std::memory_order_release);
}

size_t RunLoop::RunPendingTasks() {
    assert(IsGuiThread());
    // Tasks that are posted while these run are included, so the loop ends only when the queue is
    // found empty. Timers are left alone.
    size_t count = 0;
    while (RunOneTask()) ++count;
    return count;
}

uintptr_t RunLoop::SetTimer(uintptr_t id, uint32_t interval, TimerCallback callback) {
    assert(IsGuiThread());
    // Only the id of a live timer is reused, and that timer is replaced. Zero or an unknown id
    // gets a fresh one, so callers must keep the returned id.
    if (id == 0 || m_timers.find(id) == m_timers.end()) {
        while (m_nextTimerId == 0 || m_timers.count(m_nextTimerId) != 0) ++m_nextTimerId;
        id = m_nextTimerId++;
    }
    if (interval < kMinimumTimerInterval) interval = kMinimumTimerInterval;
    Timer& timer = m_timers[id];
    timer.callback = std::move(callback);
    timer.interval = interval;
    timer.due = Now() + interval;
    // Breaks ties between timers due at the same millisecond. Setting a timer again gives it a new
    // number and puts it behind the others.
    timer.order = m_nextTimerOrder++;
    PublishNextDue();
    return id;
}

bool RunLoop::KillTimer(uintptr_t id) {
    assert(IsGuiThread());
    const bool killed = m_timers.erase(id) != 0;
    PublishNextDue();
    return killed;
}

// Has to follow each change to a due time, because AdvanceIdleRenderClock relies on the published
// value instead of reading the map. UINT64_MAX means that there is no timer.
void RunLoop::PublishNextDue() {
    uint64_t next = UINT64_MAX;
    for (const auto& [id, timer] : m_timers) next = std::min(next, timer.due);
    m_nextDue.store(next, std::memory_order_release);
}

size_t RunLoop::TimerCount() const {
    assert(IsGuiThread());
    return m_timers.size();
}

std::map<uintptr_t, RunLoop::Timer>::iterator RunLoop::EarliestTimer(uint64_t limit) {
    auto earliest = m_timers.end();
    for (auto it = m_timers.begin(); it != m_timers.end(); ++it) {
        if (it->second.due > limit) continue;
        if (earliest == m_timers.end() || it->second.due < earliest->second.due ||
            (it->second.due == earliest->second.due && it->second.order < earliest->second.order)) {
            earliest = it;
        }
    }
    return earliest;
}

bool RunLoop::FireTimer(uintptr_t id, uint64_t now) {
    auto it = m_timers.find(id);
    // The id may come from a list made before other callbacks ran, so the timer may be gone or set
    // to a later time by now.
    if (it == m_timers.end() || it->second.due > now) return false;
    Timer& timer = it->second;
    // Like WM_TIMER, a late timer fires once and does not catch up.
    timer.due += timer.interval;
    // With due 100 and interval 30, firing at 110 gives 130 and keeps the rhythm. Firing at 170
    // would also give 130, which is past, so the next time becomes 200.
    if (timer.due <= now) timer.due = now + timer.interval;
    PublishNextDue();
    // The callback may kill or replace its own timer.
    TimerCallback callback = timer.callback;
    // The timer reference may be dangling once this returns, so nothing may use it afterwards.
    callback(id, timeGetTime());
    return true;
}

bool RunLoop::HasPendingMessages() {
    assert(IsGuiThread());
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_tasks.empty()) return true;
    }
    return EarliestTimer(Now()) != m_timers.end();
}

size_t RunLoop::PumpPendingTimers(size_t max) {
    assert(IsGuiThread());
    size_t count = 0;
    // Tasks go before timers, and the limit covers both together. The time is read again for each
    // timer, so one that falls due during the pumping is still fired.
    while (count < max) {
        if (RunOneTask()) {
            ++count;
            continue;
        }
        const uint64_t now = Now();
        auto due = EarliestTimer(now);
        if (due == m_timers.end()) break;
        FireTimer(due->first, now);
        ++count;
    }
    return count;
}

size_t RunLoop::PumpPending(size_t max) {
    assert(IsGuiThread());
    if (m_mode == Mode::Threaded)
        DispatchDescriptors(0);
    return PumpPendingTimers(max);
}

// Steps the clock from one due time to the next instead of jumping, so callbacks see the time they
// were due. With an interval of 100, advancing from 0 by 250 fires at 100 and 200 and ends at 250.
// Tasks run before the first step and after each timer.
void RunLoop::Advance(uint64_t milliseconds) {
    assert(m_mode == Mode::Manual && IsGuiThread());
    const uint64_t target = m_manualNow + milliseconds;
    RunPendingTasks();
    for (;;) {
        auto due = EarliestTimer(target);
        if (due == m_timers.end()) break;
        if (due->second.due > m_manualNow) SetManualNow(due->second.due);
        FireTimer(due->first, m_manualNow);
        RunPendingTasks();
    }
    SetManualNow(target);
    RunPendingTasks();
}

void RunLoop::RebaseTimers(uint64_t from, uint64_t to) {
    // Keeps the time each timer has left: going from 1000 to 5000, one due at 1030 becomes due at
    // 5030, and one overdue at 990 becomes due at 5000.
    for (auto& [id, timer] : m_timers) timer.due = to + (timer.due > from ? timer.due - from : 0);
    PublishNextDue();
}

void RunLoop::FollowRenderClock() {
    assert(m_mode == Mode::Threaded && IsGuiThread());
    if (m_renderClock) return;
    // Render time begins at the current steady time, so timers keep their due times. The flag is
    // set last, so a thread that sees it also sees both values.
    m_renderStart = SteadyMilliseconds();
    m_renderNow = m_renderStart.load();
    m_renderClock.store(true, std::memory_order_release);
}

// Moves render time without running anything, and works on atomics alone, so it needs no GUI
// thread. It gives false when a task is unfinished or a timer is due at or before the target;
// AdvanceRenderClock must then do the work. The task count is read before m_nextDue so that timers
// set by finished tasks are seen.
bool RunLoop::AdvanceIdleRenderClock(uint64_t elapsed) {
    if (!m_renderClock.load(std::memory_order_acquire)) return false;
    if (m_unfinishedTasks.load(std::memory_order_acquire) != 0) return false;
    const uint64_t target = std::max(m_renderStart.load() + elapsed, m_renderNow.load());
    if (m_nextDue.load(std::memory_order_acquire) <= target) return false;
    m_renderNow.store(target);
    return true;
}

size_t RunLoop::AdvanceRenderClock(uint64_t elapsed, size_t max) {
    assert(m_renderClock && IsGuiThread());
    const uint64_t target = std::max(m_renderStart + elapsed, m_renderNow.load());
    size_t count = 0;
    while (count < max) {
        if (RunOneTask()) {
            ++count;
            continue;
        }
        auto due = EarliestTimer(target);
        if (due == m_timers.end()) break;
        // Each timer fires at every interval it passes, as in manual mode.
        if (due->second.due > m_renderNow) m_renderNow = due->second.due;
        FireTimer(due->first, m_renderNow);
        ++count;
    }
    // When max cuts the work short, time stays at the last timer reached. A later call goes on
    // from there and skips no timer.
    if (count < max) m_renderNow = target;
    return count;
}

void RunLoop::FollowSteadyClock() {
    assert(IsGuiThread());
    if (!m_renderClock) return;
    m_renderClock.store(false, std::memory_order_release);
    // Render time may have drifted from steady time, so due times are moved across with their
    // remaining waits.
    RebaseTimers(m_renderNow, SteadyMilliseconds());
}

bool RunLoop::AddDescriptor(int descriptor, uint32_t events, DescriptorHandler handler, QueuedInputCheck queued) {
    if (m_epoll < 0) return false;
    // Held over both steps: an event that arrives at once makes the dispatching thread wait here
    // until the handler is in the map.
    std::lock_guard<std::mutex> lock(m_mutex);
    epoll_event event{};
    event.events = events;
    event.data.fd = descriptor;
    if (epoll_ctl(m_epoll, EPOLL_CTL_ADD, descriptor, &event) != 0) return false;
    m_descriptors[descriptor] = std::make_shared<DescriptorHandler>(std::move(handler));
    if (queued) m_queuedChecks[descriptor] = std::make_shared<QueuedInputCheck>(std::move(queued));
    return true;
}

void RunLoop::RemoveDescriptor(int descriptor) {
    if (m_epoll < 0) return;
    std::lock_guard<std::mutex> lock(m_mutex);
    epoll_ctl(m_epoll, EPOLL_CTL_DEL, descriptor, nullptr);
    m_descriptors.erase(descriptor);
    m_queuedChecks.erase(descriptor);
}

// Gives the timeout for epoll_wait: 0 to look without waiting, -1 when no timer limits the wait.
// Long waits are cut to INT_MAX, which merely causes an early extra round.
int RunLoop::MillisecondsToNextTimer() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_tasks.empty() || m_stopping) return 0;
    }
    auto next = EarliestTimer(UINT64_MAX);
    if (next == m_timers.end()) return -1;
    const uint64_t now = Now();
    // Render time moves only when the host advances it, on this thread.
    if (m_renderClock && next->second.due > now) return -1;
    if (next->second.due <= now) return 0;
    const uint64_t wait = next->second.due - now;
    return wait > INT_MAX ? INT_MAX : static_cast<int>(wait);
}

bool RunLoop::RunQueuedInput() {
    // Copies are taken under the lock and called without it, so a handler may add or remove
    // descriptors. The shared pointers keep a removed handler alive until its call is over.
    std::vector<std::pair<std::shared_ptr<QueuedInputCheck>, std::shared_ptr<DescriptorHandler>>> checks;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const auto& [descriptor, check] : m_queuedChecks) {
            auto handler = m_descriptors.find(descriptor);
            if (handler != m_descriptors.end()) checks.emplace_back(check, handler->second);
        }
    }
    bool ran = false;
    for (const auto& [check, handler] : checks) {
        if (!(*check)()) continue;
        (*handler)(EPOLLIN);
        ran = true;
    }
    return ran;
}

void RunLoop::DispatchDescriptors(int timeout) {
    // What a library queued during other work is handled now, and the wait
    // then only looks.
    if (RunQueuedInput()) timeout = 0;
    epoll_event events[16];
    // A failed wait gives -1 and the loop below is skipped, so an interrupted call just leads to
    // another round.
    const int count = epoll_wait(m_epoll, events, 16, timeout);
    for (int i = 0; i < count; ++i) {
        const int descriptor = events[i].data.fd;
        if (descriptor == m_wake) {
            uint64_t value = 0;
            // Reading resets the counter; otherwise the eventfd would stay readable and each later
            // wait would return at once.
            ssize_t got = read(m_wake, &value, sizeof value);
            (void)got;
            continue;
        }
        std::shared_ptr<DescriptorHandler> handler;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // Looked up for each event, because an earlier handler in the same batch may have
            // removed this descriptor.
            auto it = m_descriptors.find(descriptor);
            if (it != m_descriptors.end()) handler = it->second;
        }
        if (handler) (*handler)(events[i].events);
    }
}

bool RunLoop::RunUntil(const std::function<bool()>& done) {
    assert(IsGuiThread());
    // The wait is bounded so that a condition nothing wakes (a window another
    // client destroyed) is looked at again soon.
    constexpr int kLongestWait = 50;
    while (!done()) {
        if (m_mode == Mode::Manual) {
            // In manual mode nothing is waited for and no timer fires. Once the queue is empty,
            // the condition is checked a last time and its result returned.
            if (!RunOneTask())
                return done();
            continue;
        }
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_stopping)
                return false;
        }
        const int wait = MillisecondsToNextTimer();
        DispatchDescriptors(wait < 0 || wait > kLongestWait ? kLongestWait : wait);
        while (!done() && RunOneTask()) {
        }
        const uint64_t now = Now();
        // Ids are collected first because callbacks may change m_timers during the walk. FireTimer
        // checks each one again, and each fires at most once in a round.
        std::vector<uintptr_t> due;
        for (const auto& [id, timer] : m_timers) {
            if (timer.due <= now)
                due.push_back(id);
        }
        for (uintptr_t id : due) {
            if (done())
                break;
            FireTimer(id, now);
        }
    }
    return true;
}

void RunLoop::ThreadMain() {
    for (;;) {
        DispatchDescriptors(MillisecondsToNextTimer());
        // Work posted before the stop request still runs, so that Invoke callers
        // get their answer; nothing new is accepted once stopping.
        while (RunOneTask()) {
        }
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // Both conditions are tested under the lock that Post uses, so no accepted task can be
            // left behind when the thread ends.
            if (m_stopping && m_tasks.empty()) break;
        }
        const uint64_t now = Now();
        std::vector<uintptr_t> due;
        for (const auto& [id, timer] : m_timers) {
            if (timer.due <= now) due.push_back(id);
        }
        for (uintptr_t id : due) FireTimer(id, now);
    }
    // Callbacks are destroyed here, on the thread that owned the timers.
    m_timers.clear();
    PublishNextDue();
}

namespace {

// Constant-initialised, so it is destroyed after every dynamically created
// object of the library: the loop thread is joined last.
struct GuiLoopRegistry {
    std::mutex mutex;
    std::unique_ptr<RunLoop> threaded;
    // Not owned: it points to the loop inside a ManualMode object, which clears it on destruction.
    RunLoop* manual = nullptr;

    ~GuiLoopRegistry() { threaded.reset(); }
};

GuiLoopRegistry g_registry;

// Stops and GUI-role switches one at a time: a switch reaches the threaded
// loop through Invoke, which must never meet a loop being destroyed.
std::mutex g_switchMutex;

// The threaded loop gives the GUI role to a manual loop, and takes it back,
// between two of its tasks: a timer of it running at the switch would find
// itself off the GUI thread halfway through (having checked before).
void SetManualLoop(RunLoop* manual) {
    std::lock_guard<std::mutex> switching(g_switchMutex);
    auto store = [manual] {
        std::lock_guard<std::mutex> lock(g_registry.mutex);
        if (manual != nullptr && g_registry.manual != nullptr) FailHard("manual mode is already active");
        g_registry.manual = manual;
    };
    // The registry lock is given up before Invoke, since store takes it again on the loop's
    // thread. The pointer stays valid because StopGuiRunLoop needs g_switchMutex too.
    RunLoop* threaded = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_registry.mutex);
        threaded = g_registry.threaded.get();
    }
    if (threaded == nullptr || threaded->IsGuiThread()) {
        store();
        return;
    }
    try {
        threaded->Invoke(store);
    } catch (const std::runtime_error&) {
        // The loop has stopped: no task of it runs any more.
        store();
    }
}

}  // namespace

// Starts the threaded loop on first use, or anew after a stop. The lock keeps two callers from
// creating one each.
RunLoop& GuiRunLoop() {
    std::lock_guard<std::mutex> lock(g_registry.mutex);
    if (g_registry.manual != nullptr) return *g_registry.manual;
    if (!g_registry.threaded) g_registry.threaded = std::make_unique<RunLoop>(RunLoop::Mode::Threaded);
    return *g_registry.threaded;
}

// Unlike GuiRunLoop this creates nothing and gives null when no loop exists.
RunLoop* FindGuiRunLoop() {
    std::lock_guard<std::mutex> lock(g_registry.mutex);
    if (g_registry.manual != nullptr) return g_registry.manual;
    return g_registry.threaded.get();
}

RunLoop* FindRunLoop(uint64_t serial) {
    std::lock_guard<std::mutex> lock(g_registry.mutex);
    if (g_registry.manual != nullptr && g_registry.manual->Serial() == serial) return g_registry.manual;
    if (g_registry.threaded && g_registry.threaded->Serial() == serial) return g_registry.threaded.get();
    return nullptr;
}

void StopGuiRunLoop() {
    std::lock_guard<std::mutex> switching(g_switchMutex);
    // The loop is taken out under the registry lock but destroyed after it is released. Its
    // remaining tasks run during the join, and one that asks for the GUI loop needs that lock.
    std::unique_ptr<RunLoop> stopping;
    {
        std::lock_guard<std::mutex> lock(g_registry.mutex);
        stopping = std::move(g_registry.threaded);
    }
    stopping.reset();
}

bool IsManualMode() {
    std::lock_guard<std::mutex> lock(g_registry.mutex);
    return g_registry.manual != nullptr;
}

ManualMode::ManualMode(uint64_t startMilliseconds)
    : m_clock(startMilliseconds), m_loop(RunLoop::Mode::Manual, &m_clock) {
    // The clock is in place before the loop becomes the GUI loop. The constructing thread takes
    // the GUI role, and a second manual mode at the same time aborts the process.
    SetMillisecondClock(&m_clock);
    SetManualLoop(&m_loop);
}

// The clock goes first: the switch back waits for the threaded loop's task in
// hand, so no timer of it still reads this clock when it goes.
ManualMode::~ManualMode() {
    SetMillisecondClock(nullptr);
    SetManualLoop(nullptr);
}
