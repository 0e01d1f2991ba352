/*
 * Works out the numbers, texts and shapes that plots and their readouts show, without drawing or
 * keeping state. FindPlotRange yields the bounds by which PlotHeight scales a value. The pointer
 * functions take a placed box and its anchor, and share FinishPointer for the head and the shaft's
 * end.
 */
#include "editor/window/ReadoutValues.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "platform/crt/Format.h"

PlotRange FindPlotRange(const double* samples, int lanes, int count) {
    PlotRange range;
    for (int i = 0; i < lanes * count; ++i) {
        const double value = samples[i];
        if (!std::isfinite(value))
            continue;
        const double held = std::clamp(value, -kPlotLimit, kPlotLimit);
        // The first finite sample sets both bounds. Starting from 0 instead would stretch samples
        // of 5 to 7 into a range of 0 to 7.
        if (!range.finite) {
            range.low = held;
            range.high = held;
            range.finite = true;
            continue;
        }
        range.low = std::min(range.low, held);
        range.high = std::max(range.high, held);
    }
    return range;
}

float PlotHeight(double value, const PlotRange& range, float top, float height, float zoom) {
    const double span = range.high - range.low;
    // A constant plot has no span to divide by and is drawn at mid-height.
    if (!(span > 0))
        return top + height / 2;
    // A value that is not finite is drawn at the bottom, like the lowest one.
    const double held = std::isfinite(value) ? std::clamp(value, range.low, range.high) : range.low;
    const double fraction = 1.0 - (held - range.low) / span;
    // Heights grow downwards, and a quarter of the zoom stays free at top and bottom. With top 0,
    // height 100 and zoom 20, the highest value lands at 5 and the lowest at 95.
    return top + zoom / 4 + static_cast<float>((height - zoom / 2) * fraction);
}

void SplitReadoutNumber(double value, CString& mantissa, CString& exponent) {
    const double size = std::fabs(value);
    // Plain notation covers sizes from 0.01 to just under 10000: 12.5 becomes "12.50000" with
    // "+000". Zero is below the lower bound and takes the exponent form.
    if (size >= 0.01 && size < 10000) {
        mantissa = CrtFormat("%.05f", value).c_str();
        exponent = "+000";
        return;
    }
    const std::string text = CrtFormat("%.05e", value);
    const size_t e = text.find('e');
    // Infinity and not-a-number print without an exponent, so the whole text becomes the mantissa.
    if (e == std::string::npos) {
        mantissa = text.c_str();
        exponent = "";
        return;
    }
    mantissa = text.substr(0, e).c_str();
    exponent = text.substr(e + 1).c_str();
}

bool IsZeroExponent(const CString& exponent) {
    const int length = exponent.GetLength();
    // The sign is ignored, so "+000" and "-000" both count, while "+100" does not.
    return length >= 3 && exponent.Right(3) == CString("000");
}

CString ReadoutTextPart(const CString& text) {
    // Windows-1252: every byte is a whole character.
    return text.GetLength() > kReadoutTextLimit ? text.Left(kReadoutTextLimit) : text;
}

void ColourReadoutRows(uint32_t argb, ColourRow (&rows)[4]) {
    static constexpr const char* kLabels[4] = {"A", "R", "G", "B"};
    for (int row = 0; row < 4; ++row) {
        // The shifts are 24, 16, 8 and 0. For 0x80FF4000 the rows show 128, 255, 64 and 0.
        const unsigned channel = (argb >> (24 - 8 * row)) & 0xFF;
        rows[row].label = CrtFormat("%s:", kLabels[row]).c_str();
        rows[row].value = CrtFormat("%d", static_cast<int>(channel)).c_str();
        rows[row].hex = CrtFormat("(0x%02X)", channel).c_str();
    }
}

