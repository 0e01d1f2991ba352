// CFile over a POSIX descriptor and CMemFile over a growable heap block.
// Share modes are advisory open-file-description locks, so they hold between
// the processes of this system (and between two opens in one process).
#pragma once

#include "platform/mfc/Exceptions.h"
#include "platform/mfc/Object.h"
#include "platform/mfc/String.h"
#include "platform/win/Types.h"

class CFile : public CObject {
public:
    enum OpenFlags : UINT {
        modeRead = 0x0000,
        modeWrite = 0x0001,
        modeReadWrite = 0x0002,
        shareCompat = 0x0000,
        shareExclusive = 0x0010,
        shareDenyWrite = 0x0020,
        shareDenyRead = 0x0030,
        shareDenyNone = 0x0040,
        modeNoInherit = 0x0080,
        modeCreate = 0x1000,
        modeNoTruncate = 0x2000,
        typeText = 0x4000,
        typeBinary = 0x8000,
    };
    enum SeekPosition : UINT { begin = 0,
                               current = 1,
                               end = 2 };
    static constexpr int hFileNull = -1;

    CFile() = default;
    // Opens or throws CFileException.
    CFile(LPCTSTR fileName, UINT openFlags);
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;
    // Closes without throwing.
    ~CFile() override;

    // False (with the cause in *error when given) when the file cannot be opened.
    virtual BOOL Open(LPCTSTR fileName, UINT openFlags, CFileException* error = nullptr);
    // Reads up to count bytes; fewer at the end of the file.
    virtual UINT Read(void* buffer, UINT count);
    virtual void Write(const void* buffer, UINT count);
    virtual ULONGLONG Seek(LONGLONG offset, UINT from);
    void SeekToBegin() { Seek(0, begin); }
    ULONGLONG SeekToEnd() { return Seek(0, end); }
    virtual ULONGLONG GetLength() const;
    virtual void SetLength(ULONGLONG newLength);
    virtual ULONGLONG GetPosition() const;
    virtual void Flush();
    virtual void Close();
    // Closes and ignores every error.
    virtual void Abort();

    CString GetFileName() const;
    CString GetFilePath() const { return m_strFileName; }
    bool IsOpen() const { return m_hFile != hFileNull; }

    static void Remove(LPCTSTR fileName);
    static void Rename(LPCTSTR oldName, LPCTSTR newName);

    int m_hFile = hFileNull;

protected:
    CString m_strFileName;

private:
    UINT m_openFlags = 0;
};

// True when the file exists and can be opened for reading with others denied
// writing, i.e. no one holds it open for writing (or exclusively).
bool IsFileFreeForReading(LPCTSTR fileName);

class CMemFile : public CFile {
public:
    explicit CMemFile(UINT growBytes = 1024);
    // Reads and writes the caller's block, which stays the caller's.
    CMemFile(BYTE* buffer, UINT bufferSize, UINT growBytes = 0);
    ~CMemFile() override;

    // growBytes 0: the file is the block, fixed in size. Otherwise the block
    // is empty room to write into; growing beyond it moves to a block of ours.
    void Attach(BYTE* buffer, UINT bufferSize, UINT growBytes = 0);
    // Hands the block over and empties the file. A block of ours is the
    // caller's to free() from then on; an attached block is returned as given.
    BYTE* Detach();

    BOOL Open(LPCTSTR fileName, UINT openFlags, CFileException* error = nullptr) override;
    UINT Read(void* buffer, UINT count) override;
    void Write(const void* buffer, UINT count) override;
    ULONGLONG Seek(LONGLONG offset, UINT from) override;
    ULONGLONG GetLength() const override { return m_size; }
    void SetLength(ULONGLONG newLength) override;
    ULONGLONG GetPosition() const override { return m_position; }
    void Flush() override {}
    void Close() override;
    void Abort() override { Close(); }

    // The bytes, valid until the next write.
    const BYTE* GetBufferPtr() const { return m_buffer; }

private:
    void Free();
    void GrowTo(size_t newSize);

    BYTE* m_buffer = nullptr;
    size_t m_size = 0;
    size_t m_capacity = 0;
    size_t m_position = 0;
    UINT m_growBytes = 1024;
    bool m_ownsBuffer = true;
};
