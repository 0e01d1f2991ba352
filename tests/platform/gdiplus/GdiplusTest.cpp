/*
 * Checks library start-up, encoder lookup and the bitmap path from raw pixels to PNG and back. The
 * main test writes pixels through a lock, encodes them, and lets a Python script decode the file
 * so that encoder and decoder cannot share a mistake. It then decodes the same bytes with the
 * library itself and reads a cloned part. Input that cannot be decoded must give a null bitmap.
 */
#include "platform/gdiplus/Gdiplus.h"

#include <gtest/gtest.h>

#include <sstream>
#include <thread>

#include "support/TemporaryFolder.h"

namespace {

TEST(Gdiplus, StartsOnceFromManyThreads) {
    std::vector<std::thread> threads;
    // Starting at -1 makes a slot that no thread filled fail the check for 0 below.
    std::vector<Gdiplus::Status> results(4, -1);
    // Every thread writes only its own element and the vector is not resized, so no lock is
    // needed. The index is captured by value because the loop changes it.
    for (size_t i = 0; i < results.size(); ++i)
        threads.emplace_back([&results, i] { results[i] = Gdiplus::EnsureGdiplusStarted(); });
    for (auto& thread : threads)
        thread.join();
    for (Gdiplus::Status status : results)
        EXPECT_EQ(status, 0);
}

TEST(Gdiplus, PngEncoderIsFoundByExactMimeType) {
    Gdiplus::CLSID clsid{};
    // The result is the encoder's index, where 0 is valid, and -1 means not found. A different
    // case in the type is also not found.
    EXPECT_GE(Gdiplus::GetEncoderClsid(u"image/png", &clsid), 0);
    EXPECT_NE(clsid.Data1, 0u);
    EXPECT_EQ(Gdiplus::GetEncoderClsid(u"image/PNG", nullptr), -1);
    EXPECT_EQ(Gdiplus::GetEncoderClsid(u"image/none", nullptr), -1);
    EXPECT_EQ(Gdiplus::FindImageEncoderClsid(u"image/png").Data1, clsid.Data1);
    EXPECT_EQ(Gdiplus::FindImageEncoderClsid(u"image/none").Data1, 0u);
}

// Pixels written through locked bits come back from the PNG we encode, as an
// independent decoder reads it.
TEST(Gdiplus, LockedBitsRoundTripThroughPng) {
    Gdiplus::Bitmap bitmap(4, 3, Gdiplus::PixelFormat32bppARGB);
    ASSERT_EQ(bitmap.GetLastStatus(), 0);
    EXPECT_EQ(bitmap.GetWidth(), 4u);
    EXPECT_EQ(bitmap.GetHeight(), 3u);
    // The factors give each of the twelve pixels its own colour and keep every channel within a
    // byte: (3, 2) has red 180, green 200 and blue 100.
    auto colour = [](unsigned x, unsigned y) { return 0xFF000000u | (x * 60) << 16 | (y * 100) << 8 | (x + y) * 20; };
    {
        // The inner block ends the life of the lock before the bitmap is encoded.
        Gdiplus::BitmapBits bits(bitmap, Gdiplus::ImageLockModeWrite, Gdiplus::PixelFormat32bppARGB);
        ASSERT_TRUE(bits.Ok());
        for (unsigned y = 0; y < 3; ++y)
            for (unsigned x = 0; x < 4; ++x)
                bits.Row(y)[x] = colour(x, y);
    }
    std::vector<uint8_t> png;
    ASSERT_TRUE(bitmap.SavePng(png));
    ASSERT_GT(png.size(), 8u);
    EXPECT_EQ(png[1], 'P');

    TemporaryFolder folder;
    WriteFileBytes(folder.Path("out.png"), png);
    const auto listing = folder.Path("pixels.txt");
    ASSERT_EQ(RunCommand("/usr/bin/python3 " + SourcePath("tests/oracles/png_decode.py").string() + " " +
                         folder.Path("out.png").string() + " > " + listing.string()),
              0);
    const Bytes text = ReadFileBytes(listing);
    std::istringstream in(std::string(text.begin(), text.end()));
    unsigned width = 0, height = 0;
    in >> width >> height;
    ASSERT_EQ(width, 4u);
    ASSERT_EQ(height, 3u);
    for (unsigned y = 0; y < 3; ++y) {
        for (unsigned x = 0; x < 4; ++x) {
            unsigned r, g, b, a;
            in >> r >> g >> b >> a;
            // The script lists red, green, blue, alpha, so the value is put back into ARGB order
            // before comparing.
            EXPECT_EQ(a << 24 | r << 16 | g << 8 | b, colour(x, y)) << x << "," << y;
        }
    }

    auto decoded = Gdiplus::Bitmap::FromBytes(png.data(), png.size());
    ASSERT_NE(decoded, nullptr);
    // The clone starts at (1, 1), so its pixel (1, 1) is the source's (2, 2). Alpha is full there,
    // so the premultiplied format loses nothing.
    auto clone = decoded->Clone(1, 1, 2, 2, Gdiplus::PixelFormat32bppPARGB);
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->GetPixelFormat(), Gdiplus::PixelFormat32bppPARGB);
    Gdiplus::BitmapBits bits(*clone, Gdiplus::ImageLockModeRead, Gdiplus::PixelFormat32bppARGB);
    ASSERT_TRUE(bits.Ok());
    EXPECT_EQ(bits.Row(1)[1], colour(2, 2));
}

TEST(Gdiplus, UndecodableBytesGiveNoBitmap) {
    const uint8_t junk[] = {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e', 0, 1, 2, 3};
    EXPECT_EQ(Gdiplus::Bitmap::FromBytes(junk, sizeof junk), nullptr);
    EXPECT_EQ(Gdiplus::Bitmap::FromBytes(nullptr, 0), nullptr);
    EXPECT_EQ(Gdiplus::Bitmap::FromFile("/nonexistent/image.png"), nullptr);
}

}  // namespace
