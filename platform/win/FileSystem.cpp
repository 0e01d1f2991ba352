/*
 * Translates stored Windows-1252 paths into native UTF-8 ones and back, and does folder lookup,
 * searching, copying and free-space queries on top of POSIX calls. Functions that take a CString
 * path convert it with ToNativePath before the system sees it, while the folder getters return
 * native strings directly. The home-based getters build on GetHomeFolder, and GetUserDirsFolder
 * also reads a file below the configuration folder. EntryExists hands wildcard paths to
 * FindEntries, which judges names with MatchesWildcard. Nothing is cached between calls, and a
 * failing system call shows up as false, an empty result or nullopt.
 */
#include "platform/win/FileSystem.h"

#include "platform/mfc/Codepage.h"
#include "platform/win/UserFile.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

// Accepts null so that a getenv result can be passed straight in.
bool IsAbsolute(const char* path) {
    return path != nullptr && path[0] == '/';
}

// A relative value in the variable counts as unset. The fallback must start with a slash, since it
// is appended to the home folder as it is.
std::string HomeRelative(const char* variable, const char* fallback) {
    const char* value = std::getenv(variable);
    if (IsAbsolute(value))
        return value;
    const std::string home = GetHomeFolder();
    return home.empty() ? std::string() : home + fallback;
}

// The cast matters for bytes from 0x80 up: tolower is undefined for negative values other than
// EOF, and char may be signed.
char Lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

bool SameCharacter(char a, char b, LetterCase letterCase) {
    return a == b || (letterCase == LetterCase::Ignored && Lower(a) == Lower(b));
}

// '*' any run of characters, '?' one character; nothing else is special. One
// pass with a single point to return to: a later star settles what the
// earlier ones took, so no pattern takes more than name times pattern steps.
bool MatchesPattern(std::string_view name, std::string_view pattern, LetterCase letterCase) {
    std::size_t n = 0;
    std::size_t p = 0;
    // Example: "xaab" against "*ab". The star first takes nothing, then "x"; "a" matches but the
    // second "a" is not "b", so the star grows to "xa" and the remaining "ab" fits.
    std::size_t starPattern = std::string_view::npos;
    std::size_t starName = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || SameCharacter(pattern[p], name[n], letterCase))) {
            ++n, ++p;
        } else if (p < pattern.size() && pattern[p] == '*') {
            starPattern = p++;
            starName = n;
        } else if (starPattern != std::string_view::npos) {
            p = starPattern + 1;
            n = ++starName;
        } else {
            return false;
        }
    }
    // Stars left over at the end of the name match the empty run, so "ab" fits "ab**".
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

bool HasWildcard(std::string_view text) {
    return text.find_first_of("*?") != std::string_view::npos;
}

// "$HOME/x" or an absolute path, with the file's backslash escapes.
std::string UserDirValue(std::string_view value, const std::string& home) {
    std::string path;
    for (std::size_t i = 0; i < value.size(); ++i) {
        // The character after a backslash is taken literally; a lone backslash at the very end
        // stays in the path.
        if (value[i] == '\\' && i + 1 < value.size())
            ++i;
        path += value[i];
    }
    if (path == "$HOME" || path == "$HOME/")
        return home;
    // Dropping five characters keeps the slash: "$HOME/Music" with home "/home/u" gives
    // "/home/u/Music".
    if (path.starts_with("$HOME/"))
        return home + path.substr(5);
    return IsAbsolute(path.c_str()) ? path : std::string();
}

// Owns one file descriptor and closes it on every way out of a scope. Copying is disabled because
// two owners would close the same number twice; a negative value marks a failed open.
class Descriptor {
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor() {
        if (m_fd >= 0)
            close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int Get() const { return m_fd; }

private:
    int m_fd;
};

// Reads to the end of the file; false on a read error.
bool CopyContents(int from, ReplacingFileWriter& to) {
    char buffer[65536];
    while (true) {
        const ssize_t count = read(from, buffer, sizeof buffer);
        // A signal may interrupt the read before any data arrives; that is no error, so the read
        // is repeated.
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return false;
        if (count == 0)
            return true;
        to.Write(buffer, static_cast<std::size_t>(count));
    }
}

}  // namespace

