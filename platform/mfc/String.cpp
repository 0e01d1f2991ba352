/*
 * Implements a byte string on top of std::string, with int lengths and indices. Text arguments
 * without a length are mostly read through ViewOf, which treats null as empty text. Appending and
 * inserting call CheckLength before changing anything, so an exception leaves the text as it was.
 * Extracting methods clamp their arguments into range, while direct access by index throws
 * CInvalidArgException. Code that writes through GetBuffer must call ReleaseBuffer afterwards to
 * set the real length.
 */
#include "platform/mfc/String.h"

#include "platform/mfc/Exceptions.h"

#include <algorithm>
#include <cstring>

namespace {

// Building a string_view from a null pointer is undefined, hence the test. The view owns nothing
// and ends at the first zero byte.
std::string_view ViewOf(LPCTSTR text) {
    return text ? std::string_view(text) : std::string_view();
}

int Sign(int value) {
    return (value > 0) - (value < 0);
}

// std::string_view may return a value of any size, so the result is reduced to -1, 0 or 1.
int CompareBytes(std::string_view left, std::string_view right) {
    return Sign(left.compare(right));
}

int CompareFolded(std::string_view left, std::string_view right) {
    size_t common = std::min(left.size(), right.size());
    for (size_t i = 0; i < common; ++i) {
        // Compared as unsigned, so that bytes from 0x80 up sort after ASCII even where char is
        // signed.
        auto a = static_cast<unsigned char>(AsciiToLower(left[i]));
        auto b = static_cast<unsigned char>(AsciiToLower(right[i]));
        if (a != b)
            return a < b ? -1 : 1;
    }
    // When the common part is equal the shorter text comes first: "ab" against "abc" gives 0 - 1 =
    // -1.
    return Sign(static_cast<int>(left.size() > right.size()) - static_cast<int>(left.size() < right.size()));
}

void CheckLength(size_t length) {
    if (length > static_cast<size_t>(CString::kMaxLength))
        AfxThrowInvalidArgException("text too long");
}

bool Contains(std::string_view set, TCHAR ch) {
    return set.find(ch) != std::string_view::npos;
}

}  // namespace

CString::CString(LPCTSTR text) : m_bytes(ViewOf(text)) {
}

// Takes exactly length bytes, zero bytes included, so the caller must supply that many. Null is
// accepted only with length 0.
CString::CString(LPCTSTR text, int length) {
    if (length < 0)
        AfxThrowInvalidArgException("negative length");
    if (length > 0 && !text)
        AfxThrowInvalidArgException("null text");
    m_bytes.assign(text ? text : "", static_cast<size_t>(length));
}

// A negative repeat gives an empty text.
CString::CString(TCHAR ch, int repeat) : m_bytes(static_cast<size_t>(std::max(repeat, 0)), ch) {
}

CString::CString(std::string_view bytes) : m_bytes(bytes) {
    CheckLength(m_bytes.size());
}

CString& CString::operator=(LPCTSTR text) {
    m_bytes.assign(ViewOf(text));
    return *this;
}

CString& CString::operator=(TCHAR ch) {
    m_bytes.assign(1, ch);
    return *this;
}

TCHAR CString::GetAt(int index) const {
    // An index equal to the length is refused too, so the terminating zero cannot be reached.
    if (index < 0 || index >= GetLength())
        AfxThrowInvalidArgException("index outside the text");
    return m_bytes[static_cast<size_t>(index)];
}

void CString::SetAt(int index, TCHAR ch) {
    if (index < 0 || index >= GetLength())
        AfxThrowInvalidArgException("index outside the text");
    m_bytes[static_cast<size_t>(index)] = ch;
}

// The pointer is good until an operation changes the size of the text or reallocates it.
LPTSTR CString::GetBuffer() {
    return m_bytes.data();
}

