// Configuration texts of the DAQ board components, of any content: the first
// byte picks the board and whether to start from the defaults or from a
// changed configuration, the rest is the text. Every range is one that the
// board accepts (BIP10VOLTS otherwise), every scale a known one, the USB-TEMP
// keeps the ranges of channels 0 to 3, single-ended mode on the USB-1208FS
// leaves every range at BIP10VOLTS, and applying the same text again changes
// nothing.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string_view>

#include "components/x86only/daq/MCDAQConfig.h"

namespace {

bool OneOf(int32_t value, std::initializer_list<int32_t> accepted) {
    return std::find(accepted.begin(), accepted.end(), value) != accepted.end();
}

bool Same(const MCDAQSettings& a, const MCDAQSettings& b) {
    return a.portAInput == b.portAInput && a.portBInput == b.portBInput && a.singleEnded == b.singleEnded &&
           a.voltageMode == b.voltageMode && std::equal(a.lineInputs, a.lineInputs + 8, b.lineInputs) &&
           std::equal(a.ranges, a.ranges + 8, b.ranges) && std::equal(a.scales, a.scales + 8, b.scales);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    const MCDAQModel model = static_cast<MCDAQModel>(data[0] % 3);
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    MCDAQSettings settings;
    if ((data[0] & 0x80) != 0) {
        settings.portAInput = false;
        settings.singleEnded = false;
        settings.lineInputs[3] = false;
        settings.ranges[2] = 14;
        settings.scales[5] = 2;
    }
    const MCDAQSettings start = settings;
    ApplyMCDAQText(model, text, settings);
    for (int channel = 0; channel < 8; ++channel) {
        const int32_t range = settings.ranges[channel];
        bool known = false;
        switch (model) {
            case MCDAQModel::USB1208FS:
                known = settings.singleEnded ? range == 1 : OneOf(range, {15, 1, 0, 16, 2, 14, 3, 4});
                break;
            case MCDAQModel::USB1608FS:
                known = OneOf(range, {14, 4, 6, 1}) || range == start.ranges[channel];
                break;
            case MCDAQModel::USBTEMP:
                known = channel < 4 ? range == start.ranges[channel] || range == 1
                                    : OneOf(range, {1, 0, 2, 3}) || range == start.ranges[channel];
                break;
        }
        if (!known || !OneOf(settings.scales[channel], {0, 1, 2, 4, 5}))
            std::abort();
    }
    MCDAQSettings again = settings;
    ApplyMCDAQText(model, text, again);
    if (!Same(settings, again))
        std::abort();
    return 0;
}
