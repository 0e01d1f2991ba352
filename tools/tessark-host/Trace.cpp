#include "tools/tessark-host/Trace.h"

#include <cstdarg>

Trace::~Trace() {
    if (m_file != nullptr)
        std::fclose(m_file);
}

bool Trace::Open(const std::string& path) {
    m_file = std::fopen(path.c_str(), "w");
    return m_file != nullptr;
}

void Trace::Line(const char* format, ...) {
    if (m_file == nullptr)
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    va_list arguments;
    va_start(arguments, format);
    std::vfprintf(m_file, format, arguments);
    va_end(arguments);
    std::fputc('\n', m_file);
}

std::string HexBytes(const unsigned char* bytes, size_t count) {
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < count; ++i) {
        if (i > 0)
            text += ' ';
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 15];
    }
    return text;
}
