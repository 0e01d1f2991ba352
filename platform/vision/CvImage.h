// The image value of the image components: 8-bit samples, 1 to 4 channels in
// blue, green, red, alpha order, rows aligned to 16 bytes; the pixels are the
// image's own or borrowed from someone who keeps them alive.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/vision/VisionBridge.h"

class CvImage {
public:
    // Bounds of every image: per side and in pixels, whatever the source says.
    static constexpr uint64_t kMaxSide = 16384;
    static constexpr uint64_t kMaxPixels = uint64_t{64} * 1024 * 1024;
    static constexpr uint64_t kRowAlignment = 16;

    // True when an image of that shape may be made: 1..kMaxSide a side, at
    // most kMaxPixels, 1..4 channels. Sizes come in as uint64_t, so nothing
    // has wrapped before the check.
    static bool IsAcceptedSize(uint64_t rows, uint64_t cols, uint64_t channels);

    // The one allocation of pixels: a zeroed image, or null when the shape is
    // refused or memory runs out.
    static std::unique_ptr<CvImage> Create(uint64_t rows, uint64_t cols, uint64_t channels);
    // An image over pixels it does not own; null when the shape is refused or
    // the stride is shorter than a row.
    static std::unique_ptr<CvImage> Borrow(uint64_t rows, uint64_t cols, uint64_t channels, uint64_t stride,
                                           uint8_t* pixels);

    ~CvImage();
    CvImage(const CvImage&) = delete;
    CvImage& operator=(const CvImage&) = delete;

    int Rows() const { return m_rows; }
    int Cols() const { return m_cols; }
    int Channels() const { return m_channels; }
    size_t Stride() const { return m_stride; }
    bool IsOwned() const { return m_owned; }
    uint8_t* Row(int y) const { return m_pixels + static_cast<size_t>(y) * m_stride; }
    bool HasShape(int rows, int cols, int channels) const {
        return m_rows == rows && m_cols == cols && m_channels == channels;
    }
    void Clear();
    // The view the bridge takes.
    TkvImage View() const;

private:
    CvImage() = default;

    int m_rows = 0;
    int m_cols = 0;
    int m_channels = 0;
    size_t m_stride = 0;
    uint8_t* m_pixels = nullptr;
    bool m_owned = false;
};
