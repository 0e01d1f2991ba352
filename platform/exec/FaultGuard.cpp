#include "platform/exec/FaultGuard.h"

#include "platform/exec/CallThunk.h"
#include "platform/exec/GuardedSpanCall.h"

#include <atomic>
#include <csetjmp>
#include <csignal>
#include <mutex>
#include <pthread.h>
#include <sys/mman.h>
#include <ucontext.h>

namespace faultguard {

// Read without the lock first: every block asks, and once installed the
// answer rarely changes.
std::atomic<bool> g_installed __attribute__((visibility("hidden"))){false};
constinit thread_local GuardState* t_armedGuard __attribute__((tls_model("initial-exec"), visibility("hidden"))) = nullptr;

}  // namespace faultguard

namespace {

constexpr int kGuardedSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE};
constexpr std::size_t kAltStackSize = 64 * 1024;

using faultguard::GuardState;
using faultguard::g_installed;

// The handler reads it. In a library loaded with dlopen the default dynamic
// TLS model may allocate a thread's block on its first access, which can be
// inside the handler; the initial-exec model places it in the static TLS
// block that exists from the thread's start.
thread_local GuardState t_guard __attribute__((tls_model("initial-exec")));

std::mutex g_installLock;
struct sigaction g_previous[NSIG];

void ChainToPrevious(int signal, siginfo_t* info, void* context) {
    const struct sigaction& previous = g_previous[signal];
    if ((previous.sa_flags & SA_SIGINFO) != 0 && previous.sa_sigaction != nullptr) {
        previous.sa_sigaction(signal, info, context);
        return;
    }
    if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN && previous.sa_handler != nullptr) {
        previous.sa_handler(signal);
        return;
    }
    // Default action. A fault re-executes its instruction on return and now
    // meets the default; a sent signal is sent again (it is blocked until then).
    struct sigaction fallback = {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signal, &fallback, nullptr);
    if (info == nullptr || info->si_code <= 0)
        raise(signal);
}

// Byte by byte: nothing the handler calls may be unsafe in a signal.
void WriteBackRegisters(const GuardState& guard, const ucontext_t* machine, std::uintptr_t instruction) {
#if defined(__x86_64__)
    const RegisterWriteBack* writeBack = guard.writeBack;
    if (writeBack == nullptr || guard.dataMemory == nullptr || machine->uc_mcontext.fpregs == nullptr)
        return;
    const auto base = reinterpret_cast<std::uintptr_t>(guard.codeBase);
    if (instruction < base + writeBack->loopBegin || instruction >= base + writeBack->loopEnd)
        return;
    auto* data = static_cast<volatile std::uint8_t*>(guard.dataMemory);
    for (int i = 0; i < writeBack->count && i < RegisterWriteBack::kMaxRegisters; ++i) {
        const auto* lanes = reinterpret_cast<const std::uint8_t*>(machine->uc_mcontext.fpregs->_xmm[writeBack->registers[i] & 15].element);
        for (int k = 0; k < 16; ++k)
            data[writeBack->offsets[i] + k] = lanes[k];
    }
#else
    (void)guard;
    (void)machine;
    (void)instruction;
#endif
}

void HandleFault(int signal, siginfo_t* info, void* context) {
    GuardState& guard = t_guard;
    if (guard.inGeneratedCode == 0 || (guard.jump == nullptr && guard.resumeStack == nullptr) ||
        guard.record == nullptr) {
        ChainToPrevious(signal, info, context);
        return;
    }
    guard.inGeneratedCode = 0;
    guard.signal = signal;
    auto* machine = static_cast<ucontext_t*>(context);
#if defined(__x86_64__)
    const auto instruction = static_cast<std::uintptr_t>(machine->uc_mcontext.gregs[REG_RIP]);
#else
    const auto instruction = static_cast<std::uintptr_t>(machine->uc_mcontext.gregs[REG_EIP]);
#endif
    WriteBackRegisters(guard, machine, instruction);
    guard.record->codeBase.store(reinterpret_cast<std::uintptr_t>(guard.codeBase), std::memory_order_relaxed);
    guard.record->codeSize.store(static_cast<std::int32_t>(guard.codeSize), std::memory_order_relaxed);
    guard.record->faultAddress.store(instruction, std::memory_order_release);
#if defined(__x86_64__)
    if (guard.resumeStack != nullptr) {
        const auto stack = reinterpret_cast<greg_t>(guard.resumeStack);
        // The return address of the thunk's call tells its frame.
        const bool lean = static_cast<void* const*>(guard.resumeStack)[-1] ==
                          reinterpret_cast<void*>(&TessarkLeanSpanReturn);
        machine->uc_mcontext.gregs[REG_RSP] = stack;
        machine->uc_mcontext.gregs[REG_RBP] = stack + (lean ? kLeanSpanFrameBase : kResumableSpanFrameBase);
        machine->uc_mcontext.gregs[REG_RIP] = reinterpret_cast<greg_t>(lean ? &TessarkResumeLeanSpanAfterFault
                                                                            : &TessarkResumeSpanAfterFault);
        return;
    }
#endif
    siglongjmp(*guard.jump, 1);
}

