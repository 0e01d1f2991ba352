// CArchive: buffered, tagless storing and loading of values over a CFile.
// Integers and floating point values are little-endian with their own sizes;
// texts carry a length prefix (see ArchiveReadString).
#pragma once

#include "platform/mfc/Exceptions.h"
#include "platform/mfc/File.h"
#include "platform/mfc/String.h"
#include "platform/win/Types.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

static_assert(std::endian::native == std::endian::little, "archive values are stored little-endian");

class CArchive {
public:
    enum Mode : UINT { store = 0,
                       load = 1,
                       bNoFlushOnDelete = 2,
                       bNoByteSwap = 4 };

    // The file must outlive the archive. The buffer argument is accepted for
    // compatibility; the archive always uses its own buffer.
    CArchive(CFile* file, UINT mode, int bufferSize = 4096, void* buffer = nullptr);
    CArchive(const CArchive&) = delete;
    CArchive& operator=(const CArchive&) = delete;
    // Flushes a storing archive and swallows any error: call Close to see them.
    ~CArchive();

    BOOL IsLoading() const { return m_loading; }
    BOOL IsStoring() const { return !m_loading; }
    BOOL IsBufferEmpty() const { return m_current == m_end; }
    CFile* GetFile() const { return m_file; }

    // Reads up to count bytes; fewer only at the end of the file.
    UINT Read(void* buffer, UINT count);
    void Write(const void* buffer, UINT count);
    // Writes the buffered bytes to the file.
    void Flush();
    // Flushes and detaches from the file; errors are thrown.
    void Close();
    // Detaches without writing what is buffered.
    void Abort();

    // Bytes a loading archive can still read: its buffer plus the rest of the file.
    ULONGLONG GetBytesLeft() const;

    CArchive& operator<<(bool value) { return Put<BYTE>(value ? 1 : 0); }
    CArchive& operator<<(char value) { return Put(value); }
    CArchive& operator<<(signed char value) { return Put(value); }
    CArchive& operator<<(unsigned char value) { return Put(value); }
    CArchive& operator<<(short value) { return Put(value); }
    CArchive& operator<<(unsigned short value) { return Put(value); }
    CArchive& operator<<(int value) { return Put(value); }
    CArchive& operator<<(unsigned int value) { return Put(value); }
    CArchive& operator<<(long value) { return Put(value); }
    CArchive& operator<<(unsigned long value) { return Put(value); }
    CArchive& operator<<(long long value) { return Put(value); }
    CArchive& operator<<(unsigned long long value) { return Put(value); }
    CArchive& operator<<(float value) { return Put(value); }
    CArchive& operator<<(double value) { return Put(value); }
    CArchive& operator<<(const CString& text);
    CArchive& operator<<(LPCTSTR text) { return *this << CString(text); }
    // Pointers are never stored.
    template <typename T>
    CArchive& operator<<(const T* pointer) = delete;

    CArchive& operator>>(bool& value);
    CArchive& operator>>(char& value) { return Get(value); }
    CArchive& operator>>(signed char& value) { return Get(value); }
    CArchive& operator>>(unsigned char& value) { return Get(value); }
    CArchive& operator>>(short& value) { return Get(value); }
    CArchive& operator>>(unsigned short& value) { return Get(value); }
    CArchive& operator>>(int& value) { return Get(value); }
    CArchive& operator>>(unsigned int& value) { return Get(value); }
    CArchive& operator>>(long& value) { return Get(value); }
    CArchive& operator>>(unsigned long& value) { return Get(value); }
    CArchive& operator>>(long long& value) { return Get(value); }
    CArchive& operator>>(unsigned long long& value) { return Get(value); }
    CArchive& operator>>(float& value) { return Get(value); }
    CArchive& operator>>(double& value) { return Get(value); }
    CArchive& operator>>(CString& text);

    CString m_strFileName;

private:
    template <typename T>
    CArchive& Put(T value) {
        static_assert(std::is_trivially_copyable_v<T>);
        BYTE* target = Reserve(sizeof(T));
        std::memcpy(target, &value, sizeof(T));
        return *this;
    }
    template <typename T>
    CArchive& Get(T& value) {
        static_assert(std::is_trivially_copyable_v<T>);
        const BYTE* source = Take(sizeof(T));
        std::memcpy(&value, source, sizeof(T));
        return *this;
    }

    void CheckOpen() const;
    void CheckLoading() const;
    void CheckStoring() const;
    // Room for size bytes in a storing archive's buffer, flushing first if needed.
    BYTE* Reserve(size_t size);
    // The next size bytes of a loading archive, or endOfFile.
    const BYTE* Take(size_t size);
    void FillBuffer(size_t wanted);
    void WriteBuffer();

    CFile* m_file;
    bool m_loading;
    bool m_flushOnDelete;
    std::vector<BYTE> m_buffer;
    size_t m_current = 0;
    size_t m_end = 0;
};

// The single values of stored files. Reading from a storing archive raises
// CArchiveException(writeOnly), writing to a loading one readOnly; too few
// bytes left raises endOfFile.
//
// Text: a length prefix, then the characters. The prefix is one byte n below
// 0xFF; else 0xFF and a 16-bit n below 0xFFFE; else 0xFF 0xFFFF and a 32-bit n
// below 0xFFFFFFFF; else those and a 64-bit n. 0xFF 0xFFFE announces UTF-16
// characters, followed by a second prefix of the same form. Texts are always
// written with the 1-byte form; UTF-16 texts read are converted to Windows-1252.
// A length beyond the bytes left raises endOfFile before anything is
// allocated; one beyond CString's limit raises CInvalidArgException.
void ArchiveReadString(CArchive& archive, CString& text);
void ArchiveWriteString(CArchive& archive, const CString& text);
void ArchiveReadByte(CArchive& archive, BYTE& value);
void ArchiveReadInt32(CArchive& archive, int32_t& value);
// Any byte other than 0 reads as true.
void ArchiveReadBool(CArchive& archive, bool& value);
void ArchiveWriteInt32(CArchive& archive, int32_t value);
void ArchiveWriteBool(CArchive& archive, bool value);
