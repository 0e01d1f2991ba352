/*
 * Starts GDI+ once, wraps native bitmaps in owning objects and moves encoded images through
 * memory. Loading and saving point one shared current stream at the caller's bytes, and the native
 * library reads or writes it through callbacks while a lock is held. Conversion to another pixel
 * format copies rows between two locked bitmaps, and saving uses it first when the picture is not
 * in one of three 32-bit formats. Bitmap methods pass native statuses through Keep(), which holds
 * the last failure. Writing a file starts only once encoding into memory has succeeded.
 */
#include "platform/gdiplus/Gdiplus.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>

#include "platform/gdiplus/ImageHeader.h"
#include "platform/win/UserFile.h"

namespace Gdiplus {

namespace {

// The delegate functions carry no context: one stream at a time is current,
// under this lock, for as long as a load or save call runs.
struct DelegateStream {
    // Borrowed from the caller, and must stay alive until the native load call returns.
    const uint8_t* input = nullptr;
    // Non-null marks a saving stream: size and data then come from the vector, and input and size
    // are ignored.
    std::vector<uint8_t>* output = nullptr;
    size_t size = 0;
    // May lie beyond the end of the output after a seek; PutBytes fills the gap and GetBytes finds
    // nothing to read there.
    size_t position = 0;
};

std::mutex s_delegateLock;
// Set by CurrentStream for one native call and null otherwise; the callbacks use it without a
// check.
DelegateStream* s_stream = nullptr;

size_t StreamSize() {
    return s_stream->output != nullptr ? s_stream->output->size() : s_stream->size;
}

// Copies what is left, up to size, and returns that count, 0 at the end. With peek set the
// position does not move.
int GetBytes(uint8_t* buffer, int size, GdiplusFlat::WINBOOL peek) {
    if (buffer == nullptr || size < 0)
        return -1;
    // The min keeps the unsigned subtraction from wrapping: with 10 bytes and position 15 it gives
    // 10 - 10 = 0, not a huge count.
    const size_t available = StreamSize() - std::min(s_stream->position, StreamSize());
    const size_t count = std::min(static_cast<size_t>(size), available);
    const uint8_t* data = s_stream->output != nullptr ? s_stream->output->data() : s_stream->input;
    if (count > 0)
        std::memcpy(buffer, data + s_stream->position, count);
    if (!peek)
        s_stream->position += count;
    return static_cast<int>(count);
}

// Peeks, so the library can recognise the format and still decode from the same position.
int GetHeader(uint8_t* buffer, int size) { return GetBytes(buffer, size, 1); }

// Returns the new position as lseek does, not 0 as fseek does. With 10 bytes, SEEK_END and -4 give
// 6. A refused seek returns -1 and leaves the position alone.
long Seek(int offset, int whence) {
    long base = 0;
    if (whence == SEEK_CUR)
        base = static_cast<long>(s_stream->position);
    else if (whence == SEEK_END)
        base = static_cast<long>(StreamSize());
    else if (whence != SEEK_SET)
        return -1;
    const long target = base + offset;
    // Encoders (libtiff) may seek past the end of what they wrote; reading may not.
    if (target < 0 || (s_stream->output == nullptr && static_cast<size_t>(target) > StreamSize()))
        return -1;
    s_stream->position = static_cast<size_t>(target);
    return target;
}

int PutBytes(uint8_t* buffer, int size) {
    if (s_stream->output == nullptr || buffer == nullptr || size < 0)
        return -1;
    std::vector<uint8_t>& bytes = *s_stream->output;
    // Writing inside the output overwrites, writing past it grows it. With 10 bytes, position 12
    // and size 4 the vector becomes 16 long, and bytes 10 and 11 are zero.
    if (s_stream->position + static_cast<size_t>(size) > bytes.size())
        bytes.resize(s_stream->position + static_cast<size_t>(size));
    // data() is taken after the resize, which may have moved the bytes.
    std::memcpy(bytes.data() + s_stream->position, buffer, static_cast<size_t>(size));
    s_stream->position += static_cast<size_t>(size);
    return size;
}

// Nothing to release: the bytes belong to whoever started the load or save.
void Close() {}

long Size() { return static_cast<long>(StreamSize()); }

uint32_t Premultiply(uint32_t pixel) {
    const uint32_t alpha = pixel >> 24;
    uint32_t result = alpha << 24;
    for (int shift : {0, 8, 16})
        result |= (((pixel >> shift) & 0xFF) * alpha + 127) / 255 << shift;
    return result;
}

// Makes a stream current for one native call. The lock is taken before s_stream is set and
// released after it is cleared, since members are destroyed after the destructor body. The mutex
// is not recursive, so a thread must not nest two of these.
class CurrentStream {
public:
    explicit CurrentStream(DelegateStream& stream) : m_lock(s_delegateLock) { s_stream = &stream; }
    ~CurrentStream() { s_stream = nullptr; }
    CurrentStream(const CurrentStream&) = delete;
    CurrentStream& operator=(const CurrentStream&) = delete;

private:
    std::lock_guard<std::mutex> m_lock;
};

}  // namespace

// The first result is kept, failure included: later calls return it without trying again. Callers
// arriving during the start wait in call_once.
Status EnsureGdiplusStarted() {
    static std::once_flag started;
    static Status status = GdiplusFlat::GenericError;
    std::call_once(started, [] {
        // The token serves only for shutting GDI+ down, which does not happen, so it is dropped.
        uintptr_t token = 0;
        GdiplusFlat::StartupInput input;
        GdiplusFlat::StartupOutput output;
        status = GdiplusFlat::GdiplusStartup(&token, &input, &output);
    });
    return status;
}

Bitmap::Bitmap(int width, int height, PixelFormat format) {
    EnsureGdiplusStarted();
    // Stride 0 and null pixels make the library allocate the memory itself. A failure shows in
    // GetLastStatus().
    Keep(GdiplusFlat::GdipCreateBitmapFromScan0(width, height, 0, format, nullptr, &m_bitmap));
}

Bitmap::~Bitmap() {
    if (m_bitmap != nullptr)
        GdiplusFlat::GdipDisposeImage(Image());
}

Status Bitmap::Keep(Status status) const {
    if (status != GdiplusFlat::Ok)
        m_lastStatus = status;
    return status;
}

std::unique_ptr<Bitmap> Bitmap::FromBytes(const uint8_t* bytes, size_t size) {
    // The callbacks count in int, hence the upper limit on the size.
    if (bytes == nullptr || size == 0 || size > static_cast<size_t>(INT32_MAX) || EnsureGdiplusStarted() != GdiplusFlat::Ok)
        return nullptr;
    DelegateStream stream;
    stream.input = bytes;
    stream.size = size;
    GdiplusFlat::GpImage* image = nullptr;
    GdiplusFlat::GpStatus status;
    {
        // The inner scope gives up the lock as soon as the native call returns.
        CurrentStream current(stream);
        status = GdiplusFlat::GdipLoadImageFromDelegate_linux(GetHeader, GetBytes, PutBytes, Seek, Close, Size, &image);
    }
    if (status != GdiplusFlat::Ok || image == nullptr)
        return nullptr;
    return std::unique_ptr<Bitmap>(new Bitmap(reinterpret_cast<GdiplusFlat::GpBitmap*>(image)));
}

std::unique_ptr<Bitmap> Bitmap::FromFile(const std::string& nativePath) {
    std::ifstream in(nativePath, std::ios::binary);
    if (!in)
        return nullptr;
    // Stream buffer iterators deliver raw bytes without skipping white space, and the braces keep
    // the line from being read as a function declaration.
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return DecodeCheckedImage(bytes.data(), bytes.size());
}

std::unique_ptr<Bitmap> Bitmap::WithoutImage(Status status) {
    std::unique_ptr<Bitmap> empty(new Bitmap(nullptr));
    // An object without an image must not answer Ok, so that status is replaced.
    empty->m_lastStatus = status == GdiplusFlat::Ok ? GdiplusFlat::InvalidParameter : status;
    return empty;
}

Status Bitmap::GetPixel(int x, int y, GdiplusFlat::ARGB* colour) {
    if (m_bitmap == nullptr || colour == nullptr)
        return Keep(GdiplusFlat::InvalidParameter);
    return Keep(GdiplusFlat::GdipBitmapGetPixel(m_bitmap, x, y, colour));
}

Status Bitmap::SetPixel(int x, int y, GdiplusFlat::ARGB colour) {
    if (m_bitmap == nullptr)
        return Keep(GdiplusFlat::InvalidParameter);
    return Keep(GdiplusFlat::GdipBitmapSetPixel(m_bitmap, x, y, colour));
}

std::unique_ptr<Bitmap> Bitmap::Clone(int x, int y, int width, int height, PixelFormat format) {
    GdiplusFlat::GpBitmap* clone = nullptr;
    if (m_bitmap == nullptr ||
        Keep(GdiplusFlat::GdipCloneBitmapAreaI(x, y, width, height, format, m_bitmap, &clone)) != GdiplusFlat::Ok)
        return nullptr;
    std::unique_ptr<Bitmap> copy(new Bitmap(clone));
    // The native clone may still be in the source's format, so the result is checked before it is
    // trusted to be in the requested one.
    if (copy->GetPixelFormat() == format)
        return copy;
    return copy->ConvertedTo(format);
}

// libgdiplus clones keep their source's format: convert through locked bits.
std::unique_ptr<Bitmap> Bitmap::ConvertedTo(PixelFormat format) {
    const unsigned width = GetWidth();
    const unsigned height = GetHeight();
    auto converted = std::make_unique<Bitmap>(static_cast<int>(width), static_cast<int>(height), format);
    if (converted->m_bitmap == nullptr || converted->GetPixelFormat() != format) {
        Keep(GdiplusFlat::GenericError);
        return nullptr;
    }
    // Read straight colours; premultiplying is ours, as libgdiplus hands the
    // bits of a premultiplied lock through unchanged.
    const PixelFormat readFormat = format == PixelFormat32bppPARGB ? PixelFormat32bppARGB : format;
    BitmapBits from(*this, ImageLockModeRead, readFormat);
    // Both locks end when this function returns. The new bitmap is on the heap, so handing over
    // its pointer does not disturb the reference held here, and it is unlocked before the caller
    // can use it.
    BitmapBits to(*converted, ImageLockModeWrite, format);
    if (!from.Ok() || !to.Ok()) {
        Keep(GdiplusFlat::GenericError);
        return nullptr;
    }
    for (unsigned row = 0; row < height; ++row) {
        // Rows are handled as 32-bit pixels, so both lock formats must have 32 bits.
        const uint32_t* source = from.Row(row);
        uint32_t* target = to.Row(row);
        for (unsigned x = 0; x < width; ++x)
            target[x] = format == PixelFormat32bppPARGB ? Premultiply(source[x]) : source[x];
    }
    return converted;
}

unsigned Bitmap::GetWidth() const {
    unsigned width = 0;
    if (m_bitmap != nullptr)
        Keep(GdiplusFlat::GdipGetImageWidth(Image(), &width));
    return width;
}

unsigned Bitmap::GetHeight() const {
    unsigned height = 0;
    if (m_bitmap != nullptr)
        Keep(GdiplusFlat::GdipGetImageHeight(Image(), &height));
    return height;
}

PixelFormat Bitmap::GetPixelFormat() const {
    PixelFormat format = 0;
    if (m_bitmap != nullptr)
        Keep(GdiplusFlat::GdipGetImagePixelFormat(Image(), &format));
    return format;
}

// The same BitmapData must go to UnlockBits() unchanged, because the library keeps its lock state
// inside it.
Status Bitmap::LockBits(const Rect* rect, unsigned flags, PixelFormat format, BitmapData* data) {
    if (m_bitmap == nullptr)
        return Keep(GdiplusFlat::InvalidParameter);
    return Keep(GdiplusFlat::GdipBitmapLockBits(m_bitmap, rect, flags, format, data));
}

Status Bitmap::SetPalette(const GdiplusFlat::ColorPalette* palette) {
    if (m_bitmap == nullptr)
        return Keep(GdiplusFlat::InvalidParameter);
    return Keep(GdiplusFlat::GdipSetImagePalette(Image(), palette));
}

Status Bitmap::GetPalette(GdiplusFlat::ColorPalette* palette) {
    if (m_bitmap == nullptr)
        return Keep(GdiplusFlat::InvalidParameter);
    return Keep(GdiplusFlat::GdipGetImagePalette(Image(), palette, static_cast<int>(sizeof *palette)));
}

Status Bitmap::UnlockBits(BitmapData* data) {
    if (m_bitmap == nullptr)
        return Keep(GdiplusFlat::InvalidParameter);
    return Keep(GdiplusFlat::GdipBitmapUnlockBits(m_bitmap, data));
}

Status Bitmap::Save(const CLSID& encoder, std::vector<uint8_t>& bytes) {
    bytes.clear();
    if (m_bitmap == nullptr)
        return Keep(GdiplusFlat::InvalidParameter);
    // libgdiplus's JPEG encoder garbles 24-bit pictures and others refuse
    // indexed ones: every encoder is given 32 bits.
    const PixelFormat format = GetPixelFormat();
    // The converted copy is 32bppARGB, so the nested Save() skips this branch and the recursion
    // ends there. It also runs before this call takes the stream lock, which could not be taken
    // twice.
    if (format != PixelFormat32bppARGB && format != PixelFormat32bppPARGB && format != PixelFormat32bppRGB) {
        std::unique_ptr<Bitmap> converted =
            Clone(0, 0, static_cast<int>(GetWidth()), static_cast<int>(GetHeight()), PixelFormat32bppARGB);
        if (!converted)
            return Keep(GdiplusFlat::GenericError);
        return Keep(converted->Save(encoder, bytes));
    }
    DelegateStream stream;
    stream.output = &bytes;
    CurrentStream current(stream);
    return Keep(GdiplusFlat::GdipSaveImageToDelegate_linux(Image(), GetBytes, PutBytes, Seek, Close, Size, &encoder, nullptr));
}

bool Bitmap::SavePng(std::vector<uint8_t>& bytes) {
    CLSID png{};
    if (GetEncoderClsid(u"image/png", &png) < 0) {
        bytes.clear();
        return false;
    }
    // An encoder that reports Ok without writing a byte counts as failed.
    return Save(png, bytes) == GdiplusFlat::Ok && !bytes.empty();
}

Status Bitmap::SaveToFile(const std::string& nativePath, const CLSID& encoder) {
    std::vector<uint8_t> bytes;
    const Status encoded = Save(encoder, bytes);
    if (encoded != GdiplusFlat::Ok)
        return encoded;
    if (bytes.empty())
        return Keep(GdiplusFlat::GenericError);
    try {
        ReplacingFileWriter writer(nativePath);
        writer.Write(bytes);
        writer.Commit();
    } catch (const UserFileError&) {
        // Only UserFileError becomes a status; other exceptions go on to the caller.
        return Keep(GdiplusFlat::Win32Error);
    }
    return GdiplusFlat::Ok;
}

// Keeps a reference, so the bitmap must outlive this object. A bitmap without an image has size 0
// and is not locked.
BitmapBits::BitmapBits(Bitmap& bitmap, unsigned flags, PixelFormat format) : m_bitmap(bitmap) {
    const Rect all{0, 0, static_cast<int>(bitmap.GetWidth()), static_cast<int>(bitmap.GetHeight())};
    m_locked = all.Width > 0 && all.Height > 0 && bitmap.LockBits(&all, flags, format, &m_data) == GdiplusFlat::Ok;
}

BitmapBits::~BitmapBits() {
    if (m_locked)
        m_bitmap.UnlockBits(&m_data);
}

// Valid only while Ok() is true. The row number is made signed first because Stride may be
// negative: row 2 at stride -400 lies 800 bytes before Scan0.
uint32_t* BitmapBits::Row(unsigned y) const {
    return reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(m_data.Scan0) + static_cast<ptrdiff_t>(y) * m_data.Stride);
}

