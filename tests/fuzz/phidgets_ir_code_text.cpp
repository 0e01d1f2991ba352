// Infrared code texts of any content: parse, then transmit to a library stand
// in that reads the data by the record's bit count, as the library does. The
// data buffer is exactly the library's size, so a read past it is caught.
// A code that parses formats back to a text that parses to the same record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "components/hardware/phidgets/InstPhidgetsText.h"

namespace {

volatile unsigned g_sink;

void Transmit(const unsigned char* data, const PhidgetIrCodeInfo& info) {
    const int bytes = (info.bitCount + 7) / 8;
    for (int i = 0; i < bytes; ++i)
        g_sink = g_sink + data[i];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
    const CString text(std::string_view(reinterpret_cast<const char*>(input), size));
    unsigned char data[kPhidgetIrMaxData];
    int length = -1;
    PhidgetIrCodeInfo info;
    if (!CInstPhidgetsIR::ParseCodeText(text, data, length, info))
        return 0;
    if (length < 0 || length > kPhidgetIrMaxData)
        std::abort();
    Transmit(data, info);
    // The text form ends the repeats at the first zero and writes the mask up
    // to its first zero byte; masks holding separators or white space do not
    // survive it. Other records come back the same.
    bool plain = true;
    bool ended = false;
    for (int32_t repeat : info.repeat) {
        plain = plain && !(ended && repeat != 0);
        ended = ended || repeat == 0;
    }
    bool maskEnded = false;
    for (unsigned char c : info.toggleMask) {
        plain = plain && !(maskEnded && c != 0) && (c == 0 || std::strchr(",| \t\r\n\v\f", c) == nullptr);
        maskEnded = maskEnded || c == 0;
    }
    if (!plain)
        return 0;
    PhidgetIrCodeInfo back;
    if (!CInstPhidgetsIR::ParseCodeInfo(CInstPhidgetsIR::FormatCodeInfo(info), back))
        std::abort();
    if (std::memcmp(&back.bitCount, &info.bitCount, sizeof(info)) != 0)
        std::abort();
    return 0;
}
