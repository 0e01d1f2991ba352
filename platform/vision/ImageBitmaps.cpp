/*
 * Moves pixels between GDI+ bitmaps and CvImage in both directions, through a lock on the bitmap's
 * bits. Reading asks the lock for 24-bit pixels, whose bytes already lie in blue, green, red
 * order, so rows are copied whole; writing packs each pixel into a 32-bit word. The result is a
 * new object that shares no pixels with its source.
 */
#include "platform/vision/ImageBitmaps.h"

#include <cstring>

std::unique_ptr<CvImage> ImageFromBitmap(Gdiplus::Bitmap& bitmap) {
    const uint64_t width = bitmap.GetWidth();
    const uint64_t height = bitmap.GetHeight();
    if (!CvImage::IsAcceptedSize(height, width, 3))
        return nullptr;
    Gdiplus::BitmapBits bits(bitmap, GdiplusFlat::ImageLockModeRead, GdiplusFlat::PixelFormat24bppRGB);
    if (!bits.Ok())
        return nullptr;
    const Gdiplus::BitmapData& data = bits.Data();
    // The stride is negative for bottom-up data, so its magnitude is compared, widened first
    // because the smallest int has no positive counterpart.
    if (data.Width != width || data.Height != height || data.Scan0 == nullptr ||
        static_cast<uint64_t>(data.Stride < 0 ? -int64_t{data.Stride} : data.Stride) < width * 3)
        return nullptr;
    std::unique_ptr<CvImage> image = CvImage::Create(height, width, 3);
    if (!image)
        return nullptr;
    const uint8_t* source = static_cast<const uint8_t*>(data.Scan0);
    // The signed offset lets a negative stride step backwards from Scan0.
    for (uint64_t y = 0; y < height; ++y)
        std::memcpy(image->Row(static_cast<int>(y)), source + static_cast<ptrdiff_t>(y) * data.Stride,
                    static_cast<size_t>(width * 3));
    return image;
}

std::unique_ptr<Gdiplus::Bitmap> BitmapFromImage(const CvImage& image) {
    auto bitmap = std::make_unique<Gdiplus::Bitmap>(image.Cols(), image.Rows(), GdiplusFlat::PixelFormat32bppARGB);
    Gdiplus::BitmapBits bits(*bitmap, GdiplusFlat::ImageLockModeWrite, GdiplusFlat::PixelFormat32bppARGB);
    if (!bits.Ok())
        return nullptr;
    const int channels = image.Channels();
    for (int y = 0; y < image.Rows(); ++y) {
        const uint8_t* in = image.Row(y);
        uint32_t* out = bits.Row(static_cast<unsigned>(y));
        for (int x = 0; x < image.Cols(); ++x, in += channels) {
            const uint32_t blue = in[0];
            const uint32_t green = channels >= 3 ? in[1] : blue;
            const uint32_t red = channels >= 3 ? in[2] : blue;
            // Red 1, green 2, blue 3 become 0xFF010203.
            out[x] = 0xFF000000u | red << 16 | green << 8 | blue;
        }
    }
    return bitmap;
}
