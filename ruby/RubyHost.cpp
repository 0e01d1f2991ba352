/*
 * Runs script items one at a time for threads that post them. PostItem puts an item in a queue
 * guarded by m_mutex; the interpreter's thread takes it out in RunLoop and gives it to a
 * Ruby-level worker, then watches time and memory until the worker finishes or has to be killed.
 * Events raised meanwhile collect in the item's Completion and reach the engines only afterwards,
 * delivered by the waiting poster or, for a hand-over, by the Ruby thread. A poster that waits too
 * long abandons its item, whose events are then dropped and whose component is halted.
 */
#include "ruby/RubyHost.h"

#include "platform/win/RunLoop.h"
#include "ruby/InstRubyEdit.h"

#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "base/Folders.h"
#include "base/ForbiddenLocks.h"
#include "base/Preferences.h"
#include "base/StreamLock.h"
#include "core/Inst.h"
#include "engine/PlaybackInfo.h"
#include "engine/Synth.h"
#include "engine/TimedEvent.h"
#include "engine/TimedEventScheduler.h"
#include "platform/arch/BuildArchitecture.h"
#include "platform/exec/FaultGuard.h"
#include "platform/mfc/Codepage.h"
#include "ruby/RubyLineFormat.h"
#include "ruby/RubyScriptClasses.h"

// Shared by poster and Ruby thread through a shared_ptr, because a poster may give up and return
// while the item still runs. The host's m_mutex guards the results and the lists; handOver and
// posterIsGui are set before the item is queued and stay fixed, so they are read without it.
struct RubyHost::Completion {
    bool done = false;       // the Ruby thread has finished with the item
    bool completed = false;  // it ran to its end, not stopped
    bool abandoned = false;  // its poster gave up waiting
    // The poster went on without waiting, so the Ruby thread delivers the events itself.
    bool handOver = false;
    bool posterIsGui = false;  // the GUI thread waits for the item
    std::vector<CTimedEventBase*> timedEvents;
    std::vector<CTimedEventBase*> guiEvents;
    // Components whose events already in their engine's timed queue go
    // before the item's own are handed over.
    std::vector<CInst*> clearEventsOf;
};

// One queue entry. The item is a bare pointer, deleted by RunWork or, if the worker was given up
// in the middle of it, by that worker.
struct RubyHost::Work {
    CTimedEventBase* item = nullptr;
    CInst* target = nullptr;
    std::shared_ptr<Completion> completion;
    // Zero means no time limit; memory growth is still watched.
    int limitMs = 0;
    uint64_t sequence = 0;
};

// A long-lived Ruby-level thread that runs items, so that the interpreter's
// own thread can stop one with Thread#kill semantics.
struct RubyHost::Worker {
    RubyValue thread = kRubyNil;
    std::mutex mutex;
    std::condition_variable changed;
    // Set by RunWork and cleared by the worker when the item ends, both under the mutex.
    Work* assigned = nullptr;
    bool finished = false;
    bool wake = false;
    // Written and read without the mutex: both threads hold the interpreter lock at those points.
    bool killed = false;
    bool retired = false;
};

