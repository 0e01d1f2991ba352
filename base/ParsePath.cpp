/*
 * Takes a path text apart into drive, folder, name, extension and arguments, and puts such parts
 * together again. SetPath does the path split at once, while folder parts and arguments are split
 * on first request and kept until the next SetPath. Those caches are filled inside const methods,
 * so even a reading call may change the object. CanonicalizePath works on plain text and resolves
 * "." and ".." for MakeAbsolute. ResolveDocumentFileName uses all of this to place a name in a
 * document's folder.
 */
#include "base/ParsePath.h"

namespace {

bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}

// The argument text begins after the first blank outside double quotes.
int FindArgumentStart(const CString& text) {
    // The text "C:\My App\a.exe" in quotes, followed by " /x", gives 17: the blank inside the
    // quotes is passed over. A quote that is never closed hides later blanks, and the result is
    // -1.
    bool quoted = false;
    for (int i = 0; i < text.GetLength(); ++i) {
        if (text[i] == '"')
            quoted = !quoted;
        else if (text[i] == ' ' && !quoted)
            return i;
    }
    return -1;
}

CString Unquoted(const CString& text) {
    // The length test keeps a lone quote from counting as both the opening and the closing one.
    if (text.GetLength() >= 2 && text[0] == '"' && text[text.GetLength() - 1] == '"')
        return text.Mid(1, text.GetLength() - 2);
    return text;
}

// The extension begins at the last dot of the name, unless that dot is one
// of the name's leading dots (".profile" is a name, not an extension).
int FindExtensionDot(const CString& fileName) {
    const int dot = fileName.ReverseFind('.');
    if (dot <= 0)
        return -1;
    // Some character before the last dot must not be a dot: "..a.b" splits at index 3, while "..."
    // has no extension.
    for (int i = 0; i < dot; ++i) {
        if (fileName[i] != '.')
            return dot;
    }
    return -1;
}

void StoreArgument(CParsePath::CArgument& current, std::vector<CParsePath::CArgument>& arguments) {
    CParsePath::CArgument stored = current;
    const bool hadSlash = stored.m_name.Remove('/') > 0;
    const bool hadMinus = stored.m_name.Remove('-') > 0;
    stored.m_name.Remove(' ');
    // The minus is tested last and wins if the name held both signs. With neither, m_switch keeps
    // what current carried over.
    if (hadSlash)
        stored.m_switch = '/';
    if (hadMinus)
        stored.m_switch = '-';
    arguments.push_back(stored);
    // Without a switch of its own an argument keeps the one before it.
    current = CParsePath::CArgument();
    current.m_switch = stored.m_switch;
}

}  // namespace

CString CParsePath::CArgument::ToText() const {
    CString text;
    if (!m_name.IsEmpty()) {
        text += ' ';
        text += m_switch;
        text += m_name;
    }
    // The switch is written only together with a name, so a bare value comes out as the value
    // alone. Quotes go around a value with a blank, so that splitting the text again keeps it
    // whole.
    if (!m_value.IsEmpty()) {
        text += ' ';
        if (m_value.Find(' ') >= 0)
            text += "\"" + m_value + "\"";
        else
            text += m_value;
    }
    return text;
}