std::string ToNativePath(const CString& path) {
    std::string_view bytes = path.View();
    // "C:\a\b" becomes "/a/b", while "C:name" becomes the relative "name".
    if (bytes.size() >= 2 && bytes[1] == ':' && ((bytes[0] >= 'A' && bytes[0] <= 'Z') || (bytes[0] >= 'a' && bytes[0] <= 'z')))
        bytes.remove_prefix(2);
    std::string native = Cp1252ToUtf8(bytes);
    // Replacing bytes after the conversion is sound because UTF-8 never uses the backslash byte
    // inside a longer character.
    for (char& ch : native) {
        if (ch == '\\')
            ch = '/';
    }
    return native;
}

CString FromNativePath(const std::string& path) {
    return CString(Utf8ToCp1252(path));
}

std::string GetHomeFolder() {
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] != '\0')
        return home;
    struct passwd entry;
    struct passwd* result = nullptr;
    char buffer[4096];
    // getpwuid_r also returns 0 when the user has no entry, so result must be checked too. pw_dir
    // points into buffer; returning it as a string copies it in time.
    if (getpwuid_r(getuid(), &entry, buffer, sizeof buffer, &result) == 0 && result != nullptr && IsAbsolute(result->pw_dir))
        return result->pw_dir;
    return {};
}

std::string GetConfigHomeFolder() {
    return HomeRelative("XDG_CONFIG_HOME", "/.config");
}

std::string GetDataHomeFolder() {
    return HomeRelative("XDG_DATA_HOME", "/.local/share");
}

std::vector<std::string> GetConfigFolders() {
    const char* value = std::getenv("XDG_CONFIG_DIRS");
    if (value == nullptr || value[0] == '\0')
        return {"/etc/xdg"};
    std::vector<std::string> folders;
    std::string_view rest = value;
    while (true) {
        const std::size_t colon = rest.find(':');
        const std::string folder(rest.substr(0, colon));
        // Relative and empty items are skipped: "/a::b:/c" gives "/a" and "/c". If nothing
        // absolute remains, the list is empty and /etc/xdg is not put in.
        if (IsAbsolute(folder.c_str()))
            folders.push_back(folder);
        if (colon == std::string_view::npos)
            break;
        rest.remove_prefix(colon + 1);
    }
    return folders;
}

std::string GetUserDirsFolder(std::string_view name, std::string_view fallback) {
    const std::string home = GetHomeFolder();
    if (home.empty())
        return {};
    const std::string configHome = GetConfigHomeFolder();
    // If the file cannot be opened, the first getline fails and the fallback below is used.
    std::ifstream dirs(configHome + "/user-dirs.dirs");
    const std::string prefix = "XDG_" + std::string(name) + "_DIR=\"";
    std::string line;
    while (std::getline(dirs, line)) {
        if (!line.starts_with(prefix) || line.size() < prefix.size() + 1)
            continue;
        const std::size_t close = line.rfind('"');
        // Without a closing quote, rfind finds the opening one, which is the last character of the
        // prefix, and the line is skipped.
        if (close < prefix.size())
            continue;
        const std::string path = UserDirValue(std::string_view(line).substr(prefix.size(), close - prefix.size()), home);
        if (!path.empty())
            return path;
    }
    return home + "/" + std::string(fallback);
}

std::string GetDocumentsHomeFolder() { return GetUserDirsFolder("DOCUMENTS", "Documents"); }

std::string GetExecutablePath() {
    char buffer[4096];
    const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer);
    // readlink adds no terminator and cuts long targets silently, so a completely filled buffer is
    // treated as a failure.
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof buffer)
        return {};
    return std::string(buffer, static_cast<std::size_t>(length));
}

