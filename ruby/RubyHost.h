// The process's one Ruby interpreter and the one thread that calls it. Work
// items run there in post order; a watchdog stops scripts that run too long
// or keep growing, so a poster never waits for ever and audio never waits.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/arch/BuildArchitecture.h"
#include "platform/ruby/RubyLibrary.h"

class CInst;
class CTimedEventBase;

class SchematicImageList;

class RubyHost {
public:
    // A component's own limit when it is 0 or more; otherwise the preference.
    static constexpr int kLimitFromPreference = -1;
    static constexpr size_t kMaxHandOvers = 4096;

    static RubyHost& GetInstance();

    // Starts the interpreter once; true while it is usable.
    bool Start();
    bool IsAvailable() const;
    // Why the interpreter is not available; empty while it is.
    std::string GetUnavailableReason() const;

    // Takes the item. Synchronous posters wait for it (within the limit);
    // holders of the stream lock hand it over and return at once. False when
    // the item was refused, dropped or did not complete in time.
    bool Post(CTimedEventBase* item, int scriptLimitMs = kLimitFromPreference);
    // Always waits, even under the stream lock (the Ruby thread never takes
    // it), and whatever the preference says: for items after which the
    // poster frees what earlier items use.
    bool PostAndWait(CTimedEventBase* item);

    // On the Ruby thread, while an item runs: events for the engines.
    void QueueTimedEvent(CTimedEventBase* event);
    void QueueGuiEvent(CTimedEventBase* event);
    // Destroys the events the running item raised so far.
    void DiscardRaisedEvents();
    // Also has the component's events already in its engine's timed queue
    // removed when the item's events are handed over.
    void ClearEventsOf(CInst* component);

    // The scheduler's release hook: items holding script values die on the
    // Ruby thread. Never waits.
    static void ReleaseEvent(CTimedEventBase* event, bool onScriptThread);

    bool IsRubyThread() const;
    // Whether a post for this target from the calling thread would be handed
    // over rather than waited for.
    static bool WillHandOver(CInst* target);

private:
    bool PostItem(CTimedEventBase* item, int scriptLimitMs, bool mayHandOver);

public:
    // On the Ruby thread: the running item was handed over (its poster did not wait).
    bool CurrentItemIsHandOver() const;
    // On the Ruby thread: the GUI thread is the waiting poster of the running
    // item, so engine and panel data may be read and changed directly.
    bool CurrentPosterIsGuiThread() const;
    const RubyLibrary* GetLibrary() const { return m_library; }
    CInst* GetCurrentTarget() const { return m_currentTarget; }
    // On the Ruby thread: the image list of the running item's engine, or the
    // process-wide list when no item runs or its component has no engine.
    SchematicImageList& GetCurrentImageList() const;
    // Whether that engine stores images by reference (false without one).
    bool CurrentEngineStoresImagesByReference() const;

    // How much resident memory one item may add before it is stopped; 0
    // restores min(1 GiB, RAM/4). For tests.
    static void SetMemoryBudget(size_t bytes);

    // Counters for tests and diagnostics.
    uint64_t GetDroppedHandOvers() const;
    uint64_t GetStoppedItems() const;
    uint64_t GetRetiredWorkers() const;

    // The limit a script gets: its own when 0 or more, else |preference|;
    // 0 means none.
    static int ScriptLimit(int componentLimitMs, int preferenceMs);

    struct Completion;
    struct Work;
    struct Worker;

private:
    RubyHost() = default;
    TK_OUTSIDE_ENTRY static void* ThreadEntry(void* self);
    void ThreadMain();
    bool StartInterpreter();
    void RunPrelude();
    void RunLoop();
    bool WaitForWork(std::unique_ptr<Work>& work);
    void RunWork(std::unique_ptr<Work> work);
    void Refuse(CTimedEventBase* item, bool halt);
    void DestroyOnRubyThread(CTimedEventBase* item);
    void HandOverEvents(Completion& completion);
    void DisposePending();
    Worker* EnsureWorker();

    const RubyLibrary* m_library = nullptr;
    std::string m_startError;
    bool m_startRequested = false;
    bool m_started = false;  // the thread reported, successfully or not
    bool m_available = false;
    pthread_t m_thread{};

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;      // the Ruby thread: work arrived
    std::condition_variable m_progress;  // posters: start finished, an item finished
    double m_postCounter = 0.0;
    uint64_t m_sequence = 0;
    std::vector<std::unique_ptr<Work>> m_queue;  // min-heap by time, then sequence
    std::vector<CTimedEventBase*> m_disposals;
    size_t m_pendingHandOvers = 0;
    bool m_insideAbandoned = false;  // the running item's poster gave up on it
    uint64_t m_droppedHandOvers = 0;
    uint64_t m_stoppedItems = 0;
    uint64_t m_itemsStarted = 0;  // a waiting poster's limit restarts when it moves
    uint64_t m_retiredWorkers = 0;

    // Ruby thread only.
    CInst* m_currentTarget = nullptr;
    Completion* m_currentCompletion = nullptr;
    Worker* m_worker = nullptr;
};

// The interpreter's functions, for code on the Ruby thread.
inline const RubyLibrary& Ruby() { return *RubyHost::GetInstance().GetLibrary(); }

// A method's function as the interpreter's define functions take it.
template <typename Function>
RubyValue (*AnyArgs(Function function))(...) {
    return reinterpret_cast<RubyValue (*)(...)>(function);
}
