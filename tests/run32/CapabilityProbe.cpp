// What the 32-bit test programs rely on, each capability tried for real:
// directly on a kernel that runs 32-bit programs, or under qemu-i386. Prints
// one Markdown table row per capability; the exit status is 1 when one the
// tests rely on is missing. The X11 row needs DISPLAY (Xvfb) and is reported,
// not required.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <csetjmp>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/arch/BuildArchitecture.h"
#include "platform/exec/ExecutableBuffer.h"
#include "platform/exec/FaultGuard.h"

namespace {

struct Result {
    bool ok;
    std::string detail;
};

// Bytes can be appended only while the buffer is being filled, so Seal comes last and callers
// receive code that is ready to run.
ExecutableBuffer Code(std::initializer_list<std::uint8_t> bytes) {
    ExecutableBuffer code(bytes.size());
    code.Append(std::data(bytes), bytes.size());
    code.Seal();
    return code;
}

// RunGuardedBlock passes its block a single context pointer, so the code buffer and the cell it
// may write travel together here. Neither is owned: both must outlive the guarded call.
struct Call {
    const ExecutableBuffer* code;
    std::int32_t* data;
};

void CallOnce(void* context) {
    const auto* call = static_cast<const Call*>(context);
    // The generated code finds 9 in ecx and the data pointer in edx, which is where the store
    // snippet reads them. The buffer's start and size go along as the range of the guarded code.
    CallGuardedCode(call->code->Data(), 9, call->data, call->code->Data(), call->code->Size());
}

// A fault inside generated code reaches the guard's handler, the long jump
// returns, the record holds the faulting instruction, and the next call runs.
Result FaultInGeneratedCode(std::initializer_list<std::uint8_t> bytes, std::size_t faultOffset, int signal) {
    const ExecutableBuffer faulting = Code(bytes);
    const ExecutableBuffer store = Code({0x89, 0x0A, 0xC3});  // mov [edx],ecx; ret
    // Starts at 0 so that a 9 found here later can only come from the store snippet; the two
    // faulting snippets never write through edx.
    std::int32_t data = 0;
    CodeFaultRecord record;
    int caught = 0;
    Call first{&faulting, &data};
    if (RunGuardedBlock(&CallOnce, &first, record, &caught))
        return {false, "the fault was not caught"};
    // The expected address is that of the faulting instruction, not the start of the buffer. With
    // the one-byte nop in front of the load, faultOffset is 1, so a handler that reported only the
    // buffer's start would fail here.
    const auto expected = reinterpret_cast<std::uintptr_t>(faulting.Data() + faultOffset);
    if (caught != signal || record.faultAddress.load() != expected)
        return {false, "signal " + std::to_string(caught) + ", wrong fault address"};
    // The second call gets a fresh record, so nothing left by the first fault can affect it.
    CodeFaultRecord next;
    Call second{&store, &data};
    if (!RunGuardedBlock(&CallOnce, &second, next) || data != 9)
        return {false, "the call after the fault did not run"};
    return {true, "caught, address exact, next call runs"};
}

// Written inside a signal handler and read after it, hence the volatile sig_atomic_t.
volatile std::sig_atomic_t g_onAltStack = 0;
char* g_altStack = nullptr;
constexpr std::size_t kAltStackSize = 64 * 1024;

// The address of a local variable shows which stack the handler runs on: it lies within the 65536
// bytes from g_altStack only if the kernel switched stacks.
void NoteStack(int) {
    char here = 0;
    g_onAltStack = &here >= g_altStack && &here < g_altStack + kAltStackSize ? 1 : 0;
}

Result AlternateSignalStack() {
    std::vector<char> memory(kAltStackSize);
    g_altStack = memory.data();
    stack_t stack = {};
    stack.ss_sp = memory.data();
    stack.ss_size = memory.size();
    stack_t previous = {};
    if (sigaltstack(&stack, &previous) != 0)
        return {false, "sigaltstack refused"};
    struct sigaction action = {};
    struct sigaction old = {};
    action.sa_handler = NoteStack;
    // Without SA_ONSTACK the handler would run on the thread's ordinary stack even though an
    // alternate one is installed.
    action.sa_flags = SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    sigaction(SIGUSR1, &action, &old);
    // raise returns only after the handler has run in this thread, so g_onAltStack is settled
    // before the old action is restored.
    raise(SIGUSR1);
    sigaction(SIGUSR1, &old, nullptr);
    // The previous stack must be back in place before memory is freed on return, or a later signal
    // could run on released memory.
    sigaltstack(&previous, nullptr);
    return g_onAltStack ? Result{true, "handler ran on the alternate stack"}
                        : Result{false, "handler ran on the thread's stack"};
}

// Two threads take strict turns through one counter: this one moves it on from even values, the
// other from odd ones. After 2000 rounds each, turn must be 4000; a lost wake-up would leave both
// waiting.
Result ThreadsAndAtomics() {
    std::mutex lock;
    std::condition_variable changed;
    int turn = 0;
    std::atomic<std::int64_t> wide{0};
    static_assert(std::atomic<std::int64_t>::is_always_lock_free);
    constexpr int kRounds = 2000;
    std::thread other([&] {
        for (int i = 0; i < kRounds; ++i) {
            std::unique_lock<std::mutex> hold(lock);
            // The predicate is checked before sleeping, so a notification sent before this thread
            // waits is not missed, and a spurious wake-up goes back to sleep.
            changed.wait(hold, [&] { return turn % 2 == 1; });
            ++turn;
            // 2^33 changes only the upper 32-bit half of the counter, while the other thread's 1
            // goes into the lower half, so losing either half would show in the sum.
            wide.fetch_add(std::int64_t{1} << 33, std::memory_order_relaxed);
            changed.notify_one();
        }
    });
    for (int i = 0; i < kRounds; ++i) {
        std::unique_lock<std::mutex> hold(lock);
        changed.wait(hold, [&] { return turn % 2 == 0; });
        ++turn;
        wide.fetch_add(1, std::memory_order_relaxed);
        changed.notify_one();
    }
    // After the join no other thread touches turn or wide, so both can be read without the lock.
    other.join();
    // 2000 * (8589934592 + 1) = 17179869186000, far beyond 32 bits.
    const std::int64_t expected = kRounds * ((std::int64_t{1} << 33) + 1);
    return turn == 2 * kRounds && wide.load() == expected ? Result{true, "mutex, condition variable, 64-bit atomic"}
                                                          : Result{false, "lost turns or atomic updates"};
}

Result MemfdLibrary() {
    const int fd = memfd_create("tessark-probe", MFD_CLOEXEC);
    if (fd < 0)
        return {false, "memfd_create failed"};
    // A copy of a real shared library: the i386 C math library.
    void* math = dlopen("libm.so.6", RTLD_NOW);
    Dl_info info = {};
    // dladdr on a symbol of the loaded library gives the path the loader really picked, so no
    // library folder has to be assumed.
    const bool found = math != nullptr && dladdr(dlsym(math, "cos"), &info) != 0 && info.dli_fname != nullptr;
    std::FILE* source = found ? std::fopen(info.dli_fname, "rb") : nullptr;
    bool copied = source != nullptr;
    char buffer[65536];
    while (copied) {
        const std::size_t n = std::fread(buffer, 1, sizeof buffer, source);
        if (n == 0)
            break;
        // A short or failed write ends the loop with copied false, so a truncated library is never
        // handed to dlopen.
        copied = write(fd, buffer, n) == static_cast<ssize_t>(n);
    }
    if (source != nullptr)
        std::fclose(source);
    Result result{false, "could not copy a library into the memory file"};
    if (copied) {
        // Opening this path gives a new file description that starts at offset 0, so the position
        // left at the end of fd by the writes does not matter. The path works only while fd is
        // open, hence the late close.
        const std::string path = "/proc/self/fd/" + std::to_string(fd);
        void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        result = handle != nullptr && dlsym(handle, "cos") != nullptr
                     ? Result{true, "dlopen of /proc/self/fd/N"}
                     : Result{false, std::string("dlopen: ") + (dlerror() ? dlerror() : "?")};
        if (handle != nullptr)
            dlclose(handle);
    }
    if (math != nullptr)
        dlclose(math);
    close(fd);
    return result;
}

Result OpenLibraries() {
    const char* names[] = {"libasound.so.2", "libjack.so.0", "libgdiplus.so.0"};
    std::string missing;
    for (const char* name : names) {
        // RTLD_NOW resolves every symbol at once, so a library whose own dependencies are missing
        // counts as missing too.
        void* handle = dlopen(name, RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr)
            missing += std::string(missing.empty() ? "" : ", ") + name;
        else
            dlclose(handle);
    }
    return missing.empty() ? Result{true, "libasound, libjack, libgdiplus"} : Result{false, "missing " + missing};
}

Result X11PutImage() {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return {false, "no display"};
    const int screen = DefaultScreen(display);
    const Window window = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, 16, 16, 0, 0, 0);
    // 16 rows of 16 pixels at 4 bytes make 1024 bytes; XCreateImage below works out the row length
    // itself because its last argument is 0.
    std::vector<char> pixels(16 * 16 * 4, 0x40);
    XImage* image = XCreateImage(display, DefaultVisual(display, screen), DefaultDepth(display, screen), ZPixmap, 0,
                                 pixels.data(), 16, 16, 32, 0);
    bool ok = image != nullptr;
    if (ok) {
        XPutImage(display, window, DefaultGC(display, screen), image, 0, 0, 0, 0, 16, 16);
        // Flushes the request and waits until the server has processed it, so the image has really
        // crossed the connection before the window goes.
        XSync(display, False);
        image->data = nullptr;  // ours, not Xlib's
        // XDestroyImage frees the data pointer along with the structure; with the pointer still
        // set, the vector's memory would be freed twice.
        XDestroyImage(image);
    }
    XDestroyWindow(display, window);
    XCloseDisplay(display);
    return ok ? Result{true, "plain socket, XPutImage"} : Result{false, "XCreateImage failed"};
}

