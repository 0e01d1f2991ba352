/*
 * Buffers typed and raw transfers between an archive and a CFile that it does not own. One buffer
 * serves either direction: when loading, m_current to m_end is the unread part; when storing, 0 to
 * m_end is pending output. Take and Reserve hand out pointers into it, while Read and Write bypass
 * it for large blocks. A null m_file marks a closed archive, which the Check methods reject by
 * throwing.
 */
#include "platform/mfc/Archive.h"

#include <algorithm>

namespace {

constexpr int kMinimumBufferSize = 128;

}  // namespace

CArchive::CArchive(CFile* file, UINT mode, int bufferSize, void*)
    : m_file(file),
      m_loading((mode & load) != 0),
      m_flushOnDelete((mode & bNoFlushOnDelete) == 0),
      m_buffer(static_cast<size_t>(std::max(bufferSize, kMinimumBufferSize))) {
    if (!file)
        AfxThrowInvalidArgException("archive without a file");
    m_strFileName = file->GetFilePath();
}

CArchive::~CArchive() {
    if (!m_file)
        return;
    // A loading archive is not flushed here: the file stays where read-ahead left it unless Close
    // or Flush ran.
    if (!m_loading && m_flushOnDelete) {
        try {
            Flush();
        } catch (...) {
            // A destructor cannot report; Close is where errors are seen.
        }
    }
    m_file = nullptr;
}

void CArchive::CheckOpen() const {
    if (!m_file)
        AfxThrowArchiveException(CArchiveException::genericException, m_strFileName);
}

void CArchive::CheckLoading() const {
    CheckOpen();
    if (!m_loading)
        AfxThrowArchiveException(CArchiveException::writeOnly, m_strFileName);
}

void CArchive::CheckStoring() const {
    CheckOpen();
    if (m_loading)
        AfxThrowArchiveException(CArchiveException::readOnly, m_strFileName);
}

ULONGLONG CArchive::GetBytesLeft() const {
    CheckLoading();
    ULONGLONG length = m_file->GetLength();
    ULONGLONG position = m_file->GetPosition();
    ULONGLONG inFile = length > position ? length - position : 0;
    // With a file of 1000 bytes, 512 read into the buffer and 100 of those used, this gives 412 +
    // 488 = 900.
    return (m_end - m_current) + inFile;
}

// Moves the unread bytes to the front, then reads until wanted bytes are there or the file ends.
// Each read asks for all the free room; wanted must not exceed the buffer size.
void CArchive::FillBuffer(size_t wanted) {
    size_t left = m_end - m_current;
    if (left > 0 && m_current > 0)
        std::memmove(m_buffer.data(), m_buffer.data() + m_current, left);
    m_current = 0;
    m_end = left;
    while (m_end < wanted) {
        UINT got = m_file->Read(m_buffer.data() + m_end, static_cast<UINT>(m_buffer.size() - m_end));
        if (got == 0)
            break;
        m_end += got;
    }
}

// The pointer holds only until the buffer is next refilled, and size must fit the buffer. At the
// end of the file it throws without consuming the remainder.
const BYTE* CArchive::Take(size_t size) {
    CheckLoading();
    if (m_end - m_current < size) {
        FillBuffer(size);
        if (m_end - m_current < size)
            AfxThrowArchiveException(CArchiveException::endOfFile, m_strFileName);
    }
    const BYTE* source = m_buffer.data() + m_current;
    m_current += size;
    return source;
}

// The bytes count as pending at once, so the caller must fill them before anything else uses the
// archive.
BYTE* CArchive::Reserve(size_t size) {
    CheckStoring();
    if (m_buffer.size() - m_end < size)
        WriteBuffer();
    BYTE* target = m_buffer.data() + m_end;
    m_end += size;
    return target;
}

void CArchive::WriteBuffer() {
    if (m_end == 0)
        return;
    // Forget the bytes before writing: a failed write must not repeat them.
    size_t count = m_end;
    m_end = 0;
    m_file->Write(m_buffer.data(), static_cast<UINT>(count));
}

// Returns a short count at the end of the file, where Take throws. With a 4096-byte buffer holding
// 100 bytes, a request for 5000 copies 100 and asks the file for 4900; if only 1000 come, the
// remaining 3900 go through the buffer.
UINT CArchive::Read(void* buffer, UINT count) {
    CheckLoading();
    if (count == 0)
        return 0;
    auto* target = static_cast<BYTE*>(buffer);
    size_t fromBuffer = std::min<size_t>(count, m_end - m_current);
    if (fromBuffer > 0) {
        std::memcpy(target, m_buffer.data() + m_current, fromBuffer);
        m_current += fromBuffer;
    }
    size_t done = fromBuffer;
    // Large reads go straight to the file; small ones through the buffer.
    while (count - done >= m_buffer.size()) {
        UINT got = m_file->Read(target + done, static_cast<UINT>(count - done));
        if (got == 0)
            return static_cast<UINT>(done);
        done += got;
    }
    if (done < count) {
        FillBuffer(count - done);
        size_t rest = std::min<size_t>(count - done, m_end - m_current);
        std::memcpy(target + done, m_buffer.data() + m_current, rest);
        m_current += rest;
        done += rest;
    }
    return static_cast<UINT>(done);
}

void CArchive::Write(const void* buffer, UINT count) {
    CheckStoring();
    if (count == 0)
        return;
    const auto* source = static_cast<const BYTE*>(buffer);
    if (count <= m_buffer.size() - m_end) {
        std::memcpy(m_buffer.data() + m_end, source, count);
        m_end += count;
        return;
    }
    // Pending bytes go out first to keep the order. With 4000 of 4096 bytes used, a write of 200
    // sends the 4000 and then starts the buffer anew.
    WriteBuffer();
    if (count >= m_buffer.size()) {
        m_file->Write(source, count);
        return;
    }
    std::memcpy(m_buffer.data(), source, count);
    m_end = count;
}

void CArchive::Flush() {
    CheckOpen();
    if (m_loading) {
        // Give back what was read ahead, so the file position follows the archive.
        size_t ahead = m_end - m_current;
        m_current = m_end = 0;
        if (ahead > 0)
            m_file->Seek(-static_cast<LONGLONG>(ahead), CFile::current);
        return;
    }
    WriteBuffer();
}

void CArchive::Close() {
    CheckOpen();
    // If this throws, the archive stays open, but the failed bytes are already forgotten and the
    // destructor will not write them again.
    Flush();
    m_file = nullptr;
}

// Drops pending output and read-ahead without touching the file; the destructor then has nothing
// to do.
void CArchive::Abort() {
    m_current = m_end = 0;
    m_file = nullptr;
}

CArchive& CArchive::operator<<(const CString& text) {
    ArchiveWriteString(*this, text);
    return *this;
}

CArchive& CArchive::operator>>(bool& value) {
    ArchiveReadBool(*this, value);
    return *this;
}

CArchive& CArchive::operator>>(CString& text) {
    ArchiveReadString(*this, text);
    return *this;
}
