// The file a download collects its bytes in: made with an unpredictable name
// in $TMPDIR (prefix "t", mode 0600, close-on-exec), kept open for the
// owner's lifetime and deleted with it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class DownloadFile {
public:
    DownloadFile();
    ~DownloadFile();
    DownloadFile(const DownloadFile&) = delete;
    DownloadFile& operator=(const DownloadFile&) = delete;

    bool IsOpen() const { return m_descriptor >= 0; }
    const std::string& GetPath() const { return m_path; }
    bool Truncate();
    bool Append(const std::vector<uint8_t>& bytes);
    // 0 when the size cannot be read.
    int64_t GetSize() const;
    // The whole file; empty when it cannot be read.
    std::vector<uint8_t> ReadAll() const;

private:
    std::string m_path;
    int m_descriptor = -1;
};