[[gnu::noinline]] void InstallHandlersOnce() {
    std::lock_guard<std::mutex> lock(g_installLock);
    if (g_installed.load(std::memory_order_relaxed))
        return;
    struct sigaction action = {};
    action.sa_sigaction = HandleFault;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int signal : kGuardedSignals)
        sigaction(signal, &action, &g_previous[signal]);
    g_installed.store(true, std::memory_order_release);
}

inline void InstallHandlers() {
    if (!g_installed.load(std::memory_order_acquire))
        InstallHandlersOnce();
}

// A thread's alternate signal stack, made when the thread has none (a stack
// overflow in generated code leaves no room on the thread's own stack).
class AltStack {
public:
    // Whether the thread now has an alternate stack of ours.
    bool Ensure() {
        if (m_memory != nullptr)
            return true;
        stack_t current = {};
        if (sigaltstack(nullptr, &current) != 0 || (current.ss_flags & SS_DISABLE) == 0)
            return false;
        void* memory = mmap(nullptr, kAltStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (memory == MAP_FAILED)
            return false;
        stack_t ours = {};
        ours.ss_sp = memory;
        ours.ss_size = kAltStackSize;
        if (sigaltstack(&ours, nullptr) != 0) {
            munmap(memory, kAltStackSize);
            return false;
        }
        m_memory = memory;
        return true;
    }

    ~AltStack() {
        if (m_memory == nullptr)
            return;
        stack_t current = {};
        if (sigaltstack(nullptr, &current) == 0 && current.ss_sp == m_memory) {
            stack_t off = {};
            off.ss_flags = SS_DISABLE;
            sigaltstack(&off, nullptr);
        }
        munmap(m_memory, kAltStackSize);
    }

private:
    void* m_memory = nullptr;
};

thread_local AltStack t_altStack;

struct X87State {
    unsigned short control = 0;
    unsigned int mxcsr = 0;
};

void SaveNumericState(X87State& state) {
#if defined(__x86_64__) || defined(__i386__)
    __asm__ volatile("fnstcw %0"
                     : "=m"(state.control));
    __asm__ volatile("stmxcsr %0"
                     : "=m"(state.mxcsr));
#else
    (void)state;
#endif
}

// Generated code cut short may leave values on the x87 stack and any control
// word; without this every later x87 load would overflow.
void RestoreNumericState(const X87State& state) {
#if defined(__x86_64__) || defined(__i386__)
    __asm__ volatile("fninit" ::
                         : "memory");
    __asm__ volatile("fldcw %0"
                     :
                     : "m"(state.control));
    __asm__ volatile("ldmxcsr %0"
                     :
                     : "m"(state.mxcsr));
#else
    (void)state;
#endif
}

// Kept apart so that no local of the caller lives across the jump.
__attribute__((noinline)) bool RunArmed(sigjmp_buf* jump, GuardedBlock block, void* context) {
    if (sigsetjmp(*jump, 0) != 0)
        return false;
    block(context);
    return true;
}

#if !defined(__x86_64__)
// One span program call, marked as generated code for the handler.
__attribute__((noinline)) bool RunArmedSpan(sigjmp_buf* jump, GuardState& guard, const void* entry,
                                            std::intptr_t counter, void* dataMemory, void* span) {
    if (sigsetjmp(*jump, 0) != 0)
        return false;
    guard.inGeneratedCode = 1;
    TessarkCallGeneratedSpan(entry, counter, dataMemory, span);
    guard.inGeneratedCode = 0;
    return true;
}
#endif

// The thread's guard state, ready for a block.
GuardState& ArmedGuardState() {
    InstallHandlers();
    GuardState& guard = t_guard;
    if (!guard.ownAltStack)
        guard.ownAltStack = t_altStack.Ensure();
    // From now on CallOutermostGuardedSpan arms it inline, without asking for
    // an alternate stack again where the thread had one of its own.
    faultguard::t_armedGuard = &guard;
    return guard;
}

// What a guarded block or call found on entry, put back on its way out.
struct OuterGuard {
    sigjmp_buf* jump;
    CodeFaultRecord* record;
    const void* codeBase;
    std::size_t codeSize;
    void* resumeStack;