// Starts true and is only ever cleared, so one failed required row decides the exit status
// whatever follows it.
bool g_allRequired = true;

void Row(const char* capability, const Result& result, bool required) {
    std::printf("| %s | %s | %s |\n", capability, result.ok ? "yes" : "no", result.detail.c_str());
    if (required && !result.ok)
        g_allRequired = false;
}

}  // namespace

int main() {
    std::printf("| capability | works | detail |\n|---|---|---|\n");
    // nop; mov eax,[0]  and  xor ecx,ecx; div ecx
    Row("SIGSEGV in generated code", FaultInGeneratedCode({0x90, 0x8B, 0x04, 0x25, 0, 0, 0, 0, 0xC3}, 1, SIGSEGV),
        true);
    Row("SIGFPE in generated code", FaultInGeneratedCode({0x31, 0xC9, 0xF7, 0xF1, 0xC3}, 2, SIGFPE), true);
    Row("sigaltstack", AlternateSignalStack(), true);
    Row("threads, futex mutex and condition variable, 64-bit atomics", ThreadsAndAtomics(), true);
    Row("memfd_create and dlopen of its path", MemfdLibrary(), true);
    Row("dlopen of i386 libraries", OpenLibraries(), true);
    // Not required, so a machine without a display still exits with 0 if the other rows pass.
    Row("X11 connection (Xvfb)", X11PutImage(), false);
    std::printf("\nBuild architecture %d.\n", kBuildArchitecture);
    return g_allRequired ? 0 : 1;
}
