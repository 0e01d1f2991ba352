// A GDI+ pen: colour, width and dash style of drawn lines, owning its native pen.
#pragma once

#include <memory>

#include "platform/gdiplus/Gdiplus.h"

namespace Gdiplus {

class Brush;

enum DashStyle : int {
    DashStyleSolid = 0,
    DashStyleDash = 1,
    DashStyleDot = 2,
    DashStyleDashDot = 3,
    DashStyleDashDotDot = 4,
};

enum LineCap : int {
    LineCapFlat = 0,
    LineCapSquare = 1,
    LineCapRound = 2,
    LineCapTriangle = 3,
    LineCapNoAnchor = 0x10,
    LineCapSquareAnchor = 0x11,
    LineCapRoundAnchor = 0x12,
    LineCapDiamondAnchor = 0x13,
    LineCapArrowAnchor = 0x14,
    LineCapCustom = 0xff,
};

enum DashCap : int {
    DashCapFlat = 0,
    DashCapRound = 2,
    DashCapTriangle = 3,
};

// What a pen paints with.
enum PenType : int {
    PenTypeSolidColor = 0,
    PenTypeHatchFill = 1,
    PenTypeTextureFill = 2,
    PenTypePathGradient = 3,
    PenTypeLinearGradient = 4,
};

class CustomLineCap;
struct CustomCapShape;

enum LineJoin : int {
    LineJoinMiter = 0,
    LineJoinBevel = 1,
    LineJoinRound = 2,
    LineJoinMiterClipped = 3,
};

enum PenAlignment : int {
    PenAlignmentCenter = 0,
    PenAlignmentInset = 1,
};

class Pen {
public:
    Pen(ARGB color, float width, Unit unit = UnitWorld);
    // Strokes painted with the brush (a texture, a gradient); the brush may go first.
    Pen(const Brush& brush, float width, Unit unit = UnitWorld);
    ~Pen();
    Pen(const Pen&) = delete;
    Pen& operator=(const Pen&) = delete;

    // A pen of its own with every setting of this one; one without a handle
    // (and this pen's failure) when there is nothing to copy.
    std::unique_ptr<Pen> Clone() const;

    Status SetDashStyle(DashStyle style);
    // Dash and gap lengths in pen widths.
    Status SetDashPattern(const float* lengths, int count);
    Status SetLineJoin(LineJoin join);
    LineJoin GetLineJoin() const;
    Status SetWidth(float width);
    Status SetColor(ARGB color);
    Status SetStartCap(LineCap cap);
    Status SetAlignment(PenAlignment alignment);
    // libgdiplus draws no arrow anchor: Graphics draws that head itself.
    Status SetEndCap(LineCap cap);
    LineCap GetEndCap() const;
    LineCap GetStartCap() const;
    PenAlignment GetAlignment() const;
    // Flat, round or triangle; anything else is refused.
    Status SetDashCap(DashCap cap);
    DashCap GetDashCap() const;
    Status SetMiterLimit(float limit);
    float GetMiterLimit() const;
    Status ScaleTransform(float sx, float sy, int order = 0);
    Status ResetTransform();
    // m11, m12, m21, m22, dx, dy of the pen's transform.
    Status GetTransform(float elements[6]) const;
    // The pen keeps a copy of the cap and its end becomes LineCapCustom; a cap
    // without a handle changes nothing.
    Status SetCustomStartCap(const CustomLineCap& cap);
    Status SetCustomEndCap(const CustomLineCap& cap);
    // The shapes Graphics draws for LineCapCustom ends; null when none was set.
    const CustomCapShape* GetCustomStartShape() const { return m_customStart.get(); }
    const CustomCapShape* GetCustomEndShape() const { return m_customEnd.get(); }
    // The pen paints with a copy of the brush.
    Status SetBrush(const Brush& brush);
    PenType GetPenType() const;

    ARGB GetColor() const;
    float GetWidth() const;
    Unit GetUnit() const;
    DashStyle GetDashStyle() const;
    // The last failure of construction or a call; Ok when there was none.
    Status GetLastStatus() const { return m_lastStatus; }

    GdiplusFlat::GpPen* NativePen() const { return m_pen; }

private:
    Pen() = default;

    Status Keep(Status status) const;

    GdiplusFlat::GpPen* m_pen = nullptr;
    // libgdiplus accepts a dash cap and forgets it.
    DashCap m_dashCap = DashCapFlat;
    // libgdiplus keeps custom caps and draws nothing of them.
    std::shared_ptr<const CustomCapShape> m_customStart;
    std::shared_ptr<const CustomCapShape> m_customEnd;
    mutable Status m_lastStatus = GdiplusFlat::Ok;
};

}  // namespace Gdiplus
