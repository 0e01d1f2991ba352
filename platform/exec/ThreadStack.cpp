/*
 * Measures the stack left as the distance from the current frame down to the stack's lowest
 * address, which each thread looks up once.
 */
#include "platform/exec/ThreadStack.h"

#include <pthread.h>

#include <cstdint>
#include <limits>

namespace {

// The lowest address of the calling thread's stack, or 0 when unknown.
std::uintptr_t ReadStackLow() {
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) != 0)
        return 0;
    void* low = nullptr;
    std::size_t size = 0;
    const bool known = pthread_attr_getstack(&attributes, &low, &size) == 0;
    pthread_attr_destroy(&attributes);
    return known ? reinterpret_cast<std::uintptr_t>(low) : 0;
}

}  // namespace

std::size_t RemainingThreadStack() {
    thread_local const std::uintptr_t stackLow = ReadStackLow();
    const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    if (stackLow == 0)
        return std::numeric_limits<std::size_t>::max();
    // Stacks grow down: a frame at 0x7000 over a low end of 0x3000 leaves 0x4000 bytes. The
    // comparison keeps the unsigned difference from wrapping.
    return here > stackLow ? here - stackLow : 0;
}
