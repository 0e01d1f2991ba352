/*
 * Turns received serial bytes into texts, texts into the bytes to send, and keeps a size-capped
 * log. Feed passes bytes through ComPortByteText and hands finished messages to the caller's
 * callback. An unfinished message stays in m_message between calls, so a message may arrive split
 * over several reads.
 */
#include "components/hardware/ComPortText.h"

#include "platform/crt/HexText.h"

std::string ComPortByteText(uint8_t byte, bool hex) {
    std::string text;
    if (hex)
        AppendHexByte(text, byte, HexCase::Upper);
    else if (byte != 0)
        text += static_cast<char>(byte);
    return text;
}

void ComPortFramer::Feed(const uint8_t* bytes, size_t count, const Mode& mode,
                         const std::function<void(const CString&)>& deliver) {
    for (size_t i = 0; i < count; ++i) {
        const uint8_t byte = bytes[i];
        if (!mode.terminatorOn) {
            deliver(CString(std::string_view(ComPortByteText(byte, mode.hex))));
            continue;
        }
        // The raw byte is compared before it becomes text, so the terminator works the same in
        // hexadecimal mode.
        if (byte == mode.terminator) {
            deliver(CString(std::string_view(m_message)));
            m_message.clear();
            continue;
        }
        m_message += ComPortByteText(byte, mode.hex);
        // In hexadecimal mode a byte adds two characters, so the limit is reached after half as
        // many bytes.
        if (m_message.size() >= kMessageLimit) {
            deliver(CString(std::string_view(m_message)));
            m_message.clear();
        }
    }
}

std::vector<uint8_t> ComPortSendBytes(const CString& text, bool hex, bool noTrailingZero) {
    const std::string_view view(text.GetString(), static_cast<size_t>(text.GetLength()));
    if (hex)
        return HexPairsToBytes(view, {HexPairRead::Scan, BadHexPair::Zero});
    std::vector<uint8_t> bytes(view.begin(), view.end());
    if (!noTrailingZero)
        bytes.push_back(0);
    return bytes;
}

void ComPortLog::Append(const CString& text) {
    m_text.append(text.GetString(), static_cast<size_t>(text.GetLength()));
    if (m_text.size() <= kLimit)
        return;
    // Drops whole lines from the front down to three quarters of the limit,
    // so that a full log is not moved on every append; the newest line stays
    // even when it alone is longer.
    size_t cut = 0;
    // With kLimit 1048576 the cut goes on until at most 786432 bytes remain.
    while (m_text.size() - cut > kLimit / 4 * 3) {
        const size_t end = m_text.find('\n', cut);
        if (end == std::string::npos || end + 1 >= m_text.size())
            break;
        cut = end + 1;
    }
    m_text.erase(0, cut);
}
