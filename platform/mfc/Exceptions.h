// Typed exceptions with the cause codes of the original class library.
// They are thrown by value and caught by reference.
#pragma once

#include "platform/mfc/Object.h"
#include "platform/mfc/String.h"

#include <exception>
#include <string>

class CException : public CObject, public std::exception {
public:
    CException() = default;
    const char* what() const noexcept override;
    // Fills buffer with a readable description; false when there is none.
    virtual BOOL GetErrorMessage(LPTSTR buffer, UINT maxLength, UINT* helpContext = nullptr) const;
    // Kept so that code written as "e->Delete()" has something to call; does nothing.
    void Delete() {}

protected:
    virtual std::string Describe() const;

private:
    mutable std::string m_what;
};

class CArchiveException : public CException {
public:
    enum {
        none = 0,
        genericException = 1,
        readOnly = 2,
        endOfFile = 3,
        writeOnly = 4,
        badIndex = 5,
        badClass = 6,
        badSchema = 7,
        bufferFull = 8,
    };

    explicit CArchiveException(int cause = none, LPCTSTR archiveName = nullptr);

    int m_cause;
    CString m_strFileName;

protected:
    std::string Describe() const override;
};

class CFileException : public CException {
public:
    enum {
        none = 0,
        genericException = 1,
        fileNotFound = 2,
        badPath = 3,
        tooManyOpenFiles = 4,
        accessDenied = 5,
        invalidFile = 6,
        removeCurrentDir = 7,
        directoryFull = 8,
        badSeek = 9,
        hardIO = 10,
        sharingViolation = 11,
        lockViolation = 12,
        diskFull = 13,
        endOfFile = 14,
    };

    explicit CFileException(int cause = none, LONG osError = -1, LPCTSTR fileName = nullptr);

    // The cause that matches an errno value.
    static int ErrnoToException(int error);
    // Throws the exception for an errno value.
    [[noreturn]] static void ThrowErrno(int error, LPCTSTR fileName = nullptr);

    int m_cause;
    LONG m_lOsError;
    CString m_strFileName;

protected:
    std::string Describe() const override;
};

// A length or index outside what a container can hold.
class CInvalidArgException : public CException {
public:
    explicit CInvalidArgException(const char* detail = nullptr);

protected:
    std::string Describe() const override;

private:
    std::string m_detail;
};

// A fixed buffer could not grow.
class CMemoryException : public CException {
protected:
    std::string Describe() const override;
};

[[noreturn]] void AfxThrowArchiveException(int cause, LPCTSTR archiveName = nullptr);
[[noreturn]] void AfxThrowFileException(int cause, LONG osError = -1, LPCTSTR fileName = nullptr);
[[noreturn]] void AfxThrowInvalidArgException(const char* detail = nullptr);
[[noreturn]] void AfxThrowMemoryException();
