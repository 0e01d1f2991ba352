// Painting of the symbols whose height follows their pin count: the standard
// body with its shadow, the pins and the label, around marks of their own.
#pragma once

#include <functional>

#include "components/generic/SymbolGeometry.h"
#include "platform/gdiplus/GdiplusFwd.h"
#include "platform/mfc/String.h"

class CInst;

// The body over (0, 0, bodyWidth, bodyHeight) at (x, y), bodyHeight by
// default 2 * rows + 3 with rows the larger pin count, with the catalogue
// entry's name in the title bar across the top; with the shadow switch on,
// the body's and the pins' shadows first; then `marks`, the pins, and the
// label box 1.5 units above, bodyWidth + 2 units wide.
void DrawPinRowsSymbol(CInst& component, Gdiplus::Graphics& graphics, float x, float y, float zoom,
                       const std::function<void()>& marks, float bodyWidth = 6.0f, float bodyHeight = 0.0f);

// Index tab k with its number: flat on the body's edge, round on the other
// (see GetIndexTabRect).
void DrawIndexTab(Gdiplus::Graphics& graphics, ArraySide side, float x, float y, int index, float zoom);

// A bus member's tag: its name (or "*n/a" without one) cut to the tag's width,
// white in a grey box, flat on the body's side and round on the other.
void DrawBusTag(Gdiplus::Graphics& graphics, BusSide side, const Gdiplus::RectF& tag, const CString& text,
                float zoom);

// The name tab of the row of input `pin`, on the body's left edge from
// y = 2 pin + 2.2, 1.6 high: as wide as the name and its ends, at most
// maxWidth, flat on the edge and round on the right, the name centred in
// white Arial.
void DrawRowNameTab(Gdiplus::Graphics& graphics, float x, float y, int pin, const CString& name, float maxWidth,
                    float zoom);

// A grip (a pixel rectangle) in the colour, with two rows of three small
// white squares.
void DrawGripHandle(Gdiplus::Graphics& graphics, const Gdiplus::RectF& grip, Gdiplus::ARGB colour, float zoom);
