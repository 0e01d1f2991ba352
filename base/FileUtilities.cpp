/*
 * Splits and builds path texts, then checks, creates, lists, copies, reads and writes whole files
 * through CFile and the platform's file helpers. The path functions work on text alone, and the
 * disk functions use them to join and take apart names. Nothing is kept between calls, so each
 * answer reflects the disk at that moment. The readers catch CException around their reads and
 * close with Abort, while IsZipStream works on a stream its caller owns. WriteFileReplacing ties
 * the parts together: folder text, missing folders, then the replacing writer.
 */
#include "base/FileUtilities.h"

#include "base/StringHelpers.h"
#include "platform/mfc/File.h"
#include "platform/win/FileSystem.h"
#include "platform/win/UserFile.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace {

// Holds both separators, so a cleaned name stays inside its folder, and the wildcards, which
// PathExists would take as a pattern.
constexpr const char* kCharactersNotInFileNames = "\\/:*?\"<>|";

bool IsDotEntry(const CString& name) {
    return name == "." || name == "..";
}

}  // namespace

std::string FileMissingError::Describe() const {
    return "Assumed existing file, actually doesn't exist";
}

CString GetFolderPart(const CString& path) {
    const std::string_view name = FileNamePartOf(path.View());
    if (name.size() == path.View().size())
        return {};
    // The extra 1 drops the separator: "C:\a\b.txt" has 10 characters and its name 5, so the first
    // 4, "C:\a", remain. "/b" gives an empty text, just as a bare name does.
    return CString(path.View().substr(0, path.View().size() - name.size() - 1));
}

CString GetFileNamePart(const CString& path) {
    return CString(FileNamePartOf(path.View()));
}

CString SplitExtension(CString& path) {
    const int dot = path.ReverseFind('.');
    if (dot < 0)
        return {};
    // The extension is taken before Truncate removes it: "take.2.wav" leaves "take.2" and returns
    // ".wav".
    CString extension = path.Mid(dot);
    path.Truncate(dot);
    return extension;
}

void MakeUniqueFileName(const CString& folder, CString& name, const CString& extension) {
    RemoveChars(name, kCharactersNotInFileNames);
    // Numbers are added to the cleaned name, not to the last attempt, so a taken "a" leads to
    // "a-1" and then "a-2", not "a-1-2".
    const CString base = name;
    for (int number = 1; PathExists(folder + "\\" + name + extension); ++number)
        name = FormatText("%s-%d", base.GetString(), number);
}

bool EnsureFolderExists(const CString& path) {
    if (PathExists(path))
        return true;
    // Each separator ends one parent: "C:\x\y" tries "C:" and "C:\x" here, and the full path is
    // made after the loop because no separator follows it.
    for (int index = 0; index < path.GetLength(); ++index) {
        if (path[index] != '\\' && path[index] != '/')
            continue;
        const CString part = path.Left(index);
        if (!PathExists(part))
            MakeFolder(part);
    }
    MakeFolder(path);
    // False means the folder was not there before; it does not tell whether making it worked.
    return false;
}

bool PathExists(const CString& path) {
    return EntryExists(path);
}

void CopyFolderRecursive(const CString& source, const CString& target, bool overwrite) {
    for (const FolderEntry& entry : FindEntries(source + "\\*")) {
        // Following "." or ".." would copy the folder into itself without end.
        if (IsDotEntry(entry.name) || entry.isLinkToFolder)
            continue;
        const CString from = source + "\\" + entry.name;
        const CString to = target + "\\" + entry.name;
        if (entry.isFolder) {
            // The subfolder must exist before the recursive call writes into it. The outermost
            // target is not made here, so the caller provides it.
            MakeFolder(to);
            CopyFolderRecursive(from, to, overwrite);
        } else {
            CopyFileTo(from, to, overwrite);
        }
    }
}