namespace {

// True on the interpreter's own thread and on every worker, so that PostItem can refuse a post
// that would wait for itself.
thread_local bool t_onRubyThread = false;
constexpr size_t kRubyThreadStack = 8u << 20;
// An overrun is noticed up to about this much late, since the watchdog sleeps this long between
// looks.
constexpr int kWatchdogPeriodMs = 50;
constexpr int kKillGraceMs = 300;
constexpr int kStartLimitMs = 20000;
constexpr const char* kInterpreterTaken =
    "Ruby is already running in this process for another plug-in; this plug-in's Ruby components stay halted";

// Signals whose handlers stay the host's although Ruby installs its own.
constexpr int kHostSignals[] = {SIGINT, SIGHUP, SIGQUIT, SIGTERM, SIGALRM, SIGUSR1, SIGUSR2, SIGCHLD};

// The second number in statm is the resident size in pages: 1000 pages of 4096 bytes give
// 4,096,000. A failed reading gives 0, which the watchdog does not take for growth.
size_t ResidentBytes() {
    FILE* file = std::fopen("/proc/self/statm", "r");
    if (file == nullptr) {
        return 0;
    }
    unsigned long size = 0;
    unsigned long resident = 0;
    const int read = std::fscanf(file, "%lu %lu", &size, &resident);
    std::fclose(file);
    return read == 2 ? resident * static_cast<size_t>(::sysconf(_SC_PAGESIZE)) : 0;
}

// Zero means that no budget was set and the default below applies.
std::atomic<size_t> g_memoryBudget{0};

size_t MemoryGrowthLimit() {
    if (const size_t budget = g_memoryBudget.load(std::memory_order_relaxed); budget != 0) {
        return budget;
    }
    const size_t ram = static_cast<size_t>(::sysconf(_SC_PHYS_PAGES)) * static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    // The smaller of 1 GiB and a quarter of the RAM: 2 GiB of RAM allows 512 MiB of growth, 16 GiB
    // allows 1 GiB.
    return std::min<size_t>(size_t{1} << 30, ram / 4);
}

// Offline renders wait for their scripts, so that they repeat exactly.
bool IsOffline(CInst* target) {
    CSynth* engine = target != nullptr ? target->GetSynth() : nullptr;
    return engine != nullptr && engine->GetPlaybackInfo().IsTrue(PlaybackInfo::kOffline);
}

void HaltTarget(CInst* target) {
    // A null target, or one that is no script component, fails the cast and is left alone.
    if (auto* script = dynamic_cast<IScriptComponent*>(target)) {
        script->SetHalted(true, true);
    }
}

// The standard heap keeps its largest element in front, so the comparison is turned round: with
// times 3, 1 and 2 the item at 1 comes out first. Equal times fall back on the posting sequence.
bool WorkAfter(const std::unique_ptr<RubyHost::Work>& a, const std::unique_ptr<RubyHost::Work>& b) {
    if (a->item->m_time != b->item->m_time) {
        return a->item->m_time > b->item->m_time;
    }
    return a->sequence > b->sequence;
}

// The callbacks below are plain functions without a host pointer and reach the library through
// this. Start sets it before it creates the thread.
const RubyLibrary* g_library = nullptr;

// --- the worker, a Ruby-level thread ---------------------------------------

void* WaitForAssignment(void* data) {
    // Runs without the interpreter lock, so other Ruby threads go on while the worker idles. The
    // wake flag is used up here; left set, it would turn the next wait into a busy loop.
    auto* worker = static_cast<RubyHost::Worker*>(data);
    std::unique_lock lock(worker->mutex);
    worker->changed.wait(lock, [&] { return worker->assigned != nullptr || worker->wake || worker->retired; });
    worker->wake = false;
    return nullptr;
}

void WakeWorker(void* data) {
    // Ruby calls this when it needs the sleeping worker back, for example to deliver a kill;
    // returning from the wait lets Ruby act on it.
    auto* worker = static_cast<RubyHost::Worker*>(data);
    std::lock_guard lock(worker->mutex);
    worker->wake = true;
    worker->changed.notify_all();
}

RubyValue RunItemProtected(RubyValue data) {
    // Called through RubyProtect, so a raise or a kill inside the item comes back as a state
    // instead of unwinding the worker's loop.
    reinterpret_cast<CTimedEventBase*>(data)->Run();
    return kRubyNil;
}

RubyValue WorkerMain(void* data) {
    auto* worker = static_cast<RubyHost::Worker*>(data);
    t_onRubyThread = true;
    ForbidEngineLocksOnThisThread();
    for (;;) {
        g_library->rb_thread_call_without_gvl(WaitForAssignment, worker, WakeWorker, worker);
        RubyHost::Work* work = nullptr;
        {
            std::lock_guard lock(worker->mutex);
            work = worker->assigned;
            // Retirement ends the thread only when nothing is assigned; an item already handed
            // over is still run.
            if (work == nullptr && worker->retired) {
                return kRubyNil;
            }
        }
        if (work == nullptr) {
            continue;
        }
        int state = 0;
        RubyProtect(*g_library, RunItemProtected, reinterpret_cast<RubyValue>(work->item), &state);
        // The pending error is cleared, or it would still be set when the next item starts.
        if (state != 0) {
            g_library->rb_set_errinfo(kRubyNil);
        }
        bool retired = false;
        {
            // Finishing and reading retired happen under one lock, and RunWork sets retired and
            // reads finished under the same one. So exactly one side ends the item: if RunWork
            // came first it saw an unfinished item and leaves it here, otherwise it deletes the
            // item itself and the worker must not touch it again.
            std::lock_guard lock(worker->mutex);
            worker->finished = true;
            worker->assigned = nullptr;
            retired = worker->retired;
            worker->changed.notify_all();
        }
        if (retired) {
            // The host gave this worker up: the item is ours to end.
            delete work->item;
            delete work;
            return kRubyNil;
        }
        // A kill ends the thread here. If the item ended normally just before the kill took hold,
        // the loop goes round and retirement ends it at the next wait.
        if (state != 0 && worker->killed) {
            return kRubyNil;
        }
    }
}

// --- the watchdog, on the interpreter's own thread, without the lock -------

enum class WaitOutcome { Finished,
                         Interrupted,
                         OverTime,
                         OverMemory };

// The deadline is a fixed point in time, so a watch that is broken off and resumed gains no extra
// time.
struct WatchState {
    RubyHost::Worker* worker;
    std::chrono::steady_clock::time_point deadline;
    bool limited;
    size_t residentAtStart;
    bool interrupted = false;
    WaitOutcome outcome = WaitOutcome::Finished;
};

void* Watch(void* data) {
    auto* state = static_cast<WatchState*>(data);
    std::unique_lock lock(state->worker->mutex);
    for (;;) {
        // Asked before the deadline, so an item that is done by the time of the look counts as
        // finished even if the limit has passed.
        if (state->worker->finished) {
            state->outcome = WaitOutcome::Finished;
            return nullptr;
        }
        if (state->interrupted) {
            state->interrupted = false;
            state->outcome = WaitOutcome::Interrupted;
            return nullptr;
        }
        if (state->limited && std::chrono::steady_clock::now() >= state->deadline) {
            state->outcome = WaitOutcome::OverTime;
            return nullptr;
        }
        // The file is read with the mutex free, so the worker can report its end without waiting
        // for the watchdog.
        lock.unlock();
        const size_t resident = ResidentBytes();
        lock.lock();
        // The first comparison keeps the unsigned subtraction from wrapping: 300 MiB at the start
        // and 200 MiB now is no growth, not a huge one.
        if (resident > state->residentAtStart && resident - state->residentAtStart > MemoryGrowthLimit()) {
            state->outcome = WaitOutcome::OverMemory;
            return nullptr;
        }
        // The worker's notification or an interrupt ends the sleep early; otherwise the limits are
        // looked at again after one period.
        state->worker->changed.wait_for(lock, std::chrono::milliseconds(kWatchdogPeriodMs));
    }
}

void InterruptWatch(void* data) {
    // The counterpart of WakeWorker for the watching thread: Watch returns as Interrupted, Ruby
    // handles what is pending, and WatchWorker goes back to watching.
    auto* state = static_cast<WatchState*>(data);
    std::lock_guard lock(state->worker->mutex);
    state->interrupted = true;
    state->worker->changed.notify_all();
}

// A raise aimed at the interpreter's own thread lands here, not in the loop.
RubyValue WatchProtected(RubyValue data) {
    g_library->rb_thread_call_without_gvl(Watch, reinterpret_cast<void*>(data), InterruptWatch,
                                          reinterpret_cast<void*>(data));
    return kRubyNil;
}

WaitOutcome WatchWorker(WatchState& state) {
    // Raises and interrupts only restart the watch. It ends when the worker finishes or a limit is
    // passed.
    for (;;) {
        int failed = 0;
        RubyProtect(*g_library, WatchProtected, reinterpret_cast<RubyValue>(&state), &failed);
        if (failed != 0) {
            g_library->rb_set_errinfo(kRubyNil);
            continue;
        }
        if (state.outcome != WaitOutcome::Interrupted) {
            return state.outcome;
        }
    }
}

}  // namespace

