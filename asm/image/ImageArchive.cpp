/*
 * Wraps the archive's operators in helpers whose names fix the stored width, so the type of a
 * caller's variable cannot change the format. Order and meaning of the values rest with the
 * callers.
 */
#include "asm/image/ImageArchive.h"

#include "platform/mfc/Archive.h"

namespace ImageArchive {
namespace {

// T picks the archive's extraction operator and with it the number of bytes consumed.
template <typename T>
T Get(CArchive& archive) {
    T value{};
    archive >> value;
    return value;
}

}  // namespace

std::uint8_t ReadByte(CArchive& archive) { return Get<unsigned char>(archive); }
std::int16_t ReadInt16(CArchive& archive) { return Get<short>(archive); }
std::uint16_t ReadUInt16(CArchive& archive) { return Get<unsigned short>(archive); }
std::int32_t ReadInt32(CArchive& archive) { return Get<int>(archive); }
float ReadFloat(CArchive& archive) { return Get<float>(archive); }
double ReadDouble(CArchive& archive) { return Get<double>(archive); }

CString ReadString(CArchive& archive) {
    CString text;
    ArchiveReadString(archive, text);
    return text;
}

// Throws before consuming anything when too few bytes are left.
void ReadBytes(CArchive& archive, void* bytes, std::size_t count) {
    if (count > archive.GetBytesLeft())
        AfxThrowArchiveException(CArchiveException::endOfFile);
    auto* at = static_cast<unsigned char*>(bytes);
    while (count > 0) {
        // The archive takes a UINT count, so larger blocks go in pieces of at most 1 GiB: 2.5 GiB
        // takes three reads.
        const UINT piece = count > 0x40000000u ? 0x40000000u : static_cast<UINT>(count);
        if (archive.Read(at, piece) != piece)
            AfxThrowArchiveException(CArchiveException::endOfFile);
        at += piece;
        count -= piece;
    }
}

std::size_t BytesLeft(CArchive& archive) {
    return static_cast<std::size_t>(archive.GetBytesLeft());
}

void WriteByte(CArchive& archive, std::uint8_t value) { archive << static_cast<unsigned char>(value); }
void WriteInt16(CArchive& archive, std::int16_t value) { archive << static_cast<short>(value); }
void WriteInt32(CArchive& archive, std::int32_t value) { archive << static_cast<int>(value); }
void WriteFloat(CArchive& archive, float value) { archive << value; }
void WriteDouble(CArchive& archive, double value) { archive << value; }
void WriteString(CArchive& archive, const CString& value) { ArchiveWriteString(archive, value); }

// A count of 0 skips the loop, so the data pointer of an empty vector, which may be null, is never
// used.
void WriteBytes(CArchive& archive, const void* bytes, std::size_t count) {
    const auto* at = static_cast<const unsigned char*>(bytes);
    while (count > 0) {
        const UINT piece = count > 0x40000000u ? 0x40000000u : static_cast<UINT>(count);
        archive.Write(at, piece);
        at += piece;
        count -= piece;
    }
}

}  // namespace ImageArchive
