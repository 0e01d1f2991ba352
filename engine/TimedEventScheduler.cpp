/*
 * Keeps pending events in two heaps and fires them in time order. Audio blocks fire the timed heap
 * and split their rendering at the frame of each event; when blocks stay away, the timer thread
 * advances the clock and fires that heap instead. The GUI heap is drained separately against the
 * same clock, without moving it. Events are popped under the queue lock but executed and released
 * outside it, so an event may queue or remove others while it runs.
 */
#include "engine/TimedEventScheduler.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/RunMode.h"
#include "base/StreamLock.h"
#include "core/ConnectorOut.h"
#include "core/Inst.h"
#include "engine/Synth.h"
#include "engine/TimedEvent.h"
#include "platform/win/Clock.h"
#include "platform/win/TimerThread.h"

namespace {

std::atomic<TimedEventReleaseHook> g_releaseHook{nullptr};

// A time that is not a number (scripts compute times) sorts after every
// other and never falls due, so the heap keeps a strict order.
double SortTime(const CTimedEventBase* event) {
    return std::isnan(event->m_time) ? std::numeric_limits<double>::infinity() : event->m_time;
}

// Heap order: the root is the earliest event; equal times by sequence.
bool FiresAfter(const CTimedEventBase* a, const CTimedEventBase* b) {
    const double timeA = SortTime(a);
    const double timeB = SortTime(b);
    // The standard heap functions put the greatest element in front, so the comparison is
    // reversed: of times 1.0 and 2.0 the 2.0 "fires after", and 1.0 becomes the root. With equal
    // times, sequence 7 goes before 8.
    if (timeA != timeB) return timeA > timeB;
    return a->m_sequence > b->m_sequence;
}

CInst* ReceiverOf(CTimedEventBase* event) {
    // The pin goes before the target, matching the route Execute takes.
    if (CConnectorOut* pin = event->m_targetPin) return pin->GetOwner();
    return event->GetTarget();
}

}  // namespace

void SetTimedEventReleaseHook(TimedEventReleaseHook hook) { g_releaseHook.store(hook); }

// The caller gives up the event here. The force flag reaches only the hook; without a hook the
// event is simply deleted.
void ReleaseTimedEvent(CTimedEventBase* event, bool force) {
    if (TimedEventReleaseHook hook = g_releaseHook.load()) {
        hook(event, force);
        return;
    }
    delete event;
}

TimedEventScheduler::TimedEventScheduler(CSynth* engine) : m_engine(engine), m_lastBlockTick(timeGetTime()) {
    m_timedHeap.reserve(kReservedEvents);
    m_guiHeap.reserve(kReservedEvents);
    // Made last, since its callback works on the heaps and the clock.
    m_timer = std::make_unique<TimerThread>(kTimerPeriod, [this] { TimerTick(); });
}

TimedEventScheduler::~TimedEventScheduler() {
    // The timer thread is joined before anything it could touch is released.
    m_timer->Stop();
    m_timer.reset();
    SetClosing();
    std::vector<CTimedEventBase*> unfired;
    {
        std::lock_guard<std::mutex> lock(m_queueLock);
        for (auto* heap : {&m_timedHeap, &m_guiHeap}) {
            // Popping one by one, rather than walking the vector, releases the events in the order
            // they would have fired.
            while (!heap->empty()) {
                std::pop_heap(heap->begin(), heap->end(), FiresAfter);
                unfired.push_back(heap->back());
                heap->pop_back();
            }
        }
        NoteTimedCount();
    }
    for (CTimedEventBase* event : unfired) ReleaseTimedEvent(event, false);
}

// Call with the queue lock held, after any change to the timed heap. It publishes the earliest due
// time and the size as atomics for readers without the lock; an empty heap shows infinity.
void TimedEventScheduler::NoteTimedCount() {
    m_nextDueTime.store(m_timedHeap.empty() ? std::numeric_limits<double>::infinity() : SortTime(m_timedHeap.front()),
                        std::memory_order_release);
    m_timedCount.store(m_timedHeap.size(), std::memory_order_release);
}

void TimedEventScheduler::Push(std::vector<CTimedEventBase*>& heap, CTimedEventBase* event) {
    heap.push_back(event);
    std::push_heap(heap.begin(), heap.end(), FiresAfter);
}

void TimedEventScheduler::PushTimed(CTimedEventBase* event) {
    std::lock_guard<std::mutex> lock(m_queueLock);
    Push(m_timedHeap, event);
    NoteTimedCount();
}

void TimedEventScheduler::PushGui(CTimedEventBase* event) {
    std::lock_guard<std::mutex> lock(m_queueLock);
    Push(m_guiHeap, event);
}

