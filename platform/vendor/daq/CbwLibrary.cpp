/*
 * Binds the board library's calls on demand and hands them out as one table. GetCbwApi binds
 * through the shared loader and refreshes the table under a lock; EnsureCbwDll builds on it and
 * adds the message for the user.
 */
#include "platform/vendor/daq/CbwLibrary.h"

#include <mutex>

#include "platform/dynlib/MissingLibraryNotice.h"

namespace {

MissingLibraryNotice g_notice{
    0,
    "The DAQ board components need the board library libcbw.so.\n%s.\nInstall a build of it for this system, or "
    "set its full path under the settings key Devices\\Libraries, value DAQ. Until then the boards report "
    "NOBOARD."};

std::mutex g_lock;
CbwApi g_api{};

}  // namespace

OptionalLibrary& GetCbwLibrary() {
    // The order of these names is the order of the arguments to TakeEntryPoints, and cbAIn must
    // stay at index 0, which GetCbwApi compares.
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
        // Filled in a local first, so a failed take leaves the previous table whole.
        CbwApi api{};
        if (!library.TakeEntryPoints(api.aIn, api.toEngUnits, api.tIn, api.vIn, api.dIn, api.dBitOut,
                                     api.dConfigPort, api.dConfigBit, api.aOut, api.cIn, api.cLoad, api.setConfig))
            return nullptr;
        g_api = api;
    }
    return &g_api;
}

bool EnsureCbwDll(bool showMessage, bool onlyOnce) {
    if (GetCbwApi() != nullptr)
        return true;
    if (showMessage)
        TellLibraryMissing(g_notice, GetCbwLibrary().GetProblem(), onlyOnce);
    return false;
}
