// A named shared-memory object that another process publishes, opened
// read-only. Reads copy with pread rather than through a mapping: the
// publisher may shrink the object at any time, and a read past its new end
// then comes back short instead of raising SIGBUS.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class SharedMemoryReader {
public:
    // "Local\X" names the object "/X"; null when it does not exist.
    static std::unique_ptr<SharedMemoryReader> Open(const std::string& name);
    ~SharedMemoryReader();
    SharedMemoryReader(const SharedMemoryReader&) = delete;
    SharedMemoryReader& operator=(const SharedMemoryReader&) = delete;

    // The object's size now; 0 when it cannot be read.
    uint64_t GetSize() const;
    // Exactly size bytes from offset, or false.
    bool Read(uint64_t offset, void* out, size_t size) const;

private:
    explicit SharedMemoryReader(int descriptor) : m_descriptor(descriptor) {}
    int m_descriptor;
};
