// Widening and hit tests of paths. libgdiplus has no GdipWidenPath, and its
// point tests miss points well inside a figure, so both are ours: figures
// are flattened and tested with the path's fill rule; widening offsets them
// with Clipper by half the pen's width.
#include <polyclipping/clipper.hpp>

#include <cmath>

#include "platform/gdiplus/GraphicsPath.h"
#include "platform/gdiplus/Pen.h"

namespace Gdiplus {

namespace F = GdiplusFlat;

namespace {

constexpr uint8_t kTypeMask = 0x07;
constexpr uint8_t kCloseFlag = 0x80;
// Clipper works in integers: 1/1024 of a unit.
constexpr double kClipperScale = 1024.0;
constexpr double kCoordinateLimit = 1e12;

struct Figure {
    std::vector<PointF> points;
    bool closed = false;
};

std::vector<Figure> Figures(const std::vector<PointF>& points, const std::vector<uint8_t>& types) {
    std::vector<Figure> figures;
    for (size_t i = 0; i < points.size() && i < types.size(); ++i) {
        if ((types[i] & kTypeMask) == 0 || figures.empty()) {
            figures.emplace_back();
        }
        figures.back().points.push_back(points[i]);
        if ((types[i] & kCloseFlag) != 0) {
            figures.back().closed = true;
        }
    }
    return figures;
}

// The flattened figures of a path, optionally through a matrix.
std::vector<Figure> FlatFigures(const GraphicsPath& path, const Matrix* matrix, float flatness) {
    std::unique_ptr<GraphicsPath> flat = path.Clone();
    if (flat->NativePath() == nullptr || flat->Flatten(matrix, flatness) != Ok) {
        return {};
    }
    return Figures(flat->GetPoints(), flat->GetTypes());
}

ClipperLib::cInt ToClipper(float value) {
    const double scaled = std::isfinite(value) ? static_cast<double>(value) * kClipperScale : 0.0;
    return static_cast<ClipperLib::cInt>(std::fmax(-kCoordinateLimit, std::fmin(kCoordinateLimit, scaled)));
}

ClipperLib::EndType EndTypeOf(LineCap cap) {
    switch (cap) {
        case LineCapSquare:
        case LineCapSquareAnchor:
            return ClipperLib::etOpenSquare;
        case LineCapRound:
        case LineCapRoundAnchor:
            return ClipperLib::etOpenRound;
        default:
            return ClipperLib::etOpenButt;
    }
}

ClipperLib::JoinType JoinTypeOf(LineJoin join) {
    switch (join) {
        case LineJoinRound:
            return ClipperLib::jtRound;
        case LineJoinBevel:
            return ClipperLib::jtSquare;
        default:
            return ClipperLib::jtMiter;
    }
}

// Winding number (nonzero) or crossing parity (alternate) of a point over
// figures that are each closed implicitly.
bool Inside(const std::vector<Figure>& figures, float x, float y, bool winding) {
    int count = 0;
    for (const Figure& figure : figures) {
        const std::vector<PointF>& p = figure.points;
        for (size_t i = 0, n = p.size(); i < n; ++i) {
            const PointF& a = p[i];
            const PointF& b = p[(i + 1) % n];
            if ((a.Y <= y) == (b.Y <= y)) {
                continue;
            }
            const double cross = (static_cast<double>(b.X) - a.X) * (static_cast<double>(y) - a.Y) -
                                 (static_cast<double>(x) - a.X) * (static_cast<double>(b.Y) - a.Y);
            if (b.Y > a.Y ? cross > 0.0 : cross < 0.0) {
                count += winding ? (b.Y > a.Y ? 1 : -1) : 1;
            }
        }
    }
    return winding ? count != 0 : (count & 1) != 0;
}

}  // namespace

FillMode GraphicsPath::GetFillMode() const {
    int mode = FillModeAlternate;
    if (m_path != nullptr)
        Keep(F::GdipGetPathFillMode(m_path, &mode));
    return static_cast<FillMode>(mode);
}

Status GraphicsPath::Widen(const Pen& pen, const Matrix* matrix, float flatness) {
    if (m_path == nullptr || pen.NativePen() == nullptr)
        return Keep(InvalidParameter);
    if (!(flatness > 0.0f))
        flatness = 0.25f;
    const std::vector<Figure> figures = FlatFigures(*this, matrix, flatness);
    const float width = pen.GetWidth();
    ClipperLib::ClipperOffset offset(std::fmax(1.0, static_cast<double>(pen.GetMiterLimit())),
                                     flatness * kClipperScale);
    const ClipperLib::JoinType join = JoinTypeOf(pen.GetLineJoin());
    const ClipperLib::EndType openEnd = EndTypeOf(pen.GetEndCap());
    for (const Figure& figure : figures) {
        ClipperLib::Path points;
        for (const PointF& point : figure.points)
            points.push_back({ToClipper(point.X), ToClipper(point.Y)});
        offset.AddPath(points, join, figure.closed ? ClipperLib::etClosedLine : openEnd);
    }
    ClipperLib::Paths outline;
    if (std::isfinite(width) && width > 0.0f)
        offset.Execute(outline, width * 0.5 * kClipperScale);

    F::GpPath* widened = nullptr;
    if (Keep(F::GdipCreatePath(FillModeWinding, &widened)) != Ok)
        return GetLastStatus();
    for (const ClipperLib::Path& polygon : outline) {
        std::vector<PointF> points;
        for (const ClipperLib::IntPoint& point : polygon)
            points.push_back({static_cast<float>(point.X / kClipperScale), static_cast<float>(point.Y / kClipperScale)});
        if (points.size() >= 3)
            F::GdipAddPathPolygon(widened, points.data(), static_cast<int>(points.size()));
    }
    F::GdipDeletePath(m_path);
    m_path = widened;
    return Ok;
}

std::unique_ptr<GraphicsPath> GraphicsPath::WindingEquivalent() const {
    if (m_path == nullptr || GetFillMode() == FillModeWinding)
        return nullptr;
    // Clipper's polygons of the even-odd fill: holes run against their
    // outlines, so they wind to the same area.
    ClipperLib::Clipper clipper;
    for (const Figure& figure : FlatFigures(*this, nullptr, 0.25f)) {
        ClipperLib::Path points;
        for (const PointF& point : figure.points)
            points.push_back({ToClipper(point.X), ToClipper(point.Y)});
        if (points.size() >= 3)
            clipper.AddPath(points, ClipperLib::ptSubject, true);
    }
    ClipperLib::Paths polygons;
    clipper.Execute(ClipperLib::ctUnion, polygons, ClipperLib::pftEvenOdd, ClipperLib::pftEvenOdd);
    auto winding = std::make_unique<GraphicsPath>(FillModeWinding);
    for (const ClipperLib::Path& polygon : polygons) {
        std::vector<PointF> points;
        for (const ClipperLib::IntPoint& point : polygon)
            points.push_back({static_cast<float>(point.X / kClipperScale), static_cast<float>(point.Y / kClipperScale)});
        if (points.size() >= 3)
            winding->AddPolygon(points.data(), static_cast<int>(points.size()));
    }
    return winding;
}

bool GraphicsPath::IsVisible(float x, float y, const Graphics*) const {
    if (m_path == nullptr)
        return false;
    return Inside(FlatFigures(*this, nullptr, 0.25f), x, y, GetFillMode() == FillModeWinding);
}

bool GraphicsPath::IsOutlineVisible(float x, float y, const Pen& pen, const Graphics*) const {
    if (m_path == nullptr || pen.NativePen() == nullptr)
        return false;
    std::unique_ptr<GraphicsPath> outline = Clone();
    if (outline->Widen(pen) != Ok)
        return false;
    return Inside(FlatFigures(*outline, nullptr, 0.25f), x, y, true);
}

}  // namespace Gdiplus
