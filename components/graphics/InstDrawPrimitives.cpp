/*
 * Paints lines, rectangles, ellipses, arcs, text and bitmaps with GDI+. The outline shapes except
 * the arc go through DrawWithPen, and the filled shapes and the text through FillWithColour; both
 * pull the shared inputs, turn the area into pixels and call the shape's lambda only when
 * everything it needs is there. The arc and the bitmap classes pull their own inputs, because they
 * use other trigger ids or can do without an area. A shape that can't be drawn is skipped on its
 * own: PassDrawOn still runs afterwards. Nothing is kept between two draws.
 */
#include "components/graphics/InstDrawPrimitives.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "components/graphics/InstPenFont.h"
#include "components/graphics/ViewDrawing.h"
#include "core/ConnectorIn.h"
#include "drawing/DrawingHelpers.h"
#include "platform/gdiplus/Brush.h"
#include "platform/gdiplus/ImageAttributes.h"
#include "platform/gdiplus/StringFormat.h"
#include "platform/mfc/Codepage.h"

namespace {

using Gdiplus::Graphics;
using Gdiplus::RectF;

// In grid units, so an unlinked corner is 1.0 * 8 = 8 pixels at zoom 8 and grows with the view.
constexpr float kDefaultCornerUnits = 1.0f;
// At zoom 8 one image pixel covers one screen pixel.
constexpr float kImagePixelsPerZoom = 0.125f;

// Area (input 1) and pen (input 2, pulled with penId or the draw id): the
// shape is drawn with a zoomed copy of the pen.
template <typename DrawShape>
void DrawWithPen(CInst& component, uint32_t id, const ViewScale& scale, DrawShape drawShape) {
    // Without a pixel rectangle the draw ends here, before input 2 is asked for anything.
    const std::optional<RectF> rect = PixelArea(component, 1, id, scale);
    if (!rect)
        return;
    const Gdiplus::Pen* pen = component.m_inputs[2]->R2L_GetPen(id, 1.0);
    if (pen == nullptr)
        return;
    // The pulled pen is const and belongs to its source, so the zoom goes into a copy. The copy
    // lives until the callback returns, and a null copy skips the shape.
    if (const std::unique_ptr<Gdiplus::Pen> copy = ZoomedPenCopy(*pen, scale.zoom))
        drawShape(*copy, *rect);
}

// Area (input 1) and colour (input 2): the shape is filled with a solid brush.
template <typename FillShape>
void FillWithColour(CInst& component, uint32_t id, const ViewScale& scale, FillShape fillShape) {
    const std::optional<RectF> rect = PixelArea(component, 1, id, scale);
    if (!rect)
        return;
    // Pulled with the same id as the area; null means no colour, and then no shape.
    const Gdiplus::ARGB* colour = component.m_inputs[2]->GetColor(id, 0);
    if (colour == nullptr)
        return;
    // The brush is a local, so fillShape may use it during the call but must not keep it.
    const Gdiplus::SolidBrush brush(*colour);
    fillShape(brush, *rect);
}

// The corner arcs' size in pixels; none when it is not drawable.
std::optional<float> CornerPixels(CInst& component, uint32_t id, float zoom) {
    const CConnectorIn& input = *component.m_inputs[3];
    // The link count decides, not the value: a linked corner of 0 stays 0 and doesn't fall back to
    // the default.
    const float corner = input.GetLinkCount() > 0 ? component.m_inputs[3]->GetFloat(id) : kDefaultCornerUnits;
    const float pixels = corner * zoom;
    // The product is tested, since that is the size GDI+ gets: a modest corner at a huge zoom is
    // judged by its pixels.
    if (!IsDrawablePixel(pixels))
        return std::nullopt;
    return pixels;
}

// The whole image, in its own pixels.
RectF ImageRect(const Gdiplus::Bitmap& bitmap) {
    return {0, 0, static_cast<float>(bitmap.GetWidth()), static_cast<float>(bitmap.GetHeight())};
}

// Without an area: the image's own size at this zoom, from (0, 0).
RectF NaturalSize(const Gdiplus::Bitmap& bitmap, float zoom) {
    // At zoom 16 the factor is 16 * 0.125 = 2, so an image 100 pixels wide takes 200 pixels on the
    // view.
    const float factor = zoom * kImagePixelsPerZoom;
    return {0, 0, bitmap.GetWidth() * factor, bitmap.GetHeight() * factor};
}

// The shared last step of the three bitmap classes. The source is in image pixels, hence
// UnitPixel, and GDI+ stretches it to the destination.
void DrawImage(Graphics& graphics, Gdiplus::Bitmap& bitmap, const RectF& destination, const RectF& source,
               const Gdiplus::ColorMatrix* matrix) {
    // The destination is tested here for every caller; a source rectangle that comes from an input
    // must be tested by the caller.
    if (!IsDrawableRect(destination))
        return;
    // Without a matrix no ImageAttributes object is needed, and the pixels go out unchanged.
    if (matrix == nullptr) {
        graphics.DrawImage(bitmap, destination, source, Gdiplus::UnitPixel, nullptr);
        return;
    }
    Gdiplus::ImageAttributes attributes;
    attributes.SetColorMatrix(*matrix, Gdiplus::ColorAdjustTypeBitmap);
    graphics.DrawImage(bitmap, destination, source, Gdiplus::UnitPixel, &attributes);
}

// Start reduced to one turn and sweep to at most a full turn: the arc GDI+
// draws for any larger value, without walking it in quarter turns.
bool ArcAngles(float& start, float& sweep) {
    // Tested first because fmod of an infinity is NaN, and neither fmod nor clamp would remove a
    // NaN.
    if (!std::isfinite(start) || !std::isfinite(sweep))
        return false;
    // The sign is kept: 450 becomes 90 and -450 becomes -90, which are the same directions.
    start = std::fmod(start, 360.0f);
    // A sweep of 800 becomes 360 and one of -800 becomes -360, so the direction of drawing
    // survives.
    sweep = std::clamp(sweep, -360.0f, 360.0f);
    return true;
}

}  // namespace

