/*
 * Splits, joins, filters, compares and escapes text, working on bytes and keeping no state between
 * calls. SplitString and JoinStrings append to what the caller passes in, while RemoveChars and
 * the escaping pair change their text in place. EscapeText and UnescapeText must know the same
 * four pairs, or a round trip would no longer give back the text.
 */
#include "base/StringHelpers.h"

namespace {

CString TrimmedBothEnds(CString text) {
    text.TrimRight();
    text.TrimLeft();
    return text;
}

}  // namespace

void SplitString(const CString& text, std::vector<CString>& parts, const CString& separator, bool trimTrailingFirst,
                 bool lineBreaksAsSeparators) {
    CString copy = text;
    // Done before line breaks turn into separators: with "," as separator, "a\r\n" then gives one
    // part, where it would otherwise become "a," and give a second, empty one.
    if (trimTrailingFirst && !copy.IsEmpty())
        copy.TrimRight();
    if (lineBreaksAsSeparators && separator != "\r\n") {
        // A separator with a line break after it counts once, so this must come first: "a,\r\nb"
        // becomes "a,b", where the next replacement alone would make "a,,b" and an extra empty
        // part.
        copy.Replace(separator + "\r\n", separator);
        copy.Replace("\r\n", separator);
    }
    copy = TrimmedBothEnds(copy);
    if (copy.IsEmpty())
        return;
    // An empty separator would match everywhere without moving on.
    if (separator.IsEmpty()) {
        parts.push_back(copy);
        return;
    }
    int position = 0;
    for (;;) {
        const int found = copy.Find(separator, position);
        const int end = found < 0 ? copy.GetLength() : found;
        parts.push_back(TrimmedBothEnds(copy.Mid(position, end - position)));
        // A match ends the part before the end of the text, so this holds only when no separator
        // was left. For "a," the second round starts at 2, appends an empty part and stops.
        if (end == copy.GetLength())
            return;
        position = end + separator.GetLength();
    }
}

void JoinStrings(const std::vector<CString>& parts, CString& target, const CString& separator, bool skipEmpty) {
    // Tracks what this call has appended, not what target held before: joining "a" and "b" with
    // "," onto "x" gives "xa,b".
    bool first = true;
    for (const CString& part : parts) {
        if (skipEmpty && part.IsEmpty())
            continue;
        if (!first)
            target += separator;
        target += part;
        first = false;
    }
}

void RemoveChars(CString& text, const CString& set) {
    if (set.IsEmpty())
        return;
    const std::string_view remove = set.View();
    std::string kept;
    kept.reserve(static_cast<std::size_t>(text.GetLength()));
    for (const char c : text.View())
        if (remove.find(c) == std::string_view::npos)
            kept.push_back(c);
    if (static_cast<int>(kept.size()) != text.GetLength())
        text = CString(std::move(kept));
}

bool StartsWith(const CString& text, const CString& prefix) {
    if (prefix.IsEmpty() || text.GetLength() < prefix.GetLength())
        return false;
    return text.View().substr(0, static_cast<std::size_t>(prefix.GetLength())) == prefix.View();
}

bool StartsWithNoCase(const CString& text, const CString& prefix) {
    if (prefix.IsEmpty() || text.GetLength() < prefix.GetLength())
        return false;
    for (int i = 0; i < prefix.GetLength(); ++i)
        if (AsciiToLower(text[i]) != AsciiToLower(prefix[i]))
            return false;
    return true;
}

bool EscapeText(CString& text) {
    // Backslashes go first; later they would also double the ones added here, and a TAB would end
    // up as two backslashes and a t.
    int replaced = text.Replace("\\", "\\\\");
    replaced += text.Replace("\t", "\\t");
    replaced += text.Replace("\r", "\\r");
    replaced += text.Replace("\n", "\\n");
    return replaced > 0;
}

bool UnescapeText(CString& text) {
    // This views the text's own characters, so text is assigned only after the loop.
    const std::string_view in = text.View();
    std::string out;
    out.reserve(in.size());
    bool replaced = false;
    // A single pass from left to right keeps pairs apart: two backslashes and a t give one
    // backslash and a t, not a TAB.
    for (std::size_t i = 0; i < in.size(); ++i) {
        if (in[i] != '\\' || i + 1 == in.size()) {
            out.push_back(in[i]);
            continue;
        }
        char unescaped = 0;
        switch (in[i + 1]) {
            case '\\':
                unescaped = '\\';
                break;
            case 't':
                unescaped = '\t';
                break;
            case 'r':
                unescaped = '\r';
                break;
            case 'n':
                unescaped = '\n';
                break;
            default:
                break;
        }
        // For an unknown pair only the backslash is copied; the next round copies the character
        // after it. A lone backslash at the end is kept by the test above.
        if (unescaped == 0) {
            out.push_back(in[i]);
            continue;
        }
        out.push_back(unescaped);
        ++i;
        replaced = true;
    }
    if (replaced)
        text = CString(std::move(out));
    return replaced;
}
