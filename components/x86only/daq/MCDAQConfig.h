// The configuration texts of the DAQ board components: comma separated
// items (carriage returns and line feeds separate too), each looked at by
// its first letter. The text comes from the schematic and is untrusted: only
// the first 256 items are read, an item longer than 64 characters is
// ignored, and every channel and line number is checked before it is used.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

enum class MCDAQModel { USB1208FS,
                        USB1608FS,
                        USBTEMP };

struct MCDAQSettings {
    static constexpr int kChannels = 8;
    static constexpr int kLines = 8;

    // USB-1208FS ports and analog mode.
    bool portAInput = true;
    bool portBInput = true;
    bool singleEnded = true;
    // USB-1608FS and USB-TEMP lines.
    bool lineInputs[kLines] = {true, true, true, true, true, true, true, true};
    int32_t ranges[kChannels] = {1, 1, 1, 1, 1, 1, 1, 1};
    // USB-TEMP.
    int32_t scales[kChannels] = {};
    bool voltageMode = false;
};

constexpr size_t kMCDAQMaxItems = 256;
constexpr size_t kMCDAQMaxItemLength = 64;

// Reads the text's items over the settings. A text without items restores
// the defaults and answers true. On the USB-TEMP the voltage mode is off
// unless an item turns it on; on the USB-1208FS single-ended mode sets every
// range back to BIP10VOLTS.
bool ApplyMCDAQText(MCDAQModel model, std::string_view text, MCDAQSettings& settings);

// The library code of a range name on that board; BIP10VOLTS for a name it
// does not accept.
int32_t MCDAQRangeCode(MCDAQModel model, std::string_view name);