CTimedEventBase* TimedEventScheduler::Pop(std::vector<CTimedEventBase*>& heap, double limit, bool inclusive) {
    std::lock_guard<std::mutex> lock(m_queueLock);
    if (heap.empty()) return nullptr;
    const double time = heap.front()->m_time;
    // The comparisons are negated so that a time that is not a number fails both and stays queued.
    // At limit 2.0 an event due at 2.0 is popped when inclusive (timed heap) and kept when not
    // (GUI heap).
    if (inclusive ? !(time <= limit) : !(time < limit)) return nullptr;
    std::pop_heap(heap.begin(), heap.end(), FiresAfter);
    CTimedEventBase* event = heap.back();
    heap.pop_back();
    NoteTimedCount();
    return event;
}

CTimedEventBase* TimedEventScheduler::PopDue(double limit) { return Pop(m_timedHeap, limit, true); }

CTimedEventBase* TimedEventScheduler::PopDueGui(double limit) { return Pop(m_guiHeap, limit, false); }

size_t TimedEventScheduler::TimedCount() const {
    std::lock_guard<std::mutex> lock(m_queueLock);
    return m_timedHeap.size();
}

size_t TimedEventScheduler::GuiCount() const {
    std::lock_guard<std::mutex> lock(m_queueLock);
    return m_guiHeap.size();
}

void TimedEventScheduler::SetClosing() {
    std::lock_guard<std::mutex> lock(m_queueLock);
    m_closing.store(1);
}

void TimedEventScheduler::HaltScriptReceiver(CTimedEventBase* event, Pass& pass) {
    // Fire counts the event before calling this, so the first event past the limit can already
    // halt its receiver. This stops a script that keeps queueing events already due from filling
    // the pass. With haltOnce a pass halts at most one script.
    if (pass.fired <= kScriptHaltLimit || (pass.haltOnce && pass.halted)) return;
    CInst* receiver = ReceiverOf(event);
    if (receiver == nullptr || receiver->GetPrimitiveId() != kScriptPrimitiveId) return;
    auto* script = dynamic_cast<IScriptComponent*>(receiver);
    if (script == nullptr) return;
    script->SetHalted(true, true);
    pass.halted = true;
}

void TimedEventScheduler::Fire(CTimedEventBase* event, Pass& pass, bool movesClock) {
    // Set before Execute, so that code run by the event reads the event's own due time rather than
    // the start or end of the block.
    if (movesClock) m_currentTime.store(event->m_time, std::memory_order_relaxed);
    event->Execute();
    ++pass.fired;
    HaltScriptReceiver(event, pass);
    // Released last, because the halt check still reads the event's pin and target.
    ReleaseTimedEvent(event, false);
}

// The first frame i with start + i / rate >= time - 0.001 / rate, counted
// from the block start rather than by summing 1 / rate, which drifts.
int32_t TimedEventScheduler::FrameOf(double time, double start, double sampleRate, int32_t rendered, int32_t count) {
    // At 48000 Hz, an event 0.001 s after the start lands on frame 48. Should rounding make the
    // product 48.0000001, the small tolerance keeps it from slipping to frame 49.
    const double frame = std::ceil((time - start) * sampleRate - 1e-3);
    // Late events, and times that are not numbers, fire at the current position. Both bounds are
    // tested as doubles, so the cast below cannot overflow.
    if (!(frame > rendered)) return rendered;
    if (frame >= count) return count;
    return static_cast<int32_t>(frame);
}

// The frames before an event: one call for the run (fewer where the sample
// counter wraps inside it), or one call per frame with the debug switch.
void TimedEventScheduler::RenderUpTo(int32_t frame, int32_t& rendered, float** outputs, int32_t first, bool replace) {
    const bool perFrame = UsesPerSampleRendering();
    while (rendered < frame) {
        // With 38 frames to go and a wrap after 20, this renders 20 and then 18.
        const int32_t frames = perFrame ? 1 : m_engine->FramesBeforeCounterWrap(frame - rendered);
        // While suspended, the position still advances, so events keep their frames.
        if (m_engine->m_audioSuspended == 0) m_engine->RenderOutput(outputs, first + rendered, frames, replace);
        rendered += frames;
    }
}

