/*
 * Makes bitmaps by letting linked drawing components paint into them, scales them, and reports
 * their size or single pixels. A trigger pulls the inputs, builds a bitmap owned by the component
 * and then fires the outputs; readers fetch the result by pointer afterwards. Painting is a draw
 * request sent from the view output with a Graphics bound to the bitmap. Blank bitmaps come from
 * MakeBlankBitmap, which marks unusable sizes by an object without image instead of null.
 */
#include "components/graphics/InstBitmapDrawn.h"

#include <cmath>

#include "components/graphics/BitmapStorage.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "drawing/DrawingHelpers.h"
#include "platform/crt/Arithmetic.h"
#include "platform/gdiplus/Graphics.h"
#include "platform/gdiplus/ImageHeader.h"

namespace {

enum CreatePins { kCreateWidthPin = 0,
                  kCreateHeightPin = 1,
                  kCreateZoomPin = 2,
                  kCreatePin = 3,
                  kRedrawPin = 4 };
enum ToViewPins { kToViewBitmapPin = 0,
                  kToViewZoomPin = 1 };
enum ResizePins { kResizeBitmapPin = 0,
                  kResizeFactorPin = 1,
                  kResizePin = 2 };
enum GetPixelPins { kPixelBitmapPin = 0,
                    kPixelXPin = 1,
                    kPixelYPin = 2,
                    kPixelReadPin = 3 };

// Shared by the create and view components, whose output 2 is a plain trigger.
constexpr int kBitmapOutput = 0;
constexpr int kViewOutput = 1;
// A zoom of 8 pixels per grid unit is 100 %.
constexpr float kFullZoom = 8.0f;

}  // namespace

std::unique_ptr<Gdiplus::Bitmap> MakeBlankBitmap(int64_t width, int64_t height) {
    // The two failures differ in status: a size of zero or less is an invalid parameter, one
    // beyond the caps is out of memory. Neither returns null, so callers may dereference the
    // result.
    if (width <= 0 || height <= 0)
        return Gdiplus::Bitmap::WithoutImage(Gdiplus::InvalidParameter);
    // Comes after the sign test, since a negative size cast to unsigned would look huge, and
    // before the narrowing to int below.
    if (!Gdiplus::IsAcceptedImageSize(static_cast<uint64_t>(width), static_cast<uint64_t>(height)))
        return Gdiplus::Bitmap::WithoutImage(Gdiplus::OutOfMemory);
    auto bitmap = std::make_unique<Gdiplus::Bitmap>(static_cast<int>(width), static_cast<int>(height),
                                                    Gdiplus::PixelFormat32bppARGB);
    return bitmap;
}

void PaintBitmapThroughView(CInst& owner, int viewOutput, Gdiplus::Bitmap& bitmap, float zoom) {
    if (bitmap.NativeBitmap() == nullptr)
        return;
    // Lives just for this call, so drawing components must not keep a reference to it.
    Gdiplus::Graphics graphics(bitmap);
    // Declared after the graphics, so it is destroyed first, while the graphics it refers to still
    // exists.
    SmoothingScope smoothing(graphics, false);
    owner.m_outputs[static_cast<size_t>(viewOutput)]->L2R_Draw(owner.NewTriggerId(), graphics, zoom, 0, 0, nullptr);
}

// CInstBitmapCreate

CInstBitmapCreate::CInstBitmapCreate(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y)
    : CInst(primitiveId, synth, parent, x, y) {}

