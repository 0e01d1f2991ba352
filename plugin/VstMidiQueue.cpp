/*
 * Push keeps the first m_count slots sorted by delta, which lets RunBlock stop at the first event
 * beyond its block and DropFirst remove the delivered ones from the front.
 */
#include "plugin/VstMidiQueue.h"

#include <algorithm>

bool VstMidiQueue::Push(const VstMidiEvent& event) {
    if (m_count == kCapacity)
        return false;
    auto end = m_events.begin() + static_cast<std::ptrdiff_t>(m_count);
    // With queued deltas 0, 5, 5, 9 a new 5 lands at index 3, behind its equals.
    auto place = std::upper_bound(m_events.begin(), end, event.deltaFrames,
                                  [](int32_t delta, const VstMidiEvent& queued) { return delta < queued.deltaFrames; });
    std::move_backward(place, end, end + 1);
    *place = event;
    ++m_count;
    return true;
}

void VstMidiQueue::DropFirst(size_t count, int32_t frames) {
    if (m_count == 0) return;
    auto begin = m_events.begin();
    std::move(begin + static_cast<std::ptrdiff_t>(count), begin + static_cast<std::ptrdiff_t>(m_count), begin);
    m_count -= count;
    for (size_t i = 0; i < m_count; ++i)
        m_events[i].deltaFrames = std::max(0, m_events[i].deltaFrames - std::max(0, frames));
}
