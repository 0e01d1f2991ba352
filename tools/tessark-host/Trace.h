#pragma once

#include "platform/win/UserFile.h"

#include <memory>
#include <mutex>
#include <string>

// The --trace file: one line per event, nothing that changes between runs
// (no pointers, no clock times), so two runs can be compared with cmp. It is
// written through ReplacingFileWriter: an earlier trace is replaced only by a
// whole one, also when the run itself fails.
class Trace {
public:
    Trace() = default;
    // Keeps what was traced when Close did not run (a failed run).
    ~Trace();
    Trace(const Trace&) = delete;
    Trace& operator=(const Trace&) = delete;

    // Throws UserFileError when the file cannot be created.
    void Open(const std::string& path);
    bool IsOpen() const { return m_writer != nullptr; }
    // Writes the rest and replaces the file; throws UserFileError, also for a
    // write that failed earlier.
    void Close();

    void Line(const char* format, ...) __attribute__((format(printf, 2, 3)));

private:
    // Caller holds m_mutex; never throws (lines come from the audio thread too).
    void Flush();

    std::unique_ptr<ReplacingFileWriter> m_writer;
    std::string m_buffer;
    bool m_failed = false;
    std::mutex m_mutex;
};

// Bytes as space-separated hex pairs.
std::string HexBytes(const unsigned char* bytes, size_t count);
