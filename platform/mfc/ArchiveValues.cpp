/*
 * Moves single values through a CArchive's stream operators and holds the format of
 * length-prefixed texts. Reading a text decodes the prefix into a TextLength, checks that count
 * against what the archive can still deliver, and only then allocates, reads and, for UTF-16,
 * converts. Writing settles the direction first, then emits prefix and characters. The prefix
 * reader and writer must stay in step: a value that one treats as an escape has to be one for the
 * other too.
 */
#include "platform/mfc/Archive.h"
#include "platform/mfc/Codepage.h"

#include <limits>

namespace {

constexpr BYTE kByteEscape = 0xFF;
constexpr WORD kWordEscape = 0xFFFF;
constexpr WORD kUnicodeMarker = 0xFFFE;
constexpr DWORD kDwordEscape = 0xFFFFFFFF;

struct TextLength {
    ULONGLONG count = 0;
    bool utf16 = false;
};

// Starts with the narrowest form and widens only on an escape: FE alone is 254, while FF 2C 01 is
// 300. The count is in characters, two bytes each when utf16 is set, and is still unchecked on
// return.
TextLength ReadTextLength(CArchive& archive) {
    TextLength result;
    BYTE byte = 0;
    archive >> byte;
    if (byte < kByteEscape) {
        result.count = byte;
        return result;
    }
    WORD word = 0;
    archive >> word;
    if (word == kUnicodeMarker) {
        // UTF-16 text: the length starts over with the same escapes; a second
        // 0xFFFE there is an ordinary 16-bit length.
        result.utf16 = true;
        archive >> byte;
        if (byte < kByteEscape) {
            result.count = byte;
            return result;
        }
        archive >> word;
    }
    if (word < kWordEscape) {
        result.count = word;
        return result;
    }
    DWORD dword = 0;
    archive >> dword;
    if (dword < kDwordEscape) {
        result.count = dword;
        return result;
    }
    archive >> result.count;
    return result;
}

void WriteTextLength(CArchive& archive, ULONGLONG count) {
    if (count < kByteEscape) {
        archive << static_cast<BYTE>(count);
        return;
    }
    archive << kByteEscape;
    // The limit is 0xFFFE, not 0xFFFF, because the reader takes a first 16-bit 0xFFFE as the
    // UTF-16 marker. A text of 65534 characters therefore uses the 32-bit form.
    if (count < kUnicodeMarker) {
        archive << static_cast<WORD>(count);
        return;
    }
    archive << kWordEscape;
    if (count < kDwordEscape) {
        archive << static_cast<DWORD>(count);
        return;
    }
    archive << kDwordEscape << static_cast<ULONGLONG>(count);
}

// The length prefix comes from the file: check it against what is there
// before anything of its size is allocated.
void CheckTextFits(CArchive& archive, const TextLength& length) {
    ULONGLONG bytesLeft = archive.GetBytesLeft();
    // Halving the bytes left, instead of doubling the count, keeps a huge count from overflowing.
    // With 7 bytes left, 3 units fit.
    ULONGLONG unitsLeft = length.utf16 ? bytesLeft / 2 : bytesLeft;
    if (length.count > unitsLeft)
        AfxThrowArchiveException(CArchiveException::endOfFile, archive.m_strFileName);
    if (length.count > static_cast<ULONGLONG>(CString::kMaxLength))
        AfxThrowInvalidArgException("text length beyond the limit of a text");
}

void ReadExactly(CArchive& archive, void* buffer, size_t size) {
    if (archive.Read(buffer, static_cast<UINT>(size)) != size)
        AfxThrowArchiveException(CArchiveException::endOfFile, archive.m_strFileName);
}

}  // namespace

// The target is assigned last, so an error in the prefix or the characters leaves it as it was.
void ArchiveReadString(CArchive& archive, CString& text) {
    TextLength length = ReadTextLength(archive);
    CheckTextFits(archive, length);
    auto count = static_cast<size_t>(length.count);
    if (!length.utf16) {
        std::string bytes(count, '\0');
        ReadExactly(archive, bytes.data(), count);
        text = CString(std::move(bytes));
        return;
    }
    std::u16string units(count, u'\0');
    // The units are read straight into memory, which is right only because Archive.h insists on a
    // little-endian machine.
    ReadExactly(archive, units.data(), count * sizeof(char16_t));
    text = CString(Utf16ToCp1252(units));
}

void ArchiveWriteString(CArchive& archive, const CString& text) {
    // Check the direction before the prefix so that nothing is half written.
    if (archive.IsLoading())
        AfxThrowArchiveException(CArchiveException::readOnly, archive.m_strFileName);
    WriteTextLength(archive, static_cast<ULONGLONG>(text.GetLength()));
    archive.Write(text.GetString(), static_cast<UINT>(text.GetLength()));
}

void ArchiveReadByte(CArchive& archive, BYTE& value) {
    archive >> value;
}

void ArchiveReadInt32(CArchive& archive, int32_t& value) {
    archive >> value;
}

void ArchiveReadBool(CArchive& archive, bool& value) {
    BYTE byte = 0;
    archive >> byte;
    value = byte != 0;
}

void ArchiveWriteInt32(CArchive& archive, int32_t value) {
    archive << value;
}

void ArchiveWriteBool(CArchive& archive, bool value) {
    archive << static_cast<BYTE>(value ? 1 : 0);
}
