/*
 * Splits paths into drive, folder and file name, and resolves relative ones against a base folder
 * through CanonicalizePath. This is text work only; the disk is not consulted. Either slash is
 * accepted and backslashes are produced.
 */
#include "engine/ParsePath.h"

#include <vector>

namespace {

bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}

bool HasDrive(const CString& path) {
    if (path.GetLength() < 2 || path[1] != ':')
        return false;
    const char letter = path[0];
    return (letter >= 'a' && letter <= 'z') || (letter >= 'A' && letter <= 'Z');
}

}  // namespace

void CParsePath::SetPath(const CString& path) {
    CString rest = path;
    m_drive.Empty();
    if (HasDrive(rest)) {
        m_drive = rest.Left(2);
        rest = rest.Mid(2);
    }
    int last = -1;
    for (int i = 0; i < rest.GetLength(); ++i) {
        if (IsSeparator(rest[i]))
            last = i;
    }
    // The folder keeps its final separator: "C:/a/b.txt" gives "C:", "\a\" and "b.txt". Without a
    // separator, last stays -1 and everything is the file name.
    m_folder = rest.Left(last + 1);
    m_folder.Replace('/', '\\');
    m_fileName = rest.Mid(last + 1);
}

bool CParsePath::IsRelative() const {
    return !m_folder.IsEmpty() && m_folder[0] != '\\';
}

// Empty when there is no base, or when the path has a drive or starts at the root. Base "C:\a\b"
// with "..\c\d.txt" gives "C:\a\c\d.txt".
CString CParsePath::MakeAbsolute(const CString& baseFolder) const {
    if (baseFolder.IsEmpty() || !m_drive.IsEmpty() || (!m_folder.IsEmpty() && m_folder[0] == '\\'))
        return CString();
    return CanonicalizePath(baseFolder + "\\" + m_folder + m_fileName);
}

CString CanonicalizePath(const CString& path) {
    CString rest = path;
    CString root;
    if (HasDrive(rest)) {
        root = rest.Left(2);
        rest = rest.Mid(2);
    }
    if (!rest.IsEmpty() && IsSeparator(rest[0]))
        root += "\\";
    const bool trailing = !rest.IsEmpty() && IsSeparator(rest[rest.GetLength() - 1]);
    std::vector<CString> parts;
    int start = 0;
    // Runs one step past the end so that the last part is also handled.
    for (int i = 0; i <= rest.GetLength(); ++i) {
        if (i < rest.GetLength() && !IsSeparator(rest[i]))
            continue;
        const CString part = rest.Mid(start, i - start);
        start = i + 1;
        if (part.IsEmpty() || part == ".")
            continue;
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    CString result = root;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0)
            result += "\\";
        result += parts[i];
    }
    // Without parts, the root already holds its separator, so "C:\" does not gain a second one.
    if (trailing && !parts.empty())
        result += "\\";
    return result;
}