void ListFoldersRecursive(const CString& folder, std::vector<CString>& paths, std::vector<int>& depths, int& depth) {
    for (const FolderEntry& entry : FindEntries(folder + "\\*")) {
        if (!entry.isFolder || IsDotEntry(entry.name))
            continue;
        // depth is shared by the whole walk: this step enters a folder and the recursive call's
        // closing decrement leaves it. Started at 0, direct subfolders are listed with 1 and
        // theirs with 2, and depth is -1 when the outermost call returns.
        ++depth;
        const CString path = folder + "\\" + entry.name;
        paths.push_back(path);
        depths.push_back(depth);
        if (entry.isLinkToFolder)
            --depth;  // listed, but a link may lead back up the tree
        else
            ListFoldersRecursive(path, paths, depths, depth);
    }
    --depth;
}

bool IsFileFreeForReading(const CString& path) {
    if (!PathExists(path))
        throw FileMissingError();
    return ::IsFileFreeForReading(path.GetString());
}

bool ReadTextFile(const CString& path, CString& text) {
    CFile file;
    if (!file.Open(path, CFile::modeRead | CFile::shareDenyWrite))
        return false;
    // One byte more than a read asks for, so a full piece still has room for its terminating zero.
    char piece[101];
    try {
        UINT count = 0;
        do {
            // A piece shorter than 100 ends the loop: 250 bytes are read as 100, 100 and 50, while
            // 200 bytes need a third read that returns 0.
            count = file.Read(piece, 100);
            piece[count] = '\0';
            text += piece;  // up to the first zero byte
        } while (count == 100);
    } catch (const CException&) {
        // What was read stays; a failing read ends the text as the end of the file would.
    }
    file.Abort();
    return true;
}

void ReadFileToBuffer(const CString& path, void* buffer, DWORD& length) {
    CFile file;
    if (buffer == nullptr || length == 0 || !file.Open(path, CFile::modeRead | CFile::shareDenyWrite | CFile::typeBinary)) {
        length = 0xFFFFFFFF;
        return;
    }
    try {
        const ULONGLONG size = file.GetLength();
        // The smaller value is chosen in 64 bits before the cast, so the size of a file over 4 GB
        // cannot wrap. A length of 0 afterwards means an empty file, not a failure.
        const UINT wanted = static_cast<UINT>(std::min<ULONGLONG>(size, length));
        length = file.Read(buffer, wanted);
    } catch (const CException&) {
        length = 0xFFFFFFFF;
    }
    file.Abort();
}

bool IsZipFile(const CString& path) {
    CFile file;
    if (!file.Open(path, CFile::modeRead | CFile::shareDenyWrite))
        return false;
    char signature[2] = {};
    bool isZip = false;
    try {
        // The count is tested first, so a file of one byte or none is no zip; a failing read also
        // leaves the answer false.
        isZip = file.Read(signature, 2) == 2 && signature[0] == 'P' && signature[1] == 'K';
    } catch (const CException&) {
    }
    file.Abort();
    return isZip;
}

bool IsZipStream(CFile* file) {
    if (file == nullptr)
        return false;
    char signature[2] = {};
    // There is no catch here: an exception from the stream reaches the caller, and the position is
    // then not restored.
    file->Seek(0, CFile::begin);
    const bool isZip = file->Read(signature, 2) == 2 && signature[0] == 'P' && signature[1] == 'K';
    file->Seek(0, CFile::begin);
    return isZip;
}

bool GetDiskFreeSpaceInfo(const CString& path, int& kilobytes, int& megabytes, float& gigabytes) {
    const auto freeBytes = GetFreeBytes(path);
    if (!freeBytes)
        return false;
    // Clamped before narrowing, because 2 TiB of kilobytes no longer fits an int. Above that the
    // results stay at 2147483647 KB, 2097151 MB and 2048 GB.
    kilobytes = static_cast<int>(std::min<std::uint64_t>(*freeBytes / 1024, INT_MAX));
    megabytes = kilobytes / 1024;
    gigabytes = static_cast<float>(kilobytes) / 1048576.0f;
    return true;
}

bool WriteFileReplacing(const CString& path, const void* data, size_t size, CString& reason) {
    const CString folder = GetFolderPart(path);
    if (!folder.IsEmpty())
        EnsureFolderExists(folder);
    try {
        ReplacingFileWriter writer(ToNativePath(path));
        writer.Write(data, size);
        // Commit comes last, so a write that throws skips it. reason is set on failure only.
        writer.Commit();
        return true;
    } catch (const UserFileError& error) {
        reason = CString(error.what());
    }
    return false;
}
