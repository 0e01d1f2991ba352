/*
 * Holds pixel rows that are either allocated here or lent by a caller. Create and Borrow both pass
 * the size through IsAcceptedSize before any arithmetic depends on it, and the destructor frees
 * only what Create allocated.
 */
#include "platform/vision/CvImage.h"

#include <cstring>
#include <new>

bool CvImage::IsAcceptedSize(uint64_t rows, uint64_t cols, uint64_t channels) {
    // The side limits come before the product, so rows * cols cannot overflow. A negative number
    // converted to uint64_t is huge and fails them too.
    return rows >= 1 && cols >= 1 && rows <= kMaxSide && cols <= kMaxSide && rows * cols <= kMaxPixels &&
           channels >= 1 && channels <= 4;
}

std::unique_ptr<CvImage> CvImage::Create(uint64_t rows, uint64_t cols, uint64_t channels) {
    if (!IsAcceptedSize(rows, cols, channels))
        return nullptr;
    // At most 16384 x 4 + 15 bytes a row and 256 MiB in all: fits a 32-bit size_t.
    const uint64_t stride = (cols * channels + kRowAlignment - 1) / kRowAlignment * kRowAlignment;
    const uint64_t bytes = stride * rows;
    if (bytes > SIZE_MAX)
        return nullptr;
    void* pixels = ::operator new (static_cast<size_t>(bytes), std::align_val_t{kRowAlignment}, std::nothrow);
    if (pixels == nullptr)
        return nullptr;
    // Covers the padding at the row ends as well, which Clear leaves alone.
    std::memset(pixels, 0, static_cast<size_t>(bytes));
    std::unique_ptr<CvImage> image(new CvImage);
    image->m_rows = static_cast<int>(rows);
    image->m_cols = static_cast<int>(cols);
    image->m_channels = static_cast<int>(channels);
    image->m_stride = static_cast<size_t>(stride);
    image->m_pixels = static_cast<uint8_t*>(pixels);
    image->m_owned = true;
    return image;
}

// The caller's memory must outlive the image. The stride may exceed the pixel bytes of a row, as
// for a rectangle inside a larger picture.
std::unique_ptr<CvImage> CvImage::Borrow(uint64_t rows, uint64_t cols, uint64_t channels, uint64_t stride,
                                         uint8_t* pixels) {
    if (pixels == nullptr || !IsAcceptedSize(rows, cols, channels) || stride < cols * channels ||
        stride > kMaxSide * 4 * 16)
        return nullptr;
    std::unique_ptr<CvImage> image(new CvImage);
    image->m_rows = static_cast<int>(rows);
    image->m_cols = static_cast<int>(cols);
    image->m_channels = static_cast<int>(channels);
    image->m_stride = static_cast<size_t>(stride);
    image->m_pixels = pixels;
    return image;
}

CvImage::~CvImage() {
    // Memory from the aligned operator new has to go back through the aligned delete with the same
    // alignment.
    if (m_owned)
        ::operator delete (m_pixels, std::align_val_t{kRowAlignment});
}

void CvImage::Clear() {
    // Goes row by row because the bytes between rows may belong to the lender's own picture.
    for (int y = 0; y < m_rows; ++y)
        std::memset(Row(y), 0, static_cast<size_t>(m_cols) * m_channels);
}

// Copies the pointer, not the pixels, so the view is valid only while the image's memory is.
TkvImage CvImage::View() const {
    return TkvImage{m_rows, m_cols, m_channels, 0, static_cast<int64_t>(m_stride), m_pixels};
}