    explicit OuterGuard(const GuardState& guard)
        : jump(guard.jump),
          record(guard.record),
          codeBase(guard.codeBase),
          codeSize(guard.codeSize),
          resumeStack(guard.resumeStack) {}
    void Restore(GuardState& guard) const {
        guard.inGeneratedCode = 0;
        guard.writeBack = nullptr;
        guard.jump = jump;
        guard.record = record;
        guard.codeBase = codeBase;
        guard.codeSize = codeSize;
        guard.resumeStack = resumeStack;
    }
};

// After the jump back from a fault: the signal unblocked, the numeric state
// put back. Returns false, as the guarded call does.
__attribute__((noinline, cold)) bool RecoverFromFault(const GuardState& guard, const X87State& numeric,
                                                      int* signal) {
    const int caught = guard.signal;
    sigset_t unblock;
    sigemptyset(&unblock);
    sigaddset(&unblock, caught);
    pthread_sigmask(SIG_UNBLOCK, &unblock, nullptr);
    RestoreNumericState(numeric);
    if (signal != nullptr)
        *signal = caught;
    return false;
}

struct UninstallAtUnload {
    ~UninstallAtUnload() { UninstallFaultGuard(); }
} g_uninstallAtUnload;

}  // namespace

bool RunGuardedBlock(GuardedBlock block, void* context, CodeFaultRecord& record, int* signal) {
    GuardState& guard = ArmedGuardState();
    const OuterGuard outer(guard);
    X87State numeric;
    SaveNumericState(numeric);

    sigjmp_buf jump;
    guard.jump = &jump;
    guard.record = &record;
    guard.signal = 0;
    // A fault inside the block comes back here, also inside a span call.
    guard.resumeStack = nullptr;
    const bool completed = RunArmed(&jump, block, context);
    outer.Restore(guard);
    return completed || RecoverFromFault(guard, numeric, signal);
}

#if defined(__x86_64__)
namespace {

// Arms the guard for one span call and makes it: the handler reads the
// record, code and data memory while inGeneratedCode is set.
inline int EnterSpan(GuardState& guard, const void* entry, std::intptr_t counter, void* dataMemory, void* span,
                     std::size_t codeSize, CodeFaultRecord& record, const RegisterWriteBack* writeBack) {
    guard.record = &record;
    guard.signal = 0;
    guard.codeBase = entry;
    guard.codeSize = codeSize;
    guard.dataMemory = dataMemory;
    guard.writeBack = writeBack;
    guard.inGeneratedCode = 1;
    return TessarkCallResumableSpan(entry, counter, dataMemory, span, &guard.resumeStack);
}

inline bool SpanCompleted(const GuardState& guard, int faulted, int* signal) {
    if (faulted == 0)
        return true;
    if (signal != nullptr)
        *signal = guard.signal;
    return false;
}

// A span call inside a guarded block or call: the outer's state put back.
__attribute__((noinline)) bool CallNestedGuardedSpan(GuardState& guard, const void* entry, std::intptr_t counter,
                                                     void* dataMemory, void* span, std::size_t codeSize,
                                                     CodeFaultRecord& record, int* signal,
                                                     const RegisterWriteBack* writeBack) {
    const OuterGuard outer(guard);
    const int faulted = EnterSpan(guard, entry, counter, dataMemory, span, codeSize, record, writeBack);
    outer.Restore(guard);
    return SpanCompleted(guard, faulted, signal);
}

}  // namespace

