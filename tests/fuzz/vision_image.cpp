// Image descriptors from untrusted sources (frame headers, bitmap inputs):
// sizes, strides and channel counts through the checked allocation, the
// borrowed view, the bitmap fetch and the bitmap of an output image. Nothing
// past the bounds is ever allocated, and every conversion keeps the shape.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "platform/gdiplus/Gdiplus.h"
#include "platform/vision/CvImage.h"
#include "platform/vision/ImageBitmaps.h"

namespace {

struct Reader {
    const uint8_t* data;
    size_t size;
    uint64_t Take(int bytes) {
        uint64_t value = 0;
        for (int i = 0; i < bytes && size > 0; ++i, ++data, --size)
            value |= uint64_t{*data} << (8 * i);
        return value;
    }
};

constexpr uint64_t kSmallPixels = 1 << 16;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reader in{data, size};
    // Raw 64-bit sizes: the check alone, and an allocation only when small.
    const uint64_t rows = in.Take(8);
    const uint64_t cols = in.Take(8);
    const uint64_t channels = in.Take(1);
    const bool accepted = CvImage::IsAcceptedSize(rows, cols, channels);
    if (accepted != (rows >= 1 && cols >= 1 && rows <= CvImage::kMaxSide && cols <= CvImage::kMaxSide &&
                     rows * cols <= CvImage::kMaxPixels && channels >= 1 && channels <= 4))
        __builtin_trap();
    if (!accepted && CvImage::Create(rows, cols, channels) != nullptr)
        __builtin_trap();
    if (accepted && rows * cols <= kSmallPixels) {
        std::unique_ptr<CvImage> image = CvImage::Create(rows, cols, channels);
        if (!image || image->Stride() % CvImage::kRowAlignment != 0 || image->Stride() < cols * channels)
            __builtin_trap();
    }

    // A borrowed view over the rest of the input, when the input holds it.
    const uint64_t viewRows = in.Take(2);
    const uint64_t viewCols = in.Take(2);
    const uint64_t viewChannels = in.Take(1);
    const uint64_t stride = in.Take(4);
    const uint64_t needed = viewRows == 0 ? 0 : stride * (viewRows - 1) + viewCols * viewChannels;
    if (viewRows >= 1 && stride <= (uint64_t{1} << 24) && needed <= in.size && viewRows * viewCols <= kSmallPixels) {
        std::unique_ptr<CvImage> view =
            CvImage::Borrow(viewRows, viewCols, viewChannels, stride, const_cast<uint8_t*>(in.data));
        if (view) {
            std::unique_ptr<Gdiplus::Bitmap> bitmap = BitmapFromImage(*view);
            if (!bitmap || bitmap->GetWidth() != viewCols || bitmap->GetHeight() != viewRows)
                __builtin_trap();
            // Back through the fetch: 3 channels of the same size.
            std::unique_ptr<CvImage> fetched = ImageFromBitmap(*bitmap);
            if (!fetched || !fetched->HasShape(static_cast<int>(viewRows), static_cast<int>(viewCols), 3))
                __builtin_trap();
            if (view->Channels() == 3)
                for (int y = 0; y < view->Rows(); ++y)
                    if (std::memcmp(fetched->Row(y), view->Row(y), static_cast<size_t>(view->Cols()) * 3) != 0)
                        __builtin_trap();
        }
    }
    return 0;
}
