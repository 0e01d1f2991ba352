// Image sizes read from headers before any pixel is decoded: every format
// this build decodes, every frame of GIF and TIFF, and the size caps.
#include <gtest/gtest.h>

#include "platform/gdiplus/Gdiplus.h"
#include "platform/gdiplus/ImageHeader.h"
#include "tests/components/graphics/BitmapTestSupport.h"

namespace {

using Gdiplus::ImageHeaderSize;
using Gdiplus::ImageKind;

// Builds small image files byte by byte and checks what the header reader says about them. The
// helpers join little-endian fields into BMP, GIF and TIFF data, while the JPEG bytes are spelled
// out big-endian. One table runs fixtures and built headers through reading, acceptance and, for
// refused input, decoding, so the three answers are held against each other. The second test
// decodes the plain fixtures and compares the bitmap's size with the one the table expects from
// the header.
Bytes Le16(uint16_t v) { return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)}; }
Bytes Le32(uint32_t v) {
    return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)};
}
// Braced lists turn into byte vectors here, so raw markers and the results of Le16 and Le32 can be
// mixed in one call.
Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

Bytes BmpHeader(int32_t width, int32_t height) {
    // The 54 bytes are a 14-byte file header and a 40-byte info header with no pixels behind them,
    // so 54 is both file size and pixel offset. Height is signed in a BMP: -10 is written as
    // 0xFFFFFFF6 and means rows stored top-down. Bytes(24, 0) needs its parentheses, since braces
    // would give two bytes, 24 and 0.
    return Join({{'B', 'M'}, Le32(54), Le32(0), Le32(54), Le32(40), Le32(static_cast<uint32_t>(width)), Le32(static_cast<uint32_t>(height)), Le16(1), Le16(32), Bytes(24, 0)});
}

Bytes JpegHeader(uint16_t width, uint16_t height) {
    // A segment length counts its own two bytes: 4 for the APP0 segment, 0x0B for a frame header
    // with one component. The reader has to step over APP0 to reach 0xFFC0. Height precedes width,
    // high byte first, so 9000 is stored as 0x23, 0x28.
    return {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x04, 'J', 'F', 0xFF, 0xC0, 0x00, 0x0B, 8,
            static_cast<uint8_t>(height >> 8), static_cast<uint8_t>(height), static_cast<uint8_t>(width >> 8),
            static_cast<uint8_t>(width), 1, 1, 0x11, 0};
}

// A GIF of `frames` image blocks of the given size, each with one empty data block.
Bytes GifWithFrames(uint16_t width, uint16_t height, int frames) {
    Bytes gif = Join({{'G', 'I', 'F', '8', '9', 'a'}, Le16(width), Le16(height), {0, 0, 0}});
    // Each frame adds 12 bytes, so 3000 frames make a file of just 36014 bytes whatever size in
    // pixels they claim.
    for (int i = 0; i < frames; ++i)
        gif = Join({gif, {0x2C}, Le16(0), Le16(0), Le16(width), Le16(height), {0, 2, 0}});
    gif.push_back(0x3B);
    return gif;
}

// A little-endian TIFF whose IFDs each give a width and height; the last one
// links to `lastLink`.
Bytes TiffWithPages(std::initializer_list<std::pair<uint32_t, uint32_t>> pages, uint32_t lastLink = 0) {
    Bytes tiff = Join({{'I', 'I', 42, 0}, Le32(8)});
    size_t page = 0;
    for (auto [width, height] : pages) {
        // An IFD takes 30 bytes: a 2-byte count, two 12-byte entries and a 4-byte link. The first
        // starts at 8, so with two pages its link is 38. A last link of 0 ends the chain, while 8
        // leads back to the first page.
        const uint32_t next = ++page == pages.size() ? lastLink : static_cast<uint32_t>(tiff.size() + 2 + 24 + 4);
        // Width is a LONG (type 4) and height a SHORT (type 3), so both field types get read; the
        // SHORT needs two zero bytes to fill its four-byte value slot.
        tiff = Join({tiff, Le16(2), Le16(256), Le16(4), Le32(1), Le32(width), Le16(257), Le16(3), Le32(1),
                     Le16(static_cast<uint16_t>(height)), Le16(0), Le32(next)});
    }
    return tiff;
}

