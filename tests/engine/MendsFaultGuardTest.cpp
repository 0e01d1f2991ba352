// The fault guard inside a plug-in loaded with dlopen: a fault on a host
// thread that never armed a guard goes to the handler that was there before,
// and the guard's thread state, which its handler reads, is in the static TLS
// block that every thread has from its start: with the default model a
// dlopen'ed library's block is made by malloc on a thread's first access,
// which for that thread is inside the handler.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <elf.h>
#include <link.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <csetjmp>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "platform/arch/BuildArchitecture.h"

namespace {

std::atomic<int> g_previousHandlerRuns{0};
thread_local sigjmp_buf* t_recover = nullptr;

void PreviousHandler(int, siginfo_t*, void*) {
    ++g_previousHandlerRuns;
    siglongjmp(*t_recover, 1);
}

// Kept apart so that no local of the caller lives across the jump.
__attribute__((noinline)) void FaultOnce(void* page) {
    sigjmp_buf recover;
    t_recover = &recover;
    if (sigsetjmp(recover, 1) == 0)
        *static_cast<volatile int*>(page) = 1;
}

std::string BinaryPath(const char* name) {
    const char* binary = std::getenv("TESSARK_BINARY_DIR");
    return std::string(binary != nullptr ? binary : ".") + "/" + name;
}

// One structure of the file at an offset; false past its end.
template <typename T>
bool ReadAt(std::ifstream& file, size_t offset, T& value) {
    file.seekg(static_cast<std::streamoff>(offset));
    file.read(reinterpret_cast<char*>(&value), sizeof value);
    return static_cast<bool>(file);
}

// Whether the library's dynamic section asks for static TLS (DF_STATIC_TLS),
// which the linker sets for initial-exec accesses. Reads the headers and the
// dynamic section only: the sanitizer build's plug-in is 200 MB.
bool UsesStaticTls(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    ElfW(Ehdr) header;
    if (!ReadAt(file, 0, header)) return false;
    for (int i = 0; i < header.e_phnum; ++i) {
        ElfW(Phdr) segment;
        if (!ReadAt(file, header.e_phoff + static_cast<size_t>(i) * header.e_phentsize, segment)) return false;
        if (segment.p_type != PT_DYNAMIC) continue;
        for (size_t entry = segment.p_offset; entry + sizeof(ElfW(Dyn)) <= segment.p_offset + segment.p_filesz;
             entry += sizeof(ElfW(Dyn))) {
            ElfW(Dyn) dynamic;
            if (!ReadAt(file, entry, dynamic)) return false;
            if (dynamic.d_tag == DT_FLAGS) return (dynamic.d_un.d_val & DF_STATIC_TLS) != 0;
            if (dynamic.d_tag == DT_NULL) break;
        }
    }
    return false;
}

TEST(FaultGuardMends, TheGuardStateOfAPlugInIsInStaticTls) {
    for (const char* name : {"tests/engine/tk_fault_guard_plugin.so", kBuildArchitecture == 2 ? "plugrt64.so" : "plugrt32.so"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(UsesStaticTls(BinaryPath(name)));
    }
}

TEST(FaultGuardMends, AFaultOnAThreadThatNeverArmedAGuardReachesThePreviousHandler) {
    struct sigaction previous = {};
    previous.sa_sigaction = PreviousHandler;
    previous.sa_flags = SA_SIGINFO;
    sigemptyset(&previous.sa_mask);
    struct sigaction original = {};
    ASSERT_EQ(sigaction(SIGSEGV, &previous, &original), 0);

    void* plugin = dlopen(BinaryPath("tests/engine/tk_fault_guard_plugin.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(plugin, nullptr) << dlerror();
    auto arm = reinterpret_cast<int (*)()>(dlsym(plugin, "TkArmFaultGuardOnce"));
    auto uninstall = reinterpret_cast<void (*)()>(dlsym(plugin, "TkUninstallFaultGuard"));
    ASSERT_NE(arm, nullptr);
    ASSERT_NE(uninstall, nullptr);
    // Installs the guard's handlers over ours; only this thread ever arms.
    ASSERT_EQ(arm(), 1);

    void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(page, MAP_FAILED);
    struct Case {
        const char* name;
        int faults;
    };
    for (const Case& c : {Case{"the first fault of a fresh thread", 1}, Case{"later faults of that thread", 3}}) {
        SCOPED_TRACE(c.name);
        g_previousHandlerRuns = 0;
        std::thread host([&] {
            for (int i = 0; i < c.faults; ++i) FaultOnce(page);
        });
        host.join();
        EXPECT_EQ(g_previousHandlerRuns.load(), c.faults);
    }
    munmap(page, 4096);
    uninstall();
    sigaction(SIGSEGV, &original, nullptr);
    dlclose(plugin);
}

}  // namespace
