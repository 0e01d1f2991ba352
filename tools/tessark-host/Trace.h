#pragma once

#include <cstdio>
#include <mutex>
#include <string>

// The --trace file: one line per event, nothing that changes between runs
// (no pointers, no clock times), so two runs can be compared with cmp.
class Trace {
public:
    Trace() = default;
    ~Trace();
    Trace(const Trace&) = delete;
    Trace& operator=(const Trace&) = delete;

    // False when the file cannot be created.
    bool Open(const std::string& path);
    bool IsOpen() const { return m_file != nullptr; }

    void Line(const char* format, ...) __attribute__((format(printf, 2, 3)));

private:
    std::FILE* m_file = nullptr;
    std::mutex m_mutex;
};

// Bytes as space-separated hex pairs.
std::string HexBytes(const unsigned char* bytes, size_t count);
