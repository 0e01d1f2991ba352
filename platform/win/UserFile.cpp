/*
 * Reads regular files whole and writes files through a temporary that takes the target's name at
 * the last step. A ReplacingFileWriter goes from its constructor through Write and WriteAt to
 * Commit; CommitTemporary sets the mode, syncs, closes and then renames or links. An error in
 * these steps passes through Fail, which records it, discards the temporary and throws; a later
 * Write, WriteAt or Commit throws again from ThrowFinished. An empty m_temporary marks a target
 * written in place, which gets its bytes as they are written.
 */
#include "platform/win/UserFile.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The process's umask without changing it (umask(2) would, for every thread).
unsigned CurrentUmask() {
    // Stands when the status file cannot be opened or has no such line.
    unsigned mask = 022;
    if (std::FILE* status = std::fopen("/proc/self/status", "re")) {
        char line[256];
        while (std::fgets(line, sizeof line, status) != nullptr) {
            if (std::sscanf(line, "Umask: %o", &mask) == 1)
                break;
        }
        std::fclose(status);
    }
    return mask & 0777;
}

std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    // /a gives / and /x/a gives /x; without the case for 0, a file in the root would get an empty
    // folder.
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file a symbolic link leads to, so that replacing it keeps the link.
std::string ResolveLink(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
        return path;
    // With a null buffer realpath allocates the result, so it is freed below.
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr)
        return path;  // a dangling link is replaced like a missing file
    std::string result = resolved;
    std::free(resolved);
    return result;
}

bool WriteAll(int fd, const uint8_t* data, size_t size, int& error) {
    while (size > 0) {
        const ssize_t put = ::write(fd, data, size);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0) {
            // A write that puts nothing sets no errno; reporting it as a full disk also keeps the
            // loop from spinning.
            error = put < 0 ? errno : ENOSPC;
            return false;
        }
        data += put;
        size -= static_cast<size_t>(put);
    }
    return true;
}

}  // namespace

UserFileError::UserFileError(const std::string& path, int error)
    : UserFileError(path, std::strerror(error), error) {}

UserFileError::UserFileError(const std::string& path, const std::string& reason, int error)
    : std::runtime_error(path + ": " + reason), m_path(path), m_reason(reason), m_error(error) {}

int OpenUserFileForReading(const std::string& nativePath, uint64_t& size) {
    // Non-blocking, so that a pipe without a writer is refused instead of waited on.
    const int fd = ::open(nativePath.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        throw UserFileError(nativePath, errno);
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        // Saved before close can change errno. It is used only when fstat itself failed and
        // st_mode is still the 0 it started with.
        const int error = errno;
        ::close(fd);
        if (S_ISDIR(info.st_mode))
            throw UserFileError(nativePath, EISDIR);
        if (info.st_mode != 0)
            throw UserFileError(nativePath, "not a regular file");
        throw UserFileError(nativePath, error);
    }
    size = static_cast<uint64_t>(info.st_size);
    return fd;
}

std::vector<uint8_t> ReadUserFile(const std::string& nativePath) {
    return ReadUserFile(nativePath, UINT64_MAX);
}

std::vector<uint8_t> ReadUserFile(const std::string& nativePath, uint64_t maxBytes) {
    uint64_t size = 0;
    const int fd = OpenUserFileForReading(nativePath, size);
    if (size > maxBytes) {
        ::close(fd);
        throw UserFileError(nativePath, EFBIG);
    }
    std::vector<uint8_t> bytes;
    bytes.reserve(static_cast<size_t>(size));
    uint8_t buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            const int error = errno;
            ::close(fd);
            throw UserFileError(nativePath, error);
        }
        if (got == 0)
            break;
        // The file may have grown since its size was taken. bytes never exceeds maxBytes, so the
        // subtraction cannot wrap: with a limit of 70000 and 65536 bytes read, 4464 remain and a
        // further 5000 are refused.
        if (static_cast<uint64_t>(got) > maxBytes - bytes.size()) {
            ::close(fd);
            throw UserFileError(nativePath, EFBIG);
        }
        bytes.insert(bytes.end(), buffer, buffer + got);
    }
    ::close(fd);
    return bytes;
}

