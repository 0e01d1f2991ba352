/*
 * Reads an icon file's directory and returns its largest image as PNG. ReadIconDirectory checks
 * the bounds and header of every image before LargestIconAsPng picks one, so a single bad entry
 * refuses the whole file with an IconFileError. An image already in PNG form is copied out as it
 * is; a bitmap is redrawn pixel by pixel through DibToPng. The pixel code does no bounds checks of
 * its own on rows or mask and relies on the size test in ReadDibHeader.
 */
#include "editor/export/IconFile.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/gdiplus/Gdiplus.h"

namespace {

constexpr size_t kHeaderBytes = 6;
constexpr size_t kEntryBytes = 16;
constexpr size_t kDibHeaderBytes = 40;
constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// Low byte first, as icon and bitmap fields are stored. None of these readers checks bounds; the
// caller must have done so.
uint16_t Read16(std::span<const uint8_t> bytes, size_t at) {
    return static_cast<uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

uint32_t Read32(std::span<const uint8_t> bytes, size_t at) {
    return static_cast<uint32_t>(bytes[at]) | (static_cast<uint32_t>(bytes[at + 1]) << 8) |
           (static_cast<uint32_t>(bytes[at + 2]) << 16) | (static_cast<uint32_t>(bytes[at + 3]) << 24);
}

// PNG stores its numbers high byte first: 00 00 01 00 is 256.
uint32_t ReadBig32(std::span<const uint8_t> bytes, size_t at) {
    return (static_cast<uint32_t>(bytes[at]) << 24) | (static_cast<uint32_t>(bytes[at + 1]) << 16) |
           (static_cast<uint32_t>(bytes[at + 2]) << 8) | static_cast<uint32_t>(bytes[at + 3]);
}

// Always throws, so the code after a failed test never runs and the callers need no return.
void Refuse(size_t index, const std::string& reason) {
    throw IconFileError("icon image " + std::to_string(index) + ": " + reason);
}

// The 64-bit parameters hold both a PNG's unsigned sides and a bitmap's signed ones unchanged. A
// negative height, which marks a top-down bitmap, is refused here.
void CheckSide(size_t index, int64_t width, int64_t height) {
    if (width < 1 || height < 1 || width > kLargestIconSide || height > kLargestIconSide)
        Refuse(index, "its size " + std::to_string(width) + " x " + std::to_string(height) + " is not 1 to 256");
}

void ReadPngHeader(std::span<const uint8_t> image, size_t index, IconImage& result) {
    // Signature, the IHDR chunk's length and type, then width and height.
    if (image.size() < 24 || std::memcmp(image.data() + 12, "IHDR", 4) != 0)
        Refuse(index, "its PNG header is cut short");
    const uint32_t width = ReadBig32(image, 16);
    const uint32_t height = ReadBig32(image, 20);
    CheckSide(index, width, height);
    result.width = static_cast<int>(width);
    result.height = static_cast<int>(height);
    // A fixed value, not read from the PNG. It serves to break ties between images of equal area.
    result.bitsPerPixel = 32;
    result.png = true;
}

// Rows are padded to a multiple of 4 bytes: 17 pixels of 24 bits need 51 bytes and take 52, while
// 33 pixels of 1 bit take 8.
size_t DibRowBytes(int width, int bits) { return ((static_cast<size_t>(width) * static_cast<size_t>(bits) + 31) / 32) * 4; }

// A BITMAPINFOHEADER whose height counts the colour rows and the mask rows.
void ReadDibHeader(std::span<const uint8_t> image, size_t index, IconImage& result) {
    if (image.size() < kDibHeaderBytes)
        Refuse(index, "its bitmap header is cut short");
    const uint32_t headerBytes = Read32(image, 0);
    const auto width = static_cast<int32_t>(Read32(image, 4));
    const auto doubledHeight = static_cast<int32_t>(Read32(image, 8));
    const uint16_t bits = Read16(image, 14);
    const uint32_t compression = Read32(image, 16);
    const uint32_t usedColours = Read32(image, 32);
    if (headerBytes < kDibHeaderBytes || headerBytes > image.size())
        Refuse(index, "its bitmap header size is wrong");
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32)
        Refuse(index, "it has " + std::to_string(bits) + " bits per pixel");
    if (compression != 0)
        Refuse(index, "its bitmap is compressed");
    // The stored height is twice the image's, so 64 means 32 rows. Limiting the sides before the
    // sizes are worked out also keeps the products below small.
    CheckSide(index, width, doubledHeight / 2);
    const int height = doubledHeight / 2;
    // A colour count of 0 stands for the full palette, 16 entries at 4 bits. Depths above 8 bits
    // are taken to have none.
    const size_t paletteEntries = bits <= 8 ? (usedColours != 0 ? usedColours : (size_t{1} << bits)) : 0;
    if (bits <= 8 && paletteEntries > (size_t{1} << bits))
        Refuse(index, "its palette is larger than its depth allows");
    // Header, palette, colour rows and mask rows together. A 32 x 32 image at 4 bits needs 40 + 64
    // + 512 + 128 = 744 bytes. The mask is required at 32 bits too, though DibToPng does not use
    // it there.
    const size_t needed = headerBytes + paletteEntries * 4 + DibRowBytes(width, bits) * static_cast<size_t>(height) +
                          DibRowBytes(width, 1) * static_cast<size_t>(height);
    if (needed > image.size())
        Refuse(index, "its pixels run past its end");
    result.width = width;
    result.height = height;
    result.bitsPerPixel = bits;
}

// Colour of one pixel as ARGB, where row counts in file order from the bottom. Bytes lie blue,
// green, red; only 32-bit pixels bring their own alpha, the others come out opaque.
GdiplusFlat::ARGB DibPixel(std::span<const uint8_t> image, const IconImage& icon, size_t paletteAt,
                           size_t paletteEntries, size_t pixelsAt, int x, int row) {
    const size_t rowAt = pixelsAt + DibRowBytes(icon.width, icon.bitsPerPixel) * static_cast<size_t>(row);
    const int bits = icon.bitsPerPixel;
    auto fromPalette = [&](size_t entry) -> GdiplusFlat::ARGB {
        // An index past a short palette is black, never a read past it.
        if (entry >= paletteEntries)
            return 0xFF000000u;
        const size_t at = paletteAt + entry * 4;
        return 0xFF000000u | (static_cast<uint32_t>(image[at + 2]) << 16) | (static_cast<uint32_t>(image[at + 1]) << 8) |
               image[at];
    };
    if (bits == 32) {
        const size_t at = rowAt + static_cast<size_t>(x) * 4;
        return (static_cast<uint32_t>(image[at + 3]) << 24) | (static_cast<uint32_t>(image[at + 2]) << 16) |
               (static_cast<uint32_t>(image[at + 1]) << 8) | image[at];
    }
    if (bits == 24) {
        const size_t at = rowAt + static_cast<size_t>(x) * 3;
        return 0xFF000000u | (static_cast<uint32_t>(image[at + 2]) << 16) | (static_cast<uint32_t>(image[at + 1]) << 8) |
               image[at];
    }
    const size_t bitAt = static_cast<size_t>(x) * static_cast<size_t>(bits);
    const uint8_t byte = image[rowAt + bitAt / 8];
    // The leftmost pixel sits in the highest bits. At 4 bits, x = 2 starts at bit 8, so it is in
    // byte 1 with shift 4; x = 3 has shift 0.
    const unsigned shift = 8 - static_cast<unsigned>(bits) - static_cast<unsigned>(bitAt % 8);
    return fromPalette((byte >> shift) & ((1u << bits) - 1));
}

std::vector<uint8_t> DibToPng(std::span<const uint8_t> image, const IconImage& icon, size_t index) {
    const uint32_t headerBytes = Read32(image, 0);
    const uint32_t usedColours = Read32(image, 32);
    // Must work out the same palette size as ReadDibHeader, or the pixel and mask offsets would no
    // longer match what was checked there.
    const size_t paletteEntries =
        icon.bitsPerPixel <= 8 ? (usedColours != 0 ? usedColours : (size_t{1} << icon.bitsPerPixel)) : 0;
    const size_t paletteAt = headerBytes;
    const size_t pixelsAt = paletteAt + paletteEntries * 4;
    const size_t maskAt = pixelsAt + DibRowBytes(icon.width, icon.bitsPerPixel) * static_cast<size_t>(icon.height);
    Gdiplus::Bitmap bitmap(icon.width, icon.height, Gdiplus::PixelFormat32bppARGB);
    for (int y = 0; y < icon.height; ++y) {
        const int row = icon.height - 1 - y;  // bottom-up
        for (int x = 0; x < icon.width; ++x) {
            GdiplusFlat::ARGB colour = DibPixel(image, icon, paletteAt, paletteEntries, pixelsAt, x, row);
            // A set mask bit makes the pixel fully transparent. For x = 10 that is bit 5 of the
            // row's second byte. At 32 bits the alpha already says this, so the mask is passed
            // over.
            if (icon.bitsPerPixel < 32) {
                const size_t maskByte = maskAt + DibRowBytes(icon.width, 1) * static_cast<size_t>(row) + x / 8;
                if ((image[maskByte] >> (7 - x % 8)) & 1)
                    colour = 0;
            }
            bitmap.SetPixel(x, y, colour);
        }
    }
    std::vector<uint8_t> png;
    if (!bitmap.SavePng(png))
        Refuse(index, "it could not be converted to PNG");
    return png;
}

}  // namespace

