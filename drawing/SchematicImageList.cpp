/*
 * Holds a schematic's images in one ordered list, where an image is named by position or pointer
 * and a use count tells whether it is still wanted. Bytes from an archive or a file are decoded
 * into a source bitmap and a premultiplied display copy; comparisons use the display copy, while
 * saving prefers the source. Loading and saving keep an entry even for an image that cannot be
 * used, so the positions of the others do not shift. BackupAndPurge and RestoreBackup bracket an
 * export: the first takes unused images out, the second puts the old order back. Methods that add,
 * remove or reorder images take ImageListMutex.
 */
#include "drawing/SchematicImageList.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <cstdio>
#include <iterator>
#include <string>

#include "base/FileUtilities.h"
#include "base/RunMode.h"
#include "drawing/ImageListReading.h"
#include "platform/gdiplus/Gdiplus.h"
#include "platform/gdiplus/ImageHeader.h"
#include "platform/win/Diagnostics.h"
#include "platform/win/FileSystem.h"

namespace {

constexpr uint8_t PngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// Each byte is widened before its shift, so a top byte of 0x80 or more does not run into the sign
// bit of int. The bytes 00 00 01 02 give 258.
uint32_t BigEndian32(const uint8_t* bytes) {
    return static_cast<uint32_t>(bytes[0]) << 24 | static_cast<uint32_t>(bytes[1]) << 16 |
           static_cast<uint32_t>(bytes[2]) << 8 | bytes[3];
}

// The size is tested first, so memcmp never reads past a buffer shorter than the signature.
bool StartsAsPng(const uint8_t* bytes, size_t size) {
    return size >= sizeof PngSignature && std::memcmp(bytes, PngSignature, sizeof PngSignature) == 0;
}

// One colour channel of a premultiplied pixel composed over white.
uint32_t OverWhite(uint32_t pixel, int shift) {
    const uint32_t alpha = pixel >> 24;
    const uint32_t channel = (pixel >> shift) & 0xFF;
    // White shows through by 255 - alpha: alpha 128 with a stored channel of 64 gives 64 + 127 =
    // 191. The cap matters for a channel larger than its alpha, which would otherwise pass 255.
    return std::min<uint32_t>(255, channel + 255 - alpha);
}

// Scales the colours by alpha, so that straight pixels can be compared with premultiplied ones.
// Adding 127 before the division rounds to nearest: channel 200 at alpha 128 is (25600 + 127) /
// 255 = 100.
uint32_t Premultiplied(uint32_t pixel) {
    const uint32_t alpha = pixel >> 24;
    uint32_t result = alpha << 24;
    for (int shift : {0, 8, 16})
        result |= (((pixel >> shift) & 0xFF) * alpha + 127) / 255 << shift;
    return result;
}

// Premultiplied bitmaps are read as stored; others as straight colours.
Gdiplus::PixelFormat LockFormat(bool premultiplied) {
    return premultiplied ? Gdiplus::PixelFormat32bppPARGB : Gdiplus::PixelFormat32bppARGB;
}

// Alpha itself is not compared, only what a white page would show: a fully transparent 0x00000000
// equals an opaque white 0xFFFFFFFF, since both compose to 255 in the three channels.
bool SameOverWhite(uint32_t a, uint32_t b) {
    for (int shift : {0, 8, 16}) {
        if (OverWhite(a, shift) != OverWhite(b, shift))
            return false;
    }
    return true;
}

// A file that cannot be opened and an empty file both give an empty vector; the caller cannot tell
// them apart.
std::vector<uint8_t> ReadWholeFile(const CString& path) {
    std::ifstream in(ToNativePath(path), std::ios::binary);
    if (!in)
        return {};
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Deflate gives at most about 1032 bytes for each byte it reads.
constexpr uint64_t DeflateMostBytesPerByte = 1032;

// The pixel data a PNG header claims, unfiltered: a filter byte and the
// packed pixels of each row. Zero when the header is no PNG's.
uint64_t PngClaimedRawBytes(const uint8_t* bytes, size_t size) {
    uint32_t width = 0, height = 0;
    // ReadPngSize vouches for 24 bytes only; the bit depth and colour type read below are bytes 24
    // and 25.
    if (!ReadPngSize(bytes, size, width, height) || size < 26)
        return 0;
    const uint64_t depth = bytes[24];
    uint64_t channels = 0;
    // PNG colour types mapped to samples per pixel: grey 1, RGB 3, palette index 1, grey with
    // alpha 2, RGB with alpha 4.
    switch (bytes[25]) {
        case 0:
            channels = 1;
            break;
        case 2:
            channels = 3;
            break;
        case 3:
            channels = 1;
            break;
        case 4:
            channels = 2;
            break;
        case 6:
            channels = 4;
            break;
        default:
            return 0;
    }
    // Rows are padded to whole bytes before the filter byte is added. A 10 x 3 one-bit grey image
    // needs 3 * (1 + (10 + 7) / 8) = 9 bytes.
    return uint64_t{height} * (1 + (uint64_t{width} * channels * depth + 7) / 8);
}

// Why a stored image is not decoded, or empty when it may be: its size, what
// its bytes can hold, and what is left of the list's pixels.
std::string ImageClaimProblem(const uint8_t* bytes, size_t size, uint64_t& listPixels) {
    uint32_t width = 0, height = 0;
    // Bytes that are no PNG raise no problem here and use up no pixels; FromPngBytes then makes an
    // image without a display copy from them.
    if (size == 0 || !ReadPngSize(bytes, size, width, height))
        return {};
    const uint64_t pixels = uint64_t{width} * height;
    char text[200];
    if (!::IsAcceptedImageSize(width, height)) {
        std::snprintf(text, sizeof text, "it claims %u x %u pixels, more than an image may have", width, height);
        return text;
    }
    // This runs after the size check, so the claimed dimensions are already bounded when they are
    // multiplied. A 100-byte image may claim at most 103200 raw bytes.
    if (PngClaimedRawBytes(bytes, size) > uint64_t{size} * DeflateMostBytesPerByte) {
        std::snprintf(text, sizeof text, "it claims %u x %u pixels, more than its %zu bytes can hold", width, height,
                      size);
        return text;
    }
    // Compared by subtraction, which cannot wrap: listPixels starts at 0 in Load and grows only
    // after passing this test, so it never exceeds the maximum.
    if (pixels > MaxImageListPixels - listPixels) {
        std::snprintf(text, sizeof text, "its %u x %u pixels would take the schematic's images past %llu pixels",
                      width, height, static_cast<unsigned long long>(MaxImageListPixels));
        return text;
    }
    // Only an accepted claim is charged, so a refused image leaves the remaining budget to those
    // after it.
    listPixels += pixels;
    return {};
}

}  // namespace

// On false, width and height are left as they were. The size tests come before the reads at
// offsets 12 to 23, and the order of the conditions keeps it so.
bool ReadPngSize(const uint8_t* bytes, size_t size, uint32_t& width, uint32_t& height) {
    // Signature, then the IHDR chunk: length, type, width, height.
    if (bytes == nullptr || !StartsAsPng(bytes, size) || size < 24 || std::memcmp(bytes + 12, "IHDR", 4) != 0)
        return false;
    width = BigEndian32(bytes + 16);
    height = BigEndian32(bytes + 20);
    return true;
}

bool IsAcceptedImageSize(uint64_t width, uint64_t height) {
    // The sides are bounded before they are multiplied, so the product cannot overflow even for
    // huge 64-bit arguments. 32768 x 2048 is exactly the pixel limit and passes; 32768 x 2049 does
    // not.
    return width > 0 && height > 0 && width <= MaxImageSide && height <= MaxImageSide && width * height <= MaxImagePixels;
}

// A null bitmap is allowed and leaves the size at 0 x 0.
CQVBitmap::CQVBitmap(std::unique_ptr<Gdiplus::Bitmap> display) : m_display(std::move(display)) {
    if (m_display) {
        m_width = static_cast<int32_t>(m_display->GetWidth());
        m_height = static_cast<int32_t>(m_display->GetHeight());
    }
}

// The name must be set before the load, which reads its path from m_name. A failed load leaves an
// image without a display copy, not an exception raised here.
CQVBitmap::CQVBitmap(const CString& path) : m_name(path) {
    LoadFromFile();
}

CQVBitmap::~CQVBitmap() = default;

// Never returns null: on refusal or failure the caller gets an image whose display copy is null.
// The header is checked before decoding, so an oversized claim costs no pixel memory.
std::unique_ptr<CQVBitmap> CQVBitmap::FromPngBytes(const uint8_t* bytes, size_t size) {
    std::unique_ptr<CQVBitmap> image(new CQVBitmap());
    uint32_t width = 0, height = 0;
    if (!ReadPngSize(bytes, size, width, height) || !::IsAcceptedImageSize(width, height))
        return image;
    image->TakeDecoded(Gdiplus::Bitmap::FromBytes(bytes, size));
    return image;
}

std::unique_ptr<CQVBitmap> CQVBitmap::FromImageBytes(const uint8_t* bytes, size_t size) {
    std::unique_ptr<CQVBitmap> image(new CQVBitmap());
    // A null result from the decoder is accepted by TakeDecoded, which then leaves the new image
    // empty.
    image->TakeDecoded(Gdiplus::DecodeCheckedImage(bytes, size));
    return image;
}

// Replaces just the source, which Save encodes in preference to the display copy; the display copy
// and the recorded size stay as they are.
void CQVBitmap::SetSourceBitmap(std::unique_ptr<Gdiplus::Bitmap> source) {
    m_source = std::move(source);
}

// Takes a decoded bitmap as the source and derives the display copy and size from it. The size is
// checked again on the decoded bitmap, whatever its header claimed.
void CQVBitmap::TakeDecoded(std::unique_ptr<Gdiplus::Bitmap> source) {
    if (!source)
        return;
    const unsigned width = source->GetWidth();
    const unsigned height = source->GetHeight();
    if (!::IsAcceptedImageSize(width, height))
        return;
    m_display = source->Clone(0, 0, static_cast<int>(width), static_cast<int>(height), Gdiplus::PixelFormat32bppPARGB);
    if (!m_display)
        return;
    m_width = static_cast<int32_t>(width);
    m_height = static_cast<int32_t>(height);
    // Moved last, because the clone above reads from it and a failed clone must not replace the
    // held source.
    m_source = std::move(source);
}

void CQVBitmap::LoadFromFile() {
    if (!PathExists(m_name))
        return;
    // A missing file has returned by now with the old image intact; from here on, a failure leaves
    // no display copy.
    m_display.reset();
    const std::vector<uint8_t> bytes = ReadWholeFile(m_name);
    std::unique_ptr<Gdiplus::Bitmap> fromFile = Gdiplus::DecodeCheckedImage(bytes.data(), bytes.size());
    if (!fromFile)
        return;
    // Held as its PNG round trip, so that saving writes what is shown.
    std::vector<uint8_t> png;
    if (!fromFile->SavePng(png))
        return;
    TakeDecoded(Gdiplus::Bitmap::FromBytes(png.data(), png.size()));
}

// An image without a display copy equals nothing, not even another empty one, so Add never merges
// empty entries.
bool CQVBitmap::IsSameImage(const CQVBitmap& other) const {
    return m_display && other.m_display && BitmapsHaveSamePixels(m_display.get(), other.m_display.get());
}

bool BitmapsHaveSamePixels(Gdiplus::Bitmap* a, Gdiplus::Bitmap* b) {
    // Two null bitmaps count as equal, a null and a real one do not.
    if (a == nullptr || b == nullptr)
        return a == b;
    const unsigned width = a->GetWidth();
    const unsigned height = a->GetHeight();
    if (width != b->GetWidth() || height != b->GetHeight())
        return false;
    const bool premultipliedA = a->GetPixelFormat() == Gdiplus::PixelFormat32bppPARGB;
    const bool premultipliedB = b->GetPixelFormat() == Gdiplus::PixelFormat32bppPARGB;
    // Each bitmap is locked in its own kind of format and straight pixels are premultiplied in the
    // loop, so one comparison serves mixed pairs.
    Gdiplus::BitmapBits bitsA(*a, Gdiplus::ImageLockModeRead, LockFormat(premultipliedA));
    Gdiplus::BitmapBits bitsB(*b, Gdiplus::ImageLockModeRead, LockFormat(premultipliedB));
    // Bitmaps that cannot be read count as different, which makes Add keep both.
    if (!bitsA.Ok() || !bitsB.Ok())
        return false;
    for (unsigned y = 0; y < height; ++y) {
        const uint32_t* rowA = bitsA.Row(y);
        const uint32_t* rowB = bitsB.Row(y);
        for (unsigned x = 0; x < width; ++x) {
            const uint32_t pixelA = premultipliedA ? rowA[x] : Premultiplied(rowA[x]);
            const uint32_t pixelB = premultipliedB ? rowB[x] : Premultiplied(rowB[x]);
            if (!SameOverWhite(pixelA, pixelB))
                return false;
        }
    }
    return true;
}

SchematicImageList::SchematicImageList() = default;

// m_backup holds plain pointers, some perhaps to parked images, so it is emptied before those
// images are freed.
SchematicImageList::~SchematicImageList() {
    Clear();
    m_backup.clear();
    m_parked.clear();
}

// Frees the listed images whatever their use counts, so pointers obtained from Add or GetAt end
// here. Their backup entries go first; parked images and their backup entries stay.
void SchematicImageList::Clear() {
    std::lock_guard lock(ImageListMutex());
    for (const auto& image : m_images)
        std::erase(m_backup, image.get());
    m_images.clear();
}

// Loaded images start with a use count of 0; GetAt raises it. An archive error throws and leaves
// the images read so far in the list.
void SchematicImageList::Load(CArchive& archive) {
    int32_t count = 0;
    ArchiveReadInt32(archive, count);
    // Each entry takes at least its four-byte length, so 40 remaining bytes allow 10 entries at
    // most.
    if (count < 0 || static_cast<uint64_t>(count) > archive.GetBytesLeft() / 4)
        AfxThrowArchiveException(CArchiveException::endOfFile);
    uint64_t listPixels = 0;
    for (int32_t i = 0; i < count; ++i) {
        int32_t length = 0;
        ArchiveReadInt32(archive, length);
        // Tested before the buffer is allocated, so a false length cannot request more memory than
        // the archive has bytes.
        if (length < 0 || static_cast<uint64_t>(length) > archive.GetBytesLeft())
            AfxThrowArchiveException(CArchiveException::endOfFile);
        std::vector<uint8_t> bytes(static_cast<size_t>(length));
        if (length > 0 && archive.Read(bytes.data(), static_cast<UINT>(length)) != static_cast<UINT>(length))
            AfxThrowArchiveException(CArchiveException::endOfFile);
        // A refused image keeps its position empty; the rest loads.
        const std::string problem = ImageClaimProblem(bytes.data(), bytes.size(), listPixels);
        std::unique_ptr<CQVBitmap> image;
        if (problem.empty()) {
            image = CQVBitmap::FromPngBytes(bytes.data(), bytes.size());
        } else {
            // No bytes give an image without a display copy, which holds the position.
            image = CQVBitmap::FromPngBytes(nullptr, 0);
            const std::string text = "Image " + std::to_string(i + 1) + " of the schematic was left out: " + problem + ".";
            ShowMessageBox(text.c_str(), "", MB_OK);
        }
        // Locked for the append alone, not while decoding or while the message box waits.
        std::lock_guard lock(ImageListMutex());
        m_images.push_back(std::move(image));
    }
}

void SchematicImageList::Save(CArchive& archive) {
    ArchiveWriteInt32(archive, static_cast<int32_t>(m_images.size()));
    for (const auto& image : m_images) {
        std::vector<uint8_t> png;
        // An unused or undrawable image is written with length 0, so later images keep their
        // positions when the list is loaded again.
        if (image->GetDisplayBitmap() != nullptr && image->m_useCount > 0) {
            Gdiplus::Bitmap* encoded = image->GetSourceBitmap() != nullptr ? image->GetSourceBitmap() : image->GetDisplayBitmap();
            // A failed encoding may have left bytes behind; clearing them writes an empty entry.
            if (!encoded->SavePng(png))
                png.clear();
        }
        ArchiveWriteInt32(archive, static_cast<int32_t>(png.size()));
        if (!png.empty())
            archive.Write(png.data(), static_cast<UINT>(png.size()));
    }
}

// On a match the passed image is deleted on return, so the caller must go on with the returned
// pointer. An image already in this list must not be passed, since it would then have two owners.
CQVBitmap* SchematicImageList::Add(CQVBitmap* bitmap) {
    std::lock_guard lock(ImageListMutex());
    if (bitmap == nullptr)
        return nullptr;
    std::unique_ptr<CQVBitmap> added(bitmap);
    for (const auto& listed : m_images) {
        if (listed.get() != bitmap && listed->IsSameImage(*bitmap)) {
            ++listed->m_useCount;
            return listed.get();
        }
    }
    ++added->m_useCount;
    m_images.push_back(std::move(added));
    return bitmap;
}

// A file that exists but does not decode still adds an entry, one without a display copy; null
// means that no file exists at the path.
CQVBitmap* SchematicImageList::AddFromFile(const CString& path) {
    if (!PathExists(path))
        return nullptr;
    return Add(new CQVBitmap(path));
}

// Counts as a use, to be given back through Release; GetBitmapAt below does not.
CQVBitmap* SchematicImageList::GetAt(int index) {
    if (index < 0 || index >= GetCount())
        return nullptr;
    CQVBitmap* image = m_images[static_cast<size_t>(index)].get();
    ++image->m_useCount;
    return image;
}

Gdiplus::Bitmap* SchematicImageList::GetBitmapAt(int index) const {
    if (index < 0 || index >= GetCount())
        return nullptr;
    return m_images[static_cast<size_t>(index)]->GetDisplayBitmap();
}

// Compares addresses without reading the image, which lets Release look a pointer up before
// touching its count.
int SchematicImageList::IndexOf(const CQVBitmap* bitmap) const {
    for (size_t i = 0; i < m_images.size(); ++i) {
        if (m_images[i].get() == bitmap)
            return static_cast<int>(i);
    }
    return -1;
}

int SchematicImageList::FindSamePixels(Gdiplus::Bitmap* bitmap) const {
    if (bitmap == nullptr)
        return -1;
    for (size_t i = 0; i < m_images.size(); ++i) {
        Gdiplus::Bitmap* display = m_images[i]->GetDisplayBitmap();
        if (display != nullptr && BitmapsHaveSamePixels(display, bitmap))
            return static_cast<int>(i);
    }
    return -1;
}

// True means that the last use is gone, not that the image was freed.
bool SchematicImageList::Release(CQVBitmap* bitmap) {
    std::lock_guard lock(ImageListMutex());
    const int index = IndexOf(bitmap);
    if (index < 0)
        return false;
    if (--bitmap->m_useCount > 0)
        return false;
    const int32_t mode = RunMode.load();
    // In other modes the unused image stays listed, so positions hold until PurgeUnused. Erasing
    // here moves later images down by one.
    if (mode == 1 || mode == 2) {
        std::erase(m_backup, bitmap);
        m_images.erase(m_images.begin() + index);
    }
    return true;
}

void SchematicImageList::PurgeUnused(bool deleteImages) {
    std::lock_guard lock(ImageListMutex());
    // The stable partition keeps the used images in order and gathers the unused ones at the end.
    // Parked ones leave null pointers behind for the final erase; the others are freed by it.
    auto unused = std::stable_partition(m_images.begin(), m_images.end(),
                                        [](const std::unique_ptr<CQVBitmap>& image) { return image->m_useCount > 0; });
    for (auto it = unused; it != m_images.end(); ++it) {
        if (deleteImages)
            std::erase(m_backup, it->get());
        else
            m_parked.push_back(std::move(*it));
    }
    m_images.erase(unused, m_images.end());
}

// With A, B, C listed and B unused, the backup records A, B, C, the list becomes A, C and B is
// parked. Call RestoreBackup before the next backup, which would overwrite the recorded order.
void SchematicImageList::BackupAndPurge() {
    std::lock_guard lock(ImageListMutex());
    m_backup.clear();
    for (const auto& image : m_images)
        m_backup.push_back(image.get());
    // PurgeUnused locks the mutex again on this thread, so it has to be one that allows that.
    PurgeUnused(false);
}

// Rebuilds the recorded order from the images still listed and those parked. A recorded image
// found in neither place is skipped.
void SchematicImageList::RestoreBackup() {
    std::lock_guard lock(ImageListMutex());
    std::vector<std::unique_ptr<CQVBitmap>> listed = std::move(m_images);
    m_images.clear();
    auto take = [](std::vector<std::unique_ptr<CQVBitmap>>& from, CQVBitmap* wanted) {
        auto found = std::find_if(from.begin(), from.end(), [wanted](const auto& image) { return image.get() == wanted; });
        std::unique_ptr<CQVBitmap> image;
        if (found != from.end()) {
            image = std::move(*found);
            from.erase(found);
        }
        return image;
    };
    for (CQVBitmap* image : m_backup) {
        std::unique_ptr<CQVBitmap> restored = take(listed, image);
        if (!restored)
            restored = take(m_parked, image);
        if (restored)
            m_images.push_back(std::move(restored));
    }
    // Images added while the export ran are kept, after the restored ones.
    for (auto& image : listed)
        m_images.push_back(std::move(image));
}

// Built on the first call and shared by all later ones.
SchematicImageList& GetProcessImageList() {
    static SchematicImageList list;
    return list;
}
