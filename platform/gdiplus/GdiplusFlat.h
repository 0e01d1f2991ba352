// Our declarations of the GDI+ flat functions that the system calls, as the
// libgdiplus shared library exports them. Only what the wrappers use is here.
#pragma once

#include <cstdint>

#include "platform/gdiplus/GdiplusFwd.h"

namespace Gdiplus {

// Rows of a 5 x 5 colour matrix: red, green, blue, alpha, translation. A
// struct of its own, so that headers may declare it without this one.
struct ColorMatrix {
    // m[row][column]: the row is the incoming channel and the column the resulting one. Row 4 is
    // added as a constant, so m[4][0] = 0.5 raises red by half its range.
    float m[5][5];
};

}  // namespace Gdiplus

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

// Opaque handle types: they are declared without a body and used through pointers alone, so the
// library's own layouts do not matter here.
struct GpImage;
// The library treats a bitmap as a kind of image, but the compiler knows no relation between these
// two types, so passing one as the other takes a reinterpret_cast.
struct GpBitmap;
struct GpStringFormat;
struct GpPen;
struct GpFontFamily;
struct GpFontCollection;
struct GpFont;
struct GpGraphics;
struct GpBrush;
struct GpPath;
struct GpMatrix;
struct GpRegion;
struct GpImageAttributes;
struct GpCustomLineCap;

using PointF = Gdiplus::PointF;
using RectF = Gdiplus::RectF;

using ColorMatrix = Gdiplus::ColorMatrix;

// Laid out as a Windows GUID: 4 + 2 + 2 + 8 = 16 bytes without padding. The library reads and
// writes it by address, so the order and widths must stay.
struct Guid {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
};

// Read by the library by address, so field order and types are part of the binary interface. The
// defaults are what a plain start needs.
struct StartupInput {
    uint32_t GdiplusVersion = 1;
    void* DebugEventCallback = nullptr;
    // With 0 the library looks after its background work itself, and the caller need not use the
    // hooks in StartupOutput.
    WINBOOL SuppressBackgroundThread = 0;
    WINBOOL SuppressExternalCodecs = 0;
};

struct StartupOutput {
    void* NotificationHook = nullptr;
    void* NotificationUnhook = nullptr;
};

// Width and Height are extents, not a right and bottom edge: X 10 with Width 5 covers columns 10
// to 14.
struct Rect {
    int X;
    int Y;
    int Width;
    int Height;
};

// A palette of up to 256 entries; GDI+ reads Count entries.
struct ColorPalette {
    // A combination of bits such as PaletteFlagsGrayScale, not a single choice.
    unsigned Flags = 0;
    unsigned Count = 0;
    // GDI+ treats this as an array of variable length at the end of the structure; here it has its
    // full 256 entries. The whole is 4 + 4 + 256 * 4 = 1032 bytes, the size Bitmap::GetPalette()
    // passes.
    ARGB Entries[256] = {};
};
constexpr unsigned PaletteFlagsGrayScale = 2;

// Filled by the lock call and read back by the unlock call, so the public fields must keep this
// order and the object must live until the unlock.
struct BitmapData {
    unsigned Width = 0;
    unsigned Height = 0;
    // Bytes from one row to the next, not pixels. It can exceed the width times the pixel size,
    // and is negative when rows are stored bottom-up.
    int Stride = 0;
    PixelFormat Format = 0;
    // First pixel of the first locked row; it must not be used after the unlock.
    void* Scan0 = nullptr;
    uintptr_t Reserved = 0;
    // libgdiplus keeps its own lock state after the public fields.
    uint8_t LibraryState[128] = {};
};

// Written by the library as an array, so the layout must match its own. The pointers lead into the
// same block behind the records and are good only while that block exists.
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
    // SigCount signatures of SigSize bytes each, one after another; SigMask has the same layout
    // and tells which bits of a file's bytes are compared.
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

