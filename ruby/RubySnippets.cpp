/*
 * Reads a folder of small text files into a flat, depth-first list, turns such a list into a popup
 * menu, and seeds and saves the files on disk. ReadSnippetTree and BuildSnippetMenu share one
 * contract: the nth snippet among the names owns the nth text and the nth menu command, so a file
 * skipped while reading must be missing from all the lists. Errors while reading or copying are
 * taken as error codes, so one bad entry is passed over and the rest still go through.
 */
#include "ruby/RubySnippets.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <system_error>

#include "base/FileUtilities.h"
#include "base/Folders.h"
#include "platform/win/FileSystem.h"
#include "ruby/TitleMenu.h"

namespace fs = std::filesystem;

namespace {

bool IsTextFileName(const fs::path& path) {
    std::string extension = path.extension().string();
    // The unsigned char parameter matters: std::tolower is undefined for negative values, which a
    // plain char holds for bytes above 127.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == ".txt";
}

// The entries of a folder in name order; nothing when it cannot be read.
std::vector<fs::directory_entry> SortedEntries(const fs::path& folder) {
    std::vector<fs::directory_entry> entries;
    std::error_code error;
    // A failing step ends the walk but keeps the entries gathered before it.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        entries.push_back(*it);
    // The directory iterator promises no order, and the menu's command numbers depend on this one.
    std::sort(entries.begin(), entries.end(),
              [](const fs::directory_entry& a, const fs::directory_entry& b) { return a.path() < b.path(); });
    return entries;
}

// symlink_status describes a link itself, not its target, so a link to a folder answers false and
// no walk can loop through one.
bool IsRealFolder(const fs::directory_entry& entry) {
    std::error_code error;
    return fs::is_directory(entry.symlink_status(error));
}

bool IsRealFile(const fs::directory_entry& entry) {
    std::error_code error;
    return fs::is_regular_file(entry.symlink_status(error));
}

// Leaves text untouched on failure. A file of exactly 1,048,576 bytes passes; one byte more is
// refused before it is opened.
bool ReadSmallFile(const fs::path& path, CString& text) {
    std::error_code error;
    const std::uintmax_t size = fs::file_size(path, error);
    if (error || size > kSnippetMaxBytes)
        return false;
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return false;
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (file.bad())
        return false;
    text = CString(std::string_view(bytes));
    return true;
}

void ReadFolder(const fs::path& folder, int depth, SnippetTree& tree) {
    const std::vector<fs::directory_entry> entries = SortedEntries(folder);
    for (const fs::directory_entry& entry : entries) {
        if (!IsRealFile(entry) || !IsTextFileName(entry.path()))
            continue;
        const std::string name = entry.path().stem().string();
        CString text;
        // The default code is skipped at every level, not just at the top, and before anything is
        // read.
        if (name == "{default}" || !ReadSmallFile(entry.path(), text))
            continue;
        tree.names.push_back(FromNativePath(name));
        tree.depths.push_back(depth + 1);
        // Only snippets add a text, while names, depths and folders grow together for both kinds
        // of entry.
        tree.texts.push_back(text);
        tree.folders.push_back(false);
    }
    // The top folder has depth 0, so folders are listed down to depth 16, and the snippets inside
    // those get depth 17.
    if (depth + 1 > kSnippetMaxDepth)
        return;
    for (const fs::directory_entry& entry : entries) {
        if (!IsRealFolder(entry))
            continue;
        tree.names.push_back(FromNativePath(entry.path().filename().string()));
        tree.depths.push_back(depth + 1);
        tree.folders.push_back(true);
        ReadFolder(entry.path(), depth + 1, tree);
    }
}

void CopyFolder(const fs::path& from, const fs::path& to, int depth) {
    std::error_code error;
    fs::create_directories(to, error);
    for (const fs::directory_entry& entry : SortedEntries(from)) {
        const fs::path target = to / entry.path().filename();
        // Whatever the user has under that name stays, a link included.
        const bool taken = fs::exists(fs::symlink_status(target, error));
        // A folder merges into an existing real folder of the same name, but not into a file or
        // link that holds the name.
        if (IsRealFolder(entry) && depth < kSnippetMaxDepth) {
            if (!taken || fs::is_directory(fs::symlink_status(target, error)))
                CopyFolder(entry.path(), target, depth + 1);
        } else if (IsRealFile(entry) && !taken) {
            fs::copy_file(entry.path(), target, fs::copy_options::skip_existing, error);
        }
    }
}

}  // namespace

