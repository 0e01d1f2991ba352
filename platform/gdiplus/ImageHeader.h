// Image sizes read from file headers, so that nothing beyond the size caps is
// ever handed to a decoder: image bytes come from files, the clipboard and
// stored schematics.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace Gdiplus {

class Bitmap;

// Largest image decoded: per side, and in pixels over all frames of a file.
constexpr uint32_t kMaxImageSide = 32768;
constexpr uint64_t kMaxImagePixels = uint64_t{64} * 1024 * 1024;

enum class ImageKind { Unknown,
                       Png,
                       Bmp,
                       Jpeg,
                       Gif,
                       Tiff };

struct ImageHeaderSize {
    ImageKind kind = ImageKind::Unknown;
    // The largest frame's sides and the pixels of every frame together.
    uint32_t width = 0;
    uint32_t height = 0;
    uint64_t pixels = 0;
    uint32_t frames = 0;
};

// False when the bytes are none of the formats this build decodes, or their
// header (every frame's, for GIF and TIFF) cannot be read.
bool ReadImageHeaderSize(const uint8_t* bytes, size_t size, ImageHeaderSize& result);
bool IsAcceptedImageSize(uint64_t width, uint64_t height);
// A header that reads, with every frame within the caps.
bool IsAcceptedImageHeader(const uint8_t* bytes, size_t size);

// Decodes image file bytes only when their header is accepted; null otherwise
// and when they do not decode.
std::unique_ptr<Bitmap> DecodeCheckedImage(const uint8_t* bytes, size_t size);

}  // namespace Gdiplus