RubyHost& RubyHost::GetInstance() {
    // Never destroyed: its thread lives as long as the process.
    static RubyHost* host = new RubyHost();
    return *host;
}

int RubyHost::ScriptLimit(int componentLimitMs, int preferenceMs) {
    // Zero from the component counts as its own setting and means unlimited; only a negative value
    // falls back on the preference. A preference of -5000 gives 5000, and INT32_MIN, which has no
    // positive counterpart, becomes the largest int.
    if (componentLimitMs >= 0) {
        return componentLimitMs;
    }
    // A negative preference is a limit too, never "unlimited".
    return preferenceMs == INT32_MIN ? INT32_MAX : std::abs(preferenceMs);
}

bool RubyHost::Start() {
    std::unique_lock lock(m_mutex);
    // Only the first call loads and starts anything, and a failure is not tried again. Failures
    // set m_started too, so that nobody waits out the full start limit for them.
    if (!m_startRequested) {
        m_startRequested = true;
        m_library = LoadRubyLibrary(m_startError);
        g_library = m_library;
        if (m_library == nullptr) {
            m_started = true;
        } else {
            pthread_attr_t attributes;
            pthread_attr_init(&attributes);
            pthread_attr_setstacksize(&attributes, kRubyThreadStack);
            // Nobody joins this thread, since it keeps running for as long as the process does
            // once the interpreter is up.
            pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
            if (pthread_create(&m_thread, &attributes, &RubyHost::ThreadEntry, this) != 0) {
                m_startError = "Failed to create Ruby interpreter thread";
                m_started = true;
            }
            pthread_attr_destroy(&attributes);
        }
    }
    // The wait lets go of m_mutex, which ThreadMain needs to report its result. A slow start
    // returns false here, and a later call can still find Ruby available.
    m_progress.wait_for(lock, std::chrono::milliseconds(kStartLimitMs), [&] { return m_started; });
    return m_available;
}

