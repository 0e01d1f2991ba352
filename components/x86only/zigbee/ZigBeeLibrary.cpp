/*
 * Binds the six calls of the ZigBee device library on first success and hands the same table to
 * later callers. The presence check runs that same binding and, on failure, can pass the loader's
 * problem text to the user notice.
 */
#include "components/x86only/zigbee/ZigBeeLibrary.h"

#include <mutex>

#include "platform/dynlib/DeviceLibraries.h"
#include "platform/dynlib/MissingLibraryNotice.h"

namespace {

MissingLibraryNotice g_zigBeeNotice{
    19209,
    "ZigBee devices need the coordinator's device library libZBDevice.so.\n%s.\nNo Linux build of the vendor's "
    "library is known; a library built to the declarations of platform/vendor/zigbee/ZBDevice.h works. Set its "
    "full path under the settings key Devices\\Libraries, value ZBDevice."};

OptionalLibrary& ZigBeeLoader() {
    static OptionalLibrary loader({{"ZBDevice", kZigBeeLibraryFile}},
                                  {"ZBDevInitialize", "ZBClearNode", "ZBDevInvalidate", "ZBGetZBNodeByIEEE",
                                   "AddDeviceByIEEE", "ZBCheckDeviceAlive"});
    return loader;
}

}  // namespace

const ZigBeeApi* GetZigBeeApi() {
    // The lock covers both the table and the flag, so two threads cannot bind at once. The table
    // is static, so a returned pointer stays valid after the lock is released.
    static std::mutex lock;
    static ZigBeeApi api{};
    static bool bound = false;
    std::lock_guard guard(lock);
    if (bound)
        return &api;
    OptionalLibrary& loader = ZigBeeLoader();
    if (!loader.Bind())
        return nullptr;
    // Filled locally first, so a failed take leaves the shared table untouched.
    ZigBeeApi taken{};
    if (!loader.TakeEntryPoints(taken.initialize, taken.clearNode, taken.invalidate, taken.nodeByAddress,
                                taken.addDevice, taken.checkAlive))
        return nullptr;
    api = taken;
    bound = true;
    return &api;
}

bool EnsureZBDeviceDll(bool showMessage, bool onlyOnce) {
    if (GetZigBeeApi() != nullptr)
        return true;
    if (showMessage)
        TellLibraryMissing(g_zigBeeNotice, ZigBeeLoader().GetProblem(), onlyOnce);
    return false;
}