// Create makes a new bitmap and paints it; redraw paints the existing one again. Other pins fire
// nothing.
void CInstBitmapCreate::L2R_TriggerId(uint32_t id, int pin) {
    if (pin == kCreatePin) {
        const int32_t width = m_inputs[kCreateWidthPin]->GetInt(NewTriggerId());
        const int32_t height = m_inputs[kCreateHeightPin]->GetInt(NewTriggerId());
        const float zoom = m_inputs[kCreateZoomPin]->GetFloat(NewTriggerId());
        // Replaces the old bitmap even when the size is unusable. Painting is then skipped, but
        // the outputs still fire.
        m_bitmap = MakeBlankBitmap(width, height);
        PaintBitmapThroughView(*this, kViewOutput, *m_bitmap, zoom);
    } else if (pin == kRedrawPin) {
        if (!m_bitmap)
            return;
        // The bitmap is not cleared first, so the new drawing lands on top of the old one.
        PaintBitmapThroughView(*this, kViewOutput, *m_bitmap, m_inputs[kCreateZoomPin]->GetFloat(id));
    } else {
        return;
    }
    // The view output is left out, as it carries draw requests.
    m_outputs[kBitmapOutput]->SendTrigger(NewTriggerId());
    m_outputs[2]->SendTrigger(NewTriggerId());
}

// Gives the drawable area in grid units: 160 by 80 pixels at zoom 8 make an area of 20 by 10. It
// is worked out from the pins, so it is available before a bitmap has been created.
Gdiplus::RectF* CInstBitmapCreate::R2L_GetViewArea(uint32_t, int pin) {
    if (pin != kViewOutput)
        return nullptr;
    const int32_t width = m_inputs[kCreateWidthPin]->GetInt(NewTriggerId());
    const int32_t height = m_inputs[kCreateHeightPin]->GetInt(NewTriggerId());
    const float zoom = m_inputs[kCreateZoomPin]->GetFloat(NewTriggerId());
    // Written as a negated comparison so that a NaN zoom is refused along with zero and negative
    // ones, before the division.
    if (width <= 0 || height <= 0 || !(zoom > 0.0f))
        return nullptr;
    m_viewArea = Gdiplus::RectF{0.0f, 0.0f, static_cast<float>(width) / zoom, static_cast<float>(height) / zoom};
    // Points to a member that the next call overwrites.
    return &m_viewArea;
}

Gdiplus::Bitmap* CInstBitmapCreate::R2L_GetBitmap(uint32_t, int, int) {
    return m_bitmap.get();
}

// CInstBitmapToView

CInstBitmapToView::CInstBitmapToView(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y)
    : CInst(primitiveId, synth, parent, x, y) {}

// Any input pin starts the work. A null input leaves the previous result and fires nothing.
void CInstBitmapToView::L2R_TriggerId(uint32_t, int) {
    Gdiplus::Bitmap* input = m_inputs[kToViewBitmapPin]->GetBitmap(NewTriggerId(), 0);
    if (input == nullptr)
        return;
    // A link count tells an unlinked pin from one that delivers zero; without a link the zoom is
    // 100 %.
    const bool zoomLinked = m_inputs[kToViewZoomPin]->GetLinkCount() > 0;
    const float zoom = zoomLinked ? m_inputs[kToViewZoomPin]->GetFloat(NewTriggerId()) : kFullZoom;
    // The painting goes onto a copy, so the source component's bitmap stays unchanged.
    m_bitmap = CopyWholeBitmap(*input, Gdiplus::PixelFormat32bppPARGB);
    PaintBitmapThroughView(*this, kViewOutput, *m_bitmap, zoom);
    m_outputs[kBitmapOutput]->SendTrigger(NewTriggerId());
    m_outputs[2]->SendTrigger(NewTriggerId());
}

Gdiplus::Bitmap* CInstBitmapToView::R2L_GetBitmap(uint32_t, int, int) {
    return m_bitmap.get();
}

// CInstBitmapResize

CInstBitmapResize::CInstBitmapResize(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y)
    : CInst(primitiveId, synth, parent, x, y) {}

