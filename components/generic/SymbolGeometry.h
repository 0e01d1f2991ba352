// Geometry of the symbols whose height follows their pin count: the bounds
// of the multiplexer family, the buses and the array builder and splitter,
// the member tags of the buses, the index tabs of the array pair and the
// multiplexer's selection line. Plain functions in grid units scaled by the
// zoom, so the drawing code only paints what they give.
#pragma once

#include <functional>

#include "platform/gdiplus/GdiplusFwd.h"
#include "platform/mfc/String.h"

class CInst;

// The rectangle from (x - 1, y), bodyWidth + 2 wide (one grid unit for the
// pins on each side) and 2 * max(inputs + 1, outputs + 1, minimumRows) + 1
// high, scaled with its position by the zoom. The defaults are the
// multiplexer's, which the selector and the modulation matrix share.
Gdiplus::RectF GetPinRowsBoundsRect(CInst& component, float zoom, float bodyWidth = 6.0f, int minimumRows = 3);

// The rectangle (left, top, width, height) in grid units scaled by the zoom.
Gdiplus::RectF ScaleRect(float left, float top, float width, float height, float zoom);

// Bus member tags (x, y: the symbol's position; width: the body width).
enum class BusSide { Group,
                     End };
// Tag of member pin k of a group (k from 1) or output i of an end (i from 0).
Gdiplus::RectF GetBusTagRect(BusSide side, float x, float y, float width, int pin, float zoom);
// The pin's member name, or "*n/a" for a pin beyond the names.
CString GetBusTagText(const CString& name, bool hasName);
// The text a tag shows in a tag `tagWidth` pixels wide: the whole text when
// it is narrower than tagWidth - 0.65 * zoom, else the longest start that
// fits with "..." after it ("..." alone when no character fits). `measure`
// gives a text's width in pixels.
CString ShortenTagText(const CString& text, float tagWidth, float zoom,
                       const std::function<float(const CString&)>& measure);

// Index tabs of the array builder (left edge) and splitter (right edge).
enum class ArraySide { Builder,
                       Splitter };
// 3 grid units for index 0 and one more 0.4 for each digit after the first.
float GetIndexTabWidth(int index);
Gdiplus::RectF GetIndexTabRect(ArraySide side, float x, float y, int index, float zoom);
// Where the index text is centred: the tab moved right and down and narrowed.
Gdiplus::RectF GetIndexTabTextRect(ArraySide side, float x, float y, int index, float zoom);

// The multiplexer's selection line: from the data input to the selected output.
struct SelectionLine {
    Gdiplus::PointF from;
    Gdiplus::PointF to;
};
SelectionLine GetSelectionLine(float x, float y, int selected, float zoom);
