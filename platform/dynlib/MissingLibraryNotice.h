// What a feature tells the user when the library it needs is missing: one
// message box, at most once per run when the caller asks for that.
#pragma once

#include <atomic>
#include <string>

#include "platform/win/Types.h"

struct MissingLibraryNotice {
    // The string table's entry that holds the text (filled with the text when
    // empty), or 0 to show the text as it is.
    UINT messageId = 0;
    // "%s" stands for what went wrong; it is replaced, never used as a format.
    const char* text = "";
    std::atomic<bool> told{false};
};

// Shows the notice with the problem in the application's message box, unless
// onlyOnce is set and the notice was shown before.
void TellLibraryMissing(MissingLibraryNotice& notice, const std::string& problem, bool onlyOnce);
