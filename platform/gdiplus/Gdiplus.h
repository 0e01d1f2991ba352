// GDI+ for the system: started once per process, bitmaps as owning objects
// over the flat functions, PNG in and out through memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/gdiplus/GdiplusFlat.h"
#include "platform/gdiplus/GdiplusFwd.h"

namespace Gdiplus {

using Status = GdiplusFlat::GpStatus;
using PixelFormat = GdiplusFlat::PixelFormat;
using BitmapData = GdiplusFlat::BitmapData;
using Rect = GdiplusFlat::Rect;
using CLSID = GdiplusFlat::Guid;

using GdiplusFlat::PixelFormat32bppARGB;
using GdiplusFlat::PixelFormat32bppPARGB;
using GdiplusFlat::PixelFormat32bppRGB;
using GdiplusFlat::ImageLockModeRead;
using GdiplusFlat::ImageLockModeWrite;

using GdiplusFlat::FontFamilyNotFound;
using GdiplusFlat::GdiplusNotInitialized;
using GdiplusFlat::GenericError;
using GdiplusFlat::InvalidParameter;
using GdiplusFlat::Ok;
using GdiplusFlat::OutOfMemory;
using GdiplusFlat::UnknownImageFormat;
using GdiplusFlat::Win32Error;

// Units of pen widths and font sizes.
enum Unit : int {
    UnitWorld = 0,
    UnitDisplay = 1,
    UnitPixel = 2,
    UnitPoint = 3,
    UnitInch = 4,
    UnitDocument = 5,
    UnitMillimeter = 6,
};

// Largest drawing buffer (back buffers, window surfaces), per side and in
// pixels: sizes from hosts and stored panels beyond these make none.
constexpr int kMaxBufferSide = 16384;
constexpr int64_t kMaxBufferPixels = int64_t{64} * 1024 * 1024;
constexpr bool IsAcceptedBufferSize(int width, int height) {
    return width >= 0 && height >= 0 && width <= kMaxBufferSide && height <= kMaxBufferSide &&
           int64_t{width} * height <= kMaxBufferPixels;
}

// Starts GDI+ the first time it is called, on any thread; never shut down.
// Ok when GDI+ is running.
Status EnsureGdiplusStarted();

class Bitmap {
public:
    // A new bitmap of that size, cleared to transparent black.
    Bitmap(int width, int height, PixelFormat format);
    ~Bitmap();
    Bitmap(const Bitmap&) = delete;
    Bitmap& operator=(const Bitmap&) = delete;

    // Decoded from image file bytes (PNG, BMP, GIF, JPEG ...); null when they do not decode.
    static std::unique_ptr<Bitmap> FromBytes(const uint8_t* bytes, size_t size);
    // Decoded from the file at the UTF-8 path; null when it cannot be read or decoded.
    static std::unique_ptr<Bitmap> FromFile(const std::string& nativePath);

    // A bitmap object without an image, as GDI+ leaves one whose creation
    // failed: it answers size 0 and the status, and draws nothing.
    static std::unique_ptr<Bitmap> WithoutImage(Status status);

    // A copy of the area in the given format; null on failure (the status stays here).
    std::unique_ptr<Bitmap> Clone(int x, int y, int width, int height, PixelFormat format);

    unsigned GetWidth() const;
    unsigned GetHeight() const;
    PixelFormat GetPixelFormat() const;
    Status GetLastStatus() const { return m_lastStatus; }

    // The pixel as straight ARGB, also from a premultiplied bitmap.
    Status GetPixel(int x, int y, GdiplusFlat::ARGB* colour);
    Status SetPixel(int x, int y, GdiplusFlat::ARGB colour);

    Status LockBits(const Rect* rect, unsigned flags, PixelFormat format, BitmapData* data);
    Status SetPalette(const GdiplusFlat::ColorPalette* palette);
    Status GetPalette(GdiplusFlat::ColorPalette* palette);
    Status UnlockBits(BitmapData* data);

    // Encodes with the encoder of that class id into bytes.
    Status Save(const CLSID& encoder, std::vector<uint8_t>& bytes);
    // PNG file bytes; false when no PNG encoder exists or encoding fails.
    bool SavePng(std::vector<uint8_t>& bytes);
    // Encodes into memory, then writes the file through a temporary beside it,
    // so that a failing encoder or a full disk leaves the previous file as it
    // was. Ok, or the encoder's status, or Win32Error when writing failed.
    Status SaveToFile(const std::string& nativePath, const CLSID& encoder);

    GdiplusFlat::GpBitmap* NativeBitmap() const { return m_bitmap; }

private:
    explicit Bitmap(GdiplusFlat::GpBitmap* bitmap) : m_bitmap(bitmap) {}
    GdiplusFlat::GpImage* Image() const { return reinterpret_cast<GdiplusFlat::GpImage*>(m_bitmap); }
    Status Keep(Status status) const;
    // A copy in a 32-bit format.
    std::unique_ptr<Bitmap> ConvertedTo(PixelFormat format);

    GdiplusFlat::GpBitmap* m_bitmap = nullptr;
    mutable Status m_lastStatus = GdiplusFlat::Ok;
};

// Locks a bitmap's bits for as long as it lives; Ok() tells whether it did.
class BitmapBits {
public:
    BitmapBits(Bitmap& bitmap, unsigned flags, PixelFormat format);
    ~BitmapBits();
    BitmapBits(const BitmapBits&) = delete;
    BitmapBits& operator=(const BitmapBits&) = delete;

    bool Ok() const { return m_locked; }
    const BitmapData& Data() const { return m_data; }
    uint32_t* Row(unsigned y) const;

private:
    Bitmap& m_bitmap;
    BitmapData m_data;
    bool m_locked = false;
};

// "bmp", "jpeg", "gif", "tiff" or "png": the MIME type "image/" and the
// format as UTF-16.
std::u16string ImageMimeType(const char* format);

// Index of the first installed encoder whose MIME type equals the text exactly
// (the class id copied out); -1 when none matches or the list is empty.
int GetEncoderClsid(const char16_t* mimeType, CLSID* clsid);
// The class id of the encoder with that MIME type; all zero when none.
CLSID FindImageEncoderClsid(const char16_t* mimeType);

}  // namespace Gdiplus
