/*
 * Makes hatch brushes and copies of existing brushes through Adopt, so a failed call leaves an
 * object without a native brush.
 */
#include "platform/gdiplus/BrushKinds.h"

namespace Gdiplus {

namespace F = GdiplusFlat;

HatchBrush::HatchBrush(int style, ARGB foreground, ARGB background) {
    if (Keep(EnsureGdiplusStarted()) == Ok)
        Adopt([&](F::GpBrush** brush) { return F::GdipCreateHatchBrush(style, foreground, background, brush); });
}

std::unique_ptr<Brush> CloneBrush(const Brush& brush) {
    F::GpBrush* native = brush.NativeBrush();
    return std::make_unique<AnyBrush>([native](F::GpBrush** clone) {
        // A source without a native brush becomes a failed creation, never a null result.
        return native != nullptr ? F::GdipCloneBrush(native, clone) : InvalidParameter;
    });
}

}  // namespace Gdiplus
