// The user's files: how the system reads the files a user hands it and writes
// every file it makes for a user (schematics, plug-ins, chunks, WAVs, presets,
// caches, settings). Rules in docs/files.md.
//
// Writing never destroys what it replaces: the bytes go to a private temporary
// file beside the target, and only when every write, fsync and close
// succeeded is it renamed over the target. On any failure the temporary is
// removed, the target is left as it was and the caller gets the reason.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

// "PATH: reason"; the parts apart for callers that word it themselves.
class UserFileError : public std::runtime_error {
public:
    // The reason is the system's text for the errno value.
    UserFileError(const std::string& path, int error);
    UserFileError(const std::string& path, const std::string& reason, int error = 0);
    const std::string& Path() const { return m_path; }
    const std::string& Reason() const { return m_reason; }
    // The errno value behind it; 0 when the system reported nothing.
    int Error() const { return m_error; }

private:
    std::string m_path;
    std::string m_reason;
    int m_error;
};

// The whole of a regular file (UTF-8 path). A folder, a device or a pipe, a
// missing file and a read error throw UserFileError.
std::vector<uint8_t> ReadUserFile(const std::string& nativePath);
// The same with a size limit: a file of more than maxBytes throws
// UserFileError ("File too large") before or while it is read.
std::vector<uint8_t> ReadUserFile(const std::string& nativePath, uint64_t maxBytes);

// The same check for readers that take only part of a file: a descriptor
// (close-on-exec, the caller's to close) and the file's size.
int OpenUserFileForReading(const std::string& nativePath, uint64_t& size);

// Writes one file through a temporary beside it. A target that exists and is
// not a regular file (a device such as /dev/null, a pipe) is written in place,
// since renaming over it would replace the device; a folder is refused. A
// symbolic link keeps pointing where it did: the file it leads to is replaced.
class ReplacingFileWriter {
public:
    enum class Existing { Replace,
                          Keep };

    // Creates the temporary (mkstemp); throws UserFileError. With Keep, an
    // existing target is an error at Commit and is never replaced.
    explicit ReplacingFileWriter(const std::string& nativeTarget, Existing existing = Existing::Replace);
    // Removes the temporary unless Commit succeeded.
    ~ReplacingFileWriter();
    ReplacingFileWriter(const ReplacingFileWriter&) = delete;
    ReplacingFileWriter& operator=(const ReplacingFileWriter&) = delete;

    // Throws UserFileError; after a failure every later call throws too.
    void Write(const void* data, size_t size);
    void Write(std::span<const uint8_t> bytes) { Write(bytes.data(), bytes.size()); }
    uint64_t BytesWritten() const { return m_written; }
    // Overwrites bytes already written (a header whose sizes are known only
    // at the end); the write position stays. Throws UserFileError, also on a
    // pipe, which cannot be written at an offset.
    void WriteAt(uint64_t offset, const void* data, size_t size);

    // Permission bits of the result. Default: those of the file replaced,
    // else 0666 less the process's umask, as a plain creation would give.
    void SetMode(unsigned mode) { m_mode = mode; }

    // fsync, close, rename over the target; throws UserFileError.
    void Commit();
    // Drops what was written; the target stays as it was.
    void Discard() noexcept;

    const std::string& TargetPath() const { return m_target; }

private:
    [[noreturn]] void Fail(int error);
    [[noreturn]] void ThrowFinished() const;
    void CommitTemporary();

    std::string m_target;     // as the caller named it, for messages
    std::string m_resolved;   // the file replaced (a link's destination)
    std::string m_temporary;  // empty when writing in place
    int m_error = 0;          // of the first failure
    int m_fd = -1;
    Existing m_existing;
    uint64_t m_written = 0;
    std::optional<unsigned> m_mode;
    bool m_failed = false;
    bool m_done = false;
};

// One call for a file made whole in memory; throws UserFileError.
void WriteUserFile(const std::string& nativePath, std::span<const uint8_t> bytes,
                   std::optional<unsigned> mode = std::nullopt);
void WriteUserFile(const std::string& nativePath, const void* data, size_t size,
                   std::optional<unsigned> mode = std::nullopt);
