// Images to and from the bitmaps that every other bitmap consumer and
// producer of the system uses.
#pragma once

#include <memory>

#include "platform/gdiplus/Gdiplus.h"
#include "platform/vision/CvImage.h"

// A 3-channel image of the bitmap's pixels (alpha dropped), row by row at the
// locked data's stride; null when the bitmap's size is refused (checked before
// anything is allocated) or it cannot be read.
std::unique_ptr<CvImage> ImageFromBitmap(Gdiplus::Bitmap& bitmap);

// A 32-bit ARGB bitmap of the image, opaque: one channel and the first of two
// become grey, three and four channels their colour. Null when GDI+ fails.
std::unique_ptr<Gdiplus::Bitmap> BitmapFromImage(const CvImage& image);
