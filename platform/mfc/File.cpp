/*
 * Reads and writes files through a POSIX descriptor, and offers the same interface over a block of
 * memory. Open builds the flags, opens the path, rejects directories, takes the share locks and
 * truncates only then; the object receives the descriptor last, so a failed open leaves it closed.
 * Later calls work on that descriptor and report errno values as CFileException. The memory file
 * keeps its own size, capacity and position, and both Write and SetLength obtain room through
 * GrowTo before they touch the block.
 */
#include "platform/mfc/File.h"

#include "platform/win/FileSystem.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <utility>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string NativePath(LPCTSTR fileName) {
    return ToNativePath(CString(fileName));
}

// Share modes as one-byte advisory locks far beyond any real file size: a
// shared lock on an "access" byte says what this open does, one on a "deny"
// byte what it forbids others. An open conflicts when another open file
// description holds the opposite byte. Locks are taken before the check, so
// of two racing opens at least one sees the other.
constexpr off_t kLockBase = std::numeric_limits<off_t>::max() - 16;
// The four bytes lie at max - 16 to max - 13, so start plus length still fits in off_t.
constexpr off_t kAccessRead = kLockBase + 0;
constexpr off_t kAccessWrite = kLockBase + 1;
constexpr off_t kDenyRead = kLockBase + 2;
constexpr off_t kDenyWrite = kLockBase + 3;

// The zero initialisation matters: the F_OFD_ commands require l_pid to be 0.
struct flock LockRequest(short type, off_t at) {
    struct flock request {};
    request.l_type = type;
    request.l_whence = SEEK_SET;
    request.l_start = at;
    request.l_len = 1;
    return request;
}

// True when another open file description holds a lock on the byte.
bool IsHeldElsewhere(int fd, off_t at) {
    // Asks about a write lock because it would clash with the shared locks taken here; a read lock
    // would clash with none of them. Locks of this same open file description do not count.
    struct flock request = LockRequest(F_WRLCK, at);
    if (fcntl(fd, F_OFD_GETLK, &request) != 0)
        return false;
    // The kernel sets the type to F_UNLCK when nothing stands in the way, and otherwise describes
    // the blocking lock.
    return request.l_type != F_UNLCK;
}

// Errors meaning that such locks are not available here, as opposed to a conflict. TakeShareLocks
// reports them as success, so the open goes ahead without share protection.
bool LocksUnsupported(int error) {
    return error == EINVAL || error == ENOLCK || error == EOPNOTSUPP || error == ENOSYS || error == EOVERFLOW;
}

// Returns 0, or the errno of the failure (EAGAIN for a sharing conflict).
// The descriptor must be open for reading; closing it drops the locks.
int TakeShareLocks(int fd, UINT openFlags) {
    UINT access = openFlags & 0x3;
    bool reads = access == CFile::modeRead || access == CFile::modeReadWrite;
    bool writes = access == CFile::modeWrite || access == CFile::modeReadWrite;
    UINT share = openFlags & 0x70;
    // shareCompat is 0, so an open that names no share mode denies both reading and writing to
    // others.
    bool denyRead = share == CFile::shareCompat || share == CFile::shareExclusive || share == CFile::shareDenyRead;
    bool denyWrite = share == CFile::shareCompat || share == CFile::shareExclusive || share == CFile::shareDenyWrite;

    // For example, modeRead with shareDenyWrite locks kAccessRead and kDenyWrite, and then
    // conflicts with a holder of kDenyRead or kAccessWrite.
    const std::pair<bool, off_t> wanted[] = {
        {reads, kAccessRead}, {writes, kAccessWrite}, {denyRead, kDenyRead}, {denyWrite, kDenyWrite}};
    for (const auto& [take, at] : wanted) {
        if (!take)
            continue;
        // Shared locks let several opens hold the same byte, so two readers do not block each
        // other here; conflicts come out in the check below.
        struct flock request = LockRequest(F_RDLCK, at);
        if (fcntl(fd, F_OFD_SETLK, &request) != 0)
            return LocksUnsupported(errno) ? 0 : errno;
    }
    bool conflict = (reads && IsHeldElsewhere(fd, kDenyRead)) || (writes && IsHeldElsewhere(fd, kDenyWrite)) ||
                    (denyRead && IsHeldElsewhere(fd, kAccessRead)) ||
                    (denyWrite && IsHeldElsewhere(fd, kAccessWrite));
    return conflict ? EAGAIN : 0;
}

// Leaves O_TRUNC out even for modeCreate, because Open must take the share locks before any
// content is discarded.
int OpenFlagsFor(UINT openFlags) {
    int flags = O_CLOEXEC;
    // Writing opens read too where allowed: the share locks need it.
    flags |= (openFlags & 0x3) == CFile::modeRead ? O_RDONLY : O_RDWR;
    if (openFlags & CFile::modeCreate)
        flags |= O_CREAT;
    return flags;
}

}  // namespace