bool RubyHost::IsAvailable() const {
    std::lock_guard lock(m_mutex);
    return m_available;
}

std::string RubyHost::GetUnavailableReason() const {
    std::lock_guard lock(m_mutex);
    if (m_available) {
        return {};
    }
    // No error text without availability means that the start has not finished yet.
    return m_startError.empty() ? std::string("Ruby is starting") : m_startError;
}

bool RubyHost::IsRubyThread() const { return t_onRubyThread; }

// Answers for the item now running; between items there is no completion and the answer is false.
bool RubyHost::CurrentItemIsHandOver() const { return m_currentCompletion != nullptr && m_currentCompletion->handOver; }

bool RubyHost::CurrentPosterIsGuiThread() const {
    return m_currentCompletion != nullptr && m_currentCompletion->posterIsGui;
}

void* RubyHost::ThreadEntry(void* self) {
    static_cast<RubyHost*>(self)->ThreadMain();
    return nullptr;
}

void RubyHost::ThreadMain() {
    // On Linux setpriority with a thread id acts on that thread alone, so the raised nice value
    // below applies here and to threads created from here, not to the rest of the host.
    t_onRubyThread = true;
    ForbidEngineLocksOnThisThread();
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 5);
    const bool started = StartInterpreter();
    {
        std::lock_guard lock(m_mutex);
        // Both flags change under one lock, so whoever Start wakes sees the result together with
        // the end of the wait.
        m_available = started;
        m_started = true;
        m_progress.notify_all();
    }
    if (started) {
        // Set only once the interpreter runs, as the hook sends some events to this thread's
        // disposal list, which RunLoop empties.
        SetTimedEventReleaseHook(&RubyHost::ReleaseEvent);
        RunLoop();
    }
}

bool RubyHost::StartInterpreter() {
    // Another copy of this library in the process (a second exported
    // plug-in) shares libruby: only the first may start the interpreter, and
    // its thread alone may call it.
    if (*m_library->ruby_current_vm_ptr != nullptr) {
        std::lock_guard lock(m_mutex);
        m_startError = kInterpreterTaken;
        return false;
    }
    volatile RubyValue stackBase = 0;
    m_library->ruby_init_stack(&stackBase);

    // The host's handlers are saved before Ruby's setup replaces them and put back before its
    // result is looked at, so a failed setup leaves them in place as well.
    struct sigaction hostActions[std::size(kHostSignals)];
    for (size_t i = 0; i < std::size(kHostSignals); ++i) {
        sigaction(kHostSignals[i], nullptr, &hostActions[i]);
    }
    int argc = 0;
    char* noArguments[] = {nullptr};
    char** argv = noArguments;
    m_library->ruby_sysinit(&argc, &argv);
    // ruby_setup reports failure instead of exiting the process.
    const int failed = m_library->ruby_setup();
    for (size_t i = 0; i < std::size(kHostSignals); ++i) {
        sigaction(kHostSignals[i], &hostActions[i], nullptr);
    }
    if (failed != 0) {
        std::lock_guard lock(m_mutex);
        m_startError = "The Ruby interpreter failed to start (error " + std::to_string(failed) + ")";
        return false;
    }
    // The option pass loads the encoding tables and the load path; the empty
    // program is compiled, never run, and RubyGems stays unloaded.
    char programName[] = "embedded";
    char noGems[] = "--disable-gems";
    char evaluate[] = "-e";
    char emptyProgram[] = "";
    // The count passed to ruby_options is 4: the closing null is not included.
    char* options[] = {programName, noGems, evaluate, emptyProgram, nullptr};
    int status = 0;
    if (!m_library->ruby_executable_node(m_library->ruby_options(4, options), &status)) {
        std::lock_guard lock(m_mutex);
        m_startError = "The Ruby interpreter failed to start (options, status " + std::to_string(status) + ")";
        return false;
    }
    m_library->ruby_script("embedded");
    // Faults in generated code must reach the guard, not the interpreter's
    // crash report; other faults still go on to the interpreter.
    InstallFaultGuardOnTop();
    RunPrelude();
    return true;
}