void CInstDrawLine::L2R_Draw(uint32_t id, Graphics& graphics, float zoom, float x, float y, int,
                             const RectF* update) {
    DrawWithPen(*this, id, {zoom, x, y}, [&](const Gdiplus::Pen& pen, const RectF& r) {
        // GDI+ wants two points while the area holds a size: X 10, Y 10, Width 20, Height 5 gives
        // a line from (10, 10) to (30, 15).
        graphics.DrawLine(pen, r.X, r.Y, r.X + r.Width, r.Y + r.Height);
    });
    // Passed on after drawing, so whatever the request reaches next is painted over this shape.
    PassDrawOn(*this, id, graphics, zoom, x, y, update);
}

void CInstViewDrawRect::L2R_Draw(uint32_t id, Graphics& graphics, float zoom, float x, float y, int pin,
                                 const RectF* update) {
    // This return also skips PassDrawOn, so the request goes no further. The other classes here
    // ignore the pin.
    if (pin != 0)
        return;
    DrawWithPen(*this, id, {zoom, x, y},
                [&](const Gdiplus::Pen& pen, const RectF& r) { graphics.DrawRectangle(pen, r); });
    PassDrawOn(*this, id, graphics, zoom, x, y, update);
}

void CInstViewFillRect::L2R_Draw(uint32_t id, Graphics& graphics, float zoom, float x, float y, int,
                                 const RectF* update) {
    FillWithColour(*this, id, {zoom, x, y},
                   [&](const Gdiplus::Brush& brush, const RectF& r) { graphics.FillRectangle(brush, r); });
    PassDrawOn(*this, id, graphics, zoom, x, y, update);
}

void CInstDrawRRect::L2R_Draw(uint32_t id, Graphics& graphics, float zoom, float x, float y, int,
                              const RectF* update) {
    DrawWithPen(*this, id, {zoom, x, y}, [&](const Gdiplus::Pen& pen, const RectF& r) {
        // Asked inside the callback, so the corner input is read only once area and pen have
        // proved usable. An undrawable corner drops the shape and doesn't fall back to square
        // corners.
        if (const std::optional<float> corner = CornerPixels(*this, id, zoom))
            DrawRoundRect(graphics, pen, r, *corner);
    });
    PassDrawOn(*this, id, graphics, zoom, x, y, update);
}

