/*
 * Turns error causes into readable texts and throws the library's exceptions. CException::what and
 * GetErrorMessage both get their text from Describe, for which the derived classes here supply
 * their own versions out of the cause, name or detail they store. System errors come in through
 * ErrnoToException, which reduces an errno value to a CFileException cause. The throwing helpers
 * at the end construct the objects by value, so handlers must catch references, not pointers.
 */
#include "platform/mfc/Exceptions.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// The cause is a plain int, so a value outside the enumeration can arrive and gets the default
// text.
const char* ArchiveCauseText(int cause) {
    switch (cause) {
        case CArchiveException::none:
            return "no error";
        case CArchiveException::readOnly:
            return "tried to write to an archive opened for loading";
        case CArchiveException::endOfFile:
            return "reached the end of the file while reading an object";
        case CArchiveException::writeOnly:
            return "tried to read from an archive opened for storing";
        case CArchiveException::badIndex:
            return "invalid file format";
        case CArchiveException::badClass:
            return "tried to read an object of the wrong type";
        case CArchiveException::badSchema:
            return "tried to read an object with a different version of the class";
        case CArchiveException::bufferFull:
            return "the archive buffer is full";
        default:
            return "unexpected archive error";
    }
}

const char* FileCauseText(int cause) {
    switch (cause) {
        case CFileException::none:
            return "no error";
        case CFileException::fileNotFound:
            return "the file could not be located";
        case CFileException::badPath:
            return "all or part of the path is invalid";
        case CFileException::tooManyOpenFiles:
            return "too many open files";
        case CFileException::accessDenied:
            return "the file could not be accessed";
        case CFileException::invalidFile:
            return "there was an attempt to use an invalid file handle";
        case CFileException::removeCurrentDir:
            return "the current working directory cannot be removed";
        case CFileException::directoryFull:
            return "there are no more directory entries";
        case CFileException::badSeek:
            return "there was an error trying to set the file pointer";
        case CFileException::hardIO:
            return "there was a hardware error";
        case CFileException::sharingViolation:
            return "the file is in use by another process";
        case CFileException::lockViolation:
            return "there was an attempt to lock a region that was already locked";
        case CFileException::diskFull:
            return "the disk is full";
        case CFileException::endOfFile:
            return "the end of file was reached";
        default:
            return "an unspecified error occurred";
    }
}

// Adds the name only if there is one, so an unnamed file leaves no dangling colon.
std::string WithName(const char* text, const CString& name) {
    std::string result(text);
    if (!name.IsEmpty())
        result += std::string(": ") + name.GetString();
    return result;
}

}  // namespace

// The text is kept in m_what because the returned pointer must outlive this call; another call on
// the same object may invalidate it. Building it can run out of memory, and an exception leaving a
// noexcept function would end the program, hence the fallback to a literal.
const char* CException::what() const noexcept {
    try {
        m_what = Describe();
    } catch (...) {
        return "exception";
    }
    return m_what.c_str();
}

// Copies as much of the text as fits and terminates it: with a maxLength of 5, "out of memory"
// becomes "out " plus the zero. Truncation still returns TRUE. The help context is set to 0 even
// when the buffer is unusable and FALSE is returned.
BOOL CException::GetErrorMessage(LPTSTR buffer, UINT maxLength, UINT* helpContext) const {
    if (helpContext)
        *helpContext = 0;
    if (!buffer || maxLength == 0)
        return FALSE;
    std::string text = Describe();
    // The early return for a maxLength of 0 keeps this subtraction from wrapping around.
    size_t length = std::min<size_t>(text.size(), maxLength - 1);
    std::memcpy(buffer, text.data(), length);
    buffer[length] = '\0';
    return TRUE;
}

std::string CException::Describe() const {
    return "exception";
}

CArchiveException::CArchiveException(int cause, LPCTSTR archiveName) : m_cause(cause), m_strFileName(archiveName) {
}

std::string CArchiveException::Describe() const {
    return WithName(ArchiveCauseText(m_cause), m_strFileName);
}

CFileException::CFileException(int cause, LONG osError, LPCTSTR fileName)
    : m_cause(cause), m_lOsError(osError), m_strFileName(fileName) {
}

// Several errno values share one cause, so the mapping can't be reversed; the exact error survives
// only if the caller stores it too, as ThrowErrno does. Unlisted values become genericException.
int CFileException::ErrnoToException(int error) {
    switch (error) {
        case 0:
            return none;
        case ENOENT:
            return fileNotFound;
        case ENOTDIR:
        case ENAMETOOLONG:
        case ELOOP:
        case EXDEV:
            return badPath;
        case EMFILE:
        case ENFILE:
            return tooManyOpenFiles;
        case EACCES:
        case EPERM:
        case EROFS:
        case EISDIR:
        case ETXTBSY:
        case EEXIST:
        case ENOTEMPTY:
            return accessDenied;
        case EBADF:
            return invalidFile;
        case EBUSY:
            return removeCurrentDir;
        case ESPIPE:
        case EOVERFLOW:
            return badSeek;
        case EIO:
            return hardIO;
        // On Linux this is also EWOULDBLOCK, which a non-blocking lock attempt reports when
        // someone else holds the lock.
        case EAGAIN:
            return sharingViolation;
        case EDEADLK:
        case ENOLCK:
            return lockViolation;
        case ENOSPC:
        // An exhausted quota and a file grown past its size limit count as a full disk, because in
        // those cases too the data could not be stored.
        case EDQUOT:
        case EFBIG:
            return diskFull;
        default:
            return genericException;
    }
}

// Throws even for 0, with the cause none, so call it only after a failure. Pass errno as saved
// right after the failing call, since later calls may change it.
void CFileException::ThrowErrno(int error, LPCTSTR fileName) {
    throw CFileException(ErrnoToException(error), error, fileName);
}

std::string CFileException::Describe() const {
    std::string text = WithName(FileCauseText(m_cause), m_strFileName);
    // The stored number is read as an errno value; 0 or less adds nothing. ENOENT for a.txt gives
    // "the file could not be located: a.txt" followed by the system's own wording in parentheses.
    if (m_lOsError > 0)
        text += std::string(" (") + std::strerror(m_lOsError) + ")";
    return text;
}

// A null detail becomes an empty text, since a std::string must not be built from a null pointer.
// Describe then leaves out the colon.
CInvalidArgException::CInvalidArgException(const char* detail) : m_detail(detail ? detail : "") {
}

std::string CInvalidArgException::Describe() const {
    return m_detail.empty() ? "invalid argument" : "invalid argument: " + m_detail;
}

std::string CMemoryException::Describe() const {
    return "out of memory";
}

void AfxThrowArchiveException(int cause, LPCTSTR archiveName) {
    throw CArchiveException(cause, archiveName);
}

void AfxThrowFileException(int cause, LONG osError, LPCTSTR fileName) {
    throw CFileException(cause, osError, fileName);
}

void AfxThrowInvalidArgException(const char* detail) {
    throw CInvalidArgException(detail);
}

void AfxThrowMemoryException() {
    throw CMemoryException();
}
