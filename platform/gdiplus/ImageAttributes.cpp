/*
 * Owns one native image-attributes object from construction to destruction. If GDI+ does not start
 * or the creation fails, the pointer stays null and SetColorMatrix answers InvalidParameter
 * without a native call.
 */
#include "platform/gdiplus/ImageAttributes.h"

namespace Gdiplus {

ImageAttributes::ImageAttributes() {
    if (Keep(EnsureGdiplusStarted()) == Ok && Keep(GdiplusFlat::GdipCreateImageAttributes(&m_attributes)) != Ok)
        m_attributes = nullptr;
}

ImageAttributes::~ImageAttributes() {
    if (m_attributes != nullptr)
        GdiplusFlat::GdipDisposeImageAttributes(m_attributes);
}

Status ImageAttributes::SetColorMatrix(const ColorMatrix& matrix, ColorAdjustType type) {
    if (m_attributes == nullptr)
        return Keep(InvalidParameter);
    // The 1 switches the adjustment on for this type.
    return Keep(GdiplusFlat::GdipSetImageAttributesColorMatrix(m_attributes, type, 1, &matrix, nullptr, 0));
}

}  // namespace Gdiplus