std::u16string ImageMimeType(const char* format) {
    std::u16string mime = u"image/";
    // A null format gives just "image/". Going through unsigned char keeps byte 0xE9 as 0x00E9
    // instead of sign-extending it.
    for (const char* c = format; c != nullptr && *c != 0; ++c)
        mime.push_back(static_cast<char16_t>(static_cast<unsigned char>(*c)));
    return mime;
}

int GetEncoderClsid(const char16_t* mimeType, CLSID* clsid) {
    if (mimeType == nullptr || EnsureGdiplusStarted() != GdiplusFlat::Ok)
        return -1;
    unsigned count = 0, size = 0;
    if (GdiplusFlat::GdipGetImageEncodersSize(&count, &size) != GdiplusFlat::Ok || count == 0 ||
        size < count * sizeof(GdiplusFlat::ImageCodecInfo))
        return -1;
    // The codec records are followed by their strings in the same block.
    std::vector<uint64_t> block((size + sizeof(uint64_t) - 1) / sizeof(uint64_t));
    // The block is made of 64-bit words so that the records' pointers are aligned. Its length
    // rounds up: 100 bytes take (100 + 7) / 8 = 13 words.
    auto* codecs = reinterpret_cast<GdiplusFlat::ImageCodecInfo*>(block.data());
    if (GdiplusFlat::GdipGetImageEncoders(count, size, codecs) != GdiplusFlat::Ok)
        return -1;
    const std::u16string wanted(mimeType);
    for (unsigned i = 0; i < count; ++i) {
        // MimeType points into the block, so it is compared while the block lives; the class id is
        // copied out by value.
        if (codecs[i].MimeType != nullptr && wanted == codecs[i].MimeType) {
            if (clsid != nullptr)
                *clsid = codecs[i].Clsid;
            return static_cast<int>(i);
        }
    }
    return -1;
}

CLSID FindImageEncoderClsid(const char16_t* mimeType) {
    CLSID clsid{};
    GetEncoderClsid(mimeType, &clsid);
    return clsid;
}

}  // namespace Gdiplus