// The queue lock is only taken when the timed heap holds events.
void TimedEventScheduler::RenderBlock(float** outputs, int32_t first, int32_t count, bool replace) {
    if (IsClosing()) return;
    m_lastBlockTick.store(timeGetTime());
    // Read once: Fire moves the clock to each event's time, so a later read would give the frame
    // calculation another base.
    const double start = GetCurrentTime();
    const double sampleRate = m_engine->GetSampleRate();
    const double end = start + count / sampleRate;
    int32_t rendered = 0;
    Pass pass;
    while (pass.fired < kPassCap && HasTimedEvents()) {
        // The limit is inclusive: an event due exactly at the block's end fires here, after its
        // last frame. Events queued by a firing event join this pass if they are due in time;
        // whatever exceeds the pass cap waits for a later one.
        CTimedEventBase* event = PopDue(end);
        if (event == nullptr) break;
        RenderUpTo(FrameOf(event->m_time, start, sampleRate, rendered, count), rendered, outputs, first, replace);
        m_firingFrame = first + rendered;
        Fire(event, pass, true);
        m_firingFrame = -1;
    }
    if (count - rendered > 0) m_engine->RenderOutput(outputs, first + rendered, count - rendered, replace);
    // Sets the clock to the block's end, whatever time the last event left in it.
    m_currentTime.store(end, std::memory_order_relaxed);
    m_engine->NotifySoundProcesses(count);
}

void TimedEventScheduler::TimerTick() {
    // A quiet block reads no clock: the tick that first finds it stands for
    // its time, at most one timer period late.
    const uint32_t quietBlocks = m_quietBlocks.load(std::memory_order_relaxed);
    if (quietBlocks != m_seenQuietBlocks) {
        m_seenQuietBlocks = quietBlocks;
        m_lastBlockTick.store(timeGetTime());
    }
    // A device that delivers blocks fires the events; only then is the lock tried.
    const uint32_t lastBlock = m_lastBlockTick.load();
    if (IsAudioRunning() && timeGetTime() - lastBlock < kAudioTimeout) return;
    // Blocks, graph edits and teardown hold the lock: never wait for them.
    StreamTryLockGuard streamLock;
    // Giving up leaves the last tick time unchanged, so the next successful tick makes up for the
    // skipped time.
    if (!streamLock.OwnsLock() || IsClosing()) return;
    const uint32_t now = timeGetTime();
    // Time already covered by blocks must not count twice: with the last tick at 1000, the last
    // block at 1400 and now at 1600, 200 ms have elapsed, not 600. The signed difference keeps the
    // order right when the millisecond counter wraps.
    if (static_cast<int32_t>(lastBlock - m_lastTimerTick.load()) > 0) m_lastTimerTick.store(lastBlock);
    const uint32_t elapsed = now - m_lastTimerTick.load();
    m_lastTimerTick.store(now);
    // Fixed before the loop, because firing moves the clock.
    const double limit = GetCurrentTime() + elapsed * 0.001;
    Pass pass;
    while (pass.fired < kPassCap) {
        CTimedEventBase* event = PopDue(limit);
        if (event == nullptr) break;
        Fire(event, pass, true);
    }
    m_currentTime.store(limit, std::memory_order_relaxed);
}

void TimedEventScheduler::DrainGuiQueue() {
    if (!IsClosing()) {
        Pass pass;
        pass.haltOnce = true;
        while (pass.fired < kPassCap) {
            // The clock is read anew for each event, since another thread may advance it
            // meanwhile.
            CTimedEventBase* event = PopDueGui(GetCurrentTime());
            if (event == nullptr) break;
            // The engine clock belongs to the thread that dispatches the timed heap.
            Fire(event, pass, false);
        }
    }
    // Runs even when closing, or when no event was due.
    m_engine->FlushRedraws();
}

void TimedEventScheduler::RemoveEventsFor(CInst* component, bool force) { RemoveFrom(component, force, true); }

void TimedEventScheduler::RemoveTimedEventsFor(CInst* component) { RemoveFrom(component, false, false); }

void TimedEventScheduler::RemoveFrom(CInst* component, bool force, bool guiQueueToo) {
    std::vector<CTimedEventBase*> removed;
    {
        std::lock_guard<std::mutex> lock(m_queueLock);
        for (auto* heap : {&m_timedHeap, &m_guiHeap}) {
            if (heap == &m_guiHeap && !guiQueueToo) continue;
            auto aimedAtComponent = [&](CTimedEventBase* event) {
                // Matches the event's target as well as the owner of its pin, as the two may
                // differ.
                if (event->GetTarget() != component && ReceiverOf(event) != component) return false;
                removed.push_back(event);
                return true;
            };
            std::erase_if(*heap, aimedAtComponent);
            // Erasing from the middle breaks the heap order, so it is rebuilt before the next push
            // or pop.
            std::make_heap(heap->begin(), heap->end(), FiresAfter);
        }
        NoteTimedCount();
    }
    // Released after unlocking: the queue lock is not recursive, and a release that came back to
    // this scheduler would deadlock.
    for (CTimedEventBase* event : removed) ReleaseTimedEvent(event, force);
}