void RubyHost::RunPrelude() {
    // Folder names go in as values, never as program text.
    const std::string installFolder = Cp1252ToUtf8(std::string_view(GetInstallFolder()));
    // The string is marked as UTF-8 for Ruby, hence the conversion from the host's code page
    // first. These variables must exist before the load path line below is evaluated, since it
    // reads them.
    m_library->rb_gv_set("$INSTALL_PATH", m_library->rb_utf8_str_new_cstr(installFolder.c_str()));
    const std::string programFolder = Cp1252ToUtf8(std::string_view(GetProgramFolder()));
    m_library->rb_gv_set("$EXE_PATH", m_library->rb_utf8_str_new_cstr(programFolder.c_str()));
    const std::string binaryFolder = kBuildNames.rubyLibraryFolder;
    const std::string loadPath = "$LOAD_PATH.push($INSTALL_PATH + '/RubyInc', $INSTALL_PATH + '" + binaryFolder +
                                 "', $EXE_PATH + '" + binaryFolder + "')";
    // With the replaced exit!, true gives status 0, false gives 1 and a number such as 3 is kept.
    const char* const kPrelude[] = {
        "Encoding.default_external = Encoding::UTF_8",
        "Encoding.default_internal = Encoding::Windows_1252",
        loadPath.c_str(),
        // exit! would end the host without unwinding: it raises like exit.
        ("module Kernel; private def exit!(status = false) = raise(SystemExit.new(status == true ? 0 : "
         "(status == false ? 1 : status), 'exit')); end"),
        "module Process; def self.exit!(status = false) = Kernel.exit(status); end",
    };
    SetupRubyDrawClasses();
    SetupRubyEditClasses();
    SetupMidiFrameClasses();
    SetupRegistryClass();
    SetupLineFormatClass();
    // Each text is evaluated by itself and its error cleared, so one that fails does not keep the
    // later ones from running.
    for (const char* text : kPrelude) {
        int failed = 0;
        m_library->rb_eval_string_protect(text, &failed);
        if (failed != 0) {
            m_library->rb_set_errinfo(kRubyNil);
        }
    }
}

void RubyHost::RunLoop() {
    for (;;) {
        std::unique_ptr<Work> work;
        std::vector<CTimedEventBase*> disposals;
        {
            // Idle with the interpreter lock held: threads a script left
            // running wait until the next item.
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [&] { return !m_queue.empty() || !m_disposals.empty(); });
            // Taken out under the lock but deleted after it, since a destructor that calls back
            // into the host would need the same mutex.
            disposals.swap(m_disposals);
            if (!m_queue.empty()) {
                // pop_heap moves the earliest item to the back of the vector, from where it can be
                // moved out.
                std::pop_heap(m_queue.begin(), m_queue.end(), WorkAfter);
                work = std::move(m_queue.back());
                m_queue.pop_back();
            }
        }
        for (CTimedEventBase* item : disposals) {
            delete item;
        }
        if (work) {
            RunWork(std::move(work));
        }
    }
}

RubyHost::Worker* RubyHost::EnsureWorker() {
    // Workers are reused from item to item. After a stopped item RunWork clears m_worker, and the
    // next item gets a fresh thread here.
    if (m_worker == nullptr) {
        auto* worker = new Worker();
        worker->thread = m_library->rb_thread_create(WorkerMain, worker);
        m_worker = worker;
    }
    return m_worker;
}

