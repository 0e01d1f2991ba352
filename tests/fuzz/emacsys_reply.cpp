// Any sequence of 65-byte replies through the Emacsys link's reply handling,
// starting from each send and receive phase: every text stays within its
// bounds and the inputs and values stay in range.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "components/hardware/EmacsysDevice.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    static constexpr int32_t kPhases[] = {0, 1, 2, 3, 4, 5, 6, 9999, 1111, 2222, -1, -2};
    const int32_t phase = kPhases[data[0] % std::size(kPhases)];
    EmacsysDevice link;
    link.SetSendPhase(phase);
    link.SetReceivePhase(phase);
    for (size_t at = 1; at < size; at += kHidReportSize - 1) {
        // Byte 0 is the report id; the rest as the module sent it, zero after
        // a short last reply.
        std::array<uint8_t, kHidReportSize> report{};
        std::copy_n(data + at, std::min(kHidReportSize - 1, size - at), report.begin() + 1);
        link.ApplyReply(report);
        if (link.GetReceivedMessage().GetLength() > EmacsysDevice::kMaxMessageCharacters ||
            link.GetSenderNumber().GetLength() > static_cast<int>(kHidReportSize) - 4 ||
            link.GetMessagePartIndex() > EmacsysDevice::kMaxMessageParts - 1)
            std::abort();
    }
    return 0;
}
