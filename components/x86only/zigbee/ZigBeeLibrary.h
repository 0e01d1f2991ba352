// libZBDevice.so, opened on first use (the settings value
// Devices\Libraries\ZBDevice may name another path), and its presence check.
#pragma once

#include <string>

#include "platform/vendor/zigbee/ZBDevice.h"

struct ZigBeeApi {
    ZBDevInitializeCall initialize;
    ZBClearNodeCall clearNode;
    ZBDevInvalidateCall invalidate;
    ZBGetZBNodeByIEEECall nodeByAddress;
    AddDeviceByIEEECall addDevice;
    ZBCheckDeviceAliveCall checkAlive;
};

// The bound calls, or null when the library is missing. Tries again at every
// call until bound; never tells the user (EnsureZBDeviceDll does).
const ZigBeeApi* GetZigBeeApi();

// The library file's default name.
inline constexpr const char* kZigBeeLibraryFile = "libZBDevice.so";