// The box keeps to the anchor's side horizontally but moves to the opposite end vertically, to
// leave the anchor uncovered where it can. In an area of 200 by 100 at the origin, with zoom 10
// and a box of 60 by 20, an anchor at (50, 30) puts it at (0, 80). An anchor within half a zoom of
// the middle height gets a vertically centred box.
Gdiplus::RectF PlaceReadoutBox(const Gdiplus::RectF& area, float width, float height, const Gdiplus::PointF& anchor,
                               float zoom) {
    const float w = std::min(width, area.Width);
    const float h = std::min(height, area.Height);
    const bool anchorLeft = anchor.X < area.X + area.Width / 2;
    const float x = anchorLeft ? area.X : area.X + area.Width - w;
    const float middle = area.Y + area.Height / 2;
    float y = middle - h / 2;
    if (anchor.Y < middle - zoom / 2)
        y = area.Y + area.Height - h;
    else if (anchor.Y > middle + zoom / 2)
        y = area.Y;
    return Gdiplus::RectF{x, y, w, h};
}

namespace {

// The head with its tip at `tip` pointing along `direction` (not zero), and
// the shaft's end at its base.
void FinishPointer(ReadoutPointer& pointer, const Gdiplus::PointF& tip, Gdiplus::PointF direction, float zoom) {
    const float length = std::hypot(direction.X, direction.Y);
    // Scaled to length 1. The curved pointer passes a zero direction when its anchor lies on the
    // bend, and a fixed one avoids dividing by zero.
    if (length > 0.0f)
        direction = Gdiplus::PointF{direction.X / length, direction.Y / length};
    else
        direction = Gdiplus::PointF{1, 0};
    const float head = 3 * 0.2f * zoom;
    const Gdiplus::PointF base{tip.X - direction.X * head, tip.Y - direction.Y * head};
    // At right angles to the direction, half a head long. At zoom 10 the head is 6 long and 6
    // wide.
    const Gdiplus::PointF across{-direction.Y * head / 2, direction.X * head / 2};
    pointer.shaft[3] = base;
    pointer.head[0] = tip;
    pointer.head[1] = Gdiplus::PointF{base.X + across.X, base.Y + across.Y};
    pointer.head[2] = Gdiplus::PointF{base.X - across.X, base.Y - across.Y};
}

}  // namespace

ReadoutPointer StraightReadoutPointer(const Gdiplus::RectF& box, const Gdiplus::PointF& anchor, float zoom) {
    const bool anchorLeft = anchor.X < box.X + box.Width / 2;
    const float side = anchorLeft ? box.X : box.X + box.Width;
    // The pointer sticks out a fixed distance; the anchor decides its side and height, not its
    // length.
    const float reach = anchorLeft ? -1.25f * zoom : 1.25f * zoom;
    // Within the straight part of the rounded side.
    const float low = box.Y + std::min(zoom / 2, box.Height / 2);
    // Keeps the bounds in order, as std::clamp requires. For a box 6 high at zoom 10 both become
    // the box's middle.
    const float high = std::max(low, box.Y + box.Height - zoom / 2);
    const float y = std::clamp(anchor.Y, low, high);
    ReadoutPointer pointer;
    const Gdiplus::PointF tip{side + reach, y};
    FinishPointer(pointer, tip, Gdiplus::PointF{reach, 0}, zoom);
    pointer.shaft[0] = Gdiplus::PointF{side, y};
    pointer.shaft[1] = pointer.shaft[0];
    // Copies the end that FinishPointer has just set, so it must follow that call. With the middle
    // points on the ends, the shaft has no bend.
    pointer.shaft[2] = pointer.shaft[3];
    return pointer;
}

ReadoutPointer CurvedReadoutPointer(const Gdiplus::RectF& box, const Gdiplus::PointF& anchor, float zoom) {
    const bool anchorLeft = anchor.X < box.X + box.Width / 2;
    const Gdiplus::PointF start{anchorLeft ? box.X : box.X + box.Width, box.Y + box.Height / 2};
    // Two zooms straight out from the middle of the side. Both middle points of the shaft lie
    // here, so it leaves the box level and arrives along the head's direction.
    const Gdiplus::PointF out{start.X + (anchorLeft ? -2 * zoom : 2 * zoom), start.Y};
    ReadoutPointer pointer;
    FinishPointer(pointer, anchor, Gdiplus::PointF{anchor.X - out.X, anchor.Y - out.Y}, zoom);
    pointer.shaft[0] = start;
    pointer.shaft[1] = out;
    pointer.shaft[2] = out;
    return pointer;
}