void CInstDrawFRRect::L2R_Draw(uint32_t id, Graphics& graphics, float zoom, float x, float y, int,
                               const RectF* update) {
    FillWithColour(*this, id, {zoom, x, y}, [&](const Gdiplus::Brush& brush, const RectF& r) {
        // As for the outline, the corner is pulled last and decides on its own whether the fill
        // happens.
        if (const std::optional<float> corner = CornerPixels(*this, id, zoom))
            FillRoundRect(graphics, brush, r, *corner);
    });
    PassDrawOn(*this, id, graphics, zoom, x, y, update);
}

void CInstDrawEllipse::L2R_Draw(uint32_t id, Graphics& graphics, float zoom, float x, float y, int,
                                const RectF* update) {
    DrawWithPen(*this, id, {zoom, x, y},
                [&](const Gdiplus::Pen& pen, const RectF& r) { graphics.DrawEllipse(pen, r); });
    PassDrawOn(*this, id, graphics, zoom, x, y, update);
}

void CInstDrawFEllipse::L2R_Draw(uint32_t id, Graphics& graphics, float zoom, float x, float y, int,
                                 const RectF* update) {
    FillWithColour(*this, id, {zoom, x, y},
                   [&](const Gdiplus::Brush& brush, const RectF& r) { graphics.FillEllipse(brush, r); });
    PassDrawOn(*this, id, graphics, zoom, x, y, update);
}

void CInstDrawArc::L2R_Draw(uint32_t id, Graphics& graphics, float zoom, float x, float y, int,
                            const RectF* update) {
    // Only the area is pulled with the draw's id; the angles and the pen each get a fresh one,
    // which is why DrawWithPen isn't used.
    if (const std::optional<RectF> rect = PixelArea(*this, 1, id, {zoom, x, y})) {
        float start = m_inputs[3]->GetFloat(NewTriggerId());
        float sweep = m_inputs[4]->GetFloat(NewTriggerId());
        const Gdiplus::Pen* pen = m_inputs[2]->R2L_GetPen(NewTriggerId(), 1.0);
        // ArcAngles changes both angles in place, so it has to run before DrawArc reads them.
        if (pen != nullptr && ArcAngles(start, sweep)) {
            if (const std::unique_ptr<Gdiplus::Pen> copy = ZoomedPenCopy(*pen, zoom))
                graphics.DrawArc(*copy, *rect, start, sweep);
        }
    }
    PassDrawOn(*this, id, graphics, zoom, x, y, update);
}

namespace {

// The input font at the view's zoom, or "Arial Black" one grid unit high.
std::optional<Gdiplus::Font> ZoomedFont(const Gdiplus::Font* font, float zoom) {
    if (font == nullptr) {
        const Gdiplus::FontFamily family(u"Arial Black");
        // The zoom is itself the size of one grid unit in pixels: 8 at zoom 8, limited to
        // kMaxFontPixels.
        return std::optional<Gdiplus::Font>(std::in_place, family, std::min(zoom, kMaxFontPixels),
                                            Gdiplus::FontStyleRegular, Gdiplus::UnitPixel);
    }
    // A font of size 1.5 at zoom 8 becomes 12; style and unit are taken over as they are.
    const float size = font->GetSize() * zoom;
    if (!IsDrawablePixel(size))
        return std::nullopt;
    const Gdiplus::FontFamily family(font->GetFamilyName());
    return std::optional<Gdiplus::Font>(std::in_place, family, std::min(size, kMaxFontPixels), font->GetStyle(),
                                        font->GetUnit());
}

}  // namespace

void CInstDrawText::L2R_Draw(uint32_t id, Graphics& graphics, float zoom, float x, float y, int,
                             const RectF* update) {
    FillWithColour(*this, id, {zoom, x, y}, [&](const Gdiplus::Brush& brush, const RectF& layout) {
        const CString text = m_inputs[3]->GetString(id);
        // An empty result means a size that can't be drawn, while a missing font input has already
        // been replaced by the default font.
        const std::optional<Gdiplus::Font> font = ZoomedFont(m_inputs[4]->R2L_GetFont(NewTriggerId(), 1.0), zoom);
        const Gdiplus::StringFormat* format = m_inputs[5]->R2L_GetStringFormat(NewTriggerId());
        // Declared outside the if because format may point into it until DrawString has returned.
        std::optional<Gdiplus::StringFormat> centred;
        if (format == nullptr) {
            // With no format given, the text is centred in the area both ways.
            centred.emplace(0, 0);
            centred->SetAlignment(Gdiplus::StringAlignmentCenter);
            centred->SetLineAlignment(Gdiplus::StringAlignmentCenter);
            format = &*centred;
        }
        if (font)
            graphics.DrawString(Cp1252ToUtf16(std::string_view(text.GetString(), text.GetLength())), *font, layout,
                                format, brush);
    });
    PassDrawOn(*this, id, graphics, zoom, x, y, update);
}

