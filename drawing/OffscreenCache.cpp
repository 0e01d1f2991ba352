/*
 * Keeps a drawing in an off-screen bitmap and copies it to a target, whole, in part, or through a
 * device-dependent CachedBitmap. Buffers are made lazily: setting a new size only drops the old
 * ones, and the next draw call creates them. A draw that returns false has put nothing on the
 * target and has just tried to make a fresh buffer. A size beyond the limits draws nothing but
 * returns true.
 */
#include "drawing/OffscreenCache.h"

#include <algorithm>
#include <atomic>
#include <string>

#include "platform/win/Diagnostics.h"

using namespace Gdiplus;

namespace {

std::unique_ptr<Bitmap> MakeBitmap(int width, int height) {
    return std::make_unique<Bitmap>(width, height, PixelFormat32bppPARGB);
}

// Null means the default maker. Atomic, so the factory can be exchanged while another thread
// creates a buffer.
std::atomic<OffscreenBitmapFactory> g_factory{nullptr};

}  // namespace

void SetOffscreenBitmapFactory(OffscreenBitmapFactory factory) { g_factory.store(factory); }

OffscreenCache::~OffscreenCache() { Release(); }

void OffscreenCache::SetSize(int width, int height) {
    // An unchanged size keeps the buffer and its contents.
    if (width == m_width && height == m_height)
        return;
    m_width = width;
    m_height = height;
    Release();
}

void OffscreenCache::Create(int width, int height) {
    // Sizes come from hosts and stored panels: a buffer beyond the bounds is never made.
    if (!IsAcceptedOffscreenSize(width, height)) {
        OutputDebugStringA(("offscreen buffer: " + std::to_string(width) + " x " + std::to_string(height) +
                            " pixels is too large; nothing is drawn\n")
                               .c_str());
        return;
    }
    const OffscreenBitmapFactory factory = g_factory.load();
    std::unique_ptr<Bitmap> bitmap = factory != nullptr ? factory(width, height) : MakeBitmap(width, height);
    if (bitmap == nullptr)
        return;
    // The new graphics replaces the old one before the old bitmap goes, so a graphics never
    // outlives the bitmap it draws on. Release keeps the same order. A refused size or a factory
    // that returns null leaves the previous buffer in place.
    m_graphics = std::make_unique<Graphics>(*bitmap);
    m_bitmap = std::move(bitmap);
}

void OffscreenCache::Recreate() {
    if (m_width != 0 && m_height != 0)
        Create(m_width, m_height);
}

void OffscreenCache::Release() {
    m_graphics.reset();
    m_bitmap.reset();
    m_cached.reset();
}

bool OffscreenCache::DrawRect(Graphics& graphics, const RECT* rect) {
    if (rect != nullptr) {
        // Edges become origin and size: 10, 20, 50, 60 turns into 10, 20 with 40 by 40.
        const Rect area{rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top};
        return DrawArea(graphics, &area);
    }
    return DrawArea(graphics, nullptr);
}

bool OffscreenCache::DrawArea(Graphics& graphics, const Rect* area) {
    if (IsOversized())
        return true;
    if (m_bitmap == nullptr) {
        Create(m_width, m_height);
        return false;
    }
    if (area == nullptr) {
        graphics.DrawImage(*m_bitmap, 0, 0);
        return true;
    }
    // Cuts the area to the buffer: X -5 with width 20 becomes x 0 with width 15. The sums are in
    // 64 bits because an origin near the int limit would overflow.
    const int64_t x0 = std::max(area->X, 0);
    const int64_t y0 = std::max(area->Y, 0);
    const int64_t w0 = std::min<int64_t>(m_width, int64_t{area->X} + area->Width) - x0;
    const int64_t h0 = std::min<int64_t>(m_height, int64_t{area->Y} + area->Height) - y0;
    if (w0 <= 0 || h0 <= 0)
        return true;
    const int x = static_cast<int>(x0);
    const int y = static_cast<int>(y0);
    std::unique_ptr<Bitmap> part =
        m_bitmap->Clone(x, y, static_cast<int>(w0), static_cast<int>(h0), PixelFormat32bppPARGB);
    // The part goes back to the position it was cut from, since buffer and target share their
    // origin.
    if (part != nullptr)
        graphics.DrawImage(*part, x, y);
    return true;
}

bool OffscreenCache::DrawCached(Graphics& graphics) {
    if (IsOversized())
        return true;
    if (m_bitmap != nullptr) {
        if (m_cached == nullptr)
            MakeCachedBitmap(graphics);
        if (m_width == 0 || m_height == 0)
            return true;
        // A CachedBitmap fits the display format it was made for, and drawing it fails once that
        // changes. A failure, or a cached bitmap that could not be made, drops all buffers and
        // starts again below.
        const Status status =
            m_cached != nullptr ? graphics.DrawCachedBitmap(*m_cached, 0, 0) : Status(InvalidParameter);
        if (status == Ok)
            return true;
        graphics.NoteStatus(status);
        Release();
    }
    Create(m_width, m_height);
    return false;
}

Status OffscreenCache::MakeCachedBitmap(Graphics& graphics) {
    if (m_bitmap == nullptr)
        return InvalidParameter;
    auto cached = std::make_unique<CachedBitmap>(*m_bitmap, graphics);
    const Status status = cached->GetLastStatus();
    // Stored only when usable, so a non-null m_cached was made successfully.
    if (status == Ok)
        m_cached = std::move(cached);
    return status;
}
