/*
 * Keeps a download in a temporary file that is removed with its object. Writes and reads carry
 * explicit offsets, so they do not depend on the descriptor's file position.
 */
#include "platform/http/DownloadFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

DownloadFile::DownloadFile() {
    const char* folder = std::getenv("TMPDIR");
    // An unset or empty TMPDIR falls back to /tmp. mkostemp replaces the six X characters in
    // place, so name then holds the real path.
    std::string name = std::string(folder != nullptr && *folder != 0 ? folder : "/tmp") + "/tXXXXXX";
    m_descriptor = ::mkostemp(name.data(), O_CLOEXEC);
    if (m_descriptor >= 0)
        m_path = std::move(name);
}

DownloadFile::~DownloadFile() {
    if (m_descriptor < 0)
        return;
    ::unlink(m_path.c_str());
    ::close(m_descriptor);
}

bool DownloadFile::Truncate() { return m_descriptor >= 0 && ::ftruncate(m_descriptor, 0) == 0; }

bool DownloadFile::Append(const std::vector<uint8_t>& bytes) {
    if (m_descriptor < 0)
        return false;
    // Looking up the end each time makes appending after Truncate start at 0 again.
    off_t offset = ::lseek(m_descriptor, 0, SEEK_END);
    if (offset < 0)
        return false;
    for (size_t done = 0; done < bytes.size();) {
        const ssize_t written = ::pwrite(m_descriptor, bytes.data() + done, bytes.size() - done, offset);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        // A write may be short: if 60 of 100 bytes go out, the next round sends the other 40.
        // Bytes written before a failure stay in the file.
        done += static_cast<size_t>(written);
        offset += written;
    }
    return true;
}

int64_t DownloadFile::GetSize() const {
    struct stat status {};
    if (m_descriptor < 0 || ::fstat(m_descriptor, &status) != 0)
        return 0;
    return static_cast<int64_t>(status.st_size);
}

std::vector<uint8_t> DownloadFile::ReadAll() const {
    std::vector<uint8_t> bytes(static_cast<size_t>(GetSize()));
    for (size_t done = 0; done < bytes.size();) {
        const ssize_t count =
            ::pread(m_descriptor, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0) {
            // An early end or an error cuts the result to the bytes actually read.
            bytes.resize(done);
            break;
        }
        done += static_cast<size_t>(count);
    }
    return bytes;
}
