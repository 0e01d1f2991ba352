// The rounded label box drawn above components and modules, and the font
// family fallback.
#pragma once

#include <memory>
#include <string_view>

#include "platform/gdiplus/Font.h"
#include "platform/gdiplus/Graphics.h"
#include "platform/mfc/String.h"

// The label box of a symbol whose top-left corner is `anchor` (grid units) and
// whose width is `symbolWidth` grid units. A label wider than the symbol is
// centred over it.
void DrawLabelBox(Gdiplus::Graphics& graphics, const CString& text, const Gdiplus::PointF& anchor,
                  float symbolWidth, float zoom);

// The family named `first`, or the one named `fallback` when no font carries
// `first`. The fallback is returned as it comes, possibly not found either.
std::unique_ptr<Gdiplus::FontFamily> CreateFontFamily(std::u16string_view first, std::u16string_view fallback);
