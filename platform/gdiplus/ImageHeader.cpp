/*
 * Recognises PNG, BMP, JPEG, GIF and TIFF by their leading bytes and walks each format's own
 * structure to learn its frame sizes without decoding pixels. ReadImageHeaderSize picks the
 * parser, the parsers report what they find through AddFrame, and IsAcceptedImageHeader holds the
 * totals against the caps. DecodeCheckedImage runs that check before the bytes reach
 * Bitmap::FromBytes and measures the decoded bitmap once more.
 */
#include "platform/gdiplus/ImageHeader.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "platform/gdiplus/Gdiplus.h"

namespace Gdiplus {

namespace {

// More frames than any knob strip needs; each costs the decoder a record even
// when it is one pixel.
constexpr uint32_t kMaxFrames = 4096;

// A view of bytes it does not own, so the buffer must outlive it. Only Has and StartsWith check
// bounds; the number readers index straight in, and a parser must have proved the range first.
class Reader {
public:
    Reader(const uint8_t* bytes, size_t size) : m_bytes(bytes), m_size(size) {}

    // Compares by subtraction because offset + count could wrap. With size 10, offset 8 and count
    // 3, the test is 3 <= 2 and fails.
    bool Has(size_t offset, size_t count) const { return offset <= m_size && count <= m_size - offset; }
    uint8_t U8(size_t offset) const { return m_bytes[offset]; }
    uint16_t Le16(size_t offset) const { return static_cast<uint16_t>(m_bytes[offset] | m_bytes[offset + 1] << 8); }
    uint16_t Be16(size_t offset) const { return static_cast<uint16_t>(m_bytes[offset] << 8 | m_bytes[offset + 1]); }
    // The halves are widened before the shift: a uint16_t promotes to int, which a high half of
    // 0x8000 or more would overflow.
    uint32_t Le32(size_t offset) const { return static_cast<uint32_t>(Le16(offset)) | static_cast<uint32_t>(Le16(offset + 2)) << 16; }
    uint32_t Be32(size_t offset) const { return static_cast<uint32_t>(Be16(offset)) << 16 | Be16(offset + 2); }
    bool StartsWith(const char* text, size_t count) const { return Has(0, count) && std::memcmp(m_bytes, text, count) == 0; }
    size_t Size() const { return m_size; }

private:
    const uint8_t* m_bytes;
    size_t m_size;
};

// The maxima are taken side by side, so they can come from different frames: 100x10 and 20x50 give
// 100x50, while pixels adds up to 2000.
void AddFrame(ImageHeaderSize& result, uint32_t width, uint32_t height) {
    result.width = std::max(result.width, width);
    result.height = std::max(result.height, height);
    result.pixels += uint64_t{width} * height;
    ++result.frames;
}

bool ReadPng(const Reader& in, ImageHeaderSize& result) {
    // Signature, then the IHDR chunk: length, type, width, height.
    if (!in.Has(0, 24) || in.U8(12) != 'I' || in.U8(13) != 'H' || in.U8(14) != 'D' || in.U8(15) != 'R')
        return false;
    // A zero side is let through here and refused by IsAcceptedImageSize.
    AddFrame(result, in.Be32(16), in.Be32(20));
    return true;
}

bool ReadBmp(const Reader& in, ImageHeaderSize& result) {
    if (!in.Has(0, 18))
        return false;
    const uint32_t headerSize = in.Le32(14);
    // The header's size tells its layout: 12 means unsigned 16-bit sides, 40 or more signed 32-bit
    // ones.
    if (headerSize == 12) {
        if (!in.Has(18, 4))
            return false;
        AddFrame(result, in.Le16(18), in.Le16(20));
        return true;
    }
    if (headerSize < 40 || !in.Has(18, 8))
        return false;
    const int32_t width = static_cast<int32_t>(in.Le32(18));
    // INT32_MIN is refused below because its negation does not fit an int32_t.
    const int32_t height = static_cast<int32_t>(in.Le32(22));
    // A negative height is a top-down picture.
    if (width <= 0 || height == 0 || height == INT32_MIN)
        return false;
    AddFrame(result, static_cast<uint32_t>(width), static_cast<uint32_t>(height < 0 ? -height : height));
    return true;
}

// C4, C8 and CC lie within the range but do not start a frame: they are Huffman tables, a reserved
// code and arithmetic-coding settings.
bool IsStartOfFrame(uint8_t marker) {
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

bool ReadJpeg(const Reader& in, ImageHeaderSize& result) {
    // Starts past the FF D8 that selected this parser, then hops from segment to segment until one
    // holds the frame size.
    size_t at = 2;
    while (in.Has(at, 2)) {
        if (in.U8(at) != 0xFF)
            return false;
        const uint8_t marker = in.U8(at + 1);
        // FF may be repeated as fill before a marker; moving one byte makes the next FF the
        // prefix.
        if (marker == 0xFF) {
            ++at;
            continue;
        }
        at += 2;
        // These markers stand alone, with no length field to skip.
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8))
            continue;
        // Scan data or the end of the image before any frame header means there is no size to
        // find.
        if (marker == 0xD9 || marker == 0xDA || !in.Has(at, 2))
            return false;
        const uint16_t length = in.Be16(at);
        // The length counts its own two bytes, so a smaller one would leave the walk inside the
        // length field.
        if (length < 2)
            return false;
        if (IsStartOfFrame(marker)) {
            if (length < 7 || !in.Has(at, 7))
                return false;
            // After the length and one precision byte the height comes first, then the width.
            AddFrame(result, in.Be16(at + 5), in.Be16(at + 3));
            return true;
        }
        at += length;
    }
    return false;
}

// Sub-blocks up to their zero terminator; the offset after it, or 0.
size_t SkipGifSubBlocks(const Reader& in, size_t at) {
    while (in.Has(at, 1)) {
        const uint8_t length = in.U8(at);
        ++at;
        if (length == 0)
            return at;
        // This may step past the end; Has then fails and the result is 0, which no real offset
        // here can be.
        at += length;
    }
    return 0;
}

// Bit 0x80 says a table is present and the low three bits give its size: 0x80 means 2 entries or 6
// bytes, 0x87 means 256 entries or 768 bytes.
size_t GifColourTableSize(uint8_t flags) {
    return (flags & 0x80) != 0 ? 3u * (2u << (flags & 7)) : 0;
}

bool ReadGif(const Reader& in, ImageHeaderSize& result) {
    if (!in.Has(0, 13))
        return false;
    const uint32_t screenWidth = in.Le16(6);
    const uint32_t screenHeight = in.Le16(8);
    size_t at = 13 + GifColourTableSize(in.U8(10));
    while (in.Has(at, 1)) {
        const uint8_t block = in.U8(at);
        if (block == 0x3B)
            break;
        if (block == 0x21) {
            at = in.Has(at, 2) ? SkipGifSubBlocks(in, at + 2) : 0;
        } else if (block == 0x2C) {
            if (!in.Has(at, 11))
                return false;
            // The decoder gives every frame a canvas of at least the screen size.
            const uint32_t width = std::max<uint32_t>(screenWidth, uint32_t{in.Le16(at + 1)} + in.Le16(at + 5));
            // The sums are 32-bit, so a frame 10 high placed at row 100 of an 80-high screen
            // counts as 110.
            const uint32_t height = std::max<uint32_t>(screenHeight, uint32_t{in.Le16(at + 3)} + in.Le16(at + 7));
            AddFrame(result, width, height);
            if (result.frames > kMaxFrames)
                return false;
            at += 10 + GifColourTableSize(in.U8(at + 9));
            // One byte, the LZW code size, stands between the colour table and the sub-blocks.
            at = in.Has(at, 1) ? SkipGifSubBlocks(in, at + 1) : 0;
        } else {
            break;
        }
        // A stream that breaks off ends the walk but keeps the frames counted so far; only a file
        // with none is refused.
        if (at == 0)
            break;
    }
    return result.frames > 0;
}

bool ReadTiff(const Reader& in, ImageHeaderSize& result) {
    const bool little = in.U8(0) == 'I';
    auto u16 = [&](size_t offset) { return little ? in.Le16(offset) : in.Be16(offset); };
    auto u32 = [&](size_t offset) { return little ? in.Le32(offset) : in.Be32(offset); };
    if (!in.Has(0, 8))
        return false;
    std::set<uint32_t> seen;
    for (uint32_t ifd = u32(4); ifd != 0;) {
        // Directories are linked by offset, so a link back to one already seen would loop for
        // ever.
        if (!seen.insert(ifd).second || seen.size() > kMaxFrames || !in.Has(ifd, 2))
            return false;
        const uint16_t count = u16(ifd);
        // Covers the 12-byte entries and the 4-byte link to the next directory, so the reads below
        // need no further checks.
        if (!in.Has(ifd + 2, size_t{count} * 12 + 4))
            return false;
        uint32_t width = 0, height = 0;
        for (uint16_t i = 0; i < count; ++i) {
            const size_t entry = ifd + 2 + size_t{i} * 12;
            const uint16_t tag = u16(entry);
            const uint16_t type = u16(entry + 2);
            if (tag != 256 && tag != 257)
                continue;
            // Tags 256 and 257 are width and height. A 16-bit value (type 3) fills only the first
            // two bytes of its field; another type gives 0 and the file is refused.
            const uint32_t value = type == 3 ? u16(entry + 8) : type == 4 ? u32(entry + 8)
                                                                          : 0;
            (tag == 256 ? width : height) = value;
        }
        if (width == 0 || height == 0)
            return false;
        AddFrame(result, width, height);
        ifd = u32(ifd + 2 + size_t{count} * 12);
    }
    return result.frames > 0;
}

}  // namespace

