#pragma once

#include "platform/gdiplus/GdiplusFwd.h"

// Channel by channel a + (b - a) x t, each channel clamped to 0..255 and
// truncated.
Gdiplus::ARGB LerpColour(Gdiplus::ARGB a, Gdiplus::ARGB b, float t);
