#include "platform/vendor/daq/CbwLibrary.h"

#include <atomic>
#include <mutex>

#include "platform/mfc/String.h"
#include "platform/win/Diagnostics.h"

namespace {

constexpr const char* kMessage =
    "The DAQ board components need the board library libcbw.so.\n%s.\nInstall a build of it for this system, or "
    "set its full path under the settings key Devices\\Libraries, value DAQ. Until then the boards report "
    "NOBOARD.";

std::atomic<bool> g_told{false};
std::mutex g_lock;
CbwApi g_api{};

}  // namespace

OptionalLibrary& GetCbwLibrary() {
    static OptionalLibrary library({{"DAQ", "libcbw.so"}},
                                   {"cbAIn", "cbToEngUnits", "cbTIn", "cbVIn", "cbDIn", "cbDBitOut",
                                    "cbDConfigPort", "cbDConfigBit", "cbAOut", "cbCIn", "cbCLoad", "cbSetConfig"});
    return library;
}

const CbwApi* GetCbwApi() {
    OptionalLibrary& library = GetCbwLibrary();
    if (!library.Bind())
        return nullptr;
    std::lock_guard lock(g_lock);
    // A loader pointed at other files since binds anew.
    if (g_api.aIn != library.EntryPoint<decltype(CbwApi::aIn)>(0)) {
        g_api = CbwApi{library.EntryPoint<decltype(CbwApi::aIn)>(0),
                       library.EntryPoint<decltype(CbwApi::toEngUnits)>(1),
                       library.EntryPoint<decltype(CbwApi::tIn)>(2),
                       library.EntryPoint<decltype(CbwApi::vIn)>(3),
                       library.EntryPoint<decltype(CbwApi::dIn)>(4),
                       library.EntryPoint<decltype(CbwApi::dBitOut)>(5),
                       library.EntryPoint<decltype(CbwApi::dConfigPort)>(6),
                       library.EntryPoint<decltype(CbwApi::dConfigBit)>(7),
                       library.EntryPoint<decltype(CbwApi::aOut)>(8),
                       library.EntryPoint<decltype(CbwApi::cIn)>(9),
                       library.EntryPoint<decltype(CbwApi::cLoad)>(10),
                       library.EntryPoint<decltype(CbwApi::setConfig)>(11)};
    }
    return &g_api;
}

bool EnsureCbwDll(bool showMessage, bool onlyOnce) {
    if (GetCbwApi() != nullptr)
        return true;
    if (!showMessage)
        return false;
    if (onlyOnce && g_told.exchange(true))
        return false;
    g_told.store(true);
    CString text(kMessage);
    text.Replace("%s", CString(std::string_view(GetCbwLibrary().GetProblem())).GetString());
    ShowMessageBox(text.GetString(), "", MB_OK | MB_ICONWARNING);
    return false;
}
