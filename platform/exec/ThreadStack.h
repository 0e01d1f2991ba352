#pragma once
// How much of the calling thread's stack is left, for code whose recursion
// depth follows outside input.

#include <cstddef>

// Bytes between the caller's frame and the low end of its thread's own stack
// (not a stack that RunOnFixedStack switched to); the bounds are read once per
// thread. SIZE_MAX when the bounds cannot be read.
std::size_t RemainingThreadStack();
