// Painting of the symbols whose height follows their pin count: the standard
// body with its shadow, the pins and the label, around marks of their own.
#pragma once

#include <functional>

#include "components/generic/SymbolGeometry.h"
#include "platform/gdiplus/GdiplusFwd.h"
#include "platform/mfc/String.h"

class CInst;

// The body over (0, 0, bodyWidth, 2 * rows + 3) at (x, y), rows the larger
// pin count, with the catalogue entry's name in the title bar across the
// top; with the shadow switch on, the body's and the pins' shadows first;
// then `marks`, the pins, and the label box 1.5 units above, bodyWidth + 2
// units wide.
void DrawPinRowsSymbol(CInst& component, Gdiplus::Graphics& graphics, float x, float y, float zoom,
                       const std::function<void()>& marks, float bodyWidth = 6.0f);

// Index tab k with its number: flat on the body's edge, round on the other
// (see GetIndexTabRect).
void DrawIndexTab(Gdiplus::Graphics& graphics, ArraySide side, float x, float y, int index, float zoom);

// A bus member's tag: its name (or "*n/a" without one) cut to the tag's width,
// white in a grey box, flat on the body's side and round on the other.
void DrawBusTag(Gdiplus::Graphics& graphics, BusSide side, const Gdiplus::RectF& tag, const CString& text,
                float zoom);
