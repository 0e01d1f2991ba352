// Arbitrary text through the send path's hex decoding, and arbitrary bytes
// through the received-data text and hex forms: one byte per whole pair, at
// most the send limit, and the hex form of bytes decodes back to them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "components/system/NetworkText.h"
#include "components/system/SyncInstSocket.h"
#include "platform/crt/HexText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (NetworkSendBytes(CString(text), true).size() != std::min(size / 2, size_t{kMaxNetworkSendBytes}))
        std::abort();
    const int count = static_cast<int>(size);
    const CString plain = SocketBytesToText(data, count, false);
    if (plain.View() != text)
        std::abort();
    const CString hex = SocketBytesToText(data, count, true);
    if (hex.GetLength() != 2 * count)
        std::abort();
    const std::vector<uint8_t> back = HexPairsToBytes(hex.View(), {HexPairRead::Scan, BadHexPair::Zero});
    if (back != std::vector<uint8_t>(data, data + size))
        std::abort();
    return 0;
}
