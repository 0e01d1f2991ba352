// The numbered text styles of the editor's drawing: each a family, a style
// and a fallback family for systems that lack the first.
#pragma once

#include <memory>

#include "platform/gdiplus/Font.h"

// A new font of the style's family at emSize pixels; the fallback family when
// the first is not installed. Null when no font could be made.
std::unique_ptr<Gdiplus::Font> CreateFontForStyle(int style, float emSize);
