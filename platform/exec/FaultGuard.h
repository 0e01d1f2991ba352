#pragma once

#include <atomic>
#include <csignal>
#include <cstddef>
#include <cstdint>

#include "platform/exec/CallThunk.h"

// Where a fault in generated code happened. The signal handler writes it, so
// every field is a lock-free atomic; faultAddress 0 means no fault recorded.
struct CodeFaultRecord {
    std::atomic<std::uintptr_t> codeBase{0};
    std::atomic<std::int32_t> codeSize{0};
    std::atomic<std::uintptr_t> faultAddress{0};

    void Clear() {
        codeBase.store(0);
        codeSize.store(0);
        faultAddress.store(0);
    }
};

// The xmm registers that a span program keeps variables in across its loop.
// A fault at an instruction in [loopBegin, loopEnd) (offsets into the code)
// stores each register into the data memory at its offset before the jump
// back, so the variables hold what the per-sample path would have left.
struct RegisterWriteBack {
    static constexpr int kMaxRegisters = 16;
    std::uint32_t loopBegin = 0;
    std::uint32_t loopEnd = 0;
    int count = 0;
    std::uint8_t registers[kMaxRegisters] = {};
    std::int32_t offsets[kMaxRegisters] = {};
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

// One call of a span program with the guard armed for it alone: what
// RunGuardedBlock with GuardedCodeCaller::CallSpan inside does, without the
// block function, for the audio path's one span call per block. writeBack
// (may be null) names the registers the program keeps variables in.
bool CallGuardedSpan(const void* entry, std::intptr_t counter, void* dataMemory, void* span, std::size_t codeSize,
                     CodeFaultRecord& record, int* signal = nullptr, const RegisterWriteBack* writeBack = nullptr);

// Calls generated code through the thunk, marked for the guard as code at
// [codeBase, codeBase + codeSize). Outside RunGuardedBlock the call is made
// without a guard.
void CallGuardedCode(const void* entry, std::intptr_t counter, void* dataMemory, const void* codeBase,
                     std::size_t codeSize);

// Calls one program many times inside one guarded block. The thread's guard
// state is found and the code noted for the crash report once, when made;
// each Call only marks its thunk call as generated code, so that a fault in
// the caller's own code between calls still goes to the previous handler.
// Make it inside the block (RunGuardedBlock puts the outer block's note
// back). Trivially destructible, as the block's long jump requires.
class GuardedCodeCaller {
public:
    GuardedCodeCaller(const void* entry, void* dataMemory, std::size_t codeSize);

    void Call(std::intptr_t counter) const {
        *m_inGeneratedCode = m_armed;
        TessarkCallGeneratedCode(m_entry, counter, m_dataMemory);
        *m_inGeneratedCode = 0;
    }

    // A span program: one call renders the samples its span record asks for.
    // writeBack (may be null) names the registers it keeps variables in.
    void CallSpan(std::intptr_t counter, void* span, const RegisterWriteBack* writeBack = nullptr) const {
        *m_writeBack = writeBack;
        *m_inGeneratedCode = m_armed;
        TessarkCallGeneratedSpan(m_entry, counter, m_dataMemory, span);
        *m_inGeneratedCode = 0;
        *m_writeBack = nullptr;
    }

private:
    const void* m_entry;
    void* m_dataMemory;
    volatile std::sig_atomic_t* m_inGeneratedCode;
    const RegisterWriteBack* volatile* m_writeBack;
    std::sig_atomic_t m_armed;
};

// Puts the guard's handlers back on top after a library replaced them (an
// embedded interpreter does at start), chaining to that library's handlers.
void InstallFaultGuardOnTop();

// Puts back the handlers found when the guard installed its own, if ours are
// still installed. Runs at unload; the next RunGuardedBlock installs again.
void UninstallFaultGuard();