TEST(ImageHeaders, SizesOfEveryDecodedFormat) {
    struct Case {
        const char* name;
        Bytes bytes;
        // When this is false the row's width, height and frames are not compared, but its kind
        // still is.
        bool reads;
        ImageKind kind;
        uint32_t width, height, frames;
        bool accepted;
    };
    // Reading and accepting are separate verdicts: a 40000 x 2 BMP reads well but is refused for
    // its side, though it has just 80000 pixels. TIFF pages of 10 x 20 and 30 x 5 report 30 x 20,
    // the larger value of each side. Two pages of 40 million pixels are refused for their sum.
    const Case cases[] = {
        {"png fixture", ReadFileBytes(FixturePath("picture.png")), true, ImageKind::Png, 6, 4, 1, true},
        {"bmp fixture", ReadFileBytes(FixturePath("picture.bmp")), true, ImageKind::Bmp, 6, 4, 1, true},
        {"jpeg fixture", ReadFileBytes(FixturePath("picture.jpg")), true, ImageKind::Jpeg, 6, 4, 1, true},
        {"gif fixture", ReadFileBytes(FixturePath("picture.gif")), true, ImageKind::Gif, 6, 4, 1, true},
        {"two-frame gif", ReadFileBytes(FixturePath("frames.gif")), true, ImageKind::Gif, 3, 2, 2, true},
        {"tiff fixture", ReadFileBytes(FixturePath("picture.tif")), true, ImageKind::Tiff, 6, 4, 1, true},
        {"100000 x 100000 png", ReadFileBytes(FixturePath("huge_header.png")), true, ImageKind::Png, 100000, 100000, 1, false},
        {"bmp top-down", BmpHeader(20, -10), true, ImageKind::Bmp, 20, 10, 1, true},
        {"bmp beyond a side", BmpHeader(40000, 2), true, ImageKind::Bmp, 40000, 2, 1, false},
        {"bmp INT_MIN height", BmpHeader(2, INT32_MIN), false, ImageKind::Bmp, 0, 0, 0, false},
        {"jpeg 9000 x 9000", JpegHeader(9000, 9000), true, ImageKind::Jpeg, 9000, 9000, 1, false},
        {"jpeg without a frame", {0xFF, 0xD8, 0xFF, 0xD9}, false, ImageKind::Jpeg, 0, 0, 0, false},
        {"gif 3000 frames of 4096 x 4096", GifWithFrames(4096, 4096, 3000), true, ImageKind::Gif, 4096, 4096, 3000, false},
        {"gif 5000 one-pixel frames", GifWithFrames(1, 1, 5000), false, ImageKind::Gif, 1, 1, 4097, false},
        {"tiff two pages", TiffWithPages({{10, 20}, {30, 5}}), true, ImageKind::Tiff, 30, 20, 2, true},
        {"tiff pages beyond the pixel cap", TiffWithPages({{8000, 5000}, {8000, 5000}}), true, ImageKind::Tiff, 8000, 5000, 2, false},
        {"tiff page loop", TiffWithPages({{10, 20}}, 8), false, ImageKind::Tiff, 10, 20, 1, false},
        {"truncated png", Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0}, false, ImageKind::Png, 0, 0, 0, false},
        {"unknown", Bytes{'<', 's', 'v', 'g'}, false, ImageKind::Unknown, 0, 0, 0, false},
        {"empty", Bytes{}, false, ImageKind::Unknown, 0, 0, 0, false},
    };
    for (const Case& c : cases) {
        ImageHeaderSize size;
        EXPECT_EQ(Gdiplus::ReadImageHeaderSize(c.bytes.data(), c.bytes.size(), size), c.reads) << c.name;
        // Checked for failed reads too: a truncated PNG is still known by its signature.
        EXPECT_EQ(size.kind, c.kind) << c.name;
        if (c.reads) {
            EXPECT_EQ(size.width, c.width) << c.name;
            EXPECT_EQ(size.height, c.height) << c.name;
            EXPECT_EQ(size.frames, c.frames) << c.name;
        }
        EXPECT_EQ(Gdiplus::IsAcceptedImageHeader(c.bytes.data(), c.bytes.size()), c.accepted) << c.name;
        // Refused input must not slip through the decoder either. Accepted rows are not decoded
        // here, because some are bare headers without pixels.
        if (!c.accepted) {
            EXPECT_EQ(Gdiplus::DecodeCheckedImage(c.bytes.data(), c.bytes.size()), nullptr) << c.name;
        }
    }
}

TEST(ImageHeaders, AcceptedFixturesDecodeToTheirSize) {
    for (const char* name : {"picture.png", "picture.bmp", "picture.jpg", "picture.gif", "picture.tif"}) {
        const Bytes bytes = ReadFileBytes(FixturePath(name));
        std::unique_ptr<Gdiplus::Bitmap> bitmap = Gdiplus::DecodeCheckedImage(bytes.data(), bytes.size());
        // A null bitmap has to end the test here, before the size calls dereference it.
        ASSERT_NE(bitmap, nullptr) << name;
        EXPECT_EQ(bitmap->GetWidth(), 6u) << name;
        EXPECT_EQ(bitmap->GetHeight(), 4u) << name;
    }
}

}  // namespace