CString GetSnippetFolder() { return GetUserDataFolder() + "\\Snippets"; }

CString GetDefaultCodePath() { return GetSnippetFolder() + "\\{default}.txt"; }

SnippetTree ReadSnippetTree(const CString& folder) {
    SnippetTree tree;
    ReadFolder(fs::path(ToNativePath(folder)), 0, tree);
    return tree;
}

void CopySnippetFolder(const CString& installed, const CString& user) {
    const fs::path from(ToNativePath(installed));
    std::error_code error;
    if (!fs::is_directory(fs::symlink_status(from, error)))
        return;
    CopyFolder(from, fs::path(ToNativePath(user)), 0);
}

// Later callers do nothing, and concurrent ones wait for the first. An installed snippet the user
// has deleted is copied again in the next process.
void CopyInstalledSnippetsOnce() {
    static std::once_flag copied;
    std::call_once(copied, [] {
        EnsureFolderExists(GetSnippetFolder());
        CopySnippetFolder(GetInstallFolder() + "\\Snippets", GetSnippetFolder());
    });
}

bool WriteCodeFile(const CString& path, const CString& code, CString& reason) {
    return WriteFileReplacing(path, code.GetString(), static_cast<size_t>(code.GetLength()), reason);
}

CString LoadDefaultCode() {
    CString text;
    if (!ReadSmallFile(fs::path(ToNativePath(GetDefaultCodePath())), text))
        return CString();
    return text;
}

HMENU BuildSnippetMenu(const SnippetTree& tree) {
    CTitleMenu title;
    title.AddTitle(CString("Add Code Snippets"));
    // The menus from the title down to the folder being filled.
    std::vector<HMENU> open{title.GetSafeHmenu()};
    UINT next = kSnippetFirstCommand;
    const size_t count = std::min(tree.names.size(), tree.depths.size());
    for (size_t i = 0; i < count; ++i) {
        const int depth = tree.depths[i];
        // Leaving folders closes one menu per level. Depths 1, 2, 3, 1 give up = 2 at the last
        // entry, which pops back to the title.
        for (int up = i > 0 ? tree.depths[i - 1] - depth : 0; up > 0 && open.size() > 1; --up)
            open.pop_back();
        const bool opens = i + 1 < count && tree.depths[i + 1] > depth;
        const bool folder = opens || (i < tree.folders.size() && tree.folders[i]);
        const char* name = tree.names[i].GetString();
        if (!folder) {
            AppendMenuA(open.back(), MF_STRING, next++, name);
            continue;
        }
        HMENU submenu = CreatePopupMenu();
        AppendMenuA(open.back(), MF_POPUP | (opens ? 0u : static_cast<UINT>(MF_GRAYED)),
                    reinterpret_cast<UINT_PTR>(submenu), name);
        if (opens)
            open.push_back(submenu);
    }
    title.AppendSeparator();
    for (const char* command : {"Set Default", "Save Snippet...", "Open Snippets Folder..."})
        AppendMenuA(title.GetSafeHmenu(), MF_STRING, next++, command);
    HMENU bar = CreateMenu();
    // Detach gives up the wrapper's hold on the popup, which now belongs to the bar; destroying
    // the bar destroys the submenus too.
    AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(title.Detach()), "Dummy");
    return bar;
}
