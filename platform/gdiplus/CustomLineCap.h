// A line end drawn from a path, which pens take as their start or end cap.
#pragma once

#include <memory>

#include "platform/gdiplus/Graphics.h"
#include "platform/gdiplus/Pen.h"

namespace Gdiplus {

class GraphicsPath;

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

private:
    GdiplusFlat::GpCustomLineCap* m_cap = nullptr;
};

}  // namespace Gdiplus
