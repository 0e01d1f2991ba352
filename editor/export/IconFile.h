// Icon files (.ico) chosen for an exported application. ELF files carry no
// icon resources: the export keeps the largest image as "icon.png" in the
// appended archive and beside the application instead. The files come from
// the user, so every count, offset and size is checked against the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <vector>

class IconFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Images above these are refused.
constexpr int kLargestIconSide = 256;
constexpr size_t kLargestIconImageBytes = 4u << 20;

struct IconImage {
    int width = 0;
    int height = 0;
    int bitsPerPixel = 0;
    bool png = false;
    // The image's bytes inside the file.
    size_t offset = 0;
    size_t size = 0;
};

// The directory with each image's real size: from the PNG header or the DIB
// header, not from the directory's bytes (0 there means 256). Throws
// IconFileError naming what is wrong.
std::vector<IconImage> ReadIconDirectory(std::span<const uint8_t> file);

// The largest image (by area, then depth) as PNG file bytes: a PNG as it is
// stored, a DIB converted. Throws IconFileError.
std::vector<uint8_t> LargestIconAsPng(std::span<const uint8_t> file);