ReplacingFileWriter::ReplacingFileWriter(const std::string& nativeTarget, Existing existing)
    : m_target(nativeTarget), m_existing(existing) {
    if (nativeTarget.empty())
        throw UserFileError(nativeTarget, ENOENT);
    const std::string resolved = ResolveLink(nativeTarget);
    struct stat info {};
    if (::stat(resolved.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode))
            throw UserFileError(nativeTarget, EISDIR);
        // Refuses before anything is written; a target that appears later is caught by link in
        // CommitTemporary.
        if (existing == Existing::Keep)
            throw UserFileError(nativeTarget, EEXIST);
        if (!S_ISREG(info.st_mode)) {
            // Renaming over a device would replace the device itself.
            m_fd = ::open(resolved.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
            if (m_fd < 0)
                throw UserFileError(nativeTarget, errno);
            return;
        }
        // SetMode can still override this before Commit; for a new target m_mode stays empty.
        m_mode = info.st_mode & 07777;
    } else if (errno != ENOENT) {
        throw UserFileError(nativeTarget, errno);
    }
    // The temporary goes into the target's own folder, since rename and link work only within one
    // file system.
    std::string pattern = FolderOf(resolved) + "/." + NameOf(resolved) + ".XXXXXX";
    m_fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (m_fd < 0)
        throw UserFileError(nativeTarget, errno);
    // mkostemp has replaced the X's by now, so this is the real name that rename, link and unlink
    // need.
    m_temporary = std::move(pattern);
    m_resolved = resolved;
}

ReplacingFileWriter::~ReplacingFileWriter() {
    Discard();
}

void ReplacingFileWriter::Discard() noexcept {
    if (m_fd >= 0)
        ::close(m_fd);
    // This and m_done make a second call harmless, such as the destructor's after Fail or Commit.
    m_fd = -1;
    if (!m_done && !m_temporary.empty())
        ::unlink(m_temporary.c_str());
    m_done = true;
}

void ReplacingFileWriter::Fail(int error) {
    m_failed = true;
    m_error = error;
    Discard();
    throw UserFileError(m_target, error);
}

void ReplacingFileWriter::ThrowFinished() const {
    if (m_failed)
        throw UserFileError(m_target, m_error);
    throw UserFileError(m_target, "already written");
}

void ReplacingFileWriter::Write(const void* data, size_t size) {
    if (m_failed || m_done)
        ThrowFinished();
    int error = 0;
    if (!WriteAll(m_fd, static_cast<const uint8_t*>(data), size, error))
        Fail(error);
    m_written += size;
}

void ReplacingFileWriter::WriteAt(uint64_t offset, const void* data, size_t size) {
    if (m_failed || m_done)
        ThrowFinished();
    const auto* bytes = static_cast<const uint8_t*>(data);
    while (size > 0) {
        // pwrite leaves the file position alone, so a later Write continues where the last one
        // ended; m_written is not raised either.
        const ssize_t put = ::pwrite(m_fd, bytes, size, static_cast<off_t>(offset));
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            Fail(put < 0 ? errno : ENOSPC);
        bytes += put;
        offset += static_cast<uint64_t>(put);
        size -= static_cast<size_t>(put);
    }
}

void ReplacingFileWriter::Commit() {
    if (m_failed || m_done)
        ThrowFinished();
    if (m_temporary.empty()) {
        // A device or a pipe: nothing to sync, only the close can still fail.
        const int fd = m_fd;
        // Cleared before the close, so that Discard, reached through Fail, does not close the same
        // descriptor twice.
        m_fd = -1;
        if (::close(fd) != 0)
            Fail(errno);
        m_done = true;
        return;
    }
    CommitTemporary();
}

void ReplacingFileWriter::CommitTemporary() {
    // With a umask of 022, 0666 becomes 0644. mkostemp creates its file with 0600, so the mode has
    // to be set for a new file too.
    const unsigned mode = m_mode.value_or(0666 & ~CurrentUmask());
    // Synced before the rename, so that the target's name is not moved to contents the disk may
    // not hold yet.
    if (::fchmod(m_fd, mode) != 0 || ::fsync(m_fd) != 0)
        Fail(errno);
    const int fd = m_fd;
    m_fd = -1;
    if (::close(fd) != 0)
        Fail(errno);
    if (m_existing == Existing::Keep) {
        // link fails when the name exists, where rename would replace it.
        if (::link(m_temporary.c_str(), m_resolved.c_str()) != 0)
            Fail(errno);
    } else if (::rename(m_temporary.c_str(), m_resolved.c_str()) != 0) {
        Fail(errno);
    }
    // link leaves the file under two names, and this drops the temporary one; after a rename that
    // name is already gone.
    if (m_existing == Existing::Keep)
        ::unlink(m_temporary.c_str());
    // Set only here, since until the new name is in place Discard must still remove the temporary.
    m_done = true;
}

void WriteUserFile(const std::string& nativePath, std::span<const uint8_t> bytes, std::optional<unsigned> mode) {
    WriteUserFile(nativePath, bytes.data(), bytes.size(), mode);
}

void WriteUserFile(const std::string& nativePath, const void* data, size_t size, std::optional<unsigned> mode) {
    ReplacingFileWriter writer(nativePath);
    if (mode)
        writer.SetMode(*mode);
    writer.Write(data, size);
    writer.Commit();
}
