/*
 * Manages page mappings that are filled with machine code and then switched from writable to
 * executable. The constructor maps whole pages, appends advance m_size within the requested
 * capacity, and Seal trims the unused pages and changes the protection. Code must be sealed before
 * it is called, and a sealed buffer accepts no more. Moving hands over the mapping and leaves the
 * source empty.
 */
#include "platform/exec/ExecutableBuffer.h"
#include "platform/exec/CallThunk.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

namespace {

std::size_t PageSize() {
    static const std::size_t size = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    return size;
}

// With 4096-byte pages, 1 and 4096 give 4096, and 4097 gives 8192.
std::size_t RoundUpToPages(std::size_t bytes) {
    const std::size_t page = PageSize();
    return (bytes + page - 1) / page * page;
}

// Reads errno, so call it directly after the failed system call.
[[noreturn]] void Fail(const char* what) {
    throw ExecutableBufferError(std::string(what) + ": " + std::strerror(errno));
}

}  // namespace

ExecutableBuffer::ExecutableBuffer(std::size_t capacity) {
    if (capacity > kMaxCapacity)
        throw ExecutableBufferError("code buffer capacity above 64 MiB: " + std::to_string(capacity));
    // mmap refuses a length of zero, so an empty buffer still gets a page, while its capacity
    // stays 0.
    m_mapped = RoundUpToPages(capacity == 0 ? 1 : capacity);
    void* mapping = mmap(nullptr, m_mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED) {
        m_mapped = 0;
        Fail("mmap of a code buffer failed");
    }
    m_data = static_cast<std::uint8_t*>(mapping);
    m_capacity = capacity;
}

ExecutableBuffer::~ExecutableBuffer() {
    Release();
}

ExecutableBuffer::ExecutableBuffer(ExecutableBuffer&& other) noexcept
    : m_data(std::exchange(other.m_data, nullptr)),
      m_mapped(std::exchange(other.m_mapped, 0)),
      m_capacity(std::exchange(other.m_capacity, 0)),
      m_size(std::exchange(other.m_size, 0)),
      m_sealed(std::exchange(other.m_sealed, false)),
      m_overflow(std::exchange(other.m_overflow, false)) {
}

ExecutableBuffer& ExecutableBuffer::operator=(ExecutableBuffer&& other) noexcept {
    if (this != &other) {
        Release();
        m_data = std::exchange(other.m_data, nullptr);
        m_mapped = std::exchange(other.m_mapped, 0);
        m_capacity = std::exchange(other.m_capacity, 0);
        m_size = std::exchange(other.m_size, 0);
        m_sealed = std::exchange(other.m_sealed, false);
        m_overflow = std::exchange(other.m_overflow, false);
    }
    return *this;
}

void ExecutableBuffer::Release() noexcept {
    if (m_data != nullptr)
        munmap(m_data, m_mapped);
    m_data = nullptr;
    m_mapped = 0;
}

std::uint8_t* ExecutableBuffer::AppendSpace(std::size_t count) {
    // m_size never exceeds m_capacity, so the subtraction cannot wrap: at 90 of 100 bytes, 10 more
    // fit and 11 do not. The flag stays set, so a caller can append repeatedly and check once.
    if (m_sealed || m_data == nullptr || count > m_capacity - m_size) {
        m_overflow = true;
        return nullptr;
    }
    std::uint8_t* space = m_data + m_size;
    m_size += count;
    return space;
}

bool ExecutableBuffer::Append(const void* bytes, std::size_t count) {
    std::uint8_t* space = AppendSpace(count);
    if (space == nullptr)
        return false;
    if (count != 0)
        std::memcpy(space, bytes, count);
    return true;
}

void ExecutableBuffer::Seal() {
    if (m_sealed || m_data == nullptr)
        return;
    // With 4096-byte pages, 5000 bytes written into a capacity of 20000 keep 8192 of the 20480
    // mapped and return 12288.
    const std::size_t used = RoundUpToPages(m_size == 0 ? 1 : m_size);
    if (used < m_mapped) {
        if (munmap(m_data + used, m_mapped - used) != 0)
            Fail("munmap of a code buffer tail failed");
        // Updated before mprotect can throw, so that Release unmaps only what is still ours.
        m_mapped = used;
    }
    if (mprotect(m_data, m_mapped, PROT_READ | PROT_EXEC) != 0)
        Fail("mprotect of a code buffer failed");
    m_capacity = m_size;
    m_sealed = true;
}

void CallGeneratedCode(const void* entry, std::intptr_t counter, void* dataMemory) {
    TessarkCallGeneratedCode(entry, counter, dataMemory);
}