void CInstBitmapResize::L2R_TriggerId(uint32_t, int pin) {
    if (pin != kResizePin)
        return;
    Gdiplus::Bitmap* input = m_inputs[kResizeBitmapPin]->GetBitmap(NewTriggerId(), 0);
    const float factor = m_inputs[kResizeFactorPin]->GetFloat(NewTriggerId());
    if (input == nullptr)
        return;
    // Any float arrives: NaN and infinities give no size, as a size below one pixel does.
    const int64_t width = DoubleToInt64(static_cast<double>(input->GetWidth()) * factor);
    // Computed in double and kept in 64 bits, so that a huge factor reaches the size check in
    // MakeBlankBitmap instead of overflowing an int. A height of 100 with factor 0.5 gives 50.
    const int64_t height = DoubleToInt64(static_cast<double>(input->GetHeight()) * factor);
    m_bitmap = MakeBlankBitmap(width, height);
    // An image exists just when the size was accepted, which also makes the casts to int below
    // lossless.
    if (m_bitmap->NativeBitmap() != nullptr) {
        Gdiplus::Graphics graphics(*m_bitmap);
        graphics.DrawImage(*input, 0, 0, static_cast<int>(width), static_cast<int>(height));
    }
    // Sent even when the result has no image, so readers learn that the old picture is gone.
    m_outputs[kBitmapOutput]->SendTrigger(NewTriggerId());
    m_outputs[1]->SendTrigger(NewTriggerId());
}

Gdiplus::Bitmap* CInstBitmapResize::R2L_GetBitmap(uint32_t, int, int) {
    return m_bitmap.get();
}

// CInstBitmapSize

CInstBitmapSize::CInstBitmapSize(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y)
    : CInst(primitiveId, synth, parent, x, y) {}

// Asks the input on each call and caches nothing, so the size is that of the current bitmap;
// without one it is 0.
int32_t CInstBitmapSize::R2L_GetInt(uint32_t, int pin) {
    Gdiplus::Bitmap* bitmap = m_inputs[0]->GetBitmap(NewTriggerId(), 0);
    if (bitmap == nullptr)
        return 0;
    if (pin == 0)
        return static_cast<int32_t>(bitmap->GetWidth());
    if (pin == 1)
        return static_cast<int32_t>(bitmap->GetHeight());
    return 0;
}

// Passes the incoming id on unchanged to both outputs. The sizes are read later, on request.
void CInstBitmapSize::L2R_TriggerId(uint32_t id, int) {
    m_outputs[0]->SendTrigger(id);
    m_outputs[1]->SendTrigger(id);
}

// CInstGetPixel

CInstGetPixel::CInstGetPixel(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y)
    : CInst(primitiveId, synth, parent, x, y) {}

// Reads one pixel into m_colour. Without a bitmap the old colour stays and nothing fires.
void CInstGetPixel::L2R_TriggerId(uint32_t id, int pin) {
    if (pin != kPixelReadPin)
        return;
    Gdiplus::Bitmap* bitmap = m_inputs[kPixelBitmapPin]->GetBitmap(id, 0);
    const int32_t x = m_inputs[kPixelXPin]->GetInt(id);
    const int32_t y = m_inputs[kPixelYPin]->GetInt(id);
    if (bitmap == nullptr)
        return;
    // Negatives are tested before the casts to unsigned. In a bitmap 10 pixels wide, x runs from 0
    // to 9.
    if (x < 0 || y < 0 || static_cast<uint32_t>(x) >= bitmap->GetWidth() || static_cast<uint32_t>(y) >= bitmap->GetHeight()) {
        // Outside the picture the colour is opaque black, the same as before the first read.
        m_colour = 0xFF000000;
    } else {
        Gdiplus::ARGB colour = 0;
        // A failed read keeps the previous colour, though the output still fires.
        if (bitmap->GetPixel(x, y, &colour) == Gdiplus::Ok)
            m_colour = colour;
    }
    m_outputs[0]->SendTrigger(NextTriggerId(id));
}

Gdiplus::ARGB* CInstGetPixel::R2L_GetColor(uint32_t, int, int) {
    return &m_colour;
}
