// The curve of a link: one path for its drawing and for every hit test.
#pragma once

#include <vector>

#include "platform/gdiplus/GdiplusFwd.h"

class CLink;

// A cardinal spline through the points (a line for two), all of it or
// `segments` segments from `offset`.
void AddLinkCurve(Gdiplus::GraphicsPath& path, const std::vector<Gdiplus::PointF>& points, float tension,
                  int offset = 0, int segments = -1);

// The points the curve passes: the source pin, the bend points, the target
// pin, times zoom; empty without both pins.
std::vector<Gdiplus::PointF> GetLinkCurvePoints(const CLink& link, float zoom);

// 0 for a straight link, else the "Link Curvature" preference.
float GetLinkTension(const CLink& link);
