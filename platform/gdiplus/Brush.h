// GDI+ brushes, each owning its native brush: solid, linear gradient, path
// gradient and texture.
#pragma once

#include <vector>

#include "platform/gdiplus/Graphics.h"

namespace Gdiplus {

enum WrapMode : int {
    WrapModeTile = 0,
    WrapModeTileFlipX = 1,
    WrapModeTileFlipY = 2,
    WrapModeTileFlipXY = 3,
    WrapModeClamp = 4,
};

class Brush : public KeepsStatus {
public:
    virtual ~Brush();
    Brush(const Brush&) = delete;
    Brush& operator=(const Brush&) = delete;

    GdiplusFlat::GpBrush* NativeBrush() const { return m_brush; }

protected:
    Brush() = default;
    // Runs the creating call; a failed creation leaves no handle.
    template <typename Create>
    void Adopt(Create create) {
        GdiplusFlat::GpBrush* brush = nullptr;
        if (Keep(create(&brush)) == Ok)
            m_brush = brush;
    }

    GdiplusFlat::GpBrush* m_brush = nullptr;
};

class SolidBrush : public Brush {
public:
    explicit SolidBrush(ARGB color);
    ARGB GetColor() const;
};

class LinearGradientBrush : public Brush {
public:
    LinearGradientBrush(const PointF& from, const PointF& to, ARGB fromColor, ARGB toColor);
    // The gradient runs across the rectangle at the angle, in degrees clockwise from +x.
    LinearGradientBrush(const RectF& rect, ARGB fromColor, ARGB toColor, float angle, bool angleIsScalable = false);
};

class GraphicsPath;

// Colours run from the centre point to the path's outline.
class PathGradientBrush : public Brush {
public:
    explicit PathGradientBrush(const GraphicsPath& path);

    Status SetCenterColor(ARGB color);
    Status SetSurroundColors(const ARGB* colors, int* count);
    Status SetCenterPoint(const PointF& point);
    PointF GetCenterPoint() const;
    Status SetFocusScales(float xScale, float yScale);
    void GetFocusScales(float& xScale, float& yScale) const;
};

class TextureBrush : public Brush {
public:
    explicit TextureBrush(Bitmap& image, WrapMode mode = WrapModeTile);
    Status ScaleTransform(float sx, float sy, MatrixOrder order = MatrixOrderPrepend);
};

}  // namespace Gdiplus
