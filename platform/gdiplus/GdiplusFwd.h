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

struct PointF {
    float X = 0.0f;
    float Y = 0.0f;
};

struct SizeF {
    float Width = 0.0f;
    float Height = 0.0f;
};

struct RectF {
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
