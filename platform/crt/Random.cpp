/*
 * A linear congruential generator whose state is per thread, so seeding affects only the calling
 * thread.
 */
#include "platform/crt/Random.h"

namespace {
thread_local std::uint32_t t_randState = 1;
}

void CrtSrand(std::uint32_t seed) {
    t_randState = seed;
}

int CrtRand() {
    t_randState = t_randState * 214013u + 2531011u;
    return static_cast<int>((t_randState >> 16) & 0x7FFF);
}
