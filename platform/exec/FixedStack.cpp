/*
 * Runs a callback on a separately mapped stack, on the calling thread, and hands any exception
 * back to the caller. RunOnFixedStack takes the first stack of the thread's list that is not in
 * use, counts it as used for the length of the call and has FiberStack switch to it through
 * TessarkCallOnStack. Main then runs on the new stack and leaves a caught exception in a member,
 * which Run rethrows after the switch back. The list is thread-local, so no lock guards it.
 */
#include "platform/exec/FixedStack.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define TK_FIBER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TK_FIBER_ASAN 1
#endif
#endif

#if defined(TK_FIBER_ASAN)
#include <sanitizer/common_interface_defs.h>
#endif

extern "C" void TessarkCallOnStack(void* stackTop, void (*function)(void*), void* argument);

namespace {

std::size_t StackPageSize() {
    static const std::size_t size = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    return size;
}

// A whole number of pages stays as it is: with 4096-byte pages, 100000 becomes 102400 and 102400
// stays 102400. A FiberStack knows only its rounded size, so a requested size must be rounded
// before it is compared with one.
std::size_t RoundUpToStackPages(std::size_t bytes) {
    const std::size_t page = StackPageSize();
    return (bytes + page - 1) / page * page;
}

// One stack with a guard page below it. A call switches the stack pointer
// onto it and back (no signal mask or context saved), telling the sanitizers
// about each switch.
class FiberStack {
public:
    explicit FiberStack(std::size_t size) : m_size(RoundUpToStackPages(size)) {
        const std::size_t guard = StackPageSize();
        void* mapping = mmap(nullptr, m_size + guard, PROT_READ | PROT_WRITE,
                             MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
        if (mapping == MAP_FAILED)
            throw FixedStackError(std::string("mmap of a fixed stack failed: ") + std::strerror(errno));
        m_mapping = static_cast<unsigned char*>(mapping);
        if (mprotect(m_mapping, guard, PROT_NONE) != 0) {
            // The destructor does not run when the constructor throws, so the mapping has to be
            // released here.
            munmap(m_mapping, m_size + guard);
            throw FixedStackError(std::string("guard page of a fixed stack failed: ") + std::strerror(errno));
        }
        m_bottom = m_mapping + guard;
    }

    ~FiberStack() { munmap(m_mapping, m_size + StackPageSize()); }

    FiberStack(const FiberStack&) = delete;
    FiberStack& operator=(const FiberStack&) = delete;

    std::size_t Size() const { return m_size; }

    void Run(FixedStackWork work, void* context) {
        m_work = work;
        m_workContext = context;
        m_error = nullptr;
#if defined(TK_FIBER_ASAN)
        void* fakeStack = nullptr;
        __sanitizer_start_switch_fiber(&fakeStack, m_bottom, m_size);
#endif
        // The stack grows downwards, so it starts at the upper end of the mapping, and a recursion
        // that runs past m_bottom faults in the guard page.
        TessarkCallOnStack(m_bottom + m_size, &FiberStack::Main, this);
#if defined(TK_FIBER_ASAN)
        __sanitizer_finish_switch_fiber(fakeStack, nullptr, nullptr);
#endif
        // Execution is on the caller's stack again, so the exception can unwind through the
        // caller's frames. The exchange empties the member, so the kept stack does not keep the
        // exception alive.
        if (m_error)
            std::rethrow_exception(std::exchange(m_error, nullptr));
    }

    std::size_t HighWater() const {
        // Fresh anonymous pages read as zero and only this stack's frames
        // write here, so the lowest written word marks the deepest use.
        const auto* words = reinterpret_cast<const std::uint64_t*>(m_bottom);
        const std::size_t count = m_size / sizeof(std::uint64_t);
        // Scans upwards from the deepest address. With a size of 102400, a first non-zero word at
        // index 12000 gives 102400 - 96000 = 6400 bytes used.
        for (std::size_t i = 0; i < count; ++i) {
            if (words[i] != 0)
                return m_size - i * sizeof(std::uint64_t);
        }
        return 0;
    }

private:
    // Holds no local of its own, so nothing of its frame is poisoned while
    // the sanitizer is told the stack is switching back.
    static void Main(void* argument) {
        auto* self = static_cast<FiberStack*>(argument);
        self->SwitchedIn();
        self->RunWork();
        self->SwitchingOut();
    }

    __attribute__((noinline)) void SwitchedIn() {
#if defined(TK_FIBER_ASAN)
        // Keeps the bounds of the stack we came from, which SwitchingOut needs to announce the way
        // back.
        __sanitizer_finish_switch_fiber(nullptr, &m_callerBottom, &m_callerSize);
#endif
    }

    __attribute__((noinline)) void RunWork() {
        try {
            m_work(m_workContext);
        } catch (...) {
            // Nothing thrown by the work may unwind across the stack switch, so it is kept here
            // for Run.
            m_error = std::current_exception();
        }
    }

    __attribute__((noinline)) void SwitchingOut() {
#if defined(TK_FIBER_ASAN)
        // The null first argument tells the sanitizer that this run is over and its fake frames
        // can go.
        __sanitizer_start_switch_fiber(nullptr, m_callerBottom, m_callerSize);
#endif
    }

    std::size_t m_size;
    unsigned char* m_mapping = nullptr;
    unsigned char* m_bottom = nullptr;
    FixedStackWork m_work = nullptr;
    void* m_workContext = nullptr;
    std::exception_ptr m_error;
#if defined(TK_FIBER_ASAN)
    const void* m_callerBottom = nullptr;
    std::size_t m_callerSize = 0;
#endif
};

// The calling thread's stacks by nesting depth of the calls.
struct ThreadStacks {
    std::vector<std::unique_ptr<FiberStack>> stacks;
    // Both the number of running calls and the index of the next free stack.
    std::size_t inUse = 0;
};

thread_local ThreadStacks t_stacks;

class DepthScope {
public:
    DepthScope() { ++t_stacks.inUse; }
    ~DepthScope() { --t_stacks.inUse; }
    DepthScope(const DepthScope&) = delete;
    DepthScope& operator=(const DepthScope&) = delete;
};

// The depth is at most stacks.size(), because a level is counted only after its stack exists. The
// stack at that depth is idle, so one of another size can be replaced; its high-water mark goes
// with it. A nested push_back may move the pointers, but the stacks that outer calls run on stay
// where they are.
FiberStack& StackAt(std::size_t depth, std::size_t size) {
    auto& stacks = t_stacks.stacks;
    if (depth == stacks.size())
        stacks.push_back(std::make_unique<FiberStack>(size));
    else if (stacks[depth]->Size() != RoundUpToStackPages(size))
        stacks[depth] = std::make_unique<FiberStack>(size);
    return *stacks[depth];
}

}  // namespace

void RunOnFixedStack(std::size_t size, FixedStackWork work, void* context) {
    // The stack is found before the depth is raised: if mapping it throws, the count is unchanged.
    FiberStack& stack = StackAt(t_stacks.inUse, size);
    DepthScope depth;
    stack.Run(work, context);
}

std::size_t FixedStackHighWater(std::size_t size) {
    const auto& stacks = t_stacks.stacks;
    if (stacks.empty() || stacks[0]->Size() != RoundUpToStackPages(size))
        return 0;
    return stacks[0]->HighWater();
}
