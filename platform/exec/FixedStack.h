#pragma once
// Running a deep but bounded recursion on a stack of known size, whatever
// thread asks: a parser whose nesting limit was measured against that size
// cannot overflow a caller's small stack.

#include <cstddef>
#include <stdexcept>
#include <type_traits>

class FixedStackError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

using FixedStackWork = void (*)(void* context);

// Runs work(context) on the calling thread, switched onto a stack of `size`
// bytes (rounded up to pages) with a guard page below it. Each thread keeps
// its stacks and reuses them from call to call, so a call costs two context
// switches; a call made from inside work gets a stack of its own. An
// exception thrown by work is rethrown here. Throws FixedStackError when no
// stack can be mapped: nothing runs on the caller's stack instead.
void RunOnFixedStack(std::size_t size, FixedStackWork work, void* context);

template <typename Function>
void RunOnFixedStack(std::size_t size, Function&& function) {
    RunOnFixedStack(
        size, [](void* context) { (*static_cast<std::remove_reference_t<Function>*>(context))(); },
        const_cast<void*>(static_cast<const void*>(&function)));
}

// The most stack any call on this thread has used so far, in bytes, of the
// stack of that size at nesting depth 0 (0 before the first call). Measured
// from the untouched part of the mapping, so it is exact to the word.
std::size_t FixedStackHighWater(std::size_t size);
