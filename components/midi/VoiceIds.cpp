/*
 * Hands out voice ids from one atomic counter, drawing again when it yields 0.
 */
#include "components/midi/VoiceIds.h"

#include <atomic>

namespace {

std::atomic<uint32_t> g_nextVoiceId{1};

}  // namespace

uint32_t NewMidiVoiceId() {
    for (;;) {
        const uint32_t id = g_nextVoiceId.fetch_add(1, std::memory_order_relaxed);
        if (id != 0)
            return id;
    }
}
