/*
 * Moves images between bitmap objects, encoded bytes and a length-prefixed block in an archive.
 * Writing runs from EncodeImage to WriteImageBytes, and an image that cannot be encoded becomes a
 * block of length 0. Reading runs from ReadImageBlock, which validates the length through
 * ReadStoredCount, to DecodeImageBytes, which turns an empty block into null.
 */
#include "components/graphics/BitmapStorage.h"

#include <cstring>

#include "base/StringHelpers.h"
#include "core/Inst.h"
#include "core/InstCustom.h"
#include "platform/gdiplus/ImageHeader.h"
#include "platform/mfc/Exceptions.h"

// The result points to a string literal, so it stays valid after text is gone. Case matters:
// "JPEG" matches nothing and gives "png".
const char* ChooseStorageFormat(const CString& text, bool allowNone) {
    static constexpr const char* kFormats[] = {"bmp", "jpeg", "gif", "tiff", "png"};
    if (allowNone && text == "none")
        return "none";
    for (const char* format : kFormats) {
        if (text == format)
            return format;
    }
    return "png";
}

std::vector<uint8_t> EncodeImage(Gdiplus::Bitmap* bitmap, const char* format) {
    std::vector<uint8_t> bytes;
    Gdiplus::CLSID encoder{};
    if (bitmap == nullptr || Gdiplus::GetEncoderClsid(Gdiplus::ImageMimeType(format).c_str(), &encoder) < 0)
        return bytes;
    // A failed save may have written part of the file, so the bytes are dropped and callers get a
    // whole image or none.
    if (bitmap->Save(encoder, bytes) != Gdiplus::Ok)
        bytes.clear();
    return bytes;
}

void WriteImageBlock(CArchive& ar, Gdiplus::Bitmap* bitmap, const char* format) {
    WriteImageBytes(ar, EncodeImage(bitmap, format));
}

void WriteImageBytes(CArchive& ar, const std::vector<uint8_t>& bytes) {
    // A size the signed 32-bit length cannot hold is stored as an empty block, which keeps the
    // reader in step with the data that follows.
    if (bytes.size() > static_cast<size_t>(INT32_MAX)) {
        ArchiveWriteInt32(ar, 0);
        return;
    }
    ArchiveWriteInt32(ar, static_cast<int32_t>(bytes.size()));
    if (!bytes.empty())
        ar.Write(bytes.data(), static_cast<UINT>(bytes.size()));
}

int32_t ReadStoredCount(CArchive& ar, CInst& owner, const char* what, uint64_t minimumBytes) {
    int32_t count = 0;
    ArchiveReadInt32(ar, count);
    if (count < 0)
        throw SchematicLoadError(FormatText("Schematic Load: \"%s\" (%d) stores a negative %s (%d)",
                                            owner.GetLabel().GetString(), static_cast<int>(owner.GetPrimitiveId()),
                                            what, static_cast<int>(count))
                                     .GetString());
    // Widening before the multiplication avoids 32-bit overflow. A count of 1000 with 4 bytes each
    // needs at least 4000 bytes left.
    if (static_cast<uint64_t>(count) * minimumBytes > ar.GetBytesLeft())
        AfxThrowArchiveException(CArchiveException::endOfFile, ar.m_strFileName);
    return count;
}

std::vector<uint8_t> ReadImageBlock(CArchive& ar, CInst& owner) {
    const int32_t length = ReadStoredCount(ar, owner, "image length", 1);
    std::vector<uint8_t> bytes(static_cast<size_t>(length));
    // An empty block skips the read, and a short read throws, so a partly filled buffer is never
    // returned.
    if (length > 0 && ar.Read(bytes.data(), static_cast<UINT>(length)) != static_cast<UINT>(length))
        AfxThrowArchiveException(CArchiveException::endOfFile, ar.m_strFileName);
    return bytes;
}

std::unique_ptr<Gdiplus::Bitmap> DecodeImageBytes(const std::vector<uint8_t>& bytes) {
    if (bytes.empty())
        return nullptr;
    std::unique_ptr<Gdiplus::Bitmap> bitmap = Gdiplus::DecodeCheckedImage(bytes.data(), bytes.size());
    return bitmap ? std::move(bitmap) : Gdiplus::Bitmap::WithoutImage(Gdiplus::UnknownImageFormat);
}

std::unique_ptr<Gdiplus::Bitmap> CopyWholeBitmap(Gdiplus::Bitmap& source, Gdiplus::PixelFormat format) {
    const int width = static_cast<int>(source.GetWidth());
    const int height = static_cast<int>(source.GetHeight());
    std::unique_ptr<Gdiplus::Bitmap> copy = source.Clone(0, 0, width, height, format);
    // When cloning gives nothing, the returned object carries the source's last status.
    return copy ? std::move(copy) : Gdiplus::Bitmap::WithoutImage(source.GetLastStatus());
}
