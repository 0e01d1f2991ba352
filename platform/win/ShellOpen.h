// Opening a file or folder with the desktop's own handler, as the shell's
// "open" and "explore" verbs do.
#pragma once

#include <string>
#include <vector>

// Starts xdg-open on the path (UTF-8) with an argument vector and no shell,
// and does not wait for it. Where dialogs answer from the script (headless)
// nothing starts and the path is only recorded. False for an empty path, one
// that xdg-open would read as an option, or when xdg-open cannot start.
bool ShellOpen(const std::string& nativePath);
// The paths recorded instead of opened, oldest first; the record empties.
std::vector<std::string> TakeRecordedShellOpens();
