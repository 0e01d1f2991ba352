/*
 * Collects formatted trace lines in memory and passes them to the file writer in larger pieces.
 * Line and Close take the mutex and call Flush under it; a failed write is only noted there, since
 * Line may run on the audio thread, and surfaces when Close commits.
 */
#include "tools/tessark-host/Trace.h"

#include <cstdarg>
#include <cstdio>
#include <span>

#include "platform/crt/HexText.h"

namespace {

constexpr size_t kFlushBytes = 1 << 16;

}  // namespace

Trace::~Trace() {
    if (m_writer == nullptr)
        return;
    try {
        Close();
    } catch (const UserFileError& error) {
        std::fprintf(stderr, "tessark-host: %s\n", error.what());
    }
}

void Trace::Open(const std::string& path) {
    m_writer = std::make_unique<ReplacingFileWriter>(path);
}

void Trace::Close() {
    std::unique_ptr<ReplacingFileWriter> writer;
    {
        // Taking the writer out under the lock turns later Line calls into no-ops, and a second
        // Close finds nothing to commit. Flush must come first, as it needs m_writer.
        std::lock_guard<std::mutex> lock(m_mutex);
        Flush();
        writer = std::move(m_writer);
    }
    if (writer == nullptr)
        return;
    // Commit throws the earlier failure when there was one.
    writer->Commit();
}

void Trace::Flush() {
    if (m_failed || m_buffer.empty() || m_writer == nullptr)
        return;
    try {
        m_writer->Write(m_buffer.data(), m_buffer.size());
    } catch (const UserFileError&) {
        m_failed = true;
    }
    m_buffer.clear();
}

void Trace::Line(const char* format, ...) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_writer == nullptr)
        return;
    char line[1024];
    va_list arguments;
    va_start(arguments, format);
    const int length = std::vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    // vsnprintf returns the full length without the terminator, so 1023 characters still fit and
    // 1024 do not. The arguments are used up by then and have to be started again.
    if (length >= static_cast<int>(sizeof line)) {
        std::string longLine(static_cast<size_t>(length) + 1, '\0');
        va_start(arguments, format);
        std::vsnprintf(longLine.data(), longLine.size(), format, arguments);
        va_end(arguments);
        longLine.pop_back();
        m_buffer += longLine;
    } else if (length > 0) {
        m_buffer.append(line, static_cast<size_t>(length));
    }
    m_buffer += '\n';
    if (m_buffer.size() >= kFlushBytes)
        Flush();
}

std::string HexBytes(const unsigned char* bytes, size_t count) {
    return BytesToHexText(std::span(bytes, count), HexCase::Lower, " ");
}