// Grows the text if needed but does not shrink it. Added bytes are zeros and count as part of the
// text until ReleaseBuffer cuts them off.
LPTSTR CString::GetBuffer(int minLength) {
    if (minLength < 0)
        AfxThrowInvalidArgException("negative length");
    if (static_cast<size_t>(minLength) > m_bytes.size())
        m_bytes.resize(static_cast<size_t>(minLength));
    return m_bytes.data();
}

// Sets the size exactly, cutting the text or padding it with zeros.
LPTSTR CString::GetBufferSetLength(int length) {
    if (length < 0)
        AfxThrowInvalidArgException("negative length");
    m_bytes.resize(static_cast<size_t>(length));
    return m_bytes.data();
}

void CString::ReleaseBuffer(int newLength) {
    // A negative length means up to the first zero byte, or the whole buffer when there is none.
    // After GetBuffer(10) on an empty text and writing "abc", the length becomes 3.
    size_t length = newLength < 0 ? strnlen(m_bytes.data(), m_bytes.size()) : static_cast<size_t>(newLength);
    if (length > m_bytes.size())
        AfxThrowInvalidArgException("length beyond the buffer");
    m_bytes.resize(length);
}

// Reserves memory only; the text and its length do not change.
void CString::Preallocate(int length) {
    if (length > 0)
        m_bytes.reserve(static_cast<size_t>(length));
}

void CString::Truncate(int length) {
    if (length < 0 || length > GetLength())
        AfxThrowInvalidArgException("length outside the text");
    m_bytes.resize(static_cast<size_t>(length));
}

CString& CString::operator+=(const CString& other) {
    CheckLength(m_bytes.size() + other.m_bytes.size());
    m_bytes += other.m_bytes;
    return *this;
}

CString& CString::operator+=(LPCTSTR text) {
    std::string_view view = ViewOf(text);
    CheckLength(m_bytes.size() + view.size());
    m_bytes += view;
    return *this;
}

CString& CString::operator+=(TCHAR ch) {
    CheckLength(m_bytes.size() + 1);
    m_bytes += ch;
    return *this;
}

// Copies length bytes without looking for a terminator. Null text or a length of zero or less is
// ignored, where the constructor would throw for a negative length.
void CString::Append(LPCTSTR text, int length) {
    if (length <= 0 || !text)
        return;
    CheckLength(m_bytes.size() + static_cast<size_t>(length));
    m_bytes.append(text, static_cast<size_t>(length));
}

int CString::Compare(LPCTSTR text) const {
    return CompareBytes(m_bytes, ViewOf(text));
}

int CString::Compare(const CString& other) const {
    return CompareBytes(m_bytes, other.m_bytes);
}

int CString::CompareNoCase(LPCTSTR text) const {
    return CompareFolded(m_bytes, ViewOf(text));
}

int CString::CompareNoCase(const CString& other) const {
    return CompareFolded(m_bytes, other.m_bytes);
}

// A negative count gives an empty text, and one beyond the length gives the whole text.
CString CString::Left(int count) const {
    count = std::clamp(count, 0, GetLength());
    return CString(std::string(m_bytes, 0, static_cast<size_t>(count)));
}

CString CString::Mid(int first) const {
    return Mid(first, GetLength());
}

CString CString::Mid(int first, int count) const {
    // The start is clamped first because the limit for count depends on it: for "hello", Mid(3,
    // 10) leaves a count of 2 and returns "lo".
    first = std::clamp(first, 0, GetLength());
    count = std::clamp(count, 0, GetLength() - first);
    return CString(std::string(m_bytes, static_cast<size_t>(first), static_cast<size_t>(count)));
}

CString CString::Right(int count) const {
    count = std::clamp(count, 0, GetLength());
    return CString(std::string(m_bytes, m_bytes.size() - static_cast<size_t>(count)));
}

// Returns the leading run of bytes found in the set; an empty set matches nothing and gives an
// empty text.
CString CString::SpanIncluding(LPCTSTR charSet) const {
    size_t end = m_bytes.find_first_not_of(ViewOf(charSet));
    return Left(end == std::string::npos ? GetLength() : static_cast<int>(end));
}

