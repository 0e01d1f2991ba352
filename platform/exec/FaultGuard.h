#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

// Where a fault in generated code happened. The signal handler writes it, so
// every field is a lock-free atomic; faultAddress 0 means no fault recorded.
struct CodeFaultRecord {
    std::atomic<std::uintptr_t> codeBase{0};
    std::atomic<std::int32_t> codeSize{0};
    std::atomic<std::uintptr_t> faultAddress{0};

    void Clear()
    {
        codeBase.store(0);
        codeSize.store(0);
        faultAddress.store(0);
    }
};

using GuardedBlock = void (*)(void* context);

// Runs block(context) with the fault guard armed once for the whole block (no
// system call per generated-code call). A SIGSEGV, SIGBUS, SIGILL or SIGFPE
// raised while code called through CallGuardedCode runs stores its code base,
// size and faulting instruction address in the record and jumps back here:
// the rest of the block is skipped, the signal unblocked, the x87 unit
// emptied (fninit) and the caller's control word and MXCSR put back. Returns
// true when the block ran to its end, false after a fault (signal set then).
//
// The way back is a long jump: between its start and its last call of
// CallGuardedCode the block must hold no object with a non-trivial destructor.
// That is why it is a plain function with a context pointer.
bool RunGuardedBlock(GuardedBlock block, void* context, CodeFaultRecord& record, int* signal = nullptr);

// Calls generated code through the thunk, marked for the guard as code at
// [codeBase, codeBase + codeSize). Outside RunGuardedBlock the call is made
// without a guard.
void CallGuardedCode(const void* entry, std::intptr_t counter, void* dataMemory, const void* codeBase,
                     std::size_t codeSize);

// Puts back the handlers found when the guard installed its own, if ours are
// still installed. Runs at unload; the next RunGuardedBlock installs again.
void UninstallFaultGuard();
