// What the two network components share: the send limit, the bytes of the
// data text and the capped status log.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/mfc/String.h"

constexpr int kMaxNetworkSendBytes = 0x3FFFF;

// The bytes a send puts on the wire: the data text, or its hex decoding, cut
// at kMaxNetworkSendBytes. Hex pairs read as scanf's "%X" would (leading white
// space skipped, stopping at the first other character) and give their low
// eight bits; a pair that holds no hexadecimal number gives 0, so a text of n
// pairs sends n bytes. A trailing odd character is ignored.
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
