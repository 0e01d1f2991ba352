// The --log file, which scripts read while the editor runs. Each write
// replaces the file with the whole log so far, through the replacing writer:
// a reader sees only whole lines, and a failed write leaves the last whole
// log (at first, the file as it was before the run). A pipe or a device is
// written in place as the lines come.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "platform/win/UserFile.h"

class EditLog {
public:
    // Throws UserFileError when the file cannot be written at all (a folder,
    // a missing folder, no right to make a file there); the file stays as it was.
    explicit EditLog(const std::string& path);
    EditLog(const EditLog&) = delete;
    EditLog& operator=(const EditLog&) = delete;

    // Whole lines, each ending in a newline, from any thread (the script's
    // and the GUI thread's). Never throws (lines come from window callbacks):
    // the first failure is kept, and nothing is written after it.
    void Write(const std::string& lines);
    // Writes what is left (an empty log too); nothing is written after it.
    void Close() noexcept;
    // The first failure, if any; read after Close.
    const UserFileError* Failure() const { return m_failure.get(); }

private:
    // Caller holds m_mutex.
    void Publish() noexcept;

    std::mutex m_mutex;

    std::string m_path;
    std::string m_text;
    // A pipe or a device, written in place; null for a file.
    std::unique_ptr<ReplacingFileWriter> m_inPlace;
    std::unique_ptr<UserFileError> m_failure;
    bool m_published = false;
    bool m_closed = false;
};
