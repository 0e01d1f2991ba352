#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <vector>

class CInst;
class CSynth;
class CTimedEventBase;
class TimerThread;

// The script component (primitive id 1110) is halted when one dispatch pass
// runs away; it implements this.
class IScriptComponent {
public:
    virtual ~IScriptComponent() = default;
    virtual void SetHalted(bool halt, bool report) = 0;
};

// Fired and removed events are handed here. The script host replaces the
// hook so that events holding script values are deleted on its own thread;
// the default deletes at once.
using TimedEventReleaseHook = void (*)(CTimedEventBase* event, bool force);
void SetTimedEventReleaseHook(TimedEventReleaseHook hook);
void ReleaseTimedEvent(CTimedEventBase* event, bool force);

// The engine's two queues of timed events. The timed heap fires inside audio
// blocks at the exact frame of each event's time, or by wall-clock time from
// the timer thread when no block has run for a second; the GUI heap is
// drained on the GUI thread once the engine clock has passed an event's time.
class TimedEventScheduler {
public:
    static constexpr int32_t kScriptHaltLimit = 10000;
    // Events per pass; the rest wait for the next block so that a schematic
    // that keeps queueing events at the current time cannot hang the host.
    static constexpr int32_t kPassCap = 100000;
    static constexpr size_t kReservedEvents = 4096;
    static constexpr uint32_t kTimerPeriod = 10;
    static constexpr uint32_t kAudioTimeout = 1000;
    static constexpr int16_t kScriptPrimitiveId = 1110;

    explicit TimedEventScheduler(CSynth* engine);
    ~TimedEventScheduler();
    TimedEventScheduler(const TimedEventScheduler&) = delete;
    TimedEventScheduler& operator=(const TimedEventScheduler&) = delete;

    // The queue takes the event over.
    void PushTimed(CTimedEventBase* event);
    void PushGui(CTimedEventBase* event);
    CTimedEventBase* PopDue(double limit);
    CTimedEventBase* PopDueGui(double limit);

    double GetCurrentTime() const { return m_currentTime.load(std::memory_order_relaxed); }

    // Without the queue lock: whether no event of the timed heap falls due by
    // `end` (as PopDue(end) would find) and the scheduler is not closing. An
    // event queued meanwhile waits for the next block, as in RenderBlock.
    bool IsQuietUntil(double end) const {
        return m_closing.load(std::memory_order_relaxed) == 0 && !(m_nextDueTime.load(std::memory_order_acquire) <= end);
    }
    // Under the global stream lock: the bookkeeping of RenderBlock for a block
    // that fired nothing and ended at `end`. The block's tick is left to the
    // timer thread, which stamps the first tick that finds it.
    void NoteQuietBlock(double end) {
        if (m_audioRunning.load(std::memory_order_relaxed) == 0) SetAudioRunning(true);
        m_quietBlocks.store(m_quietBlocks.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
        m_currentTime.store(end, std::memory_order_relaxed);
    }
    // Under the global stream lock, on the audio thread.
    void RenderBlock(float** outputs, int32_t first, int32_t count, bool replace);
    // Under the global stream lock: the host block's frame of the event that
    // RenderBlock fires now, or -1 outside RenderBlock (timer, GUI thread).
    int32_t GetFiringFrame() const { return m_firingFrame; }
    // The timer thread's work; skipped while the global stream lock is busy.
    void TimerTick();
    // The GUI thread's work.
    void DrainGuiQueue();

    void RemoveEventsFor(CInst* component, bool force);
    // The timed queue only; the GUI queue keeps the component's events.
    void RemoveTimedEventsFor(CInst* component);
    void SetClosing();
    bool IsClosing() const { return m_closing.load() != 0; }

    void SetAudioRunning(bool running) { m_audioRunning.store(running ? 1 : 0); }
    bool IsAudioRunning() const { return m_audioRunning.load() != 0; }

    size_t TimedCount() const;
    // Without the queue lock: whether the timed heap held events when last changed.
    bool HasTimedEvents() const { return m_timedCount.load(std::memory_order_acquire) != 0; }
    size_t GuiCount() const;

private:
    void RemoveFrom(CInst* component, bool force, bool guiQueueToo);
    struct Pass {
        int32_t fired = 0;
        bool haltOnce = false;
        bool halted = false;
    };

    static void Push(std::vector<CTimedEventBase*>& heap, CTimedEventBase* event);
    // Under the queue lock, after every change of the timed heap.
    void NoteTimedCount();
    void RenderUpTo(int32_t frame, int32_t& rendered, float** outputs, int32_t first, bool replace);
    CTimedEventBase* Pop(std::vector<CTimedEventBase*>& heap, double limit, bool inclusive);
    void Fire(CTimedEventBase* event, Pass& pass, bool movesClock);
    void HaltScriptReceiver(CTimedEventBase* event, Pass& pass);
    static int32_t FrameOf(double time, double start, double sampleRate, int32_t rendered, int32_t count);

    CSynth* const m_engine;
    std::atomic<uint32_t> m_lastBlockTick;
    // Quiet blocks rendered, and the count the timer thread last saw.
    std::atomic<uint32_t> m_quietBlocks{0};
    uint32_t m_seenQuietBlocks = 0;
    std::atomic<uint32_t> m_lastTimerTick{0};
    std::atomic<uint8_t> m_audioRunning{0};
    std::atomic<uint8_t> m_closing{0};
    std::atomic<double> m_currentTime{0.0};
    int32_t m_firingFrame = -1;
    mutable std::mutex m_queueLock;
    std::vector<CTimedEventBase*> m_timedHeap;
    std::atomic<size_t> m_timedCount{0};
    // The sort time of the timed heap's first event; infinity when empty.
    std::atomic<double> m_nextDueTime{std::numeric_limits<double>::infinity()};
    std::vector<CTimedEventBase*> m_guiHeap;
    std::unique_ptr<TimerThread> m_timer;
};
