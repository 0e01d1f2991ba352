// Reports of any length and content into text, and any text into a report;
// queue texts and removal fragments of any content. The first byte splits
// the input into the report (or the texts) and the fragment.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "components/hardware/HidDevice.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    const size_t split = 1 + (data[0] % (size < 2 ? 1 : size - 1));
    // Exactly the report's bytes, so a read past them is caught.
    const std::vector<uint8_t> report(data + 1, data + split);
    const CString text = HidReportText(report);
    const size_t expected = report.empty() ? 0 : 2 * (report.size() - 1);
    if (static_cast<size_t>(text.GetLength()) != expected)
        std::abort();
    for (char c : text.View()) {
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')))
            std::abort();
    }
    // The text of a report gives the report back.
    if (report.size() <= kHidReportSize) {
        const std::vector<uint8_t> back = HidReportFromText(text);
        for (size_t i = 1; i < report.size(); ++i) {
            if (back[i] != report[i])
                std::abort();
        }
    }
    const std::string_view rest(reinterpret_cast<const char*>(data + split), size - split);
    const std::vector<uint8_t> written = HidReportFromText(CString(rest));
    if (written.size() != kHidReportSize || written[0] != 0)
        std::abort();

    // Queue pieces of the rest, remove the first piece as a fragment.
    HidDevice device;
    const size_t piece = 1 + data[0] % 8;
    for (size_t at = 0; at < rest.size(); at += piece)
        device.QueueSend(CString(rest.substr(at, piece)));
    const CString fragment(rest.substr(0, piece / 2));
    const size_t before = device.GetQueuedCount();
    device.RemoveQueued(fragment);
    if (device.GetQueuedCount() > before || (fragment.IsEmpty() && device.GetQueuedCount() != 0))
        std::abort();
    return 0;
}