void RubyHost::RunWork(std::unique_ptr<Work> work) {
    Completion& completion = *work->completion;
    // An item marked for disposal, or given up by its poster while still queued, is not run: it
    // passes through the bookkeeping below and is deleted on this thread.
    bool skip = work->item->m_disposeOnScriptThread != 0;
    {
        std::lock_guard lock(m_mutex);
        skip = skip || completion.abandoned;
        if (!skip) {
            // Posters further back in the queue watch this count and start their waiting time
            // again when it moves.
            ++m_itemsStarted;
            m_progress.notify_all();
        }
    }
    bool completed = false;
    bool itemLeft = false;  // a retired worker still holds it
    if (!skip) {
        // While these are set, events queued by the item land in its own completion; the image
        // queries use the target's engine.
        m_currentTarget = work->target;
        m_currentCompletion = &completion;
        Worker* worker = EnsureWorker();
        {
            std::lock_guard lock(worker->mutex);
            // Has to be reset before the watch begins, or Watch would take the previous item's end
            // for this one's.
            worker->finished = false;
            worker->assigned = work.get();
            worker->changed.notify_all();
        }
        WatchState watch{worker, std::chrono::steady_clock::now() + std::chrono::milliseconds(work->limitMs),
                         work->limitMs > 0, ResidentBytes()};
        WaitOutcome outcome = WatchWorker(watch);
        completed = outcome == WaitOutcome::Finished;
        if (!completed) {
            {
                std::lock_guard lock(m_mutex);
                ++m_stoppedItems;
            }
            // Set before the kill, so that the worker already finds it when the kill unwinds the
            // item.
            worker->killed = true;
            int failed = 0;
            RubyProtect(
                *m_library,
                [](RubyValue thread) { return g_library->rb_thread_kill(thread); }, worker->thread, &failed);
            if (failed != 0) {
                m_library->rb_set_errinfo(kRubyNil);
            }
            // Gives the killed thread up to 300 ms to unwind, ensure blocks included. The outcome
            // is ignored: what counts is finished, read below under the worker's mutex.
            WatchState grace{worker, std::chrono::steady_clock::now() + std::chrono::milliseconds(kKillGraceMs),
                             true, ResidentBytes()};
            WatchWorker(grace);
            {
                // A stopped worker ends; the next item gets a new one. One
                // still inside the item keeps it and ends it when done.
                std::lock_guard lock(worker->mutex);
                worker->retired = true;
                worker->changed.notify_all();
                itemLeft = !worker->finished;
            }
            if (itemLeft) {
                std::lock_guard hostLock(m_mutex);
                ++m_retiredWorkers;
            }
            // Dropped even when the worker ended in time, because a killed thread is not used
            // again.
            m_worker = nullptr;
        }
        m_currentTarget = nullptr;
        m_currentCompletion = nullptr;
    }
    bool handOver = false;
    bool abandoned = false;
    {
        // One lock covers setting done and reading abandoned: either the poster gave up before and
        // this side cleans up, or it finds done and handles the result itself.
        std::lock_guard lock(m_mutex);
        completion.done = true;
        completion.completed = completed;
        handOver = completion.handOver;
        abandoned = completion.abandoned;
        if (abandoned) {
            // The stuck item is over, so PostItem accepts new work again.
            m_insideAbandoned = false;
        }
        if (handOver) {
            --m_pendingHandOvers;
        }
        m_progress.notify_all();
    }
    // A poster still waiting halts its component itself; only without one does the Ruby thread
    // have to. A skipped item never ran and halts nothing.
    if (!completed && !skip && (handOver || abandoned)) {
        HaltTarget(work->target);
    }
    // Abandoned items lose their events even if they ran to the end, and so do stopped ones with a
    // waiting poster. A hand-over still delivers what it raised before being stopped. A completed
    // item with a waiting poster matches neither branch, as the poster delivers.
    if (abandoned || (!completed && !handOver)) {
        std::vector<CTimedEventBase*> events;
        {
            std::lock_guard lock(m_mutex);
            events.swap(completion.timedEvents);
            events.insert(events.end(), completion.guiEvents.begin(), completion.guiEvents.end());
            completion.guiEvents.clear();
        }
        for (CTimedEventBase* event : events) {
            delete event;
        }
    } else if (handOver) {
        HandOverEvents(completion);
    }
    // The retired worker deletes both the item and its entry when it gets out, so ownership is let
    // go without deleting.
    if (itemLeft) {
        (void)work.release();
        return;
    }
    delete work->item;
}

void RubyHost::HandOverEvents(Completion& completion) {
    std::vector<CTimedEventBase*> timed;
    std::vector<CTimedEventBase*> gui;
    std::vector<CInst*> cleared;
    {
        std::lock_guard lock(m_mutex);
        timed.swap(completion.timedEvents);
        gui.swap(completion.guiEvents);
        cleared.swap(completion.clearEventsOf);
    }
    // Old events go first; removing them after delivery would take the new ones along.
    for (CInst* component : cleared) {
        if (CSynth* engine = component->GetSynth()) {
            engine->RemoveTimedEventsFor(component);
        }
    }
    // Each event goes to its own target's engine.
    auto deliver = [](CTimedEventBase* event, bool toGui) {
        CInst* target = event->GetTarget();
        CSynth* engine = target != nullptr ? target->GetSynth() : nullptr;
        if (engine == nullptr) {
            // Without an engine there is no queue to hold the event, so it is released at once.
            ReleaseTimedEvent(event, false);
        } else if (toGui) {
            engine->QueueGuiEvent(event);
        } else {
            engine->QueueTimedEvent(event);
        }
    };
    for (CTimedEventBase* event : timed) {
        deliver(event, false);
    }
    for (CTimedEventBase* event : gui) {
        deliver(event, true);
    }
}

void RubyHost::QueueTimedEvent(CTimedEventBase* event) {
    std::lock_guard lock(m_mutex);
    // The host owns the event from this call on. Outside a running item there is no list to hold
    // it, so it is deleted.
    if (m_currentCompletion == nullptr) {
        delete event;
        return;
    }
    m_currentCompletion->timedEvents.push_back(event);
}

