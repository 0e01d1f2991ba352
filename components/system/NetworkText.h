// What the two network components share: the send limit, hex decoding of the
// data text and the capped status log.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/mfc/String.h"

constexpr int kMaxNetworkSendBytes = 0x3FFFF;

// Decodes the first pairs of the text: each pair reads as scanf's "%X" would
// (leading white space skipped, stopping at the first other character) and
// gives its low eight bits. A pair that holds no hexadecimal number gives 0.
// A trailing odd character is ignored; at most maxBytes bytes.
std::vector<uint8_t> HexTextToBytes(std::string_view text, size_t maxBytes);

// The bytes a send puts on the wire: the data text, or its hex decoding, cut
// at kMaxNetworkSendBytes.
std::vector<uint8_t> NetworkSendBytes(const CString& text, bool hex);

// The status log: each message followed by CR LF. Remote peers can post
// without end, so it keeps at most kLimit bytes by dropping its oldest whole
// lines (a single newer line longer than that stays whole).
class NetworkStatusLog {
public:
    static constexpr size_t kLimit = 1 << 20;

    void Append(const CString& message);
    void Clear() { m_text.clear(); }
    CString Text() const { return CString(std::string_view(m_text)); }
    size_t Size() const { return m_text.size(); }

private:
    std::string m_text;
};
