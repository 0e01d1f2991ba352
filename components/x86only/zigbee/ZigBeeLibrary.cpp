#include "components/x86only/zigbee/ZigBeeLibrary.h"

#include <atomic>
#include <mutex>

#include "platform/dynlib/DeviceLibraries.h"
#include "platform/win/Diagnostics.h"
#include "platform/win/StringTable.h"

namespace {

constexpr UINT kZigBeeMessageId = 19209;
constexpr const char* kZigBeeMessageText =
    "ZigBee devices need the coordinator's device library libZBDevice.so.\n%s.\nNo Linux build of the vendor's "
    "library is known; a library built to the declarations of platform/vendor/zigbee/ZBDevice.h works. Set its "
    "full path under the settings key Devices\\Libraries, value ZBDevice.";

std::atomic<bool> g_zigBeeTold{false};

OptionalLibrary& ZigBeeLoader() {
    static OptionalLibrary loader({{"ZBDevice", kZigBeeLibraryFile}},
                                  {"ZBDevInitialize", "ZBClearNode", "ZBDevInvalidate", "ZBGetZBNodeByIEEE",
                                   "AddDeviceByIEEE", "ZBCheckDeviceAlive"});
    return loader;
}

}  // namespace

const ZigBeeApi* GetZigBeeApi() {
    static std::mutex lock;
    static ZigBeeApi api{};
    static bool bound = false;
    std::lock_guard guard(lock);
    if (bound)
        return &api;
    OptionalLibrary& loader = ZigBeeLoader();
    if (!loader.Bind())
        return nullptr;
    api = ZigBeeApi{loader.EntryPoint<ZBDevInitializeCall>(0), loader.EntryPoint<ZBClearNodeCall>(1),
                    loader.EntryPoint<ZBDevInvalidateCall>(2), loader.EntryPoint<ZBGetZBNodeByIEEECall>(3),
                    loader.EntryPoint<AddDeviceByIEEECall>(4), loader.EntryPoint<ZBCheckDeviceAliveCall>(5)};
    bound = true;
    return &api;
}

bool EnsureZBDeviceDll(bool showMessage, bool onlyOnce) {
    if (GetZigBeeApi() != nullptr)
        return true;
    if (!showMessage)
        return false;
    if (onlyOnce && g_zigBeeTold.exchange(true))
        return false;
    g_zigBeeTold.store(true);
    if (LoadResourceString(kZigBeeMessageId).IsEmpty())
        SetResourceString(kZigBeeMessageId, kZigBeeMessageText);
    CString text = LoadResourceString(kZigBeeMessageId);
    text.Replace("%s", CString(std::string_view(ZigBeeLoader().GetProblem())).GetString());
    ShowMessageBox(text.GetString(), "", MB_OK | MB_ICONWARNING);
    return false;
}
