// What the COM port component does with bytes and texts, apart from the
// port: received bytes gathered into messages, send texts made into bytes,
// and its capped log.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/mfc/String.h"

// One received byte as text: two upper-case hexadecimal digits, or the
// character itself (none for a zero byte, as "%c" into a C string gives).
std::string ComPortByteText(uint8_t byte, bool hex);

// Gathers the texts of received bytes. With the terminator on, a byte equal
// to the terminator ends a message (not included); without it each byte is a
// message. A message that never meets its terminator is delivered once it
// reaches kMessageLimit characters, so a peer cannot grow it without end.
class ComPortFramer {
public:
    static constexpr size_t kMessageLimit = 262144;

    struct Mode {
        bool hex = false;
        bool terminatorOn = true;
        uint8_t terminator = 0;
    };

    void Feed(const uint8_t* bytes, size_t count, const Mode& mode, const std::function<void(const CString&)>& deliver);
    void Clear() { m_message.clear(); }
    size_t Pending() const { return m_message.size(); }

private:
    std::string m_message;
};

// The bytes a send writes: hexadecimal digit pairs read as "%X" (an odd last
// digit ignored), or the text followed by a zero byte unless noTrailingZero.
std::vector<uint8_t> ComPortSendBytes(const CString& text, bool hex, bool noTrailingZero);

// The log: appended texts carry their own line ends. It keeps at most kLimit
// bytes by dropping its oldest whole lines (a single newest line longer than
// that stays whole).
class ComPortLog {
public:
    static constexpr size_t kLimit = 1 << 20;

    void Append(const CString& text);
    void Clear() { m_text.clear(); }
    CString Text() const { return CString(std::string_view(m_text)); }
    size_t Size() const { return m_text.size(); }

private:
    std::string m_text;
};
