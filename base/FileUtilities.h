// Path texts and small whole-file helpers. Paths are Windows-1252 texts;
// "\" and "/" both separate folders, and every path reaches the system
// through ToNativePath.
#pragma once

#include "platform/mfc/Exceptions.h"
#include "platform/mfc/String.h"
#include "platform/win/Types.h"

#include <cstddef>
#include <vector>

class CFile;

// Raised by IsFileFreeForReading for a path that names no file.
class FileMissingError : public CException {
protected:
    std::string Describe() const override;
};

// The text before the last separator; empty when there is none. A drive
// ("C:name") is no separator, and a trailing separator leaves the name empty.
CString GetFolderPart(const CString& path);
// The text after the last separator; the whole path when there is none.
CString GetFileNamePart(const CString& path);
// Cuts the extension (from the last ".") off the path and returns it with its dot.
CString SplitExtension(CString& path);
// Cleans name of characters a file name cannot hold, then numbers it ("%s-%d")
// until folder\name + extension names no existing entry.
void MakeUniqueFileName(const CString& folder, CString& name, const CString& extension);
// True when the folder existed; otherwise creates it and every missing folder above it.
bool EnsureFolderExists(const CString& path);
// Writes the bytes through ReplacingFileWriter, so that readers see the old
// file or the new one, never a part. Missing folders are made first. False, with the system's reason in reason and any earlier
// file untouched, when a step fails.
bool WriteFileReplacing(const CString& path, const void* data, size_t size, CString& reason);
// True when a file or folder matches; '*' and '?' match in the last component.
bool PathExists(const CString& path);

// Copies every file and folder below source into target. Links to folders are
// not followed, so a link cycle cannot make the copy endless.
void CopyFolderRecursive(const CString& source, const CString& target, bool overwrite);
// Depth-first list of the folders below folder with their depths; links to
// folders are listed but not walked.
void ListFoldersRecursive(const CString& folder, std::vector<CString>& paths, std::vector<int>& depths, int& depth);

// True when no other process holds the file open for writing. The file must
// exist (test PathExists first); otherwise throws FileMissingError.
bool IsFileFreeForReading(const CString& path);
// Appends the file to text, in pieces of 100 bytes each cut at its first zero byte.
bool ReadTextFile(const CString& path, CString& text);
// Reads up to length bytes into buffer and sets length to the count read;
// length becomes 0xFFFFFFFF without a buffer, with a zero length or when the
// file cannot be opened.
void ReadFileToBuffer(const CString& path, void* buffer, DWORD& length);
bool IsZipFile(const CString& path);
// True when the stream starts with "PK"; the stream is at 0 before and after.
bool IsZipStream(CFile* file);
// Free space of the volume holding path; false, outputs untouched, on failure.
bool GetDiskFreeSpaceInfo(const CString& path, int& kilobytes, int& megabytes, float& gigabytes);