// The thunk keeps the numeric state and the handler's return the signal
// mask: the guard is a few stores, no setjmp. The outermost call (the audio
// path's, once a block) leaves its record, code and data memory behind
// rather than putting back an idle state: the handler reads them only while
// inGeneratedCode is set, and whatever sets that sets them first.
bool CallGuardedSpan(const void* entry, std::intptr_t counter, void* dataMemory, void* span, std::size_t codeSize,
                     CodeFaultRecord& record, int* signal, const RegisterWriteBack* writeBack) {
    GuardState& guard = ArmedGuardState();
    if (guard.jump != nullptr || guard.resumeStack != nullptr)
        return CallNestedGuardedSpan(guard, entry, counter, dataMemory, span, codeSize, record, signal, writeBack);
    const int faulted = EnterSpan(guard, entry, counter, dataMemory, span, codeSize, record, writeBack);
    guard.inGeneratedCode = 0;
    guard.writeBack = nullptr;
    guard.resumeStack = nullptr;
    return SpanCompleted(guard, faulted, signal);
}
#else
bool CallGuardedSpan(const void* entry, std::intptr_t counter, void* dataMemory, void* span, std::size_t codeSize,
                     CodeFaultRecord& record, int* signal, const RegisterWriteBack* writeBack) {
    // The 32-bit build keeps no variable in registers.
    (void)writeBack;
    GuardState& guard = ArmedGuardState();
    const OuterGuard outer(guard);
    X87State numeric;
    SaveNumericState(numeric);

    sigjmp_buf jump;
    guard.jump = &jump;
    guard.record = &record;
    guard.signal = 0;
    guard.codeBase = entry;
    guard.codeSize = codeSize;
    const bool completed = RunArmedSpan(&jump, guard, entry, counter, dataMemory, span);
    outer.Restore(guard);
    return completed || RecoverFromFault(guard, numeric, signal);
}
#endif

void CallGuardedCode(const void* entry, std::intptr_t counter, void* dataMemory, const void* codeBase,
                     std::size_t codeSize) {
    GuardState& guard = t_guard;
    guard.codeBase = codeBase;
    guard.codeSize = codeSize;
    guard.inGeneratedCode = guard.jump != nullptr ? 1 : 0;
    TessarkCallGeneratedCode(entry, counter, dataMemory);
    guard.inGeneratedCode = 0;
}

GuardedCodeCaller::GuardedCodeCaller(const void* entry, void* dataMemory, std::size_t codeSize)
    : m_entry(entry), m_dataMemory(dataMemory) {
    GuardState& guard = t_guard;
    guard.codeBase = entry;
    guard.codeSize = codeSize;
    guard.dataMemory = dataMemory;
    guard.writeBack = nullptr;
    m_inGeneratedCode = &guard.inGeneratedCode;
    m_writeBack = &guard.writeBack;
    m_armed = guard.jump != nullptr ? 1 : 0;
}

void InstallFaultGuardOnTop() {
    std::lock_guard<std::mutex> lock(g_installLock);
    struct sigaction action = {};
    action.sa_sigaction = HandleFault;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int signal : kGuardedSignals) {
        struct sigaction current = {};
        if (sigaction(signal, nullptr, &current) != 0)
            continue;
        const bool ours = (current.sa_flags & SA_SIGINFO) != 0 && current.sa_sigaction == HandleFault;
        if (!ours)
            sigaction(signal, &action, &g_previous[signal]);
    }
    g_installed.store(true, std::memory_order_release);
}

void UninstallFaultGuard() {
    std::lock_guard<std::mutex> lock(g_installLock);
    if (!g_installed.load(std::memory_order_relaxed))
        return;
    for (int signal : kGuardedSignals) {
        struct sigaction current = {};
        if (sigaction(signal, nullptr, &current) != 0)
            continue;
        const bool ours = (current.sa_flags & SA_SIGINFO) != 0 && current.sa_sigaction == HandleFault;
        if (ours)
            sigaction(signal, &g_previous[signal], nullptr);
    }
    g_installed.store(false, std::memory_order_release);
}

bool CallOutermostGuardedSpanForTests(const void* entry, std::intptr_t counter, void* dataMemory, void* span,
                                      std::size_t codeSize, CodeFaultRecord& record,
                                      const RegisterWriteBack* writeBack, ResumableSpanThunk thunk) {
    return CallOutermostGuardedSpan(entry, counter, dataMemory, span, codeSize, record, writeBack, thunk);
}
