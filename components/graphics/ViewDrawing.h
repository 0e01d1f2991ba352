// What the drawing components share: grid areas to pixels at a draw's zoom
// and offsets, the limits beyond which nothing reaches the path and stroke
// code, zoomed pen copies, and passing a request on.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "platform/gdiplus/Graphics.h"
#include "platform/gdiplus/ImageAttributes.h"
#include "platform/gdiplus/Pen.h"

class CInst;

// Coordinates, sizes and pen widths beyond this many pixels (or not numbers)
// are not drawn: no screen shows them, and path code misbehaves on them.
constexpr float kMaxDrawPixels = 1e6f;

// Where a draw request puts grid units: times zoom, minus the offsets.
struct ViewScale {
    float zoom = 8.0f;
    float x = 0.0f;
    float y = 0.0f;

    Gdiplus::RectF Rect(const Gdiplus::RectF& area) const {
        return {area.X * zoom - x, area.Y * zoom - y, area.Width * zoom, area.Height * zoom};
    }
    Gdiplus::PointF Point(float gx, float gy) const { return {gx * zoom - x, gy * zoom - y}; }
};

bool IsDrawablePixel(float value);
bool IsDrawableRect(const Gdiplus::RectF& rect);

// The area the input answers, in pixels; none without an area or when it is
// not drawable.
std::optional<Gdiplus::RectF> PixelArea(CInst& component, int input, uint32_t id, const ViewScale& scale);

// A copy of the pen whose width is the pen's width x zoom; null when the
// width comes out not drawable.
std::unique_ptr<Gdiplus::Pen> ZoomedPenCopy(const Gdiplus::Pen& pen, float zoom);

Gdiplus::ColorMatrix IdentityColourMatrix();

// The request goes on, unchanged, through output 0.
void PassDrawOn(CInst& component, uint32_t id, Gdiplus::Graphics& graphics, float zoom, float x, float y,
                const Gdiplus::RectF* update);
