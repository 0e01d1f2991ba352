// Bytes that the audio file readers walk: a regular file, or a block in
// memory. Reads take an offset, so one source serves any number of walks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

class ByteSource {
public:
    virtual ~ByteSource() = default;
    // The bytes there are; fixed when the source was made.
    virtual uint64_t Size() const = 0;
    // Up to size bytes from offset on; fewer at the end or on a read error.
    virtual size_t ReadAt(uint64_t offset, void* data, size_t size) = 0;
};

// A regular file opened read-only and non-blocking: a folder, a device or a
// pipe is refused at once, so that a FIFO named as a sound file cannot hang
// the thread. Null when the file cannot be had.
class FileByteSource : public ByteSource {
public:
    static std::unique_ptr<FileByteSource> Open(const std::string& nativePath);
    ~FileByteSource() override;
    FileByteSource(const FileByteSource&) = delete;
    FileByteSource& operator=(const FileByteSource&) = delete;

    uint64_t Size() const override { return m_size; }
    size_t ReadAt(uint64_t offset, void* data, size_t size) override;

private:
    FileByteSource(int fd, uint64_t size) : m_fd(fd), m_size(size) {}

    int m_fd;
    uint64_t m_size;
};

// Bytes the caller keeps alive while the source lives.
class MemoryByteSource : public ByteSource {
public:
    explicit MemoryByteSource(std::span<const uint8_t> bytes) : m_bytes(bytes) {}

    uint64_t Size() const override { return m_bytes.size(); }
    size_t ReadAt(uint64_t offset, void* data, size_t size) override;

private:
    std::span<const uint8_t> m_bytes;
};
