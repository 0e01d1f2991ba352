/*
 * Wraps native GDI+ matrices, paths and regions in owning objects, forwarding calls to the flat
 * API and recording failures through Keep. Construction first makes sure GDI+ has started; a null
 * native pointer afterwards means there is no object to work on, and calls answer InvalidParameter
 * or an empty result. Where libgdiplus differs from GDI+ (ellipse direction, pies, closes lost in
 * flattening), figures are rebuilt from point and type arrays and put back as native paths.
 * Regions made from paths go through a winding equivalent first, since the fill mode would
 * otherwise be ignored.
 */
#include "platform/gdiplus/GraphicsPath.h"

#include <algorithm>

#include "platform/gdiplus/Pen.h"

namespace Gdiplus {

namespace F = GdiplusFlat;

// The && chain stops at the first failure, so nothing native is created unless startup succeeded.
// A failed creation resets the pointer, which lets the destructor and the other methods test null
// alone. GetLastStatus holds the cause until a later failing call replaces it; a success never
// clears it.
Matrix::Matrix() {
    if (Keep(EnsureGdiplusStarted()) == Ok && Keep(F::GdipCreateMatrix(&m_matrix)) != Ok)
        m_matrix = nullptr;
}

Matrix::Matrix(float m11, float m12, float m21, float m22, float dx, float dy) {
    if (Keep(EnsureGdiplusStarted()) == Ok && Keep(F::GdipCreateMatrix2(m11, m12, m21, m22, dx, dy, &m_matrix)) != Ok)
        m_matrix = nullptr;
}

Matrix::~Matrix() {
    if (m_matrix != nullptr)
        F::GdipDeleteMatrix(m_matrix);
}

// With the default prepend order the newest step acts on points first. Translate(10, 0) then
// Scale(2, 2) takes (1, 1) to (2, 2) and then to (12, 2); with the scale appended instead, it goes
// to (11, 1) and then to (22, 2).
Status Matrix::Translate(float dx, float dy, MatrixOrder order) {
    return m_matrix ? Keep(F::GdipTranslateMatrix(m_matrix, dx, dy, order)) : Keep(InvalidParameter);
}

Status Matrix::Scale(float sx, float sy, MatrixOrder order) {
    return m_matrix ? Keep(F::GdipScaleMatrix(m_matrix, sx, sy, order)) : Keep(InvalidParameter);
}

Status Matrix::Rotate(float angle, MatrixOrder order) {
    return m_matrix ? Keep(F::GdipRotateMatrix(m_matrix, angle, order)) : Keep(InvalidParameter);
}

// Both native matrices must exist. A failure is recorded on this object, not on the other one.
Status Matrix::Multiply(const Matrix& other, MatrixOrder order) {
    if (m_matrix == nullptr || other.m_matrix == nullptr)
        return Keep(InvalidParameter);
    return Keep(F::GdipMultiplyMatrix(m_matrix, other.m_matrix, order));
}

Status Matrix::GetElements(float elements[6]) const {
    return m_matrix ? Keep(F::GdipGetMatrixElements(m_matrix, elements)) : Keep(InvalidParameter);
}

// The points are overwritten in place, so a caller that still needs the originals must copy them
// first.
Status Matrix::TransformPoints(PointF* points, int count) const {
    return m_matrix ? Keep(F::GdipTransformMatrixPoints(m_matrix, points, count)) : Keep(InvalidParameter);
}

// The fill mode is handed to the native path and not kept in a field here, so code that replaces
// m_path has to pass the mode on, as Flatten does.
GraphicsPath::GraphicsPath(FillMode mode) {
    if (Keep(EnsureGdiplusStarted()) == Ok && Keep(F::GdipCreatePath(mode, &m_path)) != Ok)
        m_path = nullptr;
}

GraphicsPath::~GraphicsPath() {
    if (m_path != nullptr)
        F::GdipDeletePath(m_path);
}

// The result is never a null pointer; failure shows in the copy's status and its null native path.
// The copy starts with its own status, so earlier failures of the source don't carry over.
std::unique_ptr<GraphicsPath> GraphicsPath::Clone() const {
    auto copy = std::make_unique<GraphicsPath>();
    // The constructor already made an empty native path. It is freed before GdipClonePath stores a
    // new one in the same pointer, or it would leak.
    if (copy->m_path != nullptr) {
        F::GdipDeletePath(copy->m_path);
        copy->m_path = nullptr;
    }
    if (m_path == nullptr) {
        copy->Keep(InvalidParameter);
    } else if (copy->Keep(F::GdipClonePath(m_path, &copy->m_path)) != Ok) {
        copy->m_path = nullptr;
    }
    return copy;
}

// Expands to a whole return statement, so it must be the last thing a method does. The call's
// arguments are evaluated only when m_path is set; other pointers need their own check beforehand.
#define TESSARK_PATH_CALL(call) return m_path ? Keep(call) : Keep(InvalidParameter)

// Leaves the current figure open and begins another. Without it, the next open segment is joined
// by a line to the end of the current figure.
Status GraphicsPath::StartFigure() { TESSARK_PATH_CALL(F::GdipStartPathFigure(m_path)); }

Status GraphicsPath::CloseFigure() { TESSARK_PATH_CALL(F::GdipClosePathFigure(m_path)); }

Status GraphicsPath::AddArc(const RectF& box, float startAngle, float sweepAngle) {
    TESSARK_PATH_CALL(F::GdipAddPathArc(m_path, box.X, box.Y, box.Width, box.Height, startAngle, sweepAngle));
}

Status GraphicsPath::AddLine(float x1, float y1, float x2, float y2) {
    TESSARK_PATH_CALL(F::GdipAddPathLine(m_path, x1, y1, x2, y2));
}

Status GraphicsPath::AddLines(const PointF* points, int count) {
    TESSARK_PATH_CALL(F::GdipAddPathLine2(m_path, points, count));
}

Status GraphicsPath::AddBezier(const PointF& p1, const PointF& p2, const PointF& p3, const PointF& p4) {
    TESSARK_PATH_CALL(F::GdipAddPathBezier(m_path, p1.X, p1.Y, p2.X, p2.Y, p3.X, p3.Y, p4.X, p4.Y));
}

Status GraphicsPath::AddCurve(const PointF* points, int count, float tension) {
    TESSARK_PATH_CALL(F::GdipAddPathCurve2(m_path, points, count, tension));
}

Status GraphicsPath::AddClosedCurve(const PointF* points, int count, float tension) {
    TESSARK_PATH_CALL(F::GdipAddPathClosedCurve2(m_path, points, count, tension));
}

Status GraphicsPath::AddRectangle(const RectF& rect) {
    TESSARK_PATH_CALL(F::GdipAddPathRectangle(m_path, rect.X, rect.Y, rect.Width, rect.Height));
}

// A figure of its own from points and GDI+ point types.
Status GraphicsPath::AddFigure(const PointF* points, const uint8_t* types, int count) {
    if (m_path == nullptr)
        return Keep(InvalidParameter);
    // The arrays become a temporary native path, which is then appended to this one. That way the
    // figure can carry exact point types and close flags.
    F::GpPath* figure = nullptr;
    if (Keep(F::GdipCreatePath2(points, types, count, FillModeAlternate, &figure)) != Ok)
        return GetLastStatus();
    // Connect is 0, so no line joins the previous figure to this one. The temporary is deleted
    // whether or not appending worked.
    const Status status = Keep(F::GdipAddPathPath(m_path, figure, 0));
    F::GdipDeletePath(figure);
    return status;
}

// libgdiplus runs ellipses towards -y; GDI+ runs them from the rightmost
// point towards +y, which decides the winding inside other figures.
Status GraphicsPath::AddEllipse(const RectF& rect) {
    if (m_path == nullptr)
        return Keep(InvalidParameter);
    const float rx = rect.Width / 2;
    const float ry = rect.Height / 2;
    const float cx = rect.X + rx;
    const float cy = rect.Y + ry;
    // Control points 4/3 (sqrt 2 - 1) of the radius from each quarter's ends.
    constexpr float kKappa = 0.5522847498f;
    const float kx = kKappa * rx;
    const float ky = kKappa * ry;
    // A start point and four Bézier quarters of three points each make 13. For a box at 0, 0 of
    // 100 by 50, the start is (100, 25), the first quarter's control points are about (100, 38.8)
    // and (77.6, 50), and it ends at (50, 50), so y grows first. The last point repeats the start.
    const PointF points[13] = {{cx + rx, cy}, {cx + rx, cy + ky}, {cx + kx, cy + ry}, {cx, cy + ry}, {cx - kx, cy + ry}, {cx - rx, cy + ky}, {cx - rx, cy}, {cx - rx, cy - ky}, {cx - kx, cy - ry}, {cx, cy - ry}, {cx + kx, cy - ry}, {cx + rx, cy - ky}, {cx + rx, cy}};
    uint8_t types[13];
    types[0] = 0;
    for (int i = 1; i < 13; ++i)
        types[i] = 3;
    // Sets the close flag beside the type, giving 0x83: a Bézier point that also closes the
    // figure.
    types[12] |= 0x80;
    return AddFigure(points, types, 13);
}

Status GraphicsPath::AddPolygon(const PointF* points, int count) {
    TESSARK_PATH_CALL(F::GdipAddPathPolygon(m_path, points, count));
}

namespace {

// Whether each figure of a path is closed, in order.
std::vector<bool> ClosedFigures(const std::vector<uint8_t>& types) {
    std::vector<bool> closed;
    for (size_t i = 0; i < types.size(); ++i) {
        if ((types[i] & 0x07) == 0 || closed.empty())
            closed.push_back(false);
        if ((types[i] & 0x80) != 0)
            closed.back() = true;
    }
    return closed;
}

}  // namespace

Status GraphicsPath::Flatten(const Matrix* matrix, float flatness) {
    if (m_path == nullptr)
        return Keep(InvalidParameter);
    // Taken before flattening, because afterwards the lost close flags can no longer be read from
    // the path.
    const std::vector<bool> wasClosed = ClosedFigures(GetTypes());
    if (Keep(F::GdipFlattenPath(m_path, matrix ? matrix->NativeMatrix() : nullptr, flatness)) != Ok)
        return GetLastStatus();
    // libgdiplus drops the close of figures that held curves, and with it
    // their closing segment.
    std::vector<PointF> points = GetPoints();
    std::vector<uint8_t> types = GetTypes();
    // Figures are matched by position, which only holds while both counts agree; it also keeps
    // wasClosed[figure] in range. Otherwise the flattened path stays as libgdiplus left it.
    if (points.size() != types.size() || ClosedFigures(types).size() != wasClosed.size())
        return Ok;
    bool changed = false;
    size_t figure = 0;
    for (size_t i = 0; i < types.size(); ++i) {
        if ((types[i] & 0x07) == 0 && i > 0)
            ++figure;
        // A figure ends at the last point or just before the next start. If a closed curve 0, 3,
        // 3, 0x83 was flattened to 0, 1, 1, 1, the final type becomes 0x81.
        const bool last = i + 1 == types.size() || (types[i + 1] & 0x07) == 0;
        if (last && wasClosed[figure] && (types[i] & 0x80) == 0) {
            types[i] |= 0x80;
            changed = true;
        }
    }
    if (!changed)
        return Ok;
    // The flags were changed in a copied array, so a new native path is built from it with the
    // same fill mode. The old one is deleted only after that succeeds; pointers taken earlier from
    // NativePath are invalid from then on.
    F::GpPath* closed = nullptr;
    if (Keep(F::GdipCreatePath2(points.data(), types.data(), static_cast<int>(points.size()), GetFillMode(), &closed)) !=
        Ok)
        return GetLastStatus();
    F::GdipDeletePath(m_path);
    m_path = closed;
    return Ok;
}

// The matrix is checked here because the macro tests only m_path.
Status GraphicsPath::Transform(const Matrix& matrix) {
    if (matrix.NativeMatrix() == nullptr)
        return Keep(InvalidParameter);
    TESSARK_PATH_CALL(F::GdipTransformPath(m_path, matrix.NativeMatrix()));
}

// libgdiplus repeats the arc's first point and ends on the centre again:
// the centre, then the arc, closed.
Status GraphicsPath::AddPie(const RectF& box, float startAngle, float sweepAngle) {
    if (m_path == nullptr)
        return Keep(InvalidParameter);
    // The arc is built in a separate path so its points can be read without this path's other
    // figures. Failures inside it land on its own status, so they are recorded here again.
    GraphicsPath arc;
    if (Keep(arc.AddArc(box, startAngle, sweepAngle)) != Ok)
        return GetLastStatus();
    std::vector<PointF> points = arc.GetPoints();
    std::vector<uint8_t> types = arc.GetTypes();
    if (points.empty() || points.size() != types.size())
        return Keep(GenericError);
    // The centre becomes the start, so the arc's old start turns into a line point and the close
    // flag draws the edge back. Arc types 0, 3, 3, 3 become 0, 1, 3, 3, 0x83. The check for empty
    // arrays above ensures that types[1] exists.
    points.insert(points.begin(), PointF{box.X + box.Width / 2, box.Y + box.Height / 2});
    types.insert(types.begin(), 0);
    types[1] = 1;
    types.back() |= 0x80;
    return AddFigure(points.data(), types.data(), static_cast<int>(points.size()));
}

Status GraphicsPath::AddBeziers(const PointF* points, int count) {
    return m_path ? Keep(F::GdipAddPathBeziers(m_path, points, count)) : Keep(InvalidParameter);
}

Status GraphicsPath::AddCurve(const PointF* points, int count, int offset, int segments, float tension) {
    return m_path ? Keep(F::GdipAddPathCurve3(m_path, points, count, offset, segments, tension))
                  : Keep(InvalidParameter);
}

// With connect set, a line joins the open last figure here to the first figure of the other path;
// otherwise the figures stay separate.
Status GraphicsPath::AddPath(const GraphicsPath& other, bool connect) {
    if (m_path == nullptr || other.m_path == nullptr)
        return Keep(InvalidParameter);
    return Keep(F::GdipAddPathPath(m_path, other.m_path, connect ? 1 : 0));
}

Status GraphicsPath::GetBounds(RectF& bounds, const Matrix* matrix, const Pen* pen) const {
    bounds = RectF{};
    TESSARK_PATH_CALL(F::GdipGetPathWorldBounds(m_path, &bounds, matrix ? matrix->NativeMatrix() : nullptr,
                                                pen ? pen->NativePen() : nullptr));
}

#undef TESSARK_PATH_CALL

// Starting from the first point instead of zero keeps the origin out of the box. Points (10, 20),
// (30, 5) and (0, 15) give left 0, top 5, width 30 and height 15.
RectF GraphicsPath::GetPointBounds() const {
    const std::vector<PointF> points = GetPoints();
    if (points.empty())
        return {};
    float left = points[0].X, top = points[0].Y, right = left, bottom = top;
    for (const PointF& point : points) {
        left = std::min(left, point.X);
        top = std::min(top, point.Y);
        right = std::max(right, point.X);
        bottom = std::max(bottom, point.Y);
    }
    return {left, top, right - left, bottom - top};
}

int GraphicsPath::GetPointCount() const {
    int count = 0;
    if (m_path != nullptr)
        Keep(F::GdipGetPointCount(m_path, &count));
    return count;
}

// An empty result can mean an empty path, a missing one or a failed read. A failed read clears the
// array, so zeroed points are not taken for real ones. Points and types are fetched by separate
// calls, which is why callers compare the two sizes.
std::vector<PointF> GraphicsPath::GetPoints() const {
    std::vector<PointF> points(static_cast<size_t>(GetPointCount()));
    if (!points.empty() && Keep(F::GdipGetPathPoints(m_path, points.data(), static_cast<int>(points.size()))) != Ok)
        points.clear();
    return points;
}

std::vector<uint8_t> GraphicsPath::GetTypes() const {
    std::vector<uint8_t> types(static_cast<size_t>(GetPointCount()));
    if (!types.empty() && Keep(F::GdipGetPathTypes(m_path, types.data(), static_cast<int>(types.size()))) != Ok)
        types.clear();
    return types;
}

Region::Region() {
    if (Keep(EnsureGdiplusStarted()) == Ok && Keep(F::GdipCreateRegion(&m_region)) != Ok)
        m_region = nullptr;
}

Region::Region(const RectF& rect) {
    if (Keep(EnsureGdiplusStarted()) == Ok && Keep(F::GdipCreateRegionRect(&rect, &m_region)) != Ok)
        m_region = nullptr;
}

Region::Region(const GraphicsPath& path) {
    if (path.NativePath() == nullptr) {
        Keep(InvalidParameter);
        return;
    }
    if (Keep(EnsureGdiplusStarted()) != Ok)
        return;
    // The result is null when the path can be used as it is. The pointer must stay alive until the
    // region is created, because area may refer to the path it owns.
    const std::unique_ptr<GraphicsPath> winding = path.WindingEquivalent();
    const GraphicsPath& area = winding ? *winding : path;
    if (Keep(F::GdipCreateRegionPath(area.NativePath(), &m_region)) != Ok)
        m_region = nullptr;
}

Region::~Region() {
    if (m_region != nullptr)
        F::GdipDeleteRegion(m_region);
}

Status Region::Combine(const RectF& rect, CombineMode mode) {
    return m_region ? Keep(F::GdipCombineRegionRect(m_region, &rect, mode)) : Keep(InvalidParameter);
}

Status Region::Combine(const Region& other, CombineMode mode) {
    if (m_region == nullptr || other.m_region == nullptr)
        return Keep(InvalidParameter);
    return Keep(F::GdipCombineRegionRegion(m_region, other.m_region, mode));
}

// The path is replaced by its winding equivalent when it has one, as in the constructor, so that
// an alternate path keeps its holes. The temporary lives until the native call has returned.
Status Region::Combine(const GraphicsPath& path, CombineMode mode) {
    if (m_region == nullptr || path.NativePath() == nullptr)
        return Keep(InvalidParameter);
    const std::unique_ptr<GraphicsPath> winding = path.WindingEquivalent();
    return Keep(F::GdipCombineRegionPath(m_region, (winding ? *winding : path).NativePath(), mode));
}

// False also covers a missing region and a failed call; only the failed call leaves a status
// behind.
bool Region::IsVisible(float x, float y) const {
    GdiplusFlat::WINBOOL visible = 0;
    if (m_region == nullptr || Keep(F::GdipIsVisibleRegionPoint(m_region, x, y, nullptr, &visible)) != Ok)
        return false;
    return visible != 0;
}

// A missing region or a failed query counts as empty, so a false answer means the native call
// succeeded and found some area.
bool Region::IsEmpty(const Graphics& graphics) const {
    GdiplusFlat::WINBOOL empty = 1;
    if (m_region == nullptr || Keep(F::GdipIsEmptyRegion(m_region, graphics.NativeGraphics(), &empty)) != Ok)
        return true;
    return empty != 0;
}

// The bounds are zeroed first, so a missing region yields a zero box along with InvalidParameter.
Status Region::GetBounds(const Graphics& graphics, RectF& bounds) const {
    bounds = RectF{};
    return m_region ? Keep(F::GdipGetRegionBounds(m_region, graphics.NativeGraphics(), &bounds)) : Keep(InvalidParameter);
}

}  // namespace Gdiplus
