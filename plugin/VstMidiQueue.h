// Host MIDI events waiting for their frame, kept in a fixed buffer so that
// the audio thread never allocates.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/vst/Vst.h"

class VstMidiQueue {
public:
    static constexpr size_t kCapacity = 4096;

    // Inserts after every event with the same or a smaller delta, so events
    // keep their arrival order within a frame. False when the queue is full.
    bool Push(const VstMidiEvent& event);

    // Splits a block of n frames at the queued deltas: render(first, count)
    // for each non-empty span, deliver(event) at its frame. Events due in a
    // later block stay queued with their deltas lowered by n.
    template <typename Render, typename Deliver>
    void RunBlock(int32_t frames, Render&& render, Deliver&& deliver);

    size_t Size() const { return m_count; }
    bool IsEmpty() const { return m_count == 0; }
    const VstMidiEvent& At(size_t index) const { return m_events[index]; }
    void Clear() { m_count = 0; }

private:
    void DropFirst(size_t count, int32_t frames);

    std::array<VstMidiEvent, kCapacity> m_events{};
    size_t m_count = 0;
};

template <typename Render, typename Deliver>
void VstMidiQueue::RunBlock(int32_t frames, Render&& render, Deliver&& deliver) {
    int32_t position = 0;
    size_t taken = 0;
    // Also when a span fails: the block is over for the queue, and an event
    // delivered once is never delivered again.
    struct BlockEnd {
        VstMidiQueue& queue;
        size_t& taken;
        int32_t frames;
        ~BlockEnd() { queue.DropFirst(taken, frames); }
    } blockEnd{*this, taken, frames};
    while (taken < m_count && m_events[taken].deltaFrames < frames) {
        VstMidiEvent& event = m_events[taken];
        // Sorted, so the position only moves forward; a late event acts now.
        const int32_t due = event.deltaFrames > position ? event.deltaFrames : position;
        if (due > position)
            render(position, due - position);
        position = due;
        event.deltaFrames = 0;
        ++taken;
        deliver(static_cast<const VstMidiEvent&>(event));
    }
    if (frames > position)
        render(position, frames - position);
}
