// The outermost guarded span call inline, for the audio path's one span call
// per quiet block (engine/QuietBlock.h): what CallGuardedSpan does when no
// guarded block or call is running on the thread, without its call.
#pragma once

#include <atomic>
#include <csetjmp>
#include <csignal>
#include <cstddef>
#include <cstdint>

#include "platform/exec/CallThunk.h"
#include "platform/exec/FaultGuard.h"

namespace faultguard {

// A thread's guard. Only trivially destructible fields: the signal handler
// reads them.
struct GuardState {
    sigjmp_buf* jump = nullptr;
    CodeFaultRecord* record = nullptr;
    const void* codeBase = nullptr;
    std::size_t codeSize = 0;
    volatile std::sig_atomic_t inGeneratedCode = 0;
    const RegisterWriteBack* volatile writeBack = nullptr;
    void* dataMemory = nullptr;
    volatile std::sig_atomic_t signal = 0;
    // Set while a resumable span call runs: the handler resumes it there
    // instead of jumping back to `jump`.
    void* resumeStack = nullptr;
    // Set once the thread runs on an alternate stack of ours: the dynamic TLS
    // of that stack is then not touched again per block.
    bool ownAltStack = false;
};

// Whether the handlers are installed (FaultGuard.cpp).
extern std::atomic<bool> g_installed __attribute__((visibility("hidden")));
// The calling thread's guard once a guarded call armed it (the handlers
// installed, an alternate stack of ours made unless the thread had one):
// null before. Constant-initialised, in the static TLS block.
extern constinit thread_local GuardState* t_armedGuard __attribute__((tls_model("initial-exec"), visibility("hidden")));

}  // namespace faultguard

// CallGuardedSpan for the outermost call on a thread whose guard is armed:
// the same stores around the same thunk, or around TessarkCallLeanSpan for a
// program that leaves the caller's state alone (`thunk`). Any other case (handlers not
// installed, the guard not yet armed on this thread, a guarded block or
// call around) goes to CallGuardedSpan.
inline bool CallOutermostGuardedSpan(const void* entry, std::intptr_t counter, void* dataMemory, void* span,
                                     std::size_t codeSize, CodeFaultRecord& record,
                                     const RegisterWriteBack* writeBack,
                                     ResumableSpanThunk thunk = kFullSpanThunk) {
#if defined(__x86_64__)
    faultguard::GuardState* const guard = faultguard::t_armedGuard;
    if (guard == nullptr || !faultguard::g_installed.load(std::memory_order_acquire) || guard->jump != nullptr ||
        guard->resumeStack != nullptr)
        return CallGuardedSpan(entry, counter, dataMemory, span, codeSize, record, nullptr, writeBack);
    // The signal is not cleared: only a fault reads it, and the handler sets it.
    guard->record = &record;
    guard->codeBase = entry;
    guard->codeSize = codeSize;
    guard->dataMemory = dataMemory;
    guard->writeBack = writeBack;
    guard->inGeneratedCode = 1;
    const int faulted = thunk(entry, counter, dataMemory, span, &guard->resumeStack);
    guard->inGeneratedCode = 0;
    guard->writeBack = nullptr;
    guard->resumeStack = nullptr;
    return faulted == 0;
#else
    (void)thunk;
    return CallGuardedSpan(entry, counter, dataMemory, span, codeSize, record, nullptr, writeBack);
#endif
}

// The same, out of line: for tests outside the library, which cannot reach
// the hidden guard state.
bool CallOutermostGuardedSpanForTests(const void* entry, std::intptr_t counter, void* dataMemory, void* span,
                                      std::size_t codeSize, CodeFaultRecord& record,
                                      const RegisterWriteBack* writeBack,
                                      ResumableSpanThunk thunk = kFullSpanThunk);
