// The wireless components' symbols: the catalogue's, with the wireless mark
// beside it, green while linked.
#include <cmath>

#include "core/InstWireless.h"
#include "core/WirelessMark.h"
#include "platform/gdiplus/Brush.h"
#include "platform/gdiplus/Graphics.h"
#include "platform/gdiplus/Pen.h"

using namespace Gdiplus;

namespace {

constexpr ARGB kLinked = 0xff96ff96;
constexpr ARGB kUnlinked = 0xff8c8c8c;

}  // namespace

// The inner arc's box is 0.5 of the width and 0.6 of the height, and the dot sits centred
// vertically inside it. The GDI+ angles run clockwise from the x axis, so the plain mark bulges
// right (280 to 80 degrees) and the mirrored one left (100 to 260).
WirelessMarkShape GetWirelessMark(const RectF& outer, bool mirrored) {
    const float w = outer.Width;
    const float h = outer.Height;
    WirelessMarkShape mark{};
    mark.outer = outer;
    const float innerWidth = 0.5f * w;
    const float innerLeft = mirrored ? outer.X + 0.4f * w : outer.X + w - 0.4f * w - innerWidth;
    mark.inner = RectF{innerLeft, outer.Y + 0.2f * h, innerWidth, 0.6f * h};
    const float d = 0.3f * mark.inner.Height;
    // For a 1 by 1.5 box at the origin the dot is 0.27 wide. It spans 0.09 to 0.36 plain and 0.64
    // to 0.91 mirrored, exact reflections about the middle.
    const float dotLeft = mirrored ? innerLeft + 0.24f * w : innerLeft + innerWidth - 0.24f * w - d;
    mark.dot = RectF{dotLeft, mark.inner.Y + 0.35f * mark.inner.Height, d, d};
    mark.outerStart = mirrored ? 100.0f : 280.0f;
    mark.innerStart = mirrored ? 95.0f : 275.0f;
    return mark;
}

void DrawWirelessMark(Graphics& graphics, const RectF& outer, bool mirrored, ARGB colour, float zoom) {
    const WirelessMarkShape mark = GetWirelessMark(outer, mirrored);
    const Pen pen(colour, 0.2f * zoom);
    graphics.DrawArc(pen, mark.outer, mark.outerStart, 160);
    graphics.DrawArc(pen, mark.inner, mark.innerStart, 170);
    const SolidBrush dot(colour);
    graphics.FillEllipse(dot, mark.dot);
}

void CInstWirelessOut::Draw(Graphics& graphics, float x, float y, float zoom) {
    CInst::Draw(graphics, x, y, zoom);
    // The component itself is still drawn. Only the mark is skipped, since its rectangle would be
    // empty or not finite.
    if (zoom == 0.0f || !std::isfinite(zoom))
        return;
    // Position and size are in unzoomed units until multiplied here: x = 2 at zoom 10 puts the
    // left edge at 75.
    DrawWirelessMark(graphics, RectF{(x + 5.5f) * zoom, (y + 0.25f) * zoom, zoom, 1.5f * zoom}, false,
                     m_targets.empty() ? kUnlinked : kLinked, zoom);
}

void CInstWirelessIn::Draw(Graphics& graphics, float x, float y, float zoom) {
    CInst::Draw(graphics, x, y, zoom);
    if (zoom == 0.0f || !std::isfinite(zoom))
        return;
    DrawWirelessMark(graphics, RectF{(x - 0.5f) * zoom, (y + 0.25f) * zoom, zoom, 1.5f * zoom}, true,
                     m_sources.empty() ? kUnlinked : kLinked, zoom);
}
