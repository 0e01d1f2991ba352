// The image value, its bounds, and its conversions to and from bitmaps.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "platform/gdiplus/Gdiplus.h"
#include "platform/vision/CvImage.h"
#include "platform/vision/ImageBitmaps.h"

namespace {

TEST(VisionImages, AllocationBoundsAndAlignedRows) {
    struct Case {
        uint64_t rows;
        uint64_t cols;
        uint64_t channels;
        bool made;
        size_t stride;
    };
    const Case kCases[] = {
        {1, 1, 1, true, 16},
        {7, 101, 3, true, 304},
        {2, 101, 4, true, 416},
        {3, 16, 1, true, 16},
        {16384, 4096, 1, true, 4096},
        {0, 10, 3, false, 0},
        {10, 0, 3, false, 0},
        {16385, 1, 1, false, 0},
        {1, 16385, 1, false, 0},
        {16384, 4097, 1, false, 0},  // above 64 megapixels
        {10, 10, 0, false, 0},
        {10, 10, 5, false, 0},
        // Products that wrap in 64 bits are refused before they are formed.
        {uint64_t{1} << 32, uint64_t{1} << 32, 4, false, 0},
        {UINT64_MAX, 2, 3, false, 0},
    };
    for (const Case& c : kCases) {
        std::unique_ptr<CvImage> image = CvImage::Create(c.rows, c.cols, c.channels);
        EXPECT_EQ(image != nullptr, c.made) << c.rows << " x " << c.cols << " x " << c.channels;
        EXPECT_EQ(CvImage::IsAcceptedSize(c.rows, c.cols, c.channels), c.made);
        if (!image)
            continue;
        EXPECT_EQ(image->Stride(), c.stride);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(image->Row(0)) % 16, 0u);
        EXPECT_TRUE(image->IsOwned());
        EXPECT_EQ(image->Row(static_cast<int>(c.rows) - 1)[c.cols * c.channels - 1], 0) << "zeroed";
    }
}

TEST(VisionImages, BorrowedPixelsStayTheOwners) {
    uint8_t pixels[3 * 20] = {};
    pixels[25] = 9;
    std::unique_ptr<CvImage> image = CvImage::Borrow(3, 5, 4, 20, pixels);
    ASSERT_NE(image, nullptr);
    EXPECT_FALSE(image->IsOwned());
    EXPECT_EQ(image->Row(1)[5], 9);
    EXPECT_EQ(CvImage::Borrow(3, 5, 4, 19, pixels), nullptr) << "stride shorter than a row";
    EXPECT_EQ(CvImage::Borrow(3, 5, 4, 20, nullptr), nullptr);
    EXPECT_EQ(CvImage::Borrow(0, 5, 4, 20, pixels), nullptr);
}

// A 24-bit bitmap 101 pixels wide has rows of 303 bytes padded to 304: the
// copy steps by the bitmap's stride, so no row is shifted against the next.
TEST(VisionImages, OddWidthBitmapConvertsWithoutShearing) {
    for (int width : {101, 1, 2, 3, 64}) {
        Gdiplus::Bitmap bitmap(width, 7, GdiplusFlat::PixelFormat24bppRGB);
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < width; ++x)
                bitmap.SetPixel(x, y, 0xFF000000u | uint32_t(x) << 16 | uint32_t(y * 30) << 8 | uint32_t(x + y));
        std::unique_ptr<CvImage> image = ImageFromBitmap(bitmap);
        ASSERT_NE(image, nullptr) << width;
        ASSERT_TRUE(image->HasShape(7, width, 3));
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < width; ++x) {
                const uint8_t* pixel = image->Row(y) + x * 3;
                ASSERT_EQ(pixel[0], x + y) << width << " at " << x << ", " << y;
                ASSERT_EQ(pixel[1], y * 30);
                ASSERT_EQ(pixel[2], x);
            }
    }
}

// Sizes a bitmap claims are checked before any image is made for it.
TEST(VisionImages, BitmapsPastTheBoundsAreRefused) {
    Gdiplus::Bitmap wide(16385, 1, GdiplusFlat::PixelFormat32bppARGB);
    ASSERT_EQ(wide.GetWidth(), 16385u);
    EXPECT_EQ(ImageFromBitmap(wide), nullptr);
    Gdiplus::Bitmap edge(16384, 1, GdiplusFlat::PixelFormat32bppARGB);
    EXPECT_NE(ImageFromBitmap(edge), nullptr);
}

// Every channel count publishes an opaque 32-bit ARGB bitmap: one channel (and
// the first of two) as grey, never as an indexed or 16-bit format, and any
// row length, also 101 pixels of one channel.
TEST(VisionImages, BitmapFormatsOfEveryChannelCount) {
    struct Case {
        int channels;
        uint8_t samples[4];
        uint32_t argb;
    };
    const Case kCases[] = {
        {1, {0x40, 0, 0, 0}, 0xFF404040u},
        {2, {0x40, 0x99, 0, 0}, 0xFF404040u},
        {3, {0x10, 0x20, 0x30, 0}, 0xFF302010u},
        {4, {0x10, 0x20, 0x30, 0x00}, 0xFF302010u},
    };
    for (const Case& c : kCases) {
        for (int width : {101, 4}) {
            std::unique_ptr<CvImage> image = CvImage::Create(3, width, c.channels);
            ASSERT_NE(image, nullptr);
            for (int y = 0; y < 3; ++y)
                for (int x = 0; x < width; ++x)
                    for (int k = 0; k < c.channels; ++k)
                        image->Row(y)[x * c.channels + k] = static_cast<uint8_t>(c.samples[k] + (k == 0 ? x % 7 : 0));
            std::unique_ptr<Gdiplus::Bitmap> bitmap = BitmapFromImage(*image);
            ASSERT_NE(bitmap, nullptr);
            EXPECT_EQ(bitmap->GetPixelFormat(), GdiplusFlat::PixelFormat32bppARGB);
            EXPECT_EQ(bitmap->GetWidth(), static_cast<unsigned>(width));
            for (int y = 0; y < 3; ++y)
                for (int x = 0; x < width; ++x) {
                    GdiplusFlat::ARGB got = 0;
                    bitmap->GetPixel(x, y, &got);
                    const uint32_t shift = uint32_t(x % 7);
                    const uint32_t want = c.channels <= 2 ? c.argb + shift * 0x010101u : c.argb + shift;
                    ASSERT_EQ(got, want) << c.channels << " channels, " << width << " wide, at " << x << ", " << y;
                }
        }
    }
}

}  // namespace
