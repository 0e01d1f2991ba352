#pragma once
// Small text helpers shared by every subsystem: formatting, splitting,
// joining, cleaning, comparing and escaping. White space is the C locale's six
// characters; comparisons without case fold ASCII letters only.

#include "platform/crt/Format.h"
#include "platform/mfc/Array.h"
#include "platform/mfc/String.h"

#include <vector>

// printf-style text with the runtime's number rules (see docs/numbers.md). The
// arguments are typed: a format from outside cannot read past them or write
// through %n.
template <typename... Args>
CString FormatText(LPCTSTR format, const Args&... args) {
    return CString(CrtFormat(format, args...));
}

// Appends the parts of `text` between occurrences of `separator`, each trimmed
// of white space; k separators give k + 1 parts. The text is first trimmed
// (trailing white space first when asked), and with `lineBreaksAsSeparators`
// every "\r\n" counts as a separator. An empty text appends nothing; an empty
// separator gives the cleaned text as one part.
void SplitString(const CString& text, std::vector<CString>& parts, const CString& separator, bool trimTrailingFirst,
                 bool lineBreaksAsSeparators);

// Appends the parts to `target` with `separator` between consecutive appended
// parts; with `skipEmpty`, empty parts are left out with their separator.
void JoinStrings(const std::vector<CString>& parts, CString& target, const CString& separator, bool skipEmpty);

// Removes every character of `set` from `text`.
void RemoveChars(CString& text, const CString& set);

// Byte-for-byte prefix test; an empty prefix gives false.
bool StartsWith(const CString& text, const CString& prefix);
// ASCII-case-insensitive prefix test; an empty prefix gives false.
bool StartsWithNoCase(const CString& text, const CString& prefix);

// Backslash, TAB, CR and LF become "\\", "\t", "\r", "\n". True when anything
// was replaced.
bool EscapeText(CString& text);
// The inverse pairs back; any other backslash stays. True when any pair was
// replaced. UnescapeText(EscapeText(x)) gives x.
bool UnescapeText(CString& text);
