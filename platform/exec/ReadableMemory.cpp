/*
 * Copies memory by having the kernel read this process's own address space, so a bad address comes
 * back as a failed call. The direct system call goes first; the memory file is tried only when
 * that call is missing or forbidden. Both loops continue after short reads.
 */
#include "platform/exec/ReadableMemory.h"

#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace {

// The kernel reads for us and answers EFAULT where a plain read would fault.
bool CopyThroughKernel(const void* source, std::size_t size, void* destination, bool* unsupported) {
    std::size_t done = 0;
    while (done < size) {
        iovec local{static_cast<char*>(destination) + done, size - done};
        iovec remote{const_cast<char*>(static_cast<const char*>(source) + done), size - done};
        const ssize_t got = process_vm_readv(getpid(), &local, 1, &remote, 1, 0);
        // Zero also ends the copy, or the loop would never advance. Other errors, such as EFAULT,
        // mean the address is bad, so they don't ask for the fallback.
        if (got <= 0) {
            *unsupported = got < 0 && (errno == ENOSYS || errno == EPERM);
            return false;
        }
        done += static_cast<std::size_t>(got);
    }
    return true;
}

// Where a sandbox forbids the call above: the process's own memory file.
bool CopyThroughMemoryFile(const void* source, std::size_t size, void* destination) {
    const int file = open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
    if (file < 0)
        return false;
    std::size_t done = 0;
    // An offset in this file is a virtual address.
    const auto address = reinterpret_cast<std::uintptr_t>(source);
    while (done < size) {
        const ssize_t got = pread(file, static_cast<char*>(destination) + done, size - done,
                                  static_cast<off_t>(address + done));
        if (got <= 0)
            break;
        done += static_cast<std::size_t>(got);
    }
    close(file);
    return done == size;
}

}  // namespace

bool CopyReadableMemory(const void* source, std::size_t size, void* destination) {
    if (size == 0)
        return true;
    if (source == nullptr || destination == nullptr)
        return false;
    bool unsupported = false;
    if (CopyThroughKernel(source, size, destination, &unsupported))
        return true;
    // The fallback starts again at the first byte, overwriting whatever the first attempt copied.
    return unsupported && CopyThroughMemoryFile(source, size, destination);
}
