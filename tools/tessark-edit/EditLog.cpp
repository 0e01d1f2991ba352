#include "tools/tessark-edit/EditLog.h"

#include <sys/stat.h>

EditLog::EditLog(const std::string& path) : m_path(path) {
    // Makes its temporary beside the file (or opens a device), and so finds
    // every reason the file could not be written before the old log is touched.
    auto writer = std::make_unique<ReplacingFileWriter>(path);
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode))
        m_inPlace = std::move(writer);
}

void EditLog::Write(const std::string& lines) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_failure || m_closed)
        return;
    if (!m_inPlace) {
        m_text += lines;
        Publish();
        return;
    }
    try {
        m_inPlace->Write(lines.data(), lines.size());
        m_published = true;
    } catch (const UserFileError& error) {
        m_failure = std::make_unique<UserFileError>(error);
    }
}

void EditLog::Publish() noexcept {
    try {
        WriteUserFile(m_path, m_text.data(), m_text.size());
        m_published = true;
    } catch (const UserFileError& error) {
        m_failure = std::make_unique<UserFileError>(error);
    } catch (const std::exception& error) {
        m_failure = std::make_unique<UserFileError>(m_path, error.what());
    }
}

void EditLog::Close() noexcept {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_closed)
        return;
    m_closed = true;
    if (m_failure)
        return;
    if (!m_inPlace) {
        // A run that logged nothing still leaves its (empty) log.
        if (!m_published)
            Publish();
        return;
    }
    try {
        m_inPlace->Commit();
    } catch (const UserFileError& error) {
        m_failure = std::make_unique<UserFileError>(error);
    }
}
