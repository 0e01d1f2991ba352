#pragma once

// What the catalogue and the drawing objects need of GDI+ before the drawing
// layer exists: the graphics is only passed through, the value types are
// stored, so they are complete here.

#include <cstdint>

namespace Gdiplus {

class Bitmap;
class Graphics;
class GraphicsPath;

using ARGB = std::uint32_t;

// Constructed member by member as GDI+ allows; not every compiler builds an
// aggregate from a parenthesised list.
struct PointF {
    constexpr PointF() = default;
    constexpr PointF(float x, float y) : X(x), Y(y) {}
    float X = 0.0f;
    float Y = 0.0f;
};

struct SizeF {
    constexpr SizeF() = default;
    constexpr SizeF(float width, float height) : Width(width), Height(height) {}
    float Width = 0.0f;
    float Height = 0.0f;
};

struct RectF {
    constexpr RectF() = default;
    constexpr RectF(float x, float y, float width, float height) : X(x), Y(y), Width(width), Height(height) {}
    float X = 0.0f;
    float Y = 0.0f;
    float Width = 0.0f;
    float Height = 0.0f;
};

inline bool operator==(const PointF& a, const PointF& b) { return a.X == b.X && a.Y == b.Y; }
inline bool operator==(const SizeF& a, const SizeF& b) { return a.Width == b.Width && a.Height == b.Height; }
inline bool operator==(const RectF& a, const RectF& b) {
    return a.X == b.X && a.Y == b.Y && a.Width == b.Width && a.Height == b.Height;
}

}  // namespace Gdiplus