CFile::CFile(LPCTSTR fileName, UINT openFlags) {
    CFileException error;
    if (!Open(fileName, openFlags, &error))
        throw error;
}

// Uses Abort, not Close, since Close can throw and a destructor must not.
CFile::~CFile() {
    if (m_hFile != hFileNull)
        Abort();
}

// A file that is already open is dropped first, with close errors ignored. The new name is stored
// even when the open then fails.
BOOL CFile::Open(LPCTSTR fileName, UINT openFlags, CFileException* error) {
    if (m_hFile != hFileNull)
        Abort();
    m_strFileName = fileName;
    auto fail = [&](int cause, int osError) {
        if (error) {
            error->m_cause = cause;
            error->m_lOsError = osError;
            error->m_strFileName = fileName;
        }
        return FALSE;
    };
    std::string path = NativePath(fileName);
    int fd = -1;
    int flags = OpenFlagsFor(openFlags);
    bool lockable = true;
    // A retry after EINTR keeps the changed flags and lockable, so once the write-only fallback is
    // chosen it stays chosen.
    do {
        fd = ::open(path.c_str(), flags, 0666);
        if (fd < 0 && errno == EACCES && (flags & O_ACCMODE) == O_RDWR && (openFlags & 0x3) == modeWrite) {
            // A write-only file: open it so, without share locks.
            flags = (flags & ~O_ACCMODE) | O_WRONLY;
            lockable = false;
            fd = ::open(path.c_str(), flags, 0666);
        }
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return fail(CFileException::ErrnoToException(errno), errno);

    // Opening a directory with O_RDONLY succeeds, so it has to be recognised here.
    struct stat status {};
    if (fstat(fd, &status) == 0 && S_ISDIR(status.st_mode)) {
        ::close(fd);
        return fail(CFileException::accessDenied, EISDIR);
    }
    // Closing the descriptor also releases whatever locks were taken before the failure.
    if (int lockError = lockable ? TakeShareLocks(fd, openFlags) : 0; lockError != 0) {
        ::close(fd);
        int cause = lockError == EAGAIN ? CFileException::sharingViolation : CFileException::ErrnoToException(lockError);
        return fail(cause, lockError);
    }
    // Truncate only after the share check, so a file in use is left whole.
    if ((openFlags & modeCreate) && !(openFlags & modeNoTruncate) && (openFlags & 0x3) != modeRead) {
        // Reached for modeCreate | modeWrite (0x1001), but not with modeNoTruncate added (0x3001),
        // nor for modeCreate | modeRead (0x1000), which creates a missing file and keeps an
        // existing one whole.
        if (ftruncate(fd, 0) != 0) {
            // Saved because close may overwrite errno.
            int truncateError = errno;
            ::close(fd);
            return fail(CFileException::ErrnoToException(truncateError), truncateError);
        }
    }
    m_hFile = fd;
    m_openFlags = openFlags;
    return TRUE;
}

// Repeats short reads until count bytes have arrived or the file ends, so a result below count
// means end of file. An error after a partial read throws, and the bytes already placed in the
// buffer are not reported.
UINT CFile::Read(void* buffer, UINT count) {
    if (m_hFile == hFileNull)
        AfxThrowFileException(CFileException::invalidFile, EBADF, m_strFileName);
    // The descriptor of a modeWrite file may really be O_RDWR for the sake of the locks, so the
    // kernel would allow this read; the mode must be enforced here.
    if ((m_openFlags & 0x3) == modeWrite)
        AfxThrowFileException(CFileException::accessDenied, EBADF, m_strFileName);
    auto* target = static_cast<char*>(buffer);
    size_t done = 0;
    while (done < count) {
        ssize_t got = ::read(m_hFile, target + done, count - done);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            CFileException::ThrowErrno(errno, m_strFileName);
        }
        if (got == 0)
            break;
        done += static_cast<size_t>(got);
    }
    return static_cast<UINT>(done);
}

// Continues after short writes, so a normal return means that all bytes were handed to the kernel.
// When it throws, part of the data may already be in the file.
void CFile::Write(const void* buffer, UINT count) {
    if (m_hFile == hFileNull)
        AfxThrowFileException(CFileException::invalidFile, EBADF, m_strFileName);
    if ((m_openFlags & 0x3) == modeRead)
        AfxThrowFileException(CFileException::accessDenied, EBADF, m_strFileName);
    const auto* source = static_cast<const char*>(buffer);
    size_t done = 0;
    while (done < count) {
        ssize_t put = ::write(m_hFile, source + done, count - done);
        if (put < 0) {
            if (errno == EINTR)
                continue;
            CFileException::ThrowErrno(errno, m_strFileName);
        }
        done += static_cast<size_t>(put);
    }
}

