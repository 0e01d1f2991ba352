// Reply messages from a board through the record reader: the first byte
// picks whether the rest is taken as hexadecimal text as it stands or as
// bytes turned into text. Every record read stays within the message: its
// data is part of the text, and there are never more records than bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "components/hardware/BoardProtocol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    if (data[0] & 1) {
        static constexpr char kDigits[] = "0123456789ABCDEF";
        std::string hex;
        for (unsigned char c : text) {
            hex += kDigits[c >> 4];
            hex += kDigits[c & 0xF];
        }
        text = hex;
    }
    const CString message{std::string_view(text)};
    const std::vector<board::Reply> replies = board::ReadReplies(message);
    if (replies.size() > text.size() / 2 + 1)
        std::abort();
    for (const board::Reply& reply : replies) {
        if (reply.letter == 'C' && reply.data.GetLength() > 2 * board::DataByteCount(reply.values[1]))
            std::abort();
        if (!reply.data.IsEmpty() && text.find(reply.data.View()) == std::string::npos)
            std::abort();
    }
    return 0;
}
