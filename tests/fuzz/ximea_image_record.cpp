// Camera image records of any format, width and height over a buffer of the
// input's bytes, whose true size the record gives: a record is refused or
// becomes a bitmap of its size in the format it names, never a read past the
// buffer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "components/hardware/InstXimea.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 12)
        return 0;
    static const bool started = Gdiplus::EnsureGdiplusStarted() == GdiplusFlat::Ok;
    if (!started)
        return 0;
    XimeaImage image;
    std::memcpy(&image.format, data, 4);
    std::memcpy(&image.width, data + 4, 4);
    std::memcpy(&image.height, data + 8, 4);
    // A copy of exactly the rest, so that a read past it is seen.
    std::vector<uint8_t> buffer(data + 12, data + size);
    image.buffer = buffer.empty() ? nullptr : buffer.data();
    image.bufferSize = static_cast<uint32_t>(buffer.size());
    const auto bitmap = BitmapFromXimeaImage(image);
    if (bitmap == nullptr)
        return 0;
    if (image.width <= 0 || image.height <= 0 || image.format < 0 ||
        bitmap->GetWidth() != static_cast<unsigned>(image.width) ||
        bitmap->GetHeight() != static_cast<unsigned>(image.height))
        std::abort();
    const Gdiplus::PixelFormat expected = image.format == 0   ? GdiplusFlat::PixelFormat8bppIndexed
                                          : image.format == 2 ? GdiplusFlat::PixelFormat24bppRGB
                                                              : GdiplusFlat::PixelFormat32bppRGB;
    if (bitmap->GetPixelFormat() != expected)
        std::abort();
    return 0;
}
