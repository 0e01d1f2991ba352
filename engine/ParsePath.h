// A path text taken apart: drive, folder, file name. Paths are Windows-1252
// texts; "\" and "/" both separate folders, and the folder part keeps
// backslashes. Every path reaches the system through ToNativePath.
#pragma once

#include "platform/mfc/String.h"

class CParsePath {
public:
    CParsePath() = default;
    explicit CParsePath(const CString& path) { SetPath(path); }

    void SetPath(const CString& path);

    // A folder part that is not empty and does not begin at the root.
    bool IsRelative() const;
    // The base folder, a backslash and this path, with "." and ".." resolved
    // and never above the root; empty for a path from the root or a drive,
    // and for an empty base.
    CString MakeAbsolute(const CString& baseFolder) const;
    // Drive and folder with the trailing backslash.
    CString GetFolder() const { return m_drive + m_folder; }
    // Name, ".", extension.
    CString GetFileName() const { return m_fileName; }
    CString GetPath() const { return m_drive + m_folder + m_fileName; }

private:
    CString m_drive;
    CString m_folder;
    CString m_fileName;
};

// "." and ".." resolved, empty parts dropped, never above the root (a
// leading backslash and a drive stay); "/" becomes "\".
CString CanonicalizePath(const CString& path);