void CInstDrawBitmap::L2R_Draw(uint32_t id, Graphics& graphics, float zoom, float x, float y, int,
                               const RectF* update) {
    const ViewScale scale{zoom, x, y};
    // Null is allowed here: the image then appears at its natural size.
    const RectF* area = m_inputs[1]->R2L_GetArea(id);
    Gdiplus::Bitmap* bitmap = m_inputs[2]->GetBitmap(NewTriggerId(), 0);
    if (bitmap != nullptr) {
        RectF destination = area ? scale.Rect(*area) : NaturalSize(*bitmap, zoom);
        // NaturalSize starts at (0, 0), so the view's offset is taken off here: with x = 50 the
        // image starts at -50 and scrolls with the view.
        if (area == nullptr) {
            destination.X -= x;
            destination.Y -= y;
        }
        std::optional<Gdiplus::ColorMatrix> fade;
        if (m_inputs[3]->GetLinkCount() > 0) {
            const int32_t alpha = m_inputs[3]->GetInt(NewTriggerId());
            // At 255 the fade would be the identity matrix, so none is made and the plain path of
            // DrawImage is used.
            if (alpha != 255) {
                fade = IdentityColourMatrix();
                // This entry scales the alpha channel only: 51 gives 51 / 255 = 0.2, a fifth of
                // the image's own opacity, with its colours unchanged.
                fade->m[3][3] = static_cast<float>(alpha) / 255.0f;
            }
        }
        DrawImage(graphics, *bitmap, destination, ImageRect(*bitmap), fade ? &*fade : nullptr);
    }
    PassDrawOn(*this, id, graphics, zoom, x, y, update);
}

void CInstDrawBitmapArea::L2R_Draw(uint32_t id, Graphics& graphics, float zoom, float x, float y, int,
                                   const RectF* update) {
    const RectF* source = m_inputs[2]->R2L_GetArea(id);
    // Each pull depends on the one before it, so a missing source or destination leaves bitmap
    // null and the single test below covers all three.
    const RectF* destination = source ? m_inputs[3]->R2L_GetArea(id) : nullptr;
    Gdiplus::Bitmap* bitmap = destination ? m_inputs[1]->GetBitmap(NewTriggerId(), 0) : nullptr;
    // The source is tested unscaled because it counts image pixels, not grid units.
    if (bitmap != nullptr && IsDrawableRect(*source)) {
        const Gdiplus::ColorMatrix* matrix = m_inputs[4]->R2L_GetColourMatrix(NewTriggerId());
        DrawImage(graphics, *bitmap, ViewScale{zoom, x, y}.Rect(*destination), *source, matrix);
    }
    PassDrawOn(*this, id, graphics, zoom, x, y, update);
}

void CInstDrawBitmapRC::L2R_Draw(uint32_t id, Graphics& graphics, float zoom, float x, float y, int,
                                 const RectF* update) {
    const RectF* area = m_inputs[1]->R2L_GetArea(id);
    Gdiplus::Bitmap* bitmap = m_inputs[2]->GetBitmap(NewTriggerId(), 0);
    if (bitmap != nullptr) {
        // As in CInstDrawBitmap, a missing area selects the natural size and isn't a reason to
        // skip the image.
        const RectF destination = area ? ViewScale{zoom, x, y}.Rect(*area) : NaturalSize(*bitmap, zoom);
        // May be null; DrawImage then paints the colours unchanged.
        const Gdiplus::ColorMatrix* matrix = m_inputs[3]->R2L_GetColourMatrix(NewTriggerId());
        DrawImage(graphics, *bitmap, destination, ImageRect(*bitmap), matrix);
    }
    PassDrawOn(*this, id, graphics, zoom, x, y, update);
}