// These are the library's own status numbers. The gaps are statuses without a name here, so code
// should compare with Ok rather than expect only the listed values.
constexpr GpStatus Ok = 0;
constexpr GpStatus GenericError = 1;
constexpr GpStatus InvalidParameter = 2;
constexpr GpStatus OutOfMemory = 3;
constexpr GpStatus Win32Error = 7;
constexpr GpStatus UnknownImageFormat = 13;
constexpr GpStatus FontFamilyNotFound = 14;
constexpr GpStatus GdiplusNotInitialized = 18;

// Bits 8 to 15 of a format hold the bits per pixel: (0x00021808 >> 8) & 0xFF is 0x18, or 24. For
// this format that gives 8, and the pixel bytes are indexes into the palette.
constexpr PixelFormat PixelFormat8bppIndexed = 0x00030803;
constexpr PixelFormat PixelFormat16bppRGB555 = 0x00021005;
constexpr PixelFormat PixelFormat24bppRGB = 0x00021808;
// Has 32 bits per pixel, but the fourth byte carries no alpha.
constexpr PixelFormat PixelFormat32bppRGB = 0x00022009;
constexpr PixelFormat PixelFormat32bppARGB = 0x0026200A;
// Colours are already multiplied by alpha: half-transparent white is stored as 0x80808080, where
// 32bppARGB has 0x80FFFFFF.
constexpr PixelFormat PixelFormat32bppPARGB = 0x000E200B;

// Lock modes are bits: read and write together are 1 | 2 = 3.
constexpr unsigned ImageLockModeRead = 1;
constexpr unsigned ImageLockModeWrite = 2;

