// The images of a schematic, held once per engine and named by position;
// CQVBitmap is one image with its display copy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/mfc/Archive.h"
#include "platform/mfc/Object.h"
#include "platform/mfc/String.h"

namespace Gdiplus {
class Bitmap;
}

// Largest image accepted, per side and in pixels; larger ones stay undecoded.
constexpr uint32_t MaxImageSide = 32768;
constexpr uint64_t MaxImagePixels = uint64_t{64} * 1024 * 1024;

// What a stored image list may decode in all: a bound on the memory a small
// file can make a load take (each pixel is held twice, four bytes each).
constexpr uint64_t MaxImageListPixels = uint64_t{24} * 1024 * 1024;

// Width and height from a PNG's header; false when the bytes are no PNG.
bool ReadPngSize(const uint8_t* bytes, size_t size, uint32_t& width, uint32_t& height);
bool IsAcceptedImageSize(uint64_t width, uint64_t height);

class CQVBitmap : public CObject {
public:
    // Takes the bitmap as its display copy; no source image.
    explicit CQVBitmap(std::unique_ptr<Gdiplus::Bitmap> display);
    // Loads the file at the path (see LoadFromFile).
    explicit CQVBitmap(const CString& path);
    // An image from stored PNG bytes; without a display copy when they do not
    // decode or declare an oversized image.
    static std::unique_ptr<CQVBitmap> FromPngBytes(const uint8_t* bytes, size_t size);
    // The same from bytes of any format this build decodes, header checked first.
    static std::unique_ptr<CQVBitmap> FromImageBytes(const uint8_t* bytes, size_t size);
    ~CQVBitmap() override;

    // Holds the file's image as its PNG round trip; nothing when no file exists at the name.
    void LoadFromFile();
    bool IsSameImage(const CQVBitmap& other) const;

    Gdiplus::Bitmap* GetDisplayBitmap() const { return m_display.get(); }
    Gdiplus::Bitmap* GetSourceBitmap() const { return m_source.get(); }
    void SetSourceBitmap(std::unique_ptr<Gdiplus::Bitmap> source);

    CString m_name;
    int32_t m_width = 0;
    int32_t m_height = 0;
    int32_t m_useCount = 0;

private:
    CQVBitmap() = default;
    void TakeDecoded(std::unique_ptr<Gdiplus::Bitmap> source);

    std::unique_ptr<Gdiplus::Bitmap> m_source;
    std::unique_ptr<Gdiplus::Bitmap> m_display;
};

// Equal size and equal colours once both are composed over white.
bool BitmapsHaveSamePixels(Gdiplus::Bitmap* a, Gdiplus::Bitmap* b);

class SchematicImageList {
public:
    SchematicImageList();
    ~SchematicImageList();
    SchematicImageList(const SchematicImageList&) = delete;
    SchematicImageList& operator=(const SchematicImageList&) = delete;

    void Clear();
    // Appends the stored images; an empty entry keeps its position with an
    // image that draws nothing.
    void Load(CArchive& archive);
    void Save(CArchive& archive);

    // Takes ownership; an equal listed image wins and the new one is deleted.
    // The returned image's use count is raised. Null gives null.
    CQVBitmap* Add(CQVBitmap* bitmap);
    CQVBitmap* Add(std::unique_ptr<CQVBitmap> bitmap) { return Add(bitmap.release()); }
    CQVBitmap* AddFromFile(const CString& path);
    CQVBitmap* GetAt(int index);
    Gdiplus::Bitmap* GetBitmapAt(int index) const;
    // -1 when that very image is not listed.
    int IndexOf(const CQVBitmap* bitmap) const;
    int FindSamePixels(Gdiplus::Bitmap* bitmap) const;
    bool Release(CQVBitmap* bitmap);
    void PurgeUnused(bool deleteImages);
    void BackupAndPurge();
    void RestoreBackup();

    int GetCount() const { return static_cast<int>(m_images.size()); }

private:
    std::vector<std::unique_ptr<CQVBitmap>> m_images;
    // Filled only while an export writes the list; its images are owned by
    // m_images or, when purged for the export, by m_parked.
    std::vector<CQVBitmap*> m_backup;
    std::vector<std::unique_ptr<CQVBitmap>> m_parked;
};

// The list of components that have no engine.
SchematicImageList& GetProcessImageList();