bool CreateFolderTree(const std::string& nativePath, unsigned mode) {
    struct stat info;
    // The search starts at 1 to step over a leading slash: "/a/b" is handled as "/a", then "/a/b".
    // The mkdir results are ignored because the final stat decides, which also covers a folder
    // another process creates meanwhile.
    for (std::size_t slash = nativePath.find('/', 1);; slash = nativePath.find('/', slash + 1)) {
        const std::string part = nativePath.substr(0, slash);
        if (!part.empty() && stat(part.c_str(), &info) != 0)
            mkdir(part.c_str(), mode);
        if (slash == std::string::npos)
            break;
    }
    return stat(nativePath.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::vector<FolderEntry> FindEntries(const CString& pathPattern) {
    const std::string native = ToNativePath(pathPattern);
    const std::size_t slash = native.rfind('/');
    // "/x*" leaves an empty folder part, meaning the root; a path without a slash searches the
    // current folder.
    std::string folder = native.substr(0, slash == std::string::npos ? 0 : slash);
    if (slash == std::string::npos)
        folder.assign(1, '.');
    else if (folder.empty())
        folder.assign(1, '/');
    const std::string pattern = slash == std::string::npos ? native : native.substr(slash + 1);
    std::vector<FolderEntry> entries;
    if (pattern.empty())
        return entries;

    DIR* directory = opendir(folder.c_str());
    if (directory == nullptr)
        return entries;
    // Wildcards are matched on Windows-1252 text so that '?' stands for one character; in UTF-8 an
    // accented letter would take two bytes. A pattern without wildcards is compared with the
    // native name exactly.
    const CString ansiPattern = FromNativePath(pattern);
    while (const dirent* item = readdir(directory)) {
        FolderEntry entry;
        entry.name = FromNativePath(item->d_name);
        const bool matches = HasWildcard(ansiPattern.View())
                                 ? MatchesWildcard(entry.name.View(), ansiPattern.View(), LetterCase::Sensitive)
                                 : pattern == item->d_name;
        if (!matches)
            continue;
        struct stat info;
        // This call follows links, so a dangling link fails here and is still listed, with
        // isFolder false. The link test below relies on isFolder being set first.
        if (fstatat(dirfd(directory), item->d_name, &info, 0) == 0)
            entry.isFolder = S_ISDIR(info.st_mode);
        struct stat linkInfo;
        if (fstatat(dirfd(directory), item->d_name, &linkInfo, AT_SYMLINK_NOFOLLOW) == 0)
            entry.isLinkToFolder = S_ISLNK(linkInfo.st_mode) && entry.isFolder;
        entries.push_back(std::move(entry));
    }
    closedir(directory);
    return entries;
}

// The result is a view into the caller's text and must not outlive it; a path ending in a
// separator gives an empty name.
std::string_view FileNamePartOf(std::string_view path) {
    const std::size_t separator = path.find_last_of("\\/");
    return separator == std::string_view::npos ? path : path.substr(separator + 1);
}

bool MatchesWildcard(std::string_view name, std::string_view pattern, LetterCase letterCase) {
    if (MatchesPattern(name, pattern, letterCase))
        return true;
    // A folder search lets a final ".*" match a name without extension.
    return pattern.ends_with(".*") && MatchesPattern(name, pattern.substr(0, pattern.size() - 2), letterCase);
}

bool EntryExists(const CString& path) {
    const std::string native = ToNativePath(path);
    if (native.empty())
        return false;
    const std::size_t slash = native.rfind('/');
    const std::string_view last = slash == std::string::npos ? std::string_view(native)
                                                             : std::string_view(native).substr(slash + 1);
    if (HasWildcard(last))
        return !FindEntries(path).empty();
    struct stat info;
    // lstat looks at the link itself, so a dangling link counts as existing.
    return lstat(native.c_str(), &info) == 0;
}

bool MakeFolder(const CString& path) {
    const std::string native = ToNativePath(path);
    // The process umask reduces the mode. An existing folder or a missing parent gives false.
    return !native.empty() && mkdir(native.c_str(), 0777) == 0;
}

bool CopyFileTo(const CString& source, const CString& target, bool overwrite) {
    Descriptor from(open(ToNativePath(source).c_str(), O_RDONLY | O_CLOEXEC));
    struct stat info;
    // Checking the opened descriptor rather than the path ensures that the file tested is the one
    // copied; folders and devices are refused.
    if (from.Get() < 0 || fstat(from.Get(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    try {
        using Existing = ReplacingFileWriter::Existing;
        ReplacingFileWriter to(ToNativePath(target), overwrite ? Existing::Replace : Existing::Keep);
        // Only the permission bits carry over; set-user-ID, set-group-ID and sticky bits are
        // masked off.
        to.SetMode(info.st_mode & 0777);
        if (!CopyContents(from.Get(), to))
            return false;
        to.Commit();
    } catch (const UserFileError&) {
        return false;
    }
    return true;
}

std::optional<std::uint64_t> GetFreeBytes(const CString& path) {
    struct statvfs info;
    if (statvfs(ToNativePath(path).c_str(), &info) != 0)
        return std::nullopt;
    // Blocks are counted in f_frsize units: 1000 free blocks of 4096 bytes give 4096000. Widening
    // before the multiplication keeps large volumes from overflowing a narrower type.
    return static_cast<std::uint64_t>(info.f_bfree) * info.f_frsize;
}