extern "C" {
// C linkage keeps the names unmangled, as the library exports them. The functions return a status
// and hand results out through pointers. Startup has to succeed before the others are used.
GpStatus GdiplusStartup(uintptr_t* token, const StartupInput* input, StartupOutput* output);
// The callbacks have no context argument, so they must find their stream through shared state,
// which has to stay set for the whole call.
GpStatus GdipLoadImageFromDelegate_linux(GetHeaderDelegate getHeader, GetBytesDelegate getBytes, PutBytesDelegate putBytes,
                                         SeekDelegate seek, CloseDelegate close, SizeDelegate size, GpImage** image);
// The encoder may read and seek as well as write, so the target must allow random access. Null
// parameters leave the encoder at its defaults.
GpStatus GdipSaveImageToDelegate_linux(GpImage* image, GetBytesDelegate getBytes, PutBytesDelegate putBytes, SeekDelegate seek,
                                       CloseDelegate close, SizeDelegate size, const Guid* encoder, const void* parameters);
// With a null scan0 the library allocates the pixels and the stride may be 0. Pixels passed in are
// used in place and must outlive the bitmap.
GpStatus GdipCreateBitmapFromScan0(int width, int height, int stride, PixelFormat format, uint8_t* scan0, GpBitmap** bitmap);
GpStatus GdipCloneBitmapAreaI(int x, int y, int width, int height, PixelFormat format, GpBitmap* source, GpBitmap** clone);
// Also releases bitmaps, which have no dispose function of their own here.
GpStatus GdipDisposeImage(GpImage* image);
GpStatus GdipGetImageWidth(GpImage* image, unsigned* width);
GpStatus GdipGetImageHeight(GpImage* image, unsigned* height);
GpStatus GdipGetImagePixelFormat(GpImage* image, PixelFormat* format);
// A successful lock must be paired with GdipBitmapUnlockBits on the same data; for a write lock,
// that is when changes are sure to reach the bitmap.
GpStatus GdipBitmapLockBits(GpBitmap* bitmap, const Rect* rect, unsigned flags, PixelFormat format, BitmapData* data);
GpStatus GdipBitmapUnlockBits(GpBitmap* bitmap, BitmapData* data);
GpStatus GdipSetImagePalette(GpImage* image, const ColorPalette* palette);
// size is the room in bytes, header included, not a number of entries.
GpStatus GdipGetImagePalette(GpImage* image, ColorPalette* palette, int size);
GpStatus GdipBitmapGetPixel(GpBitmap* bitmap, int x, int y, ARGB* colour);
GpStatus GdipBitmapSetPixel(GpBitmap* bitmap, int x, int y, ARGB colour);
// size counts bytes and includes the strings behind the records, so it exceeds count *
// sizeof(ImageCodecInfo). Both numbers go unchanged into GdipGetImageEncoders.
GpStatus GdipGetImageEncodersSize(unsigned* count, unsigned* size);
GpStatus GdipGetImageEncoders(unsigned count, unsigned size, ImageCodecInfo* encoders);

GpStatus GdipCreateStringFormat(int attributes, LANGID language, GpStringFormat** format);
GpStatus GdipDeleteStringFormat(GpStringFormat* format);
// Replaces the whole set of flags. To add one, read the current flags, combine them and write the
// result back.
GpStatus GdipSetStringFormatFlags(GpStringFormat* format, int flags);
GpStatus GdipGetStringFormatFlags(const GpStringFormat* format, int* flags);
GpStatus GdipSetStringFormatAlign(GpStringFormat* format, GpStringAlignment align);
GpStatus GdipGetStringFormatAlign(const GpStringFormat* format, GpStringAlignment* align);
// Places the lines within the layout rectangle across the reading direction, where
// GdipSetStringFormatAlign works along it.
GpStatus GdipSetStringFormatLineAlign(GpStringFormat* format, GpStringAlignment align);
GpStatus GdipGetStringFormatLineAlign(const GpStringFormat* format, GpStringAlignment* align);

GpStatus GdipCreatePen1(ARGB color, REAL width, GpUnit unit, GpPen** pen);
GpStatus GdipCreatePen2(GpBrush* brush, REAL width, GpUnit unit, GpPen** pen);
GpStatus GdipDeletePen(GpPen* pen);
GpStatus GdipSetPenDashStyle(GpPen* pen, GpDashStyle style);
GpStatus GdipGetPenDashStyle(GpPen* pen, GpDashStyle* style);
GpStatus GdipGetPenColor(GpPen* pen, ARGB* color);
GpStatus GdipGetPenWidth(GpPen* pen, REAL* width);
GpStatus GdipGetPenUnit(GpPen* pen, GpUnit* unit);

// Names are zero-terminated UTF-16.
GpStatus GdipCreateFontFamilyFromName(const char16_t* name, GpFontCollection* collection, GpFontFamily** family);
GpStatus GdipDeleteFontFamily(GpFontFamily* family);
// Answers in design units of the face, as do the ascent and descent. With an em of 2048 and an
// ascent of 1854, a 16-pixel font rises 16 * 1854 / 2048, about 14.5 pixels.
GpStatus GdipGetEmHeight(const GpFontFamily* family, int style, std::uint16_t* emHeight);
GpStatus GdipGetCellAscent(const GpFontFamily* family, int style, std::uint16_t* ascent);
GpStatus GdipGetCellDescent(const GpFontFamily* family, int style, std::uint16_t* descent);
// emSize is measured in unit, so the same number gives a different size in points than in pixels.
GpStatus GdipCreateFont(const GpFontFamily* family, REAL emSize, int style, GpUnit unit, GpFont** font);
GpStatus GdipDeleteFont(GpFont* font);
GpStatus GdipGetFontSize(GpFont* font, REAL* size);
GpStatus GdipGetFontStyle(GpFont* font, int* style);
GpStatus GdipGetFontUnit(GpFont* font, GpUnit* unit);

GpStatus GdipSetPenStartCap(GpPen* pen, int cap);
GpStatus GdipSetPenEndCap(GpPen* pen, int cap);
GpStatus GdipGetPenEndCap(GpPen* pen, int* cap);
GpStatus GdipSetPenWidth(GpPen* pen, REAL width);
GpStatus GdipSetPenColor(GpPen* pen, ARGB color);
// Lengths are multiples of the pen width: {3, 1} on a pen 2 wide draws dashes of 6 and gaps of 2.
GpStatus GdipSetPenDashArray(GpPen* pen, const REAL* dashes, int count);
GpStatus GdipSetPenMode(GpPen* pen, int mode);
GpStatus GdipClonePen(GpPen* pen, GpPen** clone);
GpStatus GdipSetPenLineJoin(GpPen* pen, int join);
GpStatus GdipGetPenLineJoin(GpPen* pen, int* join);

// The graphics draws into the image itself, so it should be deleted before the image is disposed
// of.
GpStatus GdipGetImageGraphicsContext(GpImage* image, GpGraphics** graphics);
GpStatus GdipDeleteGraphics(GpGraphics* graphics);
GpStatus GdipSetSmoothingMode(GpGraphics* graphics, int mode);
GpStatus GdipGetSmoothingMode(GpGraphics* graphics, int* mode);
GpStatus GdipSetTextRenderingHint(GpGraphics* graphics, int hint);
GpStatus GdipSetCompositingMode(GpGraphics* graphics, int mode);
GpStatus GdipSetPixelOffsetMode(GpGraphics* graphics, int mode);
GpStatus GdipGetPixelOffsetMode(GpGraphics* graphics, int* mode);
GpStatus GdipSetInterpolationMode(GpGraphics* graphics, int mode);
// combineMode decides how the shape joins the present clip; replacing it and intersecting with it
// are different modes.
GpStatus GdipSetClipRect(GpGraphics* graphics, REAL x, REAL y, REAL width, REAL height, int combineMode);
GpStatus GdipSetClipRegion(GpGraphics* graphics, GpRegion* region, int combineMode);
GpStatus GdipSetClipPath(GpGraphics* graphics, GpPath* path, int combineMode);
// Copies the clip into a region the caller has already created; no new handle is made.
GpStatus GdipGetClip(GpGraphics* graphics, GpRegion* region);
GpStatus GdipGetClipBounds(GpGraphics* graphics, RectF* rect);
GpStatus GdipResetClip(GpGraphics* graphics);
// order tells whether the step applies before or after the present transform. With a translation
// by 10 in place, a prepended scale of 2 takes 5 to 5 * 2 + 10 = 20, and an appended one to (5 +
// 10) * 2 = 30.
GpStatus GdipTranslateWorldTransform(GpGraphics* graphics, REAL dx, REAL dy, int order);
GpStatus GdipScaleWorldTransform(GpGraphics* graphics, REAL sx, REAL sy, int order);
// Angles are in degrees, and positive ones turn clockwise because y grows downwards.
GpStatus GdipRotateWorldTransform(GpGraphics* graphics, REAL angle, int order);
GpStatus GdipMultiplyWorldTransform(GpGraphics* graphics, const GpMatrix* matrix, int order);
GpStatus GdipSetWorldTransform(GpGraphics* graphics, GpMatrix* matrix);
GpStatus GdipGetWorldTransform(GpGraphics* graphics, GpMatrix* matrix);
GpStatus GdipResetWorldTransform(GpGraphics* graphics);
// Writes the colour over the pixels instead of blending it, so a transparent colour erases them.
GpStatus GdipGraphicsClear(GpGraphics* graphics, ARGB color);
GpStatus GdipFillRectangle(GpGraphics* graphics, GpBrush* brush, REAL x, REAL y, REAL width, REAL height);
// The outline is centred on the rectangle's edges, so half the pen width falls outside the given
// size.
GpStatus GdipDrawRectangle(GpGraphics* graphics, GpPen* pen, REAL x, REAL y, REAL width, REAL height);
GpStatus GdipDrawLine(GpGraphics* graphics, GpPen* pen, REAL x1, REAL y1, REAL x2, REAL y2);
GpStatus GdipFillEllipse(GpGraphics* graphics, GpBrush* brush, REAL x, REAL y, REAL width, REAL height);
GpStatus GdipDrawEllipse(GpGraphics* graphics, GpPen* pen, REAL x, REAL y, REAL width, REAL height);
// The arc is part of the ellipse inside the rectangle. Angles are in degrees clockwise from the
// positive x axis, and the second is a sweep, not an end angle: 90 and 90 run from the bottom to
// the left.
GpStatus GdipDrawArc(GpGraphics* graphics, GpPen* pen, REAL x, REAL y, REAL width, REAL height, REAL startAngle,
                     REAL sweepAngle);
GpStatus GdipFillPath(GpGraphics* graphics, GpBrush* brush, GpPath* path);
GpStatus GdipDrawPath(GpGraphics* graphics, GpPen* pen, GpPath* path);
GpStatus GdipFillRegion(GpGraphics* graphics, GpBrush* brush, GpRegion* region);
GpStatus GdipDrawImage(GpGraphics* graphics, GpImage* image, REAL x, REAL y);
GpStatus GdipDrawImageI(GpGraphics* graphics, GpImage* image, int x, int y);
GpStatus GdipDrawImageRect(GpGraphics* graphics, GpImage* image, REAL x, REAL y, REAL width, REAL height);
GpStatus GdipDrawImageRectI(GpGraphics* graphics, GpImage* image, int x, int y, int width, int height);
// The source rectangle, measured in srcUnit, is scaled to fill the destination; unequal
// proportions stretch the picture.
GpStatus GdipDrawImageRectRect(GpGraphics* graphics, GpImage* image, REAL dstX, REAL dstY, REAL dstWidth, REAL dstHeight,
                               REAL srcX, REAL srcY, REAL srcWidth, REAL srcHeight, GpUnit srcUnit,
                               const GpImageAttributes* attributes, void* abortCallback, void* callbackData);
// length counts UTF-16 code units, not characters, so a surrogate pair counts as 2.
GpStatus GdipDrawString(GpGraphics* graphics, const char16_t* text, int length, const GpFont* font,
                        const RectF* layout, const GpStringFormat* format, const GpBrush* brush);
GpStatus GdipMeasureString(GpGraphics* graphics, const char16_t* text, int length, const GpFont* font,
                           const RectF* layout, const GpStringFormat* format, RectF* bounds, int* codepointsFitted,
                           int* linesFilled);

GpStatus GdipCreateSolidFill(ARGB color, GpBrush** brush);
GpStatus GdipGetSolidFillColor(GpBrush* brush, ARGB* color);
// Deletes brushes of any kind: solid, gradient or texture.
GpStatus GdipDeleteBrush(GpBrush* brush);
GpStatus GdipCreateLineBrush(const PointF* from, const PointF* to, ARGB color1, ARGB color2, int wrapMode,
                             GpBrush** brush);
GpStatus GdipCreateLineBrushFromRectWithAngle(const RectF* rect, ARGB color1, ARGB color2, REAL angle,
                                              WINBOOL angleIsScalable, int wrapMode, GpBrush** brush);
GpStatus GdipCreatePathGradientFromPath(const GpPath* path, GpBrush** brush);
GpStatus GdipSetPathGradientCenterColor(GpBrush* brush, ARGB color);
// count goes in as the number of colours and is written by the call, so it must be a variable that
// may change.
GpStatus GdipSetPathGradientSurroundColorsWithCount(GpBrush* brush, const ARGB* colors, int* count);
GpStatus GdipSetPathGradientCenterPoint(GpBrush* brush, const PointF* point);
GpStatus GdipGetPathGradientCenterPoint(GpBrush* brush, PointF* point);
GpStatus GdipSetPathGradientFocusScales(GpBrush* brush, REAL xScale, REAL yScale);
GpStatus GdipGetPathGradientFocusScales(GpBrush* brush, REAL* xScale, REAL* yScale);
GpStatus GdipCreateTexture(GpImage* image, int wrapMode, GpBrush** brush);
GpStatus GdipScaleTextureTransform(GpBrush* brush, REAL sx, REAL sy, int order);

// The fill mode matters where a path overlaps itself: alternate leaves areas crossed an even
// number of times empty, winding goes by the direction of the crossings.
GpStatus GdipCreatePath(int fillMode, GpPath** path);
GpStatus GdipClonePath(GpPath* path, GpPath** clone);
GpStatus GdipDeletePath(GpPath* path);
// Begins a new figure and leaves the previous one open; GdipClosePathFigure joins its end to its
// start instead.
GpStatus GdipStartPathFigure(GpPath* path);
GpStatus GdipClosePathFigure(GpPath* path);
// Within an open figure, a straight line joins the previous end point to the start of the arc,
// which is how rounded rectangles get their sides.
GpStatus GdipAddPathArc(GpPath* path, REAL x, REAL y, REAL width, REAL height, REAL startAngle, REAL sweepAngle);
GpStatus GdipAddPathLine(GpPath* path, REAL x1, REAL y1, REAL x2, REAL y2);
GpStatus GdipAddPathLine2(GpPath* path, const PointF* points, int count);
GpStatus GdipAddPathBezier(GpPath* path, REAL x1, REAL y1, REAL x2, REAL y2, REAL x3, REAL y3, REAL x4, REAL y4);
// The curve passes through the points; tension 0 makes it straight lines.
GpStatus GdipAddPathCurve2(GpPath* path, const PointF* points, int count, REAL tension);
GpStatus GdipAddPathClosedCurve2(GpPath* path, const PointF* points, int count, REAL tension);
GpStatus GdipAddPathRectangle(GpPath* path, REAL x, REAL y, REAL width, REAL height);
GpStatus GdipAddPathPolygon(GpPath* path, const PointF* points, int count);
// Replaces curves by line segments in the path itself. A smaller flatness follows the curve more
// closely and makes more points.
GpStatus GdipFlattenPath(GpPath* path, GpMatrix* matrix, REAL flatness);
GpStatus GdipGetPathWorldBounds(GpPath* path, RectF* bounds, const GpMatrix* matrix, const GpPen* pen);
GpStatus GdipTransformPath(GpPath* path, GpMatrix* matrix);
// Gives the array length for both GdipGetPathPoints and GdipGetPathTypes, whose entries belong
// together by index.
GpStatus GdipGetPointCount(GpPath* path, int* count);
GpStatus GdipGetPathPoints(GpPath* path, PointF* points, int count);
GpStatus GdipGetPathTypes(GpPath* path, uint8_t* types, int count);

GpStatus GdipCreateMatrix(GpMatrix** matrix);
// A point maps to x * m11 + y * m21 + dx and x * m12 + y * m22 + dy.
GpStatus GdipCreateMatrix2(REAL m11, REAL m12, REAL m21, REAL m22, REAL dx, REAL dy, GpMatrix** matrix);
GpStatus GdipDeleteMatrix(GpMatrix* matrix);
GpStatus GdipTranslateMatrix(GpMatrix* matrix, REAL dx, REAL dy, int order);
GpStatus GdipScaleMatrix(GpMatrix* matrix, REAL sx, REAL sy, int order);
GpStatus GdipRotateMatrix(GpMatrix* matrix, REAL angle, int order);
GpStatus GdipMultiplyMatrix(GpMatrix* matrix, GpMatrix* other, int order);
// Writes six floats in the order m11, m12, m21, m22, dx, dy, so the array needs room for them.
GpStatus GdipGetMatrixElements(const GpMatrix* matrix, REAL* elements);
// Overwrites the points with their transformed values.
GpStatus GdipTransformMatrixPoints(GpMatrix* matrix, PointF* points, int count);

// A new region is infinite, not empty: intersecting it with a shape gives that shape, while a
// union leaves it infinite.
GpStatus GdipCreateRegion(GpRegion** region);
GpStatus GdipCreateRegionRect(const RectF* rect, GpRegion** region);
GpStatus GdipCreateRegionPath(GpPath* path, GpRegion** region);
GpStatus GdipDeleteRegion(GpRegion* region);
GpStatus GdipCombineRegionRect(GpRegion* region, const RectF* rect, int combineMode);
GpStatus GdipCombineRegionRegion(GpRegion* region, GpRegion* other, int combineMode);
GpStatus GdipCombineRegionPath(GpRegion* region, GpPath* path, int combineMode);
// The answer is in result; the return value only tells whether the test could be made.
GpStatus GdipIsVisibleRegionPoint(GpRegion* region, REAL x, REAL y, GpGraphics* graphics, WINBOOL* result);
GpStatus GdipGetRegionBounds(GpRegion* region, GpGraphics* graphics, RectF* rect);
GpStatus GdipIsEmptyRegion(GpRegion* region, GpGraphics* graphics, WINBOOL* result);

GpStatus GdipCreateImageAttributes(GpImageAttributes** attributes);
GpStatus GdipDisposeImageAttributes(GpImageAttributes* attributes);
GpStatus GdipSetImageAttributesColorMatrix(GpImageAttributes* attributes, int adjustType, WINBOOL enable,
                                           const ColorMatrix* colorMatrix, const ColorMatrix* greyMatrix, int flags);

// Pens beyond colour and width, custom line caps, fonts, formats and paths
// that scripts build.
GpStatus GdipSetPenDashCap197819(GpPen* pen, int dashCap);
GpStatus GdipGetPenStartCap(GpPen* pen, int* cap);
GpStatus GdipGetPenMode(GpPen* pen, int* mode);
// Limits how far a sharp mitred corner may reach, as a ratio to the pen width and not as a length.
GpStatus GdipSetPenMiterLimit(GpPen* pen, REAL limit);
GpStatus GdipGetPenMiterLimit(GpPen* pen, REAL* limit);
GpStatus GdipScalePenTransform(GpPen* pen, REAL sx, REAL sy, int order);
GpStatus GdipResetPenTransform(GpPen* pen);
GpStatus GdipGetPenTransform(GpPen* pen, GpMatrix* matrix);
GpStatus GdipSetPenCustomStartCap(GpPen* pen, GpCustomLineCap* cap);
GpStatus GdipSetPenCustomEndCap(GpPen* pen, GpCustomLineCap* cap);
GpStatus GdipGetPenFillType(GpPen* pen, int* type);
GpStatus GdipGetPenBrushFill(GpPen* pen, GpBrush** brush);
GpStatus GdipSetPenBrushFill(GpPen* pen, GpBrush* brush);
GpStatus GdipCreateCustomLineCap(GpPath* fillPath, GpPath* strokePath, int baseCap, REAL baseInset,
                                 GpCustomLineCap** cap);
GpStatus GdipDeleteCustomLineCap(GpCustomLineCap* cap);
GpStatus GdipSetCustomLineCapWidthScale(GpCustomLineCap* cap, REAL scale);
GpStatus GdipGetCustomLineCapWidthScale(GpCustomLineCap* cap, REAL* scale);
GpStatus GdipSetCustomLineCapStrokeCaps(GpCustomLineCap* cap, int startCap, int endCap);
GpStatus GdipGetCustomLineCapStrokeCaps(GpCustomLineCap* cap, int* startCap, int* endCap);
GpStatus GdipSetCustomLineCapStrokeJoin(GpCustomLineCap* cap, int join);
GpStatus GdipGetCustomLineCapStrokeJoin(GpCustomLineCap* cap, int* join);
GpStatus GdipCloneFont(GpFont* font, GpFont** clone);
GpStatus GdipCloneStringFormat(const GpStringFormat* format, GpStringFormat** clone);
GpStatus GdipSetStringFormatTrimming(GpStringFormat* format, int trimming);
GpStatus GdipGetStringFormatTrimming(GpStringFormat* format, int* trimming);
// points and types run in parallel and must both hold count entries.
GpStatus GdipCreatePath2(const PointF* points, const uint8_t* types, int count, int fillMode, GpPath** path);
// offset is the index of the first point drawn and segments the number of curve pieces: 1 and 3
// draw from point 1 to point 4, while the neighbouring points still shape the ends.
GpStatus GdipAddPathCurve3(GpPath* path, const PointF* points, int count, int offset, int segments, REAL tension);
// The first curve takes four points and a further one takes three, starting at the previous end,
// so count must be 3n + 1: 7 points make two curves.
GpStatus GdipAddPathBeziers(GpPath* path, const PointF* points, int count);
GpStatus GdipAddPathPath(GpPath* path, const GpPath* addingPath, WINBOOL connect);
GpStatus GdipScaleLineTransform(GpBrush* brush, REAL sx, REAL sy, int order);
GpStatus GdipScalePathGradientTransform(GpBrush* brush, REAL sx, REAL sy, int order);
GpStatus GdipGetPathFillMode(GpPath* path, int* fillMode);
}

}  // namespace GdiplusFlat
