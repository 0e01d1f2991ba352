/*
 * Keeps one process-wide table of small pictures keyed by id, and turns an entry into a new GDI+
 * bitmap or a hatched outline on demand. Registering copies the pixels in and loading copies them
 * out, both under the table's mutex, so no caller holds a reference into the table. The first load
 * also runs the generated registration, if the program has one.
 */
#include "drawing/BitmapResources.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "platform/gdiplus/Brush.h"
#include "platform/gdiplus/Graphics.h"
#include "platform/gdiplus/Pen.h"

// Defined by the generated resource library; absent in programs without it.
void RegisterBuiltInBitmaps() __attribute__((weak));

namespace {

struct BitmapEntry {
    int width;
    int height;
    std::vector<uint32_t> pixels;
};

struct BitmapTable {
    std::mutex mutex;
    std::map<int, BitmapEntry> entries;
};

// Built on first use, so a registration that runs during static initialisation still finds a
// constructed table.
BitmapTable& Table() {
    static BitmapTable table;
    return table;
}

void RegisterBuiltInsOnce() {
    static std::once_flag once;
    std::call_once(once, [] {
        // A weak function that was not linked in has a null address, so this test keeps the call
        // from jumping to null.
        if (RegisterBuiltInBitmaps)
            RegisterBuiltInBitmaps();
    });
}

}  // namespace

void RegisterBitmapResource(int id, int width, int height, const uint32_t* pixels) {
    if (width <= 0 || height <= 0 || pixels == nullptr)
        return;
    BitmapTable& table = Table();
    std::lock_guard lock(table.mutex);
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    // A second registration under the same id replaces the first.
    table.entries[id] = BitmapEntry{width, height, std::vector<uint32_t>(pixels, pixels + count)};
}

std::unique_ptr<Gdiplus::Bitmap> LoadBitmapResource(int id) {
    // Has to come before the lock: the mutex is not recursive, and a registration that enters
    // RegisterBitmapResource takes it again.
    RegisterBuiltInsOnce();
    BitmapTable& table = Table();
    std::lock_guard lock(table.mutex);
    const auto found = table.entries.find(id);
    if (found == table.entries.end())
        return nullptr;
    const BitmapEntry& entry = found->second;
    auto bitmap = std::make_unique<Gdiplus::Bitmap>(entry.width, entry.height, Gdiplus::PixelFormat32bppARGB);
    {
        Gdiplus::BitmapBits bits(*bitmap, Gdiplus::ImageLockModeWrite, Gdiplus::PixelFormat32bppARGB);
        if (!bits.Ok())
            return nullptr;
        for (int y = 0; y < entry.height; ++y) {
            uint32_t* row = bits.Row(static_cast<unsigned>(y));
            // Stored rows are packed without padding: in a picture 8 wide, row 2 starts at pixel
            // 16.
            const size_t start = static_cast<size_t>(y) * static_cast<size_t>(entry.width);
            std::copy_n(entry.pixels.begin() + static_cast<std::ptrdiff_t>(start), entry.width, row);
        }
    }
    return bitmap;
}

std::vector<uint32_t> MakeDiagonalHatch(int size, int stripe, uint32_t ink, uint32_t paper) {
    std::vector<uint32_t> pixels(static_cast<size_t>(size) * static_cast<size_t>(size), paper);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            // With size 8 and stripe 2, row 0 inks x 0 and 1, and row 1 inks x 0 and 7. The stripe
            // moves one pixel left per row and wraps, which makes neighbouring tiles join.
            if ((x + y) % size < stripe)
                pixels[static_cast<size_t>(y) * static_cast<size_t>(size) + static_cast<size_t>(x)] = ink;
        }
    }
    return pixels;
}

void DrawHatchedOutline(Gdiplus::Graphics& graphics, int bitmapId, const Gdiplus::RectF& rect, float zoom) {
    const std::unique_ptr<Gdiplus::Bitmap> hatch = LoadBitmapResource(bitmapId);
    if (!hatch)
        return;
    Gdiplus::TextureBrush brush(*hatch, Gdiplus::WrapModeTile);
    // At zoom 8 the tile keeps its own size and the pen is 2 pixels wide; both grow in step with
    // the zoom.
    brush.ScaleTransform(zoom / 8, zoom / 8);
    const Gdiplus::Pen pen(brush, zoom / 4);
    graphics.DrawRectangle(pen, rect);
}