// Returns everything before the first byte found in the set: "key=val" with "=" gives "key". An
// empty set returns the whole text.
CString CString::SpanExcluding(LPCTSTR charSet) const {
    std::string_view set = ViewOf(charSet);
    size_t end = set.empty() ? std::string::npos : m_bytes.find_first_of(set);
    return Left(end == std::string::npos ? GetLength() : static_cast<int>(end));
}

// The caller passes the same start each time and stops when it becomes -1. Runs of separators are
// skipped, so tokens are never empty: "a,,b" with "," gives "a" and start 2, then "b" and start 5,
// then -1.
CString CString::Tokenize(LPCTSTR tokens, int& start) const {
    std::string_view set = ViewOf(tokens);
    if (start < 0 || start >= GetLength()) {
        start = -1;
        return CString();
    }
    // Without separators the rest is one token, and start at the length makes the next call end
    // the loop.
    if (set.empty()) {
        CString rest = Mid(start);
        start = GetLength();
        return rest;
    }
    size_t begin = m_bytes.find_first_not_of(set, static_cast<size_t>(start));
    if (begin == std::string::npos) {
        start = -1;
        return CString();
    }
    size_t end = m_bytes.find_first_of(set, begin);
    if (end == std::string::npos)
        end = m_bytes.size();
    // Steps over the separator. After the last token this can lie one beyond the length, which the
    // range check at the top accepts as the end.
    start = static_cast<int>(end) + 1;
    return CString(std::string(m_bytes, begin, end - begin));
}

int CString::Find(TCHAR ch, int start) const {
    if (start < 0 || start >= GetLength())
        return -1;
    size_t at = m_bytes.find(ch, static_cast<size_t>(start));
    return at == std::string::npos ? -1 : static_cast<int>(at);
}

int CString::Find(LPCTSTR sub, int start) const {
    // start may equal the length, unlike in the search for one character, so an empty sub is found
    // there.
    if (!sub || start < 0 || start > GetLength())
        return -1;
    size_t at = m_bytes.find(sub, static_cast<size_t>(start));
    return at == std::string::npos ? -1 : static_cast<int>(at);
}

int CString::ReverseFind(TCHAR ch) const {
    size_t at = m_bytes.rfind(ch);
    return at == std::string::npos ? -1 : static_cast<int>(at);
}

int CString::FindOneOf(LPCTSTR charSet) const {
    std::string_view set = ViewOf(charSet);
    if (set.empty())
        return -1;
    size_t at = m_bytes.find_first_of(set);
    return at == std::string::npos ? -1 : static_cast<int>(at);
}

CString& CString::MakeUpper() {
    for (char& ch : m_bytes)
        ch = AsciiToUpper(ch);
    return *this;
}

CString& CString::MakeLower() {
    for (char& ch : m_bytes)
        ch = AsciiToLower(ch);
    return *this;
}

CString& CString::MakeReverse() {
    std::reverse(m_bytes.begin(), m_bytes.end());
    return *this;
}

// Trimming the right end first leaves fewer bytes for TrimLeft to move; the result is the same in
// either order.
CString& CString::Trim() {
    return TrimRight().TrimLeft();
}

CString& CString::Trim(TCHAR target) {
    return TrimRight(target).TrimLeft(target);
}

CString& CString::Trim(LPCTSTR targets) {
    return TrimRight(targets).TrimLeft(targets);
}

CString& CString::TrimLeft() {
    // Finds the whole run before erasing, so the remaining bytes move only once. A text of spaces
    // alone becomes empty.
    auto first = std::find_if_not(m_bytes.begin(), m_bytes.end(), IsAsciiSpace);
    m_bytes.erase(m_bytes.begin(), first);
    return *this;
}

CString& CString::TrimLeft(TCHAR target) {
    auto first = std::find_if(m_bytes.begin(), m_bytes.end(), [target](char ch) { return ch != target; });
    m_bytes.erase(m_bytes.begin(), first);
    return *this;
}