bool ReadImageHeaderSize(const uint8_t* bytes, size_t size, ImageHeaderSize& result) {
    // Clears what an earlier call left. After a false return the kind and some frames may still be
    // set, so the numbers count only with true.
    result = {};
    if (bytes == nullptr)
        return false;
    const Reader in(bytes, size);
    if (in.StartsWith("\x89PNG\r\n\x1A\n", 8)) {
        result.kind = ImageKind::Png;
        return ReadPng(in, result);
    }
    if (in.StartsWith("BM", 2)) {
        result.kind = ImageKind::Bmp;
        return ReadBmp(in, result);
    }
    if (in.StartsWith("\xFF\xD8", 2)) {
        result.kind = ImageKind::Jpeg;
        return ReadJpeg(in, result);
    }
    if (in.StartsWith("GIF87a", 6) || in.StartsWith("GIF89a", 6)) {
        result.kind = ImageKind::Gif;
        return ReadGif(in, result);
    }
    if (in.StartsWith("II*\0", 4) || in.StartsWith("MM\0*", 4)) {
        result.kind = ImageKind::Tiff;
        return ReadTiff(in, result);
    }
    return false;
}

// The area cap is the tighter one for squarish images: 8192x8192 meets it exactly, while
// 32768x32768 passes both side tests and fails it.
bool IsAcceptedImageSize(uint64_t width, uint64_t height) {
    return width > 0 && height > 0 && width <= kMaxImageSide && height <= kMaxImageSide &&
           width * height <= kMaxImagePixels;
}

bool IsAcceptedImageHeader(const uint8_t* bytes, size_t size) {
    ImageHeaderSize header;
    // The total catches many modest frames: 100 of 1000x1000 pass the size test but hold 100
    // million pixels.
    return ReadImageHeaderSize(bytes, size, header) && IsAcceptedImageSize(header.width, header.height) &&
           header.pixels <= kMaxImagePixels;
}

std::unique_ptr<Bitmap> DecodeCheckedImage(const uint8_t* bytes, size_t size) {
    if (!IsAcceptedImageHeader(bytes, size))
        return nullptr;
    std::unique_ptr<Bitmap> bitmap = Bitmap::FromBytes(bytes, size);
    if (bitmap && !IsAcceptedImageSize(bitmap->GetWidth(), bitmap->GetHeight()))
        return nullptr;
    return bitmap;
}

}  // namespace Gdiplus
