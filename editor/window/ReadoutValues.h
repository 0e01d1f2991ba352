// What the value readouts compute before drawing: the plot's range and
// heights, the number rows, the part of a long value text that can show.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/gdiplus/Gdiplus.h"
#include "platform/mfc/String.h"

// Plot ranges are kept within this size either way.
inline constexpr double kPlotLimit = 1e30;
// At most what a 20 x 12 grid-unit box can show, and then some.
inline constexpr int kReadoutTextLimit = 4096;

struct PlotRange {
    double low = 0.0;
    double high = 0.0;
    // False when no sample was finite: nothing is plotted.
    bool finite = false;
};

// The range over the lanes' samples (lane after lane, `count` each); samples
// that are not finite are left out and both ends are held to +-1e30.
PlotRange FindPlotRange(const double* samples, int lanes, int count);
// The height of a value in a plot of that top and height, inset z/4 at
// both ends: the range's low end at the bottom; a range of one value at
// half height. Values are held to the range.
float PlotHeight(double value, const PlotRange& range, float top, float height, float zoom);

// A readout row: "%.05f" when 0.01 <= |v| < 10000 (exponent "+000"), else
// "%.05e" split at the "e", with the runtime's three exponent digits.
void SplitReadoutNumber(double value, CString& mantissa, CString& exponent);
// The exponent of a zero power shows dim.
bool IsZeroExponent(const CString& exponent);

// A colour readout's rows for A, R, G and B: the label ("A:"), the value
// ("128") and the hex text ("(0x80)").
struct ColourRow {
    CString label;
    CString value;
    CString hex;
};
void ColourReadoutRows(uint32_t argb, ColourRow (&rows)[4]);

// The start of a value text that a readout box can show.
CString ReadoutTextPart(const CString& text);

// Where a readout box of that size goes in its area (view pixels). The area
// already lies beside the anchor; the box keeps to the area's edge facing the
// anchor so that its pointer reaches towards it, and on the other axis goes to
// the end away from the anchor (centred when the anchor is at the middle), so
// it leaves a hovered link uncovered. Never larger than the area.
Gdiplus::RectF PlaceReadoutBox(const Gdiplus::RectF& area, float width, float height, const Gdiplus::PointF& anchor,
                               float zoom);

// The pointer from a readout box to its anchor: a stroke of 0.2 z ending in a
// filled head three pen widths long and wide whose tip is `tip`.
struct ReadoutPointer {
    // Bezier control points of the shaft (a straight shaft repeats its ends).
    Gdiplus::PointF shaft[4];
    Gdiplus::PointF head[3];
};
// A connector's pointer: straight, 1.25 z long from the box's side facing the
// anchor, at the anchor's height held within the box.
ReadoutPointer StraightReadoutPointer(const Gdiplus::RectF& box, const Gdiplus::PointF& anchor, float zoom);
// A link's pointer: a curve from the middle of the box's facing side, leaving
// it 2 z outwards, to the anchor.
ReadoutPointer CurvedReadoutPointer(const Gdiplus::RectF& box, const Gdiplus::PointF& anchor, float zoom);