// A value of from other than current or end counts as begin. On a closed file lseek fails with
// EBADF, which becomes invalidFile.
ULONGLONG CFile::Seek(LONGLONG offset, UINT from) {
    int whence = from == current ? SEEK_CUR : from == end ? SEEK_END
                                                          : SEEK_SET;
    off_t position = ::lseek(m_hFile, static_cast<off_t>(offset), whence);
    if (position < 0)
        AfxThrowFileException(errno == EBADF ? CFileException::invalidFile : CFileException::badSeek, errno,
                              m_strFileName);
    return static_cast<ULONGLONG>(position);
}

ULONGLONG CFile::GetLength() const {
    struct stat status {};
    if (fstat(m_hFile, &status) != 0)
        CFileException::ThrowErrno(errno, m_strFileName);
    return static_cast<ULONGLONG>(status.st_size);
}

// Leaves the file position alone, even when it ends up beyond the new end; CMemFile pulls its
// position back instead. Added bytes read as zeros.
void CFile::SetLength(ULONGLONG newLength) {
    // A larger value would turn negative in the cast to off_t.
    if (newLength > static_cast<ULONGLONG>(std::numeric_limits<off_t>::max()))
        AfxThrowFileException(CFileException::badSeek, EINVAL, m_strFileName);
    if (ftruncate(m_hFile, static_cast<off_t>(newLength)) != 0)
        CFileException::ThrowErrno(errno, m_strFileName);
}

ULONGLONG CFile::GetPosition() const {
    off_t position = ::lseek(m_hFile, 0, SEEK_CUR);
    if (position < 0)
        CFileException::ThrowErrno(errno, m_strFileName);
    return static_cast<ULONGLONG>(position);
}

// EINVAL means that the descriptor, such as a pipe, cannot be synchronised, and is ignored. A
// closed file is left alone.
void CFile::Flush() {
    if (m_hFile != hFileNull && fsync(m_hFile) != 0 && errno != EINVAL)
        CFileException::ThrowErrno(errno, m_strFileName);
}

void CFile::Close() {
    if (m_hFile == hFileNull)
        return;
    int fd = m_hFile;
    // Cleared before the close, so that an exception leaves the object closed and the destructor
    // does not close the same number again, which might by then belong to another file.
    m_hFile = hFileNull;
    if (::close(fd) != 0 && errno != EINTR)
        CFileException::ThrowErrno(errno, m_strFileName);
}

void CFile::Abort() {
    if (m_hFile == hFileNull)
        return;
    ::close(m_hFile);
    m_hFile = hFileNull;
}

CString CFile::GetFileName() const {
    return CString(FileNamePartOf(m_strFileName.View()));
}

void CFile::Remove(LPCTSTR fileName) {
    if (::unlink(NativePath(fileName).c_str()) != 0)
        CFileException::ThrowErrno(errno, fileName);
}

void CFile::Rename(LPCTSTR oldName, LPCTSTR newName) {
    if (::rename(NativePath(oldName).c_str(), NativePath(newName).c_str()) != 0)
        CFileException::ThrowErrno(errno, oldName);
}

// Tries the open and drops it again: the local file releases its locks on return, so the answer
// describes only the moment of the call.
bool IsFileFreeForReading(LPCTSTR fileName) {
    CFile file;
    return file.Open(fileName, CFile::modeRead | CFile::shareDenyWrite);
}

// Zero would mean a block of fixed size to GrowTo, so it is replaced by 1024.
CMemFile::CMemFile(UINT growBytes) : m_growBytes(growBytes == 0 ? 1024 : growBytes) {
}

CMemFile::CMemFile(BYTE* buffer, UINT bufferSize, UINT growBytes) {
    Attach(buffer, bufferSize, growBytes);
}

CMemFile::~CMemFile() {
    Free();
}

// Leaves an empty file that owns a null block, ready to grow. An attached block is only forgotten.
// m_growBytes keeps its value, so callers set it themselves where needed.
void CMemFile::Free() {
    if (m_ownsBuffer)
        std::free(m_buffer);
    m_buffer = nullptr;
    m_size = m_capacity = m_position = 0;
    m_ownsBuffer = true;
}

void CMemFile::Attach(BYTE* buffer, UINT bufferSize, UINT growBytes) {
    Free();
    m_buffer = buffer;
    m_capacity = buffer ? bufferSize : 0;
    // With a block of 100 bytes, growBytes 0 gives size 100, all readable at once; growBytes 16
    // gives size 0 with room for 100.
    m_size = growBytes == 0 ? m_capacity : 0;
    m_growBytes = growBytes;
    m_ownsBuffer = false;
}