void CParsePath::SetPath(const CString& path, bool isFolder, bool hasArguments) {
    // Both caches are dropped before the early return for an empty path, so they are rebuilt from
    // whatever parts then remain.
    m_folderParts.clear();
    m_folderPartsSplit = false;
    m_arguments.clear();
    m_argumentsSplit = false;
    m_text = path;
    CString copy = path;
    if (hasArguments) {
        const int start = FindArgumentStart(copy);
        m_argumentText = start < 0 ? CString() : copy.Mid(start + 1);
        if (start >= 0)
            copy = copy.Left(start).TrimRight();
    }
    // Quotes come off only after the arguments are cut away; before that the closing quote need
    // not be the last character.
    copy = Unquoted(copy);
    // Callers parse a failed MakeAbsolute's empty text and go on with the
    // earlier path, so all of it stays, extension included.
    if (copy.IsEmpty())
        return;
    m_extension.Empty();

    m_drive.Empty();
    if (copy.GetLength() >= 2 && copy[1] == ':') {
        m_drive = copy.Left(2);
        copy = copy.Mid(2);
    }
    // Stays -1 without a separator, which makes the folder empty and the name the whole text.
    // "C:\a\b.txt" loses its drive first, so last is 2, the folder "\a\" and the name "b.txt".
    int last = -1;
    for (int i = 0; i < copy.GetLength(); ++i) {
        if (IsSeparator(copy[i]))
            last = i;
    }
    m_folder = copy.Left(last + 1);
    m_folder.Replace('/', '\\');
    // A bare "b.txt" has no folder and so does not count as relative; ResolveDocumentFileName
    // handles that case by itself.
    m_relative = !m_folder.IsEmpty() && m_folder[0] != '\\';
    const CString fileName = copy.Mid(last + 1);
    if (isFolder) {
        if (!m_folder.IsEmpty() && m_folder[m_folder.GetLength() - 1] != '\\')
            m_folder += '\\';
        // The last component belongs to the folder here: "a\b" becomes "a\b\" with an empty name.
        // Relativity is worked out again because a lone "b" had no folder until this step.
        if (!fileName.IsEmpty())
            m_folder += fileName + "\\";
        m_relative = !m_folder.IsEmpty() && m_folder[0] != '\\';
        m_name.Empty();
        return;
    }
    const int dot = FindExtensionDot(fileName);
    m_name = dot < 0 ? fileName : fileName.Left(dot);
    if (!m_name.IsEmpty() && dot >= 0) {
        m_extension = fileName.Mid(dot);
        // The extension is stored without its dot, "txt" for "b.txt".
        m_extension.Remove('.');
    }
}

CString CParsePath::GetPath(bool withArguments, bool asGiven) const {
    CString path = asGiven ? m_text : GetFolder() + GetFileName();
    if (withArguments)
        path += GetArgument(-1);
    return path;
}

CString CParsePath::MakeAbsolute(const CString& baseFolder) const {
    // An empty result means there was nothing to do: the path is not relative or no base was
    // given.
    if (!m_relative || baseFolder.IsEmpty())
        return CString();
    CString path = baseFolder;
    if (!IsSeparator(path[path.GetLength() - 1]))
        path += '\\';
    // With the base "C:\songs" and the path "..\a.wav" the joined text "C:\songs\..\a.wav" becomes
    // "C:\a.wav".
    return CanonicalizePath(path + GetPath());
}

void CParsePath::SplitFolderParts() const {
    if (m_folderPartsSplit)
        return;
    m_folderPartsSplit = true;
    int start = 0;
    // Leading separators would give empty parts. With a drive one is skipped, so "\a\b\" gives "a"
    // and "b"; without a drive two are, as in "\\srv\pub\".
    if (!m_relative)
        start = m_drive.IsEmpty() ? 2 : 1;
    int from = start;
    // A folder that is not empty ends in a backslash, so the loop also closes the last part and
    // nothing is left over.
    for (int i = start; i < m_folder.GetLength(); ++i) {
        if (m_folder[i] != '\\')
            continue;
        m_folderParts.push_back(m_folder.Mid(from, i - from));
        from = i + 1;
    }
}

CString CParsePath::GetFolderPart(int index) const {
    if (index == -1)
        return m_folder;
    SplitFolderParts();
    if (index < 0 || index >= static_cast<int>(m_folderParts.size()))
        return CString();
    return m_folderParts[index];
}