void RubyHost::ClearEventsOf(CInst* component) {
    // Drops all events the running item has raised so far, whatever their target. It locks m_mutex
    // itself and therefore has to come before the lock here.
    DiscardRaisedEvents();
    std::lock_guard lock(m_mutex);
    // A component is noted once, however often the script clears it; events raised after this call
    // are kept and delivered.
    if (m_currentCompletion != nullptr && std::find(m_currentCompletion->clearEventsOf.begin(),
                                                    m_currentCompletion->clearEventsOf.end(),
                                                    component) == m_currentCompletion->clearEventsOf.end()) {
        m_currentCompletion->clearEventsOf.push_back(component);
    }
}

void RubyHost::DiscardRaisedEvents() {
    std::vector<CTimedEventBase*> events;
    {
        std::lock_guard lock(m_mutex);
        if (m_currentCompletion == nullptr) {
            return;
        }
        // The lists are emptied under the lock and the events deleted outside it, as in RunLoop.
        events.swap(m_currentCompletion->timedEvents);
        events.insert(events.end(), m_currentCompletion->guiEvents.begin(), m_currentCompletion->guiEvents.end());
        m_currentCompletion->guiEvents.clear();
    }
    for (CTimedEventBase* event : events) {
        delete event;
    }
}

void RubyHost::QueueGuiEvent(CTimedEventBase* event) {
    std::lock_guard lock(m_mutex);
    if (m_currentCompletion == nullptr) {
        delete event;
        return;
    }
    m_currentCompletion->guiEvents.push_back(event);
}

void RubyHost::Refuse(CTimedEventBase* item, bool halt) {
    if (halt) {
        // The target is read from the item, so halting has to come before the item is given up.
        HaltTarget(item->GetTarget());
    }
    DestroyOnRubyThread(item);
}

void RubyHost::DestroyOnRubyThread(CTimedEventBase* item) {
    std::unique_lock lock(m_mutex);
    // Deleted right here when the item does not need the Ruby thread, when no interpreter is
    // available to take it, or when this already is that thread. Otherwise it joins the disposals
    // and RunLoop is woken.
    if (item->m_disposeOnScriptThread == 0 || !m_available || t_onRubyThread) {
        lock.unlock();
        delete item;
        return;
    }
    m_disposals.push_back(item);
    m_wake.notify_one();
}

void RubyHost::ReleaseEvent(CTimedEventBase* event, bool onScriptThread) {
    if (event == nullptr) {
        return;
    }
    // The caller states whether it is on the script thread; only a marked event released elsewhere
    // takes the detour through the disposal list.
    if (onScriptThread || event->m_disposeOnScriptThread == 0) {
        delete event;
        return;
    }
    GetInstance().DestroyOnRubyThread(event);
}

bool RubyHost::Post(CTimedEventBase* item, int scriptLimitMs) { return PostItem(item, scriptLimitMs, true); }

bool RubyHost::PostAndWait(CTimedEventBase* item) { return PostItem(item, kLimitFromPreference, false); }