BYTE* CMemFile::Detach() {
    BYTE* buffer = m_buffer;
    m_buffer = nullptr;
    m_size = m_capacity = m_position = 0;
    m_ownsBuffer = true;
    // A file that was fixed in size becomes a growing one, so it can be written again without its
    // block.
    if (m_growBytes == 0)
        m_growBytes = 1024;
    return buffer;
}

// There is nothing to open by name, so this fails with genericException and leaves the current
// contents as they are.
BOOL CMemFile::Open(LPCTSTR, UINT, CFileException* error) {
    if (error)
        *error = CFileException(CFileException::genericException, -1, nullptr);
    return FALSE;
}

// Raises the capacity only; m_size is the caller's to update, as are the contents of the new room.
// Throws CMemoryException when the block is fixed in size or allocation fails.
void CMemFile::GrowTo(size_t newSize) {
    if (newSize <= m_capacity)
        return;
    if (m_growBytes == 0)
        AfxThrowMemoryException();
    size_t step = m_growBytes;
    if (newSize > std::numeric_limits<size_t>::max() - step)
        AfxThrowMemoryException();
    // Rounds up to a whole number of steps: 1500 bytes with step 1024 gives 2523 / 1024 * 1024 =
    // 2048. The check above keeps the sum from wrapping.
    size_t capacity = (newSize + step - 1) / step * step;
    BYTE* grown = nullptr;
    if (m_ownsBuffer) {
        grown = static_cast<BYTE*>(std::realloc(m_buffer, capacity));
    } else {
        // An attached block belongs to the caller and must not be reallocated, so its used bytes
        // are copied and the block itself is left behind.
        grown = static_cast<BYTE*>(std::malloc(capacity));
        if (grown && m_size > 0)
            std::memcpy(grown, m_buffer, m_size);
    }
    // The members are still unchanged here, and a failed realloc keeps the old block, so the file
    // survives the exception.
    if (!grown)
        AfxThrowMemoryException();
    m_buffer = grown;
    m_capacity = capacity;
    m_ownsBuffer = true;
}

UINT CMemFile::Read(void* buffer, UINT count) {
    if (m_position >= m_size || count == 0)
        return 0;
    size_t available = std::min<size_t>(count, m_size - m_position);
    std::memcpy(buffer, m_buffer + m_position, available);
    m_position += available;
    return static_cast<UINT>(available);
}

void CMemFile::Write(const void* buffer, UINT count) {
    if (count == 0)
        return;
    if (m_position > std::numeric_limits<size_t>::max() - count)
        AfxThrowMemoryException();
    // With size 10, position 20 and 5 bytes to write, room for 25 is made, bytes 10 to 19 are
    // zeroed and the size becomes 25.
    size_t endOfWrite = m_position + count;
    GrowTo(endOfWrite);
    // A write after a seek beyond the end leaves zeros in the gap.
    if (m_position > m_size)
        std::memset(m_buffer + m_size, 0, m_position - m_size);
    std::memcpy(m_buffer + m_position, buffer, count);
    m_position = endOfWrite;
    m_size = std::max(m_size, endOfWrite);
}

// Only moves the position; going beyond the end is allowed and allocates nothing until a write.
ULONGLONG CMemFile::Seek(LONGLONG offset, UINT from) {
    LONGLONG base = from == current ? static_cast<LONGLONG>(m_position)
                    : from == end   ? static_cast<LONGLONG>(m_size)
                                    : 0;
    // Tested before the addition is stored, since signed overflow is undefined and a negative
    // position would become a huge size_t.
    if ((offset < 0 && base + offset < 0) ||
        (offset > 0 && base > std::numeric_limits<LONGLONG>::max() - offset))
        AfxThrowFileException(CFileException::badSeek, EINVAL, m_strFileName);
    m_position = static_cast<size_t>(base + offset);
    return m_position;
}

// Bytes between the old and new size are zeroed, because the room may hold leftovers from before
// an earlier shrink. A position beyond the new end moves back to it.
void CMemFile::SetLength(ULONGLONG newLength) {
    if (newLength > std::numeric_limits<size_t>::max())
        AfxThrowMemoryException();
    auto length = static_cast<size_t>(newLength);
    GrowTo(length);
    if (length > m_size)
        std::memset(m_buffer + m_size, 0, length - m_size);
    m_size = length;
    m_position = std::min(m_position, m_size);
}

// Discards the contents, and turns a file of fixed size into a growing one.
void CMemFile::Close() {
    Free();
    m_growBytes = m_growBytes == 0 ? 1024 : m_growBytes;
}