void CParsePath::SplitArguments() const {
    if (m_argumentsSplit || !m_arguments.empty())
        return;
    m_argumentsSplit = true;
    if (m_argumentText.IsEmpty())
        return;
    CString copy = m_argumentText;
    copy.Trim();
    // The added blank ends the last word, so it is found like the others.
    copy += ' ';
    CArgument current;
    // Each round takes one word or quoted text off the front. For /o "my file" -v the first round
    // sets the name, the second adds the value and stores both, and the third sets -v, which is
    // stored after the loop because no value follows.
    for (;;) {
        int p = copy.FindOneOf(" \"");
        if (p < 0)
            break;
        if (copy[p] == '"') {
            const int close = copy.Find('"', p + 1);
            // An unclosed quote ends the splitting; a switch read before it is still stored below.
            if (close < 0)
                break;
            current.m_value = copy.Mid(p + 1, close - p - 1);
            p = close;
        } else if (copy[0] == '/' || copy[0] == '-') {
            // A new switch closes the one before it, which is then stored without a value.
            if (!current.m_name.IsEmpty())
                StoreArgument(current, m_arguments);
            current.m_name = copy.Left(p);
        } else {
            current.m_value = copy.Left(p);
        }
        if (!current.m_value.IsEmpty())
            StoreArgument(current, m_arguments);
        copy = copy.Mid(p + 1);
        copy.TrimLeft();
    }
    if (!current.m_name.IsEmpty())
        StoreArgument(current, m_arguments);
}

int CParsePath::GetArgumentCount() const {
    SplitArguments();
    return static_cast<int>(m_arguments.size());
}

CString CParsePath::GetArgument(int index, bool wantName) const {
    if (index == -1) {
        if (!m_argumentText.IsEmpty())
            return m_argumentText;
        SplitArguments();
        CString text;
        for (const CArgument& argument : m_arguments)
            text += argument.ToText();
        // ToText puts a blank before each argument, and the first one is not wanted.
        return text.TrimLeft();
    }
    SplitArguments();
    if (index < 0 || index >= static_cast<int>(m_arguments.size()))
        return CString();
    return wantName ? m_arguments[index].m_name : m_arguments[index].m_value;
}

CString CanonicalizePath(const CString& path) {
    CString rest = path;
    CString root;
    if (rest.GetLength() >= 2 && rest[1] == ':') {
        root = rest.Left(2);
        rest = rest.Mid(2);
    }
    if (!rest.IsEmpty() && IsSeparator(rest[0]))
        root += "\\";
    // Noted now, because the splitting below drops empty parts and with them the trailing
    // separator.
    const bool trailing = !rest.IsEmpty() && IsSeparator(rest[rest.GetLength() - 1]);
    std::vector<CString> parts;
    int start = 0;
    // Runs one past the end so that the last part is closed without a separator: "C:\a\.\b\..\c"
    // leaves "a" and "c".
    for (int i = 0; i <= rest.GetLength(); ++i) {
        if (i < rest.GetLength() && !IsSeparator(rest[i]))
            continue;
        const CString part = rest.Mid(start, i - start);
        start = i + 1;
        if (part.IsEmpty() || part == ".")
            continue;
        if (part == "..") {
            // With nothing left to remove, ".." is dropped, so "C:\..\a" gives "C:\a".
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
    // A root alone already ends in its separator, so "C:\" does not get a second one.
    if (trailing && !parts.empty())
        result += "\\";
    return result;
}

CString ResolveDocumentFileName(const CString& name, const CString& documentFolder) {
    CParsePath path(name);
    // For the document folder "C:\songs", "sub\kick.wav" is joined here, and "kick.wav", which has
    // no folder, by the next test; both end up below "C:\songs". If documentFolder is empty,
    // MakeAbsolute returns an empty text and SetPath keeps the parts it had.
    if (path.IsRelative())
        path.SetPath(path.MakeAbsolute(documentFolder));
    if (path.GetFolder().IsEmpty())
        path.SetPath(documentFolder + "\\" + path.GetFileName());
    return path.GetPath();
}
