/*
 * Writes one colour straight into the pulled bitmap when in 4 is triggered; a missing bitmap, a
 * point outside it or a missing colour ends the call with nothing changed.
 */
#include "components/system/InstSetPixel.h"

#include "core/ConnectorIn.h"
#include "platform/gdiplus/Gdiplus.h"

namespace {

enum SetPixelPin : int {
    kBitmapPin = 0,
    kXPin = 1,
    kYPin = 2,
    kColourPin = 3,
    kSetPin = 4,
};

}  // namespace

void CInstSetPixel::L2R_TriggerId(uint32_t id, int pin) {
    if (pin != kSetPin)
        return;
    Gdiplus::Bitmap* bitmap = m_inputs[kBitmapPin]->GetBitmap(id, 0);
    if (bitmap == nullptr)
        return;
    const int32_t x = m_inputs[kXPin]->GetInt(id);
    const int32_t y = m_inputs[kYPin]->GetInt(id);
    // Compared unsigned against the image's size: no pixel outside is touched.
    if (x < 0 || static_cast<uint32_t>(x) >= bitmap->GetWidth() || y < 0 ||
        static_cast<uint32_t>(y) >= bitmap->GetHeight())
        return;
    // The colour is pulled last, so a point outside the image costs no colour pull.
    const Gdiplus::ARGB* colour = m_inputs[kColourPin]->GetColor(id, 0);
    if (colour == nullptr)
        return;
    bitmap->SetPixel(x, y, *colour);
}
