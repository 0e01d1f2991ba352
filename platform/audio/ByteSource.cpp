/*
 * Positional reads over an open file descriptor or a borrowed memory span. Neither source keeps a
 * read position, and both answer with the number of bytes delivered, so a short count is how a
 * caller learns of the end.
 */
#include "platform/audio/ByteSource.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

#include "platform/win/UserFile.h"

std::unique_ptr<FileByteSource> FileByteSource::Open(const std::string& nativePath) {
    try {
        uint64_t size = 0;
        const int fd = OpenUserFileForReading(nativePath, size);
        return std::unique_ptr<FileByteSource>(new FileByteSource(fd, size));
    } catch (const UserFileError&) {
        return nullptr;
    }
}

FileByteSource::~FileByteSource() {
    ::close(m_fd);
}

size_t FileByteSource::ReadAt(uint64_t offset, void* data, size_t size) {
    auto* target = static_cast<uint8_t*>(data);
    size_t done = 0;
    while (done < size) {
        const ssize_t got = ::pread(m_fd, target + done, size - done, static_cast<off_t>(offset + done));
        // A signal may interrupt the read before it delivers anything, so that case is retried;
        // end of file or another error keeps what was gathered.
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        done += static_cast<size_t>(got);
    }
    return done;
}

size_t MemoryByteSource::ReadAt(uint64_t offset, void* data, size_t size) {
    if (offset >= m_bytes.size())
        return 0;
    // The check above keeps this subtraction from wrapping; with 10 bytes, offset 8 and size 4
    // give 2.
    const size_t count = static_cast<size_t>(std::min<uint64_t>(size, m_bytes.size() - offset));
    std::memcpy(data, m_bytes.data() + offset, count);
    return count;
}
