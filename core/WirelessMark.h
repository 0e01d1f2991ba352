// The wireless mark beside a wireless component or a module's outer
// wireless output: two nested arcs and a dot, bulging to the right, or
// mirrored to bulge to the left.
#pragma once

#include "platform/gdiplus/GdiplusFwd.h"

struct WirelessMarkShape {
    Gdiplus::RectF outer;  // the large arc's box
    Gdiplus::RectF inner;  // the small arc's box
    Gdiplus::RectF dot;
    float outerStart;  // sweeps 160 degrees
    float innerStart;  // sweeps 170 degrees
};

// The shapes in the units of `outer`: the small box half as wide and 0.6 as
// high, 0.4 of the width in from the bulging side and 0.2 of the height down;
// the dot 0.3 of the small box's height across, 0.35 of it down, 0.24 of the
// large width in from the small box's bulging side.
WirelessMarkShape GetWirelessMark(const Gdiplus::RectF& outer, bool mirrored);

// Pen 0.2 * zoom wide and the dot filled, both in `colour`; `outer` in pixels.
void DrawWirelessMark(Gdiplus::Graphics& graphics, const Gdiplus::RectF& outer, bool mirrored, Gdiplus::ARGB colour,
                      float zoom);
