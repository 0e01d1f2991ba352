// How bitmap components choose an image format, and the encoded image block
// they store: a 32-bit length and that many bytes of an image file.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/gdiplus/Gdiplus.h"
#include "platform/mfc/Archive.h"
#include "platform/mfc/String.h"

class CInst;

// "none" when allowed and asked for; "bmp", "jpeg", "gif", "tiff" or "png" as
// given (compared exactly); anything else is "png".
const char* ChooseStorageFormat(const CString& text, bool allowNone);

// The image file bytes in that format; empty when no encoder is installed for
// it or encoding fails.
std::vector<uint8_t> EncodeImage(Gdiplus::Bitmap* bitmap, const char* format);

void WriteImageBlock(CArchive& ar, Gdiplus::Bitmap* bitmap, const char* format);
// The block of bytes already encoded.
void WriteImageBytes(CArchive& ar, const std::vector<uint8_t>& bytes);
// The block's bytes. Its length is checked before anything is allocated: a
// negative one is a load error naming the component, one beyond the bytes
// left in the archive ends the archive.
std::vector<uint8_t> ReadImageBlock(CArchive& ar, CInst& owner);
// A stored count or length checked the same way; each counted item needs at
// least minimumBytes.
int32_t ReadStoredCount(CArchive& ar, CInst& owner, const char* what, uint64_t minimumBytes);

// Decodes bytes whose header passes the size caps. Empty bytes give null;
// bytes that do not decode give a bitmap object without image.
std::unique_ptr<Gdiplus::Bitmap> DecodeImageBytes(const std::vector<uint8_t>& bytes);

// A copy of the whole area in that format; a bitmap object without image when
// the source has none or copying fails.
std::unique_ptr<Gdiplus::Bitmap> CopyWholeBitmap(Gdiplus::Bitmap& source, Gdiplus::PixelFormat format);
