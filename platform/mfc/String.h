// CString: a length-counted string of Windows-1252 bytes with the class
// library's interface. Case folding and white space are ASCII only, so the
// process locale never changes a result.
#pragma once

#include "platform/crt/Crt.h"
#include "platform/win/Types.h"

#include <string>
#include <string_view>

class CString {
public:
    // The longest text a CString holds (its lengths are int).
    static constexpr int kMaxLength = 0x7FFFFFFF;

    CString() = default;
    CString(const CString&) = default;
    CString(CString&&) noexcept = default;
    CString(LPCTSTR text);
    CString(LPCTSTR text, int length);
    explicit CString(TCHAR ch, int repeat = 1);
    explicit CString(std::string_view bytes);
    explicit CString(std::string&& bytes) noexcept : m_bytes(std::move(bytes)) {}

    CString& operator=(const CString&) = default;
    CString& operator=(CString&&) noexcept = default;
    CString& operator=(LPCTSTR text);
    CString& operator=(TCHAR ch);

    // Size and access
    int GetLength() const { return static_cast<int>(m_bytes.size()); }
    bool IsEmpty() const { return m_bytes.empty(); }
    void Empty() { m_bytes.clear(); }
    TCHAR GetAt(int index) const;
    void SetAt(int index, TCHAR ch);
    TCHAR operator[](int index) const { return GetAt(index); }
    operator LPCTSTR() const { return m_bytes.c_str(); }
    LPCTSTR GetString() const { return m_bytes.c_str(); }
    // The bytes, as stored (may hold zero bytes).
    std::string_view View() const { return m_bytes; }
    const std::string& Bytes() const { return m_bytes; }

    // Direct buffer access: GetBuffer gives room for at least minLength bytes
    // plus a terminator; ReleaseBuffer(-1) takes the length up to the first zero.
    LPTSTR GetBuffer();
    LPTSTR GetBuffer(int minLength);
    LPTSTR GetBufferSetLength(int length);
    void ReleaseBuffer(int newLength = -1);
    void Preallocate(int length);
    void Truncate(int length);

    // Appending
    CString& operator+=(const CString& other);
    CString& operator+=(LPCTSTR text);
    CString& operator+=(TCHAR ch);
    void Append(const CString& other) { *this += other; }
    void Append(LPCTSTR text) { *this += text; }
    void Append(LPCTSTR text, int length);
    void AppendChar(TCHAR ch) { *this += ch; }

    // Comparison: Compare is byte order (unsigned); CompareNoCase folds A-Z only.
    int Compare(LPCTSTR text) const;
    int Compare(const CString& other) const;
    int CompareNoCase(LPCTSTR text) const;
    int CompareNoCase(const CString& other) const;

    // Extraction; counts are clamped to the text as the class library does.
    CString Left(int count) const;
    CString Mid(int first) const;
    CString Mid(int first, int count) const;
    CString Right(int count) const;
    CString SpanIncluding(LPCTSTR charSet) const;
    CString SpanExcluding(LPCTSTR charSet) const;
    CString Tokenize(LPCTSTR tokens, int& start) const;

    // Searching: -1 when not found.
    int Find(TCHAR ch, int start = 0) const;
    int Find(LPCTSTR sub, int start = 0) const;
    int ReverseFind(TCHAR ch) const;
    int FindOneOf(LPCTSTR charSet) const;

    // Changing
    CString& MakeUpper();
    CString& MakeLower();
    CString& MakeReverse();
    CString& Trim();
    CString& Trim(TCHAR target);
    CString& Trim(LPCTSTR targets);
    CString& TrimLeft();
    CString& TrimLeft(TCHAR target);
    CString& TrimLeft(LPCTSTR targets);
    CString& TrimRight();
    CString& TrimRight(TCHAR target);
    CString& TrimRight(LPCTSTR targets);
    int Replace(TCHAR oldChar, TCHAR newChar);
    int Replace(LPCTSTR oldText, LPCTSTR newText);
    int Remove(TCHAR ch);
    int Insert(int index, TCHAR ch);
    int Insert(int index, LPCTSTR text);
    int Delete(int index, int count = 1);

    // printf of the Windows runtime, typed and locale-free (see CrtFormat).
    template <typename... Args>
    void Format(LPCTSTR format, const Args&... args) {
        *this = CString(format ? CrtFormat(format, args...) : std::string());
    }
    template <typename... Args>
    void AppendFormat(LPCTSTR format, const Args&... args) {
        if (format)
            *this += CString(CrtFormat(format, args...));
    }

    friend CString operator+(const CString& left, const CString& right);
    friend CString operator+(const CString& left, LPCTSTR right);
    friend CString operator+(LPCTSTR left, const CString& right);
    friend CString operator+(const CString& left, TCHAR right);
    friend CString operator+(TCHAR left, const CString& right);

    friend bool operator==(const CString& left, const CString& right) { return left.m_bytes == right.m_bytes; }
    friend bool operator==(const CString& left, LPCTSTR right) { return left.Compare(right) == 0; }
    friend bool operator!=(const CString& left, const CString& right) { return !(left == right); }
    friend bool operator!=(const CString& left, LPCTSTR right) { return !(left == right); }
    friend bool operator<(const CString& left, const CString& right) { return left.Compare(right) < 0; }
    friend bool operator<(const CString& left, LPCTSTR right) { return left.Compare(right) < 0; }
    friend bool operator<(LPCTSTR left, const CString& right) { return right.Compare(left) > 0; }
    friend bool operator>(const CString& left, const CString& right) { return left.Compare(right) > 0; }
    friend bool operator>(const CString& left, LPCTSTR right) { return left.Compare(right) > 0; }
    friend bool operator>(LPCTSTR left, const CString& right) { return right.Compare(left) < 0; }
    friend bool operator<=(const CString& left, const CString& right) { return left.Compare(right) <= 0; }
    friend bool operator<=(const CString& left, LPCTSTR right) { return left.Compare(right) <= 0; }
    friend bool operator<=(LPCTSTR left, const CString& right) { return right.Compare(left) >= 0; }
    friend bool operator>=(const CString& left, const CString& right) { return left.Compare(right) >= 0; }
    friend bool operator>=(const CString& left, LPCTSTR right) { return left.Compare(right) >= 0; }
    friend bool operator>=(LPCTSTR left, const CString& right) { return right.Compare(left) <= 0; }

private:
    std::string m_bytes;
};

// ASCII-only character classes: bytes from 0x80 up are never letters or space.
constexpr bool IsAsciiSpace(TCHAR ch) {
    return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\v' || ch == '\f' || ch == '\r';
}
constexpr TCHAR AsciiToUpper(TCHAR ch) { return ch >= 'a' && ch <= 'z' ? static_cast<TCHAR>(ch - 'a' + 'A') : ch; }
constexpr TCHAR AsciiToLower(TCHAR ch) { return ch >= 'A' && ch <= 'Z' ? static_cast<TCHAR>(ch - 'A' + 'a') : ch; }
