// A line end drawn from a path, which pens take as their start or end cap.
#pragma once

#include <memory>
#include <vector>

#include "platform/gdiplus/Graphics.h"
#include "platform/gdiplus/Pen.h"

namespace Gdiplus {

class GraphicsPath;

// What drawing needs of a cap, kept by us: libgdiplus holds the paths but
// draws nothing from them. Points are in pen widths (times the width scale)
// with the line's end at the origin, +y pointing out of the line and +x to
// its right.
struct CustomCapShape {
    std::vector<PointF> fillPoints;
    std::vector<uint8_t> fillTypes;
    std::vector<PointF> strokePoints;
    std::vector<uint8_t> strokeTypes;
    float baseInset = 0.0f;
    float widthScale = 1.0f;
    LineCap strokeStartCap = LineCapFlat;
    LineCap strokeEndCap = LineCapFlat;
    LineJoin strokeJoin = LineJoinMiter;
};

class CustomLineCap : public KeepsStatus {
public:
    // From a fill path or a stroke path (either may be null; the cap keeps
    // copies), the base cap and the base inset.
    CustomLineCap(const GraphicsPath* fillPath, const GraphicsPath* strokePath, LineCap baseCap = LineCapFlat,
                  float baseInset = 0.0f);
    virtual ~CustomLineCap();
    CustomLineCap(const CustomLineCap&) = delete;
    CustomLineCap& operator=(const CustomLineCap&) = delete;

    Status SetWidthScale(float scale);
    float GetWidthScale() const;
    Status SetStrokeCaps(LineCap startCap, LineCap endCap);
    Status GetStrokeCaps(LineCap& startCap, LineCap& endCap) const;
    Status SetStrokeJoin(LineJoin join);
    LineJoin GetStrokeJoin() const;

    GdiplusFlat::GpCustomLineCap* NativeCap() const { return m_cap; }
    const CustomCapShape& Shape() const { return m_shape; }

private:
    GdiplusFlat::GpCustomLineCap* m_cap = nullptr;
    CustomCapShape m_shape;
};

}  // namespace Gdiplus
