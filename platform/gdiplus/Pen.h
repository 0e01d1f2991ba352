// A GDI+ pen: colour, width and dash style of drawn lines, owning its native pen.
#pragma once

#include "platform/gdiplus/Gdiplus.h"

namespace Gdiplus {

enum DashStyle : int {
    DashStyleSolid = 0,
    DashStyleDash = 1,
    DashStyleDot = 2,
    DashStyleDashDot = 3,
    DashStyleDashDotDot = 4,
};

class Pen {
public:
    Pen(ARGB color, float width, Unit unit = UnitWorld);
    ~Pen();
    Pen(const Pen&) = delete;
    Pen& operator=(const Pen&) = delete;

    Status SetDashStyle(DashStyle style);

    ARGB GetColor() const;
    float GetWidth() const;
    Unit GetUnit() const;
    DashStyle GetDashStyle() const;
    // The last failure of construction or a call; Ok when there was none.
    Status GetLastStatus() const { return m_lastStatus; }

    GdiplusFlat::GpPen* NativePen() const { return m_pen; }

private:
    Status Keep(Status status) const;

    GdiplusFlat::GpPen* m_pen = nullptr;
    mutable Status m_lastStatus = GdiplusFlat::Ok;
};

}  // namespace Gdiplus
