// A back buffer: a premultiplied 32-bit bitmap of a wanted size with a
// graphics on it, and the cached copy that presents it. A draw request that
// finds no bitmap makes an empty one and answers false: the caller paints
// into it and presents again.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/gdiplus/Graphics.h"
#include "platform/win/Types.h"

// A wanted size beyond Gdiplus::IsAcceptedBufferSize makes no buffer and draws nothing.
inline bool IsAcceptedOffscreenSize(int width, int height) { return Gdiplus::IsAcceptedBufferSize(width, height); }

// How buffers get their bitmaps; tests install one that fails. Null restores
// the default.
using OffscreenBitmapFactory = std::unique_ptr<Gdiplus::Bitmap> (*)(int width, int height);
void SetOffscreenBitmapFactory(OffscreenBitmapFactory factory);

class OffscreenCache {
public:
    OffscreenCache() = default;
    ~OffscreenCache();
    OffscreenCache(const OffscreenCache&) = delete;
    OffscreenCache& operator=(const OffscreenCache&) = delete;

    // A different size drops the buffer; an equal one keeps it.
    void SetSize(int width, int height);
    // Neither releases older objects nor touches the cached copy.
    void Create(int width, int height);
    // Create at the wanted size unless either side is 0.
    void Recreate();
    void Release();

    bool DrawRect(Gdiplus::Graphics& graphics, const RECT* rect);
    bool DrawArea(Gdiplus::Graphics& graphics, const Gdiplus::Rect* area);
    bool DrawCached(Gdiplus::Graphics& graphics);
    Gdiplus::Status MakeCachedBitmap(Gdiplus::Graphics& graphics);

    Gdiplus::Bitmap* GetBitmap() const { return m_bitmap.get(); }
    Gdiplus::Graphics* GetGraphics() const { return m_graphics.get(); }
    int GetWidth() const { return m_width; }
    int GetHeight() const { return m_height; }
    // The wanted size is beyond the bounds: there is no buffer, and drawing draws nothing.
    bool IsOversized() const { return !IsAcceptedOffscreenSize(m_width, m_height); }

private:
    std::unique_ptr<Gdiplus::Bitmap> m_bitmap;
    std::unique_ptr<Gdiplus::CachedBitmap> m_cached;
    std::unique_ptr<Gdiplus::Graphics> m_graphics;
    int m_width = 0;
    int m_height = 0;
};
