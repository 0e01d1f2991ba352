// GDI+ paths, matrices and regions, each owning its native object.
#pragma once

#include <memory>
#include <vector>

#include "platform/gdiplus/Graphics.h"

namespace Gdiplus {

enum FillMode : int {
    FillModeAlternate = 0,
    FillModeWinding = 1,
};

class Matrix : public KeepsStatus {
public:
    Matrix();
    Matrix(float m11, float m12, float m21, float m22, float dx, float dy);
    ~Matrix();
    Matrix(const Matrix&) = delete;
    Matrix& operator=(const Matrix&) = delete;

    Status Translate(float dx, float dy, MatrixOrder order = MatrixOrderPrepend);
    Status Scale(float sx, float sy, MatrixOrder order = MatrixOrderPrepend);
    Status Rotate(float angle, MatrixOrder order = MatrixOrderPrepend);
    Status Multiply(const Matrix& other, MatrixOrder order = MatrixOrderPrepend);
    // m11, m12, m21, m22, dx, dy.
    Status GetElements(float elements[6]) const;
    Status TransformPoints(PointF* points, int count) const;

    GdiplusFlat::GpMatrix* NativeMatrix() const { return m_matrix; }

private:
    GdiplusFlat::GpMatrix* m_matrix = nullptr;
};

class GraphicsPath : public KeepsStatus {
public:
    explicit GraphicsPath(FillMode mode = FillModeAlternate);
    ~GraphicsPath();
    GraphicsPath(const GraphicsPath&) = delete;
    GraphicsPath& operator=(const GraphicsPath&) = delete;

    // A copy with its own native path; one without a path when copying fails.
    std::unique_ptr<GraphicsPath> Clone() const;

    Status StartFigure();
    Status CloseFigure();
    Status AddArc(const RectF& box, float startAngle, float sweepAngle);
    Status AddLine(float x1, float y1, float x2, float y2);
    Status AddLines(const PointF* points, int count);
    Status AddBezier(const PointF& p1, const PointF& p2, const PointF& p3, const PointF& p4);
    // A cardinal spline through the points; tension 0 gives straight lines.
    Status AddCurve(const PointF* points, int count, float tension = 0.5f);
    Status AddClosedCurve(const PointF* points, int count, float tension = 0.5f);
    Status AddRectangle(const RectF& rect);
    Status AddEllipse(const RectF& rect);
    Status AddPolygon(const PointF* points, int count);
    Status AddPie(const RectF& box, float startAngle, float sweepAngle);
    // Cubic Béziers: a start point, then three points per curve.
    Status AddBeziers(const PointF* points, int count);
    // The spline's segments from `offset`, `segments` of them.
    Status AddCurve(const PointF* points, int count, int offset, int segments, float tension);
    Status AddPath(const GraphicsPath& other, bool connect);
    FillMode GetFillMode() const;
    // Replaces the path by the outline a stroke of the pen covers (width,
    // caps, join and miter limit; the figures' curves flattened first).
    Status Widen(const Pen& pen, const Matrix* matrix = nullptr, float flatness = 0.25f);
    // Inside the filled path (its fill mode); on the stroke of the pen. The
    // graphics' transform is not applied.
    bool IsVisible(float x, float y, const Graphics* graphics = nullptr) const;
    bool IsOutlineVisible(float x, float y, const Pen& pen, const Graphics* graphics = nullptr) const;
    // libgdiplus makes clips and regions from paths by the winding rule
    // whatever their fill mode: for an alternate path, a winding path of the
    // same area (flattened) to make them from; null when this one will do.
    std::unique_ptr<GraphicsPath> WindingEquivalent() const;
    // Curves become line segments no further than the flatness from the curve.
    Status Flatten(const Matrix* matrix = nullptr, float flatness = 0.25f);
    Status Transform(const Matrix& matrix);
    Status GetBounds(RectF& bounds, const Matrix* matrix = nullptr, const Pen* pen = nullptr) const;

    // The box of every point, Bézier control points included, as GDI+
    // answers world bounds without a matrix or pen (libgdiplus leaves the
    // control points out, and so misses the bulge of curves); empty: zeros.
    RectF GetPointBounds() const;
    int GetPointCount() const;
    std::vector<PointF> GetPoints() const;
    // GDI+ point types: 0 start, 1 line, 3 Bezier; 0x80 closes the figure.
    std::vector<uint8_t> GetTypes() const;

    GdiplusFlat::GpPath* NativePath() const { return m_path; }

private:
    Status AddFigure(const PointF* points, const uint8_t* types, int count);

    GdiplusFlat::GpPath* m_path = nullptr;
};

class Region : public KeepsStatus {
public:
    // Infinite.
    Region();
    explicit Region(const RectF& rect);
    explicit Region(const GraphicsPath& path);
    ~Region();
    Region(const Region&) = delete;
    Region& operator=(const Region&) = delete;

    Status Combine(const RectF& rect, CombineMode mode);
    Status Combine(const Region& other, CombineMode mode);
    Status Combine(const GraphicsPath& path, CombineMode mode);
    bool IsVisible(float x, float y) const;
    bool IsEmpty(const Graphics& graphics) const;
    Status GetBounds(const Graphics& graphics, RectF& bounds) const;

    GdiplusFlat::GpRegion* NativeRegion() const { return m_region; }

private:
    GdiplusFlat::GpRegion* m_region = nullptr;
};

}  // namespace Gdiplus
