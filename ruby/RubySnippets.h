// The Ruby component's snippet library: text files under the user's
// "\Snippets" folder that the "+" menu lists, the default code of new
// components, and the installed snippets copied into the library once.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/mfc/String.h"
#include "platform/win/Menu.h"

// Depth first: a folder's name, its snippets one deeper, then its folders.
// An entry followed by a deeper one is a folder; texts hold one entry per
// snippet, in the order of the snippets among the names.
struct SnippetTree {
    std::vector<CString> names;
    std::vector<int> depths;
    std::vector<CString> texts;
    // One per name: the entry is a folder, even one that holds nothing.
    std::vector<bool> folders;
};

// Folders deeper than this are not walked, and files larger than the limit
// are left out like unreadable ones: the menu is read on every click.
inline constexpr int kSnippetMaxDepth = 16;
inline constexpr std::uintmax_t kSnippetMaxBytes = 1u << 20;

CString GetSnippetFolder();
CString GetDefaultCodePath();

// The "*.txt" files of the folder and its sub-folders ("{default}" left
// out), names without the extension, each level in name order. Symbolic
// links are not followed.
SnippetTree ReadSnippetTree(const CString& folder);

// Copies the files and folders below `installed` into `user`: a name that
// exists there already (a user's file) is kept, and links are not followed.
void CopySnippetFolder(const CString& installed, const CString& user);
// The first call in the process makes the user's folder and copies the
// install folder's "\Snippets" into it.
void CopyInstalledSnippetsOnce();

// The code's bytes through a temporary beside the file, renamed over it: a
// failed write leaves the old file. False with the system's reason.
bool WriteCodeFile(const CString& path, const CString& code, CString& reason);
// The default code, or "" when it cannot be read.
CString LoadDefaultCode();

// The snippet menu under a menu bar that owns it (GetSubMenu 0): the title
// "Add Code Snippets", the snippets with the commands kSnippetFirstCommand +
// the index of their text, folders as submenus (one that holds nothing greyed
// and empty, so that it takes no index), then a separator and the three
// commands "Set Default", "Save Snippet..." and "Open Snippets Folder...".
inline constexpr UINT kSnippetFirstCommand = 64000;
HMENU BuildSnippetMenu(const SnippetTree& tree);
