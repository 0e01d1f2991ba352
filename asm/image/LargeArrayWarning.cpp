#include "asm/image/LargeArrayWarning.h"

#include "base/Preferences.h"
#include "platform/win/Diagnostics.h"

namespace {

constexpr const char* kLargeArrayText =
    "This code declares an array of more than 6,000,000 elements. Very large arrays use a lot of memory "
    "in every sound process and can make building the stream slow.";

}  // namespace

void ShowLargeArrayWarning() {
    // Array constructors run under the stream lock, so the flag is never
    // tested and set by two threads at once.
    Preferences& preferences = GetPreferences();
    if (preferences.m_largeArrayWarningShown)
        return;
    preferences.m_largeArrayWarningShown = true;
    // The diagnostics sink never blocks: it is safe under the stream lock.
    ShowMessageBox(kLargeArrayText, "Warning", MB_OK | MB_ICONWARNING);
}
