// Bitmap resources of the application: small pictures (hatch patterns) that
// drawing code asks for by resource id. The built-in ones are made at build
// time by our own generator and registered on the first lookup.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/gdiplus/Gdiplus.h"

// Pixels are straight ARGB, row by row; the registry keeps a copy.
void RegisterBitmapResource(int id, int width, int height, const uint32_t* pixels);

// A new 32-bit ARGB bitmap of the resource; null when there is none.
std::unique_ptr<Gdiplus::Bitmap> LoadBitmapResource(int id);

// Hatch pattern ids.
constexpr int kExcludedFromExportHatch = 6001;
constexpr int kSupersededHatch = 6017;
// The toolbox marks rows of older-platform components with this one.
constexpr int kXpFlagHatch = 6018;
constexpr int kErrorHatch = 6020;

// The hatched outline of a superseded or faulty symbol around `rect` (pixels):
// the tile of `bitmapId` scaled by zoom/8 on a pen a quarter grid unit wide.
// Nothing is drawn when the bitmap is missing.
void DrawHatchedOutline(Gdiplus::Graphics& graphics, int bitmapId, const Gdiplus::RectF& rect, float zoom);

// A square tile of diagonal stripes running from bottom left to top right:
// `ink` on `stripe` pixels of every `size`, `paper` elsewhere. The tile
// repeats without seams.
std::vector<uint32_t> MakeDiagonalHatch(int size, int stripe, uint32_t ink, uint32_t paper);
