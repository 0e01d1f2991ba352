/*
 * The constructor copies the whole picture into a row-major array, so later probes do not touch
 * the bitmap. CountOther reads through At and so inherits its bounds check.
 */
#pragma once

// Reads the straight ARGB pixels of a GDI+ bitmap once, for probes.

#include <cstdint>
#include <vector>

#include "platform/gdiplus/Gdiplus.h"

class PixelProbe {
public:
    explicit PixelProbe(Gdiplus::Bitmap& bitmap)
        : m_width(bitmap.GetWidth()), m_height(bitmap.GetHeight()), m_pixels(size_t{m_width} * m_height) {
        Gdiplus::BitmapBits bits(bitmap, Gdiplus::ImageLockModeRead, Gdiplus::PixelFormat32bppARGB);
        // On failure the pixels all stay 0, while the width and height keep the bitmap's values.
        if (!bits.Ok())
            return;
        for (unsigned y = 0; y < m_height; ++y)
            for (unsigned x = 0; x < m_width; ++x)
                m_pixels[size_t{y} * m_width + x] = bits.Row(y)[x];
    }

    uint32_t At(int x, int y) const {
        if (x < 0 || y < 0 || static_cast<unsigned>(x) >= m_width || static_cast<unsigned>(y) >= m_height)
            return 0;
        return m_pixels[static_cast<size_t>(y) * m_width + static_cast<size_t>(x)];
    }
    // Pixels that differ from the colour, inside [x0, x1) x [y0, y1).
    int CountOther(uint32_t colour, int x0, int y0, int x1, int y1) const {
        int count = 0;
        // Positions outside the picture read as 0, so they count as different unless the colour is
        // itself 0.
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                count += At(x, y) != colour ? 1 : 0;
        return count;
    }
    unsigned Width() const { return m_width; }
    unsigned Height() const { return m_height; }

private:
    // The sizes must be declared before m_pixels, whose initializer uses them.
    unsigned m_width;
    unsigned m_height;
    std::vector<uint32_t> m_pixels;
};
