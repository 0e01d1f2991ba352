// Reading a schematic's image list from a thread other than the one that
// changes it (scripts on the Ruby thread): each reader holds the lock that
// every change of any image list takes.
#pragma once

#include <memory>
#include <mutex>

class SchematicImageList;
namespace Gdiplus {
class Bitmap;
}

std::recursive_mutex& ImageListMutex();
// A full copy of the image at the position; null when there is none.
std::unique_ptr<Gdiplus::Bitmap> CopyListedBitmap(const SchematicImageList& list, int index);
// The position of an image with the same pixels; -1 when none.
int FindListedSamePixels(const SchematicImageList& list, Gdiplus::Bitmap* bitmap);