std::vector<IconImage> ReadIconDirectory(std::span<const uint8_t> file) {
    if (file.size() < kHeaderBytes)
        throw IconFileError("not an icon file: shorter than its header");
    if (Read16(file, 0) != 0 || Read16(file, 2) != 1)
        throw IconFileError("not an icon file: wrong header");
    const size_t count = Read16(file, 4);
    if (count == 0)
        throw IconFileError("the icon file holds no image");
    // With two images the directory ends at 6 + 32 = 38, which is also the lowest offset an image
    // may have.
    if (kHeaderBytes + count * kEntryBytes > file.size())
        throw IconFileError("the icon file's directory runs past its end");
    std::vector<IconImage> images;
    images.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        const size_t entry = kHeaderBytes + i * kEntryBytes;
        IconImage image;
        image.size = Read32(file, entry + 8);
        image.offset = Read32(file, entry + 12);
        if (image.size == 0 || image.size > kLargestIconImageBytes)
            Refuse(i, "its size " + std::to_string(image.size) + " is 0 or above 4 MiB");
        // The offset is compared with the file size first, so the subtraction after it cannot wrap
        // below zero.
        if (image.offset < kHeaderBytes + count * kEntryBytes || image.offset > file.size() ||
            image.size > file.size() - image.offset)
            Refuse(i, "it lies outside the file");
        const std::span<const uint8_t> bytes = file.subspan(image.offset, image.size);
        // The type is told by the content, not by the directory entry. Data too short for the
        // signature goes to ReadDibHeader, which refuses it.
        if (bytes.size() >= sizeof kPngSignature && std::memcmp(bytes.data(), kPngSignature, sizeof kPngSignature) == 0)
            ReadPngHeader(bytes, i, image);
        else
            ReadDibHeader(bytes, i, image);
        images.push_back(image);
    }
    return images;
}

std::vector<uint8_t> LargestIconAsPng(std::span<const uint8_t> file) {
    const std::vector<IconImage> images = ReadIconDirectory(file);
    // There is at least one image, since an empty directory has thrown, so the result can be
    // dereferenced. Area decides first, then depth: 48 x 48 at 8 bits beats 32 x 32 at 32 bits.
    // Among full equals the first in the file wins.
    const auto largest = std::max_element(images.begin(), images.end(), [](const IconImage& a, const IconImage& b) {
        const int64_t areaA = int64_t{a.width} * a.height;
        const int64_t areaB = int64_t{b.width} * b.height;
        return areaA != areaB ? areaA < areaB : a.bitsPerPixel < b.bitsPerPixel;
    });
    const std::span<const uint8_t> bytes = file.subspan(largest->offset, largest->size);
    if (largest->png)
        return std::vector<uint8_t>(bytes.begin(), bytes.end());
    // The position in the list is passed along so that a failed conversion names the same image
    // number as the directory checks do.
    return DibToPng(bytes, *largest, static_cast<size_t>(largest - images.begin()));
}
