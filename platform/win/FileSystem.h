// The file-system edge: stored paths are Windows-1252 texts that may use
// backslashes and drive letters; the system calls take UTF-8 paths with
// slashes. Every path goes through ToNativePath before it reaches the system,
// and names read back from the system go through FromNativePath.
#pragma once

#include "platform/mfc/String.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Backslash becomes '/', a leading drive ("C:") is dropped, Windows-1252 becomes UTF-8.
std::string ToNativePath(const CString& path);
// UTF-8 to Windows-1252; characters the code page lacks become '?'.
CString FromNativePath(const std::string& path);
// A stored path's text after its last "\" or "/"; the whole path without
// one. A drive ("C:name") is no separator.
std::string_view FileNamePartOf(std::string_view path);

// The user's home folder: $HOME, else the password database; empty when neither gives one.
std::string GetHomeFolder();
// $XDG_CONFIG_HOME, or $HOME/.config when it is unset or relative; empty without a home.
std::string GetConfigHomeFolder();
// $XDG_DATA_HOME, or $HOME/.local/share when it is unset or relative; empty without a home.
std::string GetDataHomeFolder();
// The folders of $XDG_CONFIG_DIRS that are absolute, or /etc/xdg when it is unset or empty.
std::vector<std::string> GetConfigFolders();
// A user folder of user-dirs.dirs: XDG_<name>_DIR ("DESKTOP", "MUSIC" ...),
// else $HOME/<fallback>; empty without a home.
std::string GetUserDirsFolder(std::string_view name, std::string_view fallback);
// The documents folder: XDG_DOCUMENTS_DIR of user-dirs.dirs, else $HOME/Documents; empty without a home.
std::string GetDocumentsHomeFolder();
// The executable of this process (/proc/self/exe); empty when it cannot be read.
std::string GetExecutablePath();

// Creates the folder and every missing one above it with the given mode;
// true when the folder exists afterwards.
bool CreateFolderTree(const std::string& nativePath, unsigned mode);

// One entry of a folder listing.
struct FolderEntry {
    CString name;
    bool isFolder = false;        // a folder, or a link to one
    bool isLinkToFolder = false;  // a symbolic link that leads to a folder
};

// Whether a name's letters must match in case: this file system's names do;
// a folder search as the stored files expect it does not.
enum class LetterCase { Sensitive,
                        Ignored };
// A folder search's match of one name: '*' any run, '?' one character,
// nothing else special; a final ".*" also matches a name without it.
bool MatchesWildcard(std::string_view name, std::string_view pattern, LetterCase letterCase);

// The entries of a folder whose names match the pattern ('*' and '?', as a
// folder search does, letter case counting; "." and ".." included when they
// match). The pattern is the last component of the path; the folder is
// everything before it.
std::vector<FolderEntry> FindEntries(const CString& pathPattern);
// True when an entry exists at the path; the last component may hold '*' and '?'.
bool EntryExists(const CString& path);
// One folder, as _mkdir makes it; true when it was created.
bool MakeFolder(const CString& path);
// Copies a file through ReplacingFileWriter (platform/win/UserFile.h): a
// failed copy leaves the target as it was. Fails on an existing target unless
// overwrite is set.
bool CopyFileTo(const CString& source, const CString& target, bool overwrite);
// Free bytes of the volume that holds the path (all free blocks).
std::optional<std::uint64_t> GetFreeBytes(const CString& path);
