// A GDI+ graphics on an image, and the cached bitmaps it presents. Every
// graphics draws into a bitmap: windows present theirs from a surface.
#pragma once

#include <memory>
#include <string_view>

#include "platform/gdiplus/Gdiplus.h"

namespace Gdiplus {

class Brush;
class CachedBitmap;
class Font;
enum FillMode : int;
class GraphicsPath;
class ImageAttributes;
struct CustomCapShape;
class Matrix;
class Pen;
class Region;
class StringFormat;

enum SmoothingMode : int {
    SmoothingModeDefault = 0,
    SmoothingModeHighSpeed = 1,
    SmoothingModeHighQuality = 2,
    SmoothingModeNone = 3,
    SmoothingModeAntiAlias = 4,
};

enum PixelOffsetMode : int {
    PixelOffsetModeDefault = 0,
    PixelOffsetModeHighSpeed = 1,
    PixelOffsetModeHighQuality = 2,
    PixelOffsetModeNone = 3,
    PixelOffsetModeHalf = 4,
};

enum TextRenderingHint : int {
    TextRenderingHintSystemDefault = 0,
    TextRenderingHintSingleBitPerPixelGridFit = 1,
    TextRenderingHintSingleBitPerPixel = 2,
    TextRenderingHintAntiAliasGridFit = 3,
    TextRenderingHintAntiAlias = 4,
    TextRenderingHintClearTypeGridFit = 5,
};

enum CombineMode : int {
    CombineModeReplace = 0,
    CombineModeIntersect = 1,
    CombineModeUnion = 2,
    CombineModeXor = 3,
    CombineModeExclude = 4,
    CombineModeComplement = 5,
};

enum MatrixOrder : int {
    MatrixOrderPrepend = 0,
    MatrixOrderAppend = 1,
};

enum CompositingMode : int {
    CompositingModeSourceOver = 0,
    CompositingModeSourceCopy = 1,
};

// Base of the objects that keep the status of their last failing call.
class KeepsStatus {
public:
    // The last failure of construction or a call; Ok when there was none.
    Status GetLastStatus() const { return m_lastStatus; }
    // Records a failure of a call made on this object's behalf elsewhere.
    void NoteStatus(Status status) const { Keep(status); }

protected:
    Status Keep(Status status) const {
        if (status != Ok)
            m_lastStatus = status;
        return status;
    }

private:
    mutable Status m_lastStatus = Ok;
};

class Graphics : public KeepsStatus {
public:
    explicit Graphics(Bitmap& image);
    ~Graphics();
    Graphics(const Graphics&) = delete;
    Graphics& operator=(const Graphics&) = delete;

    Status SetSmoothingMode(SmoothingMode mode);
    SmoothingMode GetSmoothingMode() const;
    Status SetPixelOffsetMode(PixelOffsetMode mode);
    PixelOffsetMode GetPixelOffsetMode() const;
    // ClearType hints draw as plain anti-aliased text; the hint reads back as set.
    Status SetTextRenderingHint(TextRenderingHint hint);
    TextRenderingHint GetTextRenderingHint() const;
    Status SetCompositingMode(CompositingMode mode);

    Status SetClip(const RectF& rect, CombineMode mode = CombineModeReplace);
    Status SetClip(const Region& region, CombineMode mode = CombineModeReplace);
    Status SetClip(const GraphicsPath& path, CombineMode mode = CombineModeReplace);
    Status GetClip(Region& region) const;
    Status GetClipBounds(RectF& bounds) const;
    Status ResetClip();

    Status TranslateTransform(float dx, float dy, MatrixOrder order = MatrixOrderPrepend);
    Status ScaleTransform(float sx, float sy, MatrixOrder order = MatrixOrderPrepend);
    Status RotateTransform(float angle, MatrixOrder order = MatrixOrderPrepend);
    Status MultiplyTransform(const Matrix& matrix, MatrixOrder order = MatrixOrderPrepend);
    Status SetTransform(const Matrix& matrix);
    Status GetTransform(Matrix& matrix) const;
    Status ResetTransform();

    Status Clear(ARGB color);
    Status FillRectangle(const Brush& brush, const RectF& rect);
    Status DrawRectangle(const Pen& pen, const RectF& rect);
    Status DrawLine(const Pen& pen, float x1, float y1, float x2, float y2);
    Status FillEllipse(const Brush& brush, const RectF& rect);
    Status DrawEllipse(const Pen& pen, const RectF& rect);
    // Angles in degrees, clockwise from +x.
    Status DrawArc(const Pen& pen, const RectF& rect, float startAngle, float sweepAngle);
    Status FillPath(const Brush& brush, const GraphicsPath& path);
    // An arrow-anchor end cap, which libgdiplus leaves out, is drawn by us.
    Status DrawPath(const Pen& pen, const GraphicsPath& path);
    Status FillRegion(const Brush& brush, const Region& region);
    // A closed cardinal curve; at tension 0 its polygon, which libgdiplus
    // fills by the alternate rule whatever the mode.
    Status FillClosedCurve(const Brush& brush, const PointF* points, int count, float tension, FillMode mode);

    Status DrawImage(Bitmap& image, int x, int y);
    Status DrawImage(Bitmap& image, float x, float y);
    // Stretched onto the rectangle with the graphics' quality settings.
    Status DrawImage(Bitmap& image, int x, int y, int width, int height);
    Status DrawImage(Bitmap& image, const RectF& destination, const RectF& source, Unit sourceUnit,
                     const ImageAttributes* attributes);
    Status DrawCachedBitmap(CachedBitmap& cached, int x, int y);

    Status DrawString(std::u16string_view text, const Font& font, const RectF& layout, const StringFormat* format,
                      const Brush& brush);
    Status MeasureString(std::u16string_view text, const Font& font, const RectF& layout, const StringFormat* format,
                         RectF& bounds) const;

    GdiplusFlat::GpGraphics* NativeGraphics() const { return m_graphics; }

private:
    // The cap of the line's end at `to`, coming from `from`; `custom` is the
    // shape of a LineCapCustom end.
    void FillLineCap(const Pen& pen, int cap, const CustomCapShape* custom, PointF from, PointF to);
    void DrawCustomCap(const Pen& pen, const CustomCapShape& shape, PointF to, PointF along, PointF across);

    GdiplusFlat::GpGraphics* m_graphics = nullptr;
    // ClearType reaches libgdiplus as plain anti-aliasing; it reads back as asked.
    TextRenderingHint m_hint = TextRenderingHintSystemDefault;
};

// A bitmap prepared for fast presentation on a graphics. libgdiplus has no
// cached bitmaps: ours is a premultiplied copy, drawn at whole pixels.
class CachedBitmap : public KeepsStatus {
public:
    CachedBitmap(Bitmap& bitmap, Graphics& graphics);
    CachedBitmap(const CachedBitmap&) = delete;
    CachedBitmap& operator=(const CachedBitmap&) = delete;

    Bitmap* Copy() const { return m_copy.get(); }

private:
    std::unique_ptr<Bitmap> m_copy;
};

}  // namespace Gdiplus
