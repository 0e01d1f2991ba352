/*
 * Shows a missing-library warning, preferring the string table's wording and filling in the
 * problem.
 */
#include "platform/dynlib/MissingLibraryNotice.h"

#include <string_view>

#include "platform/mfc/String.h"
#include "platform/win/Diagnostics.h"
#include "platform/win/StringTable.h"

void TellLibraryMissing(MissingLibraryNotice& notice, const std::string& problem, bool onlyOnce) {
    // The exchange marks the notice as told even without onlyOnce, so an unconditional showing
    // also silences later once-only calls.
    if (notice.told.exchange(true) && onlyOnce)
        return;
    CString text(notice.text);
    if (notice.messageId != 0) {
        if (LoadResourceString(notice.messageId).IsEmpty())
            SetResourceString(notice.messageId, notice.text);
        text = LoadResourceString(notice.messageId);
    }
    text.Replace("%s", CString(std::string_view(problem)).GetString());
    ShowMessageBox(text.GetString(), "", MB_OK | MB_ICONWARNING);
}
