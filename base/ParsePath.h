// A path text taken apart: drive, folder, name, extension, and the arguments
// that may follow it. Paths are Windows-1252 texts; "\" and "/" both separate
// folders, and the folder part keeps backslashes. Every path reaches the
// system through ToNativePath.
#pragma once

#include <vector>

#include "platform/mfc/String.h"

class CParsePath {
public:
    // One argument of an argument text: "/name value" or "-name value".
    class CArgument {
    public:
        char m_switch = '/';
        CString m_name;
        CString m_value;

        // " /name", then " value" (quoted when it holds a space).
        CString ToText() const;
    };

    CParsePath() = default;
    explicit CParsePath(const CString& path, bool isFolder = false, bool hasArguments = false) {
        SetPath(path, isFolder, hasArguments);
    }

    // An empty text (after the arguments and quotes are taken off) keeps the
    // drive, folder and name of the earlier parse.
    void SetPath(const CString& path, bool isFolder = false, bool hasArguments = false);

    // A folder part that is not empty and does not begin at the root.
    bool IsRelative() const { return m_relative; }
    // The base folder, a backslash and this path, with "." and ".." resolved
    // and never above the drive or root; empty unless the path is relative
    // and the base is not empty.
    CString MakeAbsolute(const CString& baseFolder) const;
    // Drive and folder with the trailing backslash.
    CString GetFolder() const { return m_drive + m_folder; }
    // Name, ".", extension.
    CString GetFileName() const { return m_name + GetExtensionWithDot(); }
    CString GetExtensionWithDot() const { return m_extension.IsEmpty() ? CString() : "." + m_extension; }
    CString GetDrive() const { return m_drive; }
    CString GetName() const { return m_name; }
    CString GetExtension() const { return m_extension; }
    CString GetPath(bool withArguments = false, bool asGiven = false) const;
    // -1: the whole folder; else the index-th folder name, empty past the last.
    CString GetFolderPart(int index) const;
    // -1: the argument text; else the name or the value of the index-th
    // argument, empty past the last.
    CString GetArgument(int index, bool wantName = false) const;
    int GetArgumentCount() const;

private:
    void SplitFolderParts() const;
    void SplitArguments() const;

    CString m_text;
    CString m_drive;
    mutable std::vector<CString> m_folderParts;
    mutable bool m_folderPartsSplit = false;
    CString m_folder;
    CString m_name;
    CString m_extension;
    CString m_argumentText;
    mutable std::vector<CArgument> m_arguments;
    mutable bool m_argumentsSplit = false;
    bool m_relative = false;
};

// "." and ".." resolved, empty parts dropped, never above the root (a
// leading backslash and a drive stay); "/" becomes "\".
CString CanonicalizePath(const CString& path);

// A file name typed into a schematic made whole: a relative path is taken
// against the document folder, a bare file name is put into it. Without a
// document folder the name is only parsed and rebuilt.
CString ResolveDocumentFileName(const CString& name, const CString& documentFolder);