bool RubyHost::PostItem(CTimedEventBase* item, int scriptLimitMs, bool mayHandOver) {
    // The host takes over the item whatever the result, so callers must not touch it afterwards.
    // True means that it ran to its end or, for a hand-over, merely that it was queued.
    if (item == nullptr) {
        return false;
    }
    Start();
    const Preferences& preferences = GetPreferences();
    // Waiting posts release what components hold: the preference does not stop them.
    if (!IsAvailable() || (mayHandOver && !preferences.m_rubyInterpreterOn)) {
        Refuse(item, false);
        return false;
    }
    // A script item posted from the interpreter's own threads would wait for itself.
    if (t_onRubyThread) {
        Refuse(item, false);
        return false;
    }
    const bool handOver = mayHandOver && WillHandOver(item->GetTarget());
    auto completion = std::make_shared<Completion>();
    completion->handOver = handOver;
    // Never starts a GUI loop: without one there is no GUI thread to be.
    const ::RunLoop* guiLoop = FindGuiRunLoop();
    completion->posterIsGui = !handOver && guiLoop != nullptr && guiLoop->IsGuiThread();
    // Copied now, because the Ruby thread may have deleted the item by the time its target is
    // needed again.
    CInst* target = item->GetTarget();

    std::unique_lock lock(m_mutex);
    // While an abandoned item still blocks the Ruby thread, a new post waits at most 10 ms and is
    // then refused with its component halted, rather than sitting out a full limit behind it.
    if (m_insideAbandoned &&
        !m_progress.wait_for(lock, std::chrono::milliseconds(10), [&] { return !m_insideAbandoned; })) {
        lock.unlock();
        Refuse(item, true);
        return false;
    }
    // Hand-overs do not slow their poster down, so the queue is capped. One too many is dropped
    // and reported, but its component is not halted.
    if (handOver && m_pendingHandOvers >= kMaxHandOvers) {
        ++m_droppedHandOvers;
        lock.unlock();
        if (auto* script = dynamic_cast<CInstRubyEdit*>(target)) {
            script->ReportCannotKeepUp();
        }
        Refuse(item, false);
        return false;
    }
    const int preferenceMs = preferences.m_rubyTimeout;
    auto work = std::make_unique<Work>();
    work->item = item;
    work->target = target;
    work->completion = completion;
    work->limitMs = ScriptLimit(scriptLimitMs, preferenceMs);
    work->sequence = m_sequence++;
    // The counter rises with each post, so items run in the order they were posted.
    item->m_time = m_postCounter;
    m_postCounter += 1.0;
    m_queue.push_back(std::move(work));
    std::push_heap(m_queue.begin(), m_queue.end(), WorkAfter);
    if (handOver) {
        ++m_pendingHandOvers;
    }
    m_wake.notify_one();
    if (handOver) {
        return true;
    }

    const int scriptLimit = ScriptLimit(scriptLimitMs, preferenceMs);
    // One second more than the item's own limit, so that the watchdog normally stops the item
    // before the poster gives up: 2000 ms waits 3000. With a component limit of 0 the preference
    // sets the wait, so 4000 gives 5000. The sums are 64-bit because the largest int plus 1000
    // would overflow.
    const int64_t waitMs = scriptLimit > 0     ? int64_t{scriptLimit} + 1000
                           : preferenceMs == 0 ? 0
                                               : int64_t{std::abs(int64_t{preferenceMs})} + 1000;
    // The limit runs again each time the Ruby thread takes another item: a
    // script merely behind its queue has not overrun, one stuck item has.
    for (uint64_t started = m_itemsStarted;; started = m_itemsStarted) {
        // False only when the whole wait passed with neither this item done nor another one
        // started.
        const bool moved = m_progress.wait_for(lock, std::chrono::milliseconds(waitMs), [&] {
            return completion->done || m_itemsStarted != started;
        });
        if (completion->done || !moved || waitMs == 0) {
            break;
        }
    }
    if (!completion->done) {
        // Both flags are set before the lock is let go. RunWork then skips the item or discards
        // its events, and clears m_insideAbandoned when it is through.
        completion->abandoned = true;
        m_insideAbandoned = true;
        lock.unlock();
        HaltTarget(target);
        return false;
    }
    const bool completed = completion->completed;
    lock.unlock();
    if (!completed) {
        HaltTarget(target);
        return false;
    }
    // Delivered by the posting thread, so the events have been passed on before the call returns.
    HandOverEvents(*completion);
    return true;
}

// Waiting would keep the stream lock held for as long as the script runs, so a live engine's item
// is handed over. Without the lock, or in an offline render, the poster waits.
bool RubyHost::WillHandOver(CInst* target) { return HoldsStreamLock() && !IsOffline(target); }

// Zero brings back the default limit. The watchdog reads the value at each look, so a change also
// affects an item already running.
void RubyHost::SetMemoryBudget(size_t bytes) { g_memoryBudget.store(bytes, std::memory_order_relaxed); }

uint64_t RubyHost::GetDroppedHandOvers() const {
    std::lock_guard lock(m_mutex);
    return m_droppedHandOvers;
}

uint64_t RubyHost::GetStoppedItems() const {
    std::lock_guard lock(m_mutex);
    return m_stoppedItems;
}

// Counts only stopped items whose worker was still inside after the grace time, so it does not
// exceed the number of stopped items.
uint64_t RubyHost::GetRetiredWorkers() const {
    std::lock_guard lock(m_mutex);
    return m_retiredWorkers;
}

SchematicImageList& RubyHost::GetCurrentImageList() const {
    // Between items, or for a component without an engine, the list of the process is used.
    CSynth* synth = m_currentTarget != nullptr ? m_currentTarget->GetSynth() : nullptr;
    return synth != nullptr ? synth->m_imageList : GetProcessImageList();
}

bool RubyHost::CurrentEngineStoresImagesByReference() const {
    CSynth* synth = m_currentTarget != nullptr ? m_currentTarget->GetSynth() : nullptr;
    return synth != nullptr && synth->m_imagesByReference != 0;
}