// Null or empty targets match no byte and leave the text unchanged.
CString& CString::TrimLeft(LPCTSTR targets) {
    std::string_view set = ViewOf(targets);
    auto first = std::find_if(m_bytes.begin(), m_bytes.end(), [set](char ch) { return !Contains(set, ch); });
    m_bytes.erase(m_bytes.begin(), first);
    return *this;
}

CString& CString::TrimRight() {
    while (!m_bytes.empty() && IsAsciiSpace(m_bytes.back()))
        m_bytes.pop_back();
    return *this;
}

CString& CString::TrimRight(TCHAR target) {
    while (!m_bytes.empty() && m_bytes.back() == target)
        m_bytes.pop_back();
    return *this;
}

CString& CString::TrimRight(LPCTSTR targets) {
    std::string_view set = ViewOf(targets);
    while (!m_bytes.empty() && Contains(set, m_bytes.back()))
        m_bytes.pop_back();
    return *this;
}

int CString::Replace(TCHAR oldChar, TCHAR newChar) {
    int count = 0;
    for (char& ch : m_bytes) {
        if (ch == oldChar) {
            ch = newChar;
            ++count;
        }
    }
    return count;
}

// Builds the result aside and searches only the original text, so inserted text is not replaced
// again: "a-b" with "-" to "--" gives "a--b" and a count of 1. The views also stay valid if they
// point into this text.
int CString::Replace(LPCTSTR oldText, LPCTSTR newText) {
    std::string_view from = ViewOf(oldText);
    std::string_view to = ViewOf(newText);
    if (from.empty())
        return 0;
    std::string result;
    int count = 0;
    size_t position = 0;
    for (size_t at = m_bytes.find(from); at != std::string::npos; at = m_bytes.find(from, position)) {
        result.append(m_bytes, position, at - position);
        result += to;
        position = at + from.size();
        ++count;
    }
    if (count == 0)
        return 0;
    // Adds what follows the last match.
    result.append(m_bytes, position);
    // Checked before the move, so a result that is too long leaves the text unchanged.
    CheckLength(result.size());
    m_bytes = std::move(result);
    return count;
}

// Closes the gaps in one pass, and returns the difference in length as the number removed.
int CString::Remove(TCHAR ch) {
    size_t before = m_bytes.size();
    m_bytes.erase(std::remove(m_bytes.begin(), m_bytes.end(), ch), m_bytes.end());
    return static_cast<int>(before - m_bytes.size());
}

int CString::Insert(int index, TCHAR ch) {
    CheckLength(m_bytes.size() + 1);
    // A negative index inserts at the front and one beyond the end appends.
    index = std::clamp(index, 0, GetLength());
    m_bytes.insert(static_cast<size_t>(index), 1, ch);
    return GetLength();
}

int CString::Insert(int index, LPCTSTR text) {
    std::string_view view = ViewOf(text);
    CheckLength(m_bytes.size() + view.size());
    index = std::clamp(index, 0, GetLength());
    m_bytes.insert(static_cast<size_t>(index), view);
    return GetLength();
}

// Returns the length that remains. For "hello", Delete(3, 10) removes min(10, 2) = 2 bytes and
// returns 3; an index at or beyond the end removes nothing.
int CString::Delete(int index, int count) {
    index = std::max(index, 0);
    if (count > 0 && index < GetLength())
        m_bytes.erase(static_cast<size_t>(index), static_cast<size_t>(std::min(count, GetLength() - index)));
    return GetLength();
}

// The operators copy the left side and use +=, which brings its length check with it.
CString operator+(const CString& left, const CString& right) {
    CString result(left);
    result += right;
    return result;
}

CString operator+(const CString& left, LPCTSTR right) {
    CString result(left);
    result += right;
    return result;
}

// A null left side counts as empty text.
CString operator+(LPCTSTR left, const CString& right) {
    CString result(left);
    result += right;
    return result;
}

CString operator+(const CString& left, TCHAR right) {
    CString result(left);
    result += right;
    return result;
}

CString operator+(TCHAR left, const CString& right) {
    CString result(left);
    result += right;
    return result;
}
