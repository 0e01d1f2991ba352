// GDI+ brushes, each owning its native brush: solid, linear gradient, path
// gradient and texture.
#pragma once

#include <memory>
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
    // A copy of the same kind with its own native brush; one without a brush
    // when copying fails.
    std::unique_ptr<Brush> Clone() const;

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

// A brush of any kind made by one flat call (a clone, a hatch, a gradient
// from points); its settings are made through the flat functions.
class AnyBrush : public Brush {
public:
    template <typename Create>
    explicit AnyBrush(Create create) {
        if (Keep(EnsureGdiplusStarted()) == Ok)
            Adopt(create);
    }
};

// Style 0 to 52 of GDI+'s hatch patterns, foreground over background.
class HatchBrush : public Brush {
public:
    HatchBrush(int style, ARGB foreground, ARGB background);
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
