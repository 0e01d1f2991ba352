/*
 * Turns symbol positions, pin numbers and zoom into pixel rectangles, and cuts tag texts to fit
 * them. Offsets are added in grid units and scaled once at the end through ScaleRect; only the
 * text rectangle of an index tab is adjusted afterwards, in pixels. Nothing is stored, so equal
 * arguments give equal results as long as the component's position and pin counts stay the same.
 */
#include "components/generic/SymbolGeometry.h"

#include <algorithm>

#include "core/Inst.h"

namespace {

// Rows are 2 units apart, so a height of 1.6 leaves a gap of 0.4. DrawRowNameTab repeats this
// height and the row top below as literals, so they must change together.
constexpr float kTagHeight = 1.6f;
constexpr float kTagRowTop = 2.2f;
// Catalogue width of the array pair; the splitter's tabs end at its right edge.
constexpr float kArraySymbolWidth = 8.0f;

// Digits of a non-negative index after the first: the integer part of its
// decimal logarithm, without rounding troubles at the powers of ten.
int ExtraDigits(int index) {
    int extra = 0;
    // 9 gives 0, 10 gives 1 and 100 gives 2.
    for (int rest = index; rest >= 10; rest /= 10)
        ++extra;
    return extra;
}

}  // namespace

Gdiplus::RectF ScaleRect(float left, float top, float width, float height, float zoom) {
    return {left * zoom, top * zoom, width * zoom, height * zoom};
}

Gdiplus::RectF GetPinRowsBoundsRect(CInst& component, float zoom, float bodyWidth, int minimumRows) {
    // With 4 inputs and 2 outputs this is 5, so the height is 2 * 5 + 1 = 11, the same as the
    // default body of DrawPinRowsSymbol.
    const int rows = std::max({component.GetInputCount() + 1, component.GetOutputCount() + 1, minimumRows});
    return ScaleRect(static_cast<float>(component.GetX()) - 1.0f, static_cast<float>(component.GetY()),
                     bodyWidth + 2.0f, static_cast<float>(2 * rows + 1), zoom);
}

Gdiplus::RectF GetBusTagRect(BusSide side, float x, float y, float width, int pin, float zoom) {
    // Group pins count from 1, so their first tag starts at y + 4.2; an end's output 0 starts at y
    // + 2.2.
    const float top = y + kTagRowTop + 2.0f * static_cast<float>(pin);
    if (side == BusSide::Group)
        return ScaleRect(x + 0.7f, top, width - 1.7f, kTagHeight, zoom);
    return ScaleRect(x + 1.2f, top, width - 1.9f, kTagHeight, zoom);
}

CString GetBusTagText(const CString& name, bool hasName) {
    return hasName ? name : CString("*n/a");
}

CString ShortenTagText(const CString& text, float tagWidth, float zoom,
                       const std::function<float(const CString&)>& measure) {
    const float limit = tagWidth - 0.65f * zoom;
    if (measure(text) < limit)
        return text;
    const int length = text.GetLength();
    // Ends at the first length that no longer fits, hence the `tried - 1` below: if "Vol..." fits
    // and "Volu..." does not, `tried` is 4 and three characters stay. The bare "..." is returned
    // without being measured.
    int tried = 1;
    for (; tried < length; ++tried) {
        if (!(measure(text.Left(tried) + "...") < limit))
            break;
    }
    return text.Left(tried - 1) + "...";
}

float GetIndexTabWidth(int index) {
    return 3.0f + 0.4f * static_cast<float>(ExtraDigits(std::max(index, 0)));
}

Gdiplus::RectF GetIndexTabRect(ArraySide side, float x, float y, int index, float zoom) {
    const float width = GetIndexTabWidth(index);
    // Splitter tabs keep their right edge at x + 6 and grow to the left: index 0 starts at x + 3,
    // index 10 at x + 2.6.
    const float left = side == ArraySide::Builder ? x : x + kArraySymbolWidth - width - 2.0f;
    return ScaleRect(left, y + kTagRowTop + 2.0f * static_cast<float>(index), width, kTagHeight, zoom);
}

Gdiplus::RectF GetIndexTabTextRect(ArraySide side, float x, float y, int index, float zoom) {
    Gdiplus::RectF tab = GetIndexTabRect(side, x, y, index, zoom);
    // The shift moves the number towards the round end: right for the builder, left for the
    // splitter.
    tab.X += (side == ArraySide::Builder ? 1.3f : 0.2f) * zoom;
    tab.Y += 0.1f * zoom;
    tab.Width -= 1.5f * zoom;
    return tab;
}

SelectionLine GetSelectionLine(float x, float y, int selected, float zoom) {
    // Output 1 lies at y + 5, level with the input, so selecting it gives a horizontal line.
    return {{x * zoom, (y + 5.0f) * zoom}, {(x + 6.0f) * zoom, (y + 3.0f + 2.0f * static_cast<float>(selected)) * zoom}};
}
