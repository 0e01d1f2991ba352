/*
 * Turns the data text into the bytes to send, cut at the send limit, and keeps a status log that
 * sheds its oldest lines.
 */
#include "components/system/NetworkText.h"

#include <algorithm>

#include "platform/crt/HexText.h"

std::vector<uint8_t> NetworkSendBytes(const CString& text, bool hex) {
    const std::string_view view = text.View();
    if (hex)
        return HexPairsToBytes(view, {HexPairRead::Scan, BadHexPair::Zero}, kMaxNetworkSendBytes);
    const size_t count = std::min(view.size(), static_cast<size_t>(kMaxNetworkSendBytes));
    return std::vector<uint8_t>(view.begin(), view.begin() + static_cast<std::ptrdiff_t>(count));
}

void NetworkStatusLog::Append(const CString& message) {
    m_text.append(message.View());
    m_text.append("\r\n");
    if (m_text.size() <= kLimit)
        return;
    // Drop whole lines from the front until the rest fits, keeping the newest.
    size_t cut = 0;
    while (m_text.size() - cut > kLimit) {
        const size_t end = m_text.find("\r\n", cut);
        // Stops when the line at cut is the last one, so the newest message survives whole even if
        // it alone exceeds kLimit.
        if (end == std::string::npos || end + 2 >= m_text.size())
            break;
        cut = end + 2;
    }
    m_text.erase(0, cut);
}
