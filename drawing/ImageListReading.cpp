/*
 * Looks into an image list while holding one lock shared by all lists, and hands back results that
 * do not point into the list.
 */
#include "drawing/ImageListReading.h"

#include "drawing/SchematicImageList.h"
#include "platform/gdiplus/Gdiplus.h"

// Recursive, so a thread that already holds the lock can still call the readers below.
std::recursive_mutex& ImageListMutex() {
    static std::recursive_mutex mutex;
    return mutex;
}

std::unique_ptr<Gdiplus::Bitmap> CopyListedBitmap(const SchematicImageList& list, int index) {
    std::lock_guard lock(ImageListMutex());
    Gdiplus::Bitmap* display = list.GetBitmapAt(index);
    if (display == nullptr)
        return nullptr;
    // Cloned before the lock is released, because the display pointer is only used under it.
    return display->Clone(0, 0, static_cast<int>(display->GetWidth()), static_cast<int>(display->GetHeight()),
                          display->GetPixelFormat());
}

int FindListedSamePixels(const SchematicImageList& list, Gdiplus::Bitmap* bitmap) {
    std::lock_guard lock(ImageListMutex());
    return list.FindSamePixels(bitmap);
}
