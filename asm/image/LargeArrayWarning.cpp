#include "asm/image/LargeArrayWarning.h"

#include <atomic>

#include "platform/win/Diagnostics.h"

namespace {

constexpr const char* kLargeArrayText =
    "This code declares an array of more than 6,000,000 elements. Very large arrays use a lot of memory "
    "in every sound process and can make building the stream slow.";

std::atomic<bool> g_largeArrayWarningShown{false};

} // namespace

void ShowLargeArrayWarning()
{
    if (g_largeArrayWarningShown.exchange(true))
        return;
    // The diagnostics sink never blocks: it is safe under the stream lock.
    ShowMessageBox(kLargeArrayText, "Warning", MB_OK | MB_ICONWARNING);
}

bool LargeArrayWarningShown()
{
    return g_largeArrayWarningShown.load();
}

void ResetLargeArrayWarning()
{
    g_largeArrayWarningShown.store(false);
}
