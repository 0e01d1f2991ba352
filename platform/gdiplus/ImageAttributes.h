// GDI+ image attributes: how drawn images change colour, owning the native object.
#pragma once

#include "platform/gdiplus/Graphics.h"

namespace Gdiplus {

enum ColorAdjustType : int {
    ColorAdjustTypeDefault = 0,
    ColorAdjustTypeBitmap = 1,
};

class ImageAttributes : public KeepsStatus {
public:
    ImageAttributes();
    ~ImageAttributes();
    ImageAttributes(const ImageAttributes&) = delete;
    ImageAttributes& operator=(const ImageAttributes&) = delete;

    // Rows red, green, blue, alpha and translation; default flags, no grey matrix.
    Status SetColorMatrix(const ColorMatrix& matrix, ColorAdjustType type = ColorAdjustTypeDefault);

    GdiplusFlat::GpImageAttributes* NativeAttributes() const { return m_attributes; }

private:
    GdiplusFlat::GpImageAttributes* m_attributes = nullptr;
};

}  // namespace Gdiplus
