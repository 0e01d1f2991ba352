// Our declarations of the GDI+ flat functions that the system calls, as the
// libgdiplus shared library exports them. Only what the wrappers use is here.
#pragma once

#include <cstdint>

namespace GdiplusFlat {

using GpStatus = int;
using PixelFormat = int;
using WINBOOL = int;
using ARGB = uint32_t;
using REAL = float;
using LANGID = uint16_t;
using GpUnit = int;
using GpDashStyle = int;
using GpStringAlignment = int;

struct GpImage;
struct GpBitmap;
struct GpStringFormat;
struct GpPen;
struct GpFontFamily;
struct GpFontCollection;
struct GpFont;

struct Guid {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
};

struct StartupInput {
    uint32_t GdiplusVersion = 1;
    void* DebugEventCallback = nullptr;
    WINBOOL SuppressBackgroundThread = 0;
    WINBOOL SuppressExternalCodecs = 0;
};

struct StartupOutput {
    void* NotificationHook = nullptr;
    void* NotificationUnhook = nullptr;
};

struct Rect {
    int X;
    int Y;
    int Width;
    int Height;
};

struct BitmapData {
    unsigned Width = 0;
    unsigned Height = 0;
    int Stride = 0;
    PixelFormat Format = 0;
    void* Scan0 = nullptr;
    uintptr_t Reserved = 0;
    // libgdiplus keeps its own lock state after the public fields.
    uint8_t LibraryState[128] = {};
};

struct ImageCodecInfo {
    Guid Clsid;
    Guid FormatID;
    const char16_t* CodecName;
    const char16_t* DllName;
    const char16_t* FormatDescription;
    const char16_t* FilenameExtension;
    const char16_t* MimeType;
    uint32_t Flags;
    uint32_t Version;
    uint32_t SigCount;
    uint32_t SigSize;
    const uint8_t* SigPattern;
    const uint8_t* SigMask;
};

// Stream callbacks of the delegate load and save functions; they carry no context.
using GetHeaderDelegate = int (*)(uint8_t* buffer, int size);
using GetBytesDelegate = int (*)(uint8_t* buffer, int size, WINBOOL peek);
using SeekDelegate = long (*)(int offset, int whence);
using PutBytesDelegate = int (*)(uint8_t* buffer, int size);
using CloseDelegate = void (*)();
using SizeDelegate = long (*)();

constexpr GpStatus Ok = 0;
constexpr GpStatus GenericError = 1;
constexpr GpStatus InvalidParameter = 2;
constexpr GpStatus OutOfMemory = 3;
constexpr GpStatus UnknownImageFormat = 13;
constexpr GpStatus FontFamilyNotFound = 14;
constexpr GpStatus GdiplusNotInitialized = 18;

constexpr PixelFormat PixelFormat32bppRGB = 0x00022009;
constexpr PixelFormat PixelFormat32bppARGB = 0x0026200A;
constexpr PixelFormat PixelFormat32bppPARGB = 0x000E200B;

constexpr unsigned ImageLockModeRead = 1;
constexpr unsigned ImageLockModeWrite = 2;

extern "C" {
GpStatus GdiplusStartup(uintptr_t* token, const StartupInput* input, StartupOutput* output);
GpStatus GdipLoadImageFromDelegate_linux(GetHeaderDelegate getHeader, GetBytesDelegate getBytes, PutBytesDelegate putBytes,
                                         SeekDelegate seek, CloseDelegate close, SizeDelegate size, GpImage** image);
GpStatus GdipSaveImageToDelegate_linux(GpImage* image, GetBytesDelegate getBytes, PutBytesDelegate putBytes, SeekDelegate seek,
                                       CloseDelegate close, SizeDelegate size, const Guid* encoder, const void* parameters);
GpStatus GdipCreateBitmapFromScan0(int width, int height, int stride, PixelFormat format, uint8_t* scan0, GpBitmap** bitmap);
GpStatus GdipCloneBitmapAreaI(int x, int y, int width, int height, PixelFormat format, GpBitmap* source, GpBitmap** clone);
GpStatus GdipDisposeImage(GpImage* image);
GpStatus GdipGetImageWidth(GpImage* image, unsigned* width);
GpStatus GdipGetImageHeight(GpImage* image, unsigned* height);
GpStatus GdipGetImagePixelFormat(GpImage* image, PixelFormat* format);
GpStatus GdipBitmapLockBits(GpBitmap* bitmap, const Rect* rect, unsigned flags, PixelFormat format, BitmapData* data);
GpStatus GdipBitmapUnlockBits(GpBitmap* bitmap, BitmapData* data);
GpStatus GdipGetImageEncodersSize(unsigned* count, unsigned* size);
GpStatus GdipGetImageEncoders(unsigned count, unsigned size, ImageCodecInfo* encoders);

GpStatus GdipCreateStringFormat(int attributes, LANGID language, GpStringFormat** format);
GpStatus GdipDeleteStringFormat(GpStringFormat* format);
GpStatus GdipSetStringFormatFlags(GpStringFormat* format, int flags);
GpStatus GdipGetStringFormatFlags(const GpStringFormat* format, int* flags);
GpStatus GdipSetStringFormatAlign(GpStringFormat* format, GpStringAlignment align);
GpStatus GdipGetStringFormatAlign(const GpStringFormat* format, GpStringAlignment* align);
GpStatus GdipSetStringFormatLineAlign(GpStringFormat* format, GpStringAlignment align);
GpStatus GdipGetStringFormatLineAlign(const GpStringFormat* format, GpStringAlignment* align);

GpStatus GdipCreatePen1(ARGB color, REAL width, GpUnit unit, GpPen** pen);
GpStatus GdipDeletePen(GpPen* pen);
GpStatus GdipSetPenDashStyle(GpPen* pen, GpDashStyle style);
GpStatus GdipGetPenDashStyle(GpPen* pen, GpDashStyle* style);
GpStatus GdipGetPenColor(GpPen* pen, ARGB* color);
GpStatus GdipGetPenWidth(GpPen* pen, REAL* width);
GpStatus GdipGetPenUnit(GpPen* pen, GpUnit* unit);

// Names are zero-terminated UTF-16.
GpStatus GdipCreateFontFamilyFromName(const char16_t* name, GpFontCollection* collection, GpFontFamily** family);
GpStatus GdipDeleteFontFamily(GpFontFamily* family);
GpStatus GdipCreateFont(const GpFontFamily* family, REAL emSize, int style, GpUnit unit, GpFont** font);
GpStatus GdipDeleteFont(GpFont* font);
GpStatus GdipGetFontSize(GpFont* font, REAL* size);
GpStatus GdipGetFontStyle(GpFont* font, int* style);
GpStatus GdipGetFontUnit(GpFont* font, GpUnit* unit);
}

}  // namespace GdiplusFlat
