/*
 * Stores the export's message texts in the string table, where LoadResourceString finds them by
 * number. ReportLibrariesLeftOut puts the list of names between a beginning (19200 or 19201) and
 * an ending (19218 or 19219), so each pair has to read as one message. Registration must come
 * before the first lookup of these ids.
 */
#include "editor/export/ExportTexts.h"

#include <mutex>

#include "platform/win/StringTable.h"

void RegisterExportTexts() {
    static std::once_flag once;
    // Later calls skip the block, and a thread arriving during the first call waits until all the
    // texts are set.
    std::call_once(once, [] {
        SetResourceString(19200, "These libraries could not be put into the application: ");
        SetResourceString(19201, "These libraries could not be put into the plug-in: ");
        SetResourceString(19218,
                          ".\nThe application was written without them. Check that each is a 64-bit shared "
                          "library and exists, then export again, or place them beside the application.");
        SetResourceString(19219,
                          ".\nThe plug-in was written without them. Check that each is a 64-bit shared library "
                          "and exists, then export again, or place them where the plug-in can find them.");
        // The one %s takes the target path, so whoever formats this text or the next must pass
        // exactly one string.
        SetResourceString(19202,
                          "The application cannot be written to\n%s\nbecause that path is in use or is not a file "
                          "we may replace (a folder, a link or a read-only file). Close the program that uses it "
                          "or choose another name or folder.");
        SetResourceString(19203,
                          "The plug-in cannot be written to\n%s\nbecause that path is in use or is not a file we "
                          "may replace (a folder, a link or a read-only file). Close the host that has it loaded "
                          "or choose another name or folder.");
    });
}
