// Widening and hit tests of paths. libgdiplus has no GdipWidenPath, and its
// point tests miss points well inside a figure, so both are ours: figures
// are flattened and tested with the path's fill rule; widening offsets them
// with Clipper by half the pen's width.
#include <polyclipping/clipper.hpp>

#include <algorithm>
#include <cmath>

#include "platform/gdiplus/GraphicsPath.h"
#include "platform/gdiplus/Pen.h"

namespace Gdiplus {

namespace F = GdiplusFlat;

namespace {

// The low three bits of a point's type are its kind: 0 starts a figure, 1 ends a line, 3 belongs
// to a cubic curve. The high bit closes the figure.
constexpr uint8_t kTypeMask = 0x07;
constexpr uint8_t kCloseFlag = 0x80;
// Clipper works in integers: 1/1024 of a unit.
constexpr double kClipperScale = 1024.0;
// Limit on scaled coordinates, about 976 million units, which keeps the conversion to integer
// defined and within Clipper's range.
constexpr double kCoordinateLimit = 1e12;

struct Figure {
    std::vector<PointF> points;
    bool closed = false;
};

// Takes every point as a vertex, so curves must be flattened beforehand. A first point that is not
// marked as a start still opens a figure.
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
    // Flatten rewrites the path it is called on, so a copy is flattened. A failure gives no
    // figures, which Inside answers as outside.
    std::unique_ptr<GraphicsPath> flat = path.Clone();
    if (flat->NativePath() == nullptr || flat->Flatten(matrix, flatness) != Ok) {
        return {};
    }
    return Figures(flat->GetPoints(), flat->GetTypes());
}

// Scales and clamps in double before the cast: 1.5 becomes 1536, and NaN or infinity becomes 0.
ClipperLib::cInt ToClipper(float value) {
    const double scaled = std::isfinite(value) ? static_cast<double>(value) * kClipperScale : 0.0;
    return static_cast<ClipperLib::cInt>(std::fmax(-kCoordinateLimit, std::fmin(kCoordinateLimit, scaled)));
}

using ClipperPath = ClipperLib::Path;
using ClipperPaths = ClipperLib::Paths;

struct Vector {
    double x = 0.0;
    double y = 0.0;
};

Vector Between(const PointF& from, const PointF& to) {
    return {static_cast<double>(to.X) - from.X, static_cast<double>(to.Y) - from.Y};
}

double Length(const Vector& v) {
    return std::hypot(v.x, v.y);
}

// A zero vector stays zero instead of dividing by zero; AddJoin tests for that to recognise a turn
// right back.
Vector UnitVector(const Vector& v) {
    const double length = Length(v);
    return length > 0.0 ? Vector{v.x / length, v.y / length} : Vector{};
}

PointF Lerp(const PointF& a, const PointF& b, double t) {
    return {static_cast<float>(a.X + t * (static_cast<double>(b.X) - a.X)),
            static_cast<float>(a.Y + t * (static_cast<double>(b.Y) - a.Y))};
}

// The projection is clamped to the segment, so a point past an end is measured to that end. For
// (7,4) and the segment (0,0)-(4,0), t is 1.75, clamped to 1, and the distance is hypot(3,4) = 5.
// A segment of no length is measured to its start.
double DistanceToSegment(const PointF& p, const PointF& a, const PointF& b) {
    const Vector e = Between(a, b);
    const Vector q = Between(a, p);
    const double squared = e.x * e.x + e.y * e.y;
    const double t = squared > 0.0 ? std::clamp((q.x * e.x + q.y * e.y) / squared, 0.0, 1.0) : 0.0;
    return std::hypot(q.x - t * e.x, q.y - t * e.y);
}

PointF BezierAt(const PointF (&c)[4], double t) {
    const PointF ab = Lerp(c[0], c[1], t), bc = Lerp(c[1], c[2], t), cd = Lerp(c[2], c[3], t);
    const PointF abc = Lerp(ab, bc, t), bcd = Lerp(bc, cd, t);
    return Lerp(abc, bcd, t);
}

// The unsigned angle between two directions, from 0 to pi; a zero vector has no direction and
// counts as no turn.
double Turning(const Vector& a, const Vector& b) {
    if (Length(a) == 0.0 || Length(b) == 0.0)
        return 0.0;
    return std::atan2(std::fabs(a.x * b.y - a.y * b.x), a.x * b.x + a.y * b.y);
}

// Halves until both inner control points lie within the flatness of the
// chord (of the chord itself, not its line, so a curve that turns back on
// itself past an end is still divided), and until the piece turns so
// little that the pen's edges, `half` away, stray no more than the
// flatness from the stroke of the curve itself.
void FlattenBezier(const PointF (&c)[4], double flatness, double half, int depth, std::vector<PointF>& out) {
    // Both stops guarantee an end where the flatness tests alone might not give one, as at a sharp
    // cusp. Depth 16 allows at most 65536 chords for a curve.
    constexpr int kDeepest = 16;
    constexpr double kSmallest = 1.0 / 64.0;
    const Vector a = Between(c[0], c[1]), b = Between(c[1], c[2]), e = Between(c[2], c[3]);
    const bool straight = DistanceToSegment(c[1], c[0], c[3]) <= flatness &&
                          DistanceToSegment(c[2], c[0], c[3]) <= flatness;
    const bool tiny = Length(a) + Length(b) + Length(e) < kSmallest;
    // With half 10 and flatness 0.25 a piece may turn by 0.025 radians at most. When the middle
    // leg has no length, the outer two are compared directly so that their turn is not lost.
    const bool gentle = half * (Turning(a, Length(b) > 0.0 ? b : e) + Turning(b, e)) <= flatness;
    if (depth >= kDeepest || tiny || (straight && gentle)) {
        // Only the end point is added: the start is already in the list, put there by FlatBezier
        // or by the piece before.
        out.push_back(c[3]);
        return;
    }
    // Splits the curve at its middle by repeated midpoints; both halves share `middle`, and the
    // first goes first to keep the points in order.
    const PointF ab = Lerp(c[0], c[1], 0.5), bc = Lerp(c[1], c[2], 0.5), cd = Lerp(c[2], c[3], 0.5);
    const PointF abc = Lerp(ab, bc, 0.5), bcd = Lerp(bc, cd, 0.5);
    const PointF middle = Lerp(abc, bcd, 0.5);
    const PointF first[4] = {c[0], ab, abc, middle};
    const PointF second[4] = {middle, bcd, cd, c[3]};
    FlattenBezier(first, flatness, half, depth + 1, out);
    FlattenBezier(second, flatness, half, depth + 1, out);
}

// A short chord at each end of a flattened curve, so that the caps and
// joins there stand square to the curve itself, not to a long first or
// last chord of a tight bend.
constexpr double kEndChord = 1.0 / 16.0;

// Halves the parameter distance from the end until the curve point lies within kEndChord of it.
// The floor on t ends the search for very large curves.
PointF NearEnd(const PointF (&c)[4], bool atStart) {
    double t = 0.5;
    PointF point = BezierAt(c, atStart ? t : 1.0 - t);
    const PointF& end = atStart ? c[0] : c[3];
    while (t > 1e-6 && Length(Between(end, point)) > kEndChord) {
        t *= 0.5;
        point = BezierAt(c, atStart ? t : 1.0 - t);
    }
    return point;
}

std::vector<PointF> FlatBezier(const PointF (&c)[4], double flatness, double half) {
    std::vector<PointF> points{c[0]};
    FlattenBezier(c, flatness, half, 0, points);
    // There are at least two points here, since FlattenBezier adds the curve's end even when it
    // does not divide.
    if (Length(Between(points[0], points[1])) > kEndChord)
        points.insert(points.begin() + 1, NearEnd(c, true));
    // Taken after the first insertion, which moves the last index. A curve that was a single long
    // chord can thus gain a point near both ends.
    const size_t last = points.size() - 1;
    if (Length(Between(points[last - 1], points[last])) > kEndChord)
        points.insert(points.end() - 1, NearEnd(c, false));
    return points;
}

// A figure as a stroke meets it: smooth runs (one line, or one curve
// flattened) that meet at corners. The pen's join belongs at the corners
// only; inside a run the stroke bends smoothly.
struct StrokeFigure {
    std::vector<std::vector<PointF>> runs;
    bool closed = false;
};

// Drops neighbours that practically coincide, as their direction would be meaningless. A run that
// shrinks to one point is left out, so a figure without length gets neither band nor caps;
// StartDirection and EndDirection rely on two points or more.
void AddRun(StrokeFigure& figure, std::vector<PointF> run) {
    run.erase(std::unique(run.begin(), run.end(),
                          [](const PointF& a, const PointF& b) { return Length(Between(a, b)) < 1e-6; }),
              run.end());
    if (run.size() >= 2)
        figure.runs.push_back(std::move(run));
}

std::vector<StrokeFigure> StrokeFigures(const std::vector<PointF>& points, const std::vector<uint8_t>& types,
                                        double flatness, double half) {
    std::vector<StrokeFigure> figures;
    PointF start;
    for (size_t i = 0; i < points.size() && i < types.size(); ++i) {
        const uint8_t type = types[i] & kTypeMask;
        if (type == 0 || figures.empty() || figures.back().closed) {
            figures.emplace_back();
            start = points[i];
            // A start point draws nothing by itself; the first run comes with the next point.
            if (type == 0)
                continue;
        }
        StrokeFigure& figure = figures.back();
        const PointF from = i > 0 ? points[i - 1] : points[i];
        size_t last = i;
        // A curve uses three points at once, its start being the point before them. A curve cut
        // short at the end of the arrays is taken as lines.
        if (type == 3 && i + 2 < points.size()) {
            const PointF curve[4] = {from, points[i], points[i + 1], points[i + 2]};
            AddRun(figure, FlatBezier(curve, flatness, half));
            last = i + 2;
        } else {
            AddRun(figure, {from, points[i]});
        }
        // The close flag sits on the last point used, which for a curve is its third. The closing
        // line is a run of its own, so both its ends get joins; AddRun drops it when the figure
        // already ends at its start.
        if ((types[last] & kCloseFlag) != 0) {
            AddRun(figure, {points[last], start});
            figure.closed = true;
        }
        i = last;
    }
    return figures;
}

ClipperLib::IntPoint ToClipper(const PointF& point) {
    return {ToClipper(point.X), ToClipper(point.Y)};
}

ClipperLib::IntPoint ToClipper(const PointF& at, const Vector& offset) {
    return {ToClipper(static_cast<float>(at.X + offset.x)), ToClipper(static_cast<float>(at.Y + offset.y))};
}

// Widen unites the pieces with the positive fill rule, under which a piece running the other way
// would take area off instead of adding it. Turning each one here lets AddJoin and AddCap list
// corners in either order.
void AddPositive(ClipperPaths& shapes, ClipperPath shape) {
    if (shape.size() < 3)
        return;
    if (!ClipperLib::Orientation(shape))
        ClipperLib::ReversePath(shape);
    shapes.push_back(std::move(shape));
}

void AddDisc(ClipperPaths& shapes, const PointF& centre, double radius, double flatness) {
    // A chord over angle s strays radius * (1 - cos(s / 2)) from its arc, which is solved here for
    // s. Radius 10 and flatness 0.25 give a step of about 0.448 radians and so 15 sides. The
    // bounds keep tiny discs at 8 sides and huge ones at 256.
    const double step = 2.0 * std::acos(std::clamp(1.0 - flatness / radius, -1.0, 1.0));
    const int count = std::clamp(static_cast<int>(std::ceil(2.0 * M_PI / std::max(step, 1e-3))), 8, 256);
    ClipperPath disc;
    for (int k = 0; k < count; ++k) {
        const double angle = 2.0 * M_PI * k / count;
        disc.push_back(ToClipper(centre, {radius * std::cos(angle), radius * std::sin(angle)}));
    }
    AddPositive(shapes, std::move(disc));
}

// The pen's join on the outer side of the corner at `at`, where a run
// heading `in` meets one heading `out`.
void AddJoin(ClipperPaths& shapes, const Pen& pen, const PointF& at, Vector in, Vector out, double half,
             double flatness) {
    in = UnitVector(in);
    out = UnitVector(out);
    // Of unit vectors, so these are the sine and cosine of the turn.
    const double cross = in.x * out.y - in.y * out.x;
    const double dot = in.x * out.x + in.y * out.y;
    // A run that goes straight on leaves no gap to fill. A turn right back has no cross product
    // either, but its dot is negative and it goes on to the join.
    if (std::fabs(cross) < 1e-9 && dot > 0.0)
        return;
    const LineJoin join = pen.GetLineJoin();
    if (join == LineJoinRound) {
        AddDisc(shapes, at, half, flatness);
        return;
    }
    // The gap opens on the side away from the turn. Heading (1,0) and then (0,1) gives cross 1 and
    // side -1, so n1 is (0,-half) and n2 is (half,0), the outer corners of the two bands.
    const double side = cross > 0.0 ? -1.0 : 1.0;
    const Vector n1{side * -in.y * half, side * in.x * half};
    const Vector n2{side * -out.y * half, side * out.x * half};
    if (join == LineJoinBevel) {
        AddPositive(shapes, {ToClipper(at), ToClipper(at, n1), ToClipper(at, n2)});
        return;
    }
    // Miter length over pen width: about 1.414 for a right angle, growing as the turn sharpens.
    // The floor avoids a division by zero for a turn right back.
    const double ratio = std::sqrt(2.0 / std::max(1.0 + dot, 1e-12));
    const double limit = std::max(1.0, static_cast<double>(pen.GetMiterLimit()));
    if (ratio <= limit) {
        // Where the two outer edges meet. For the right angle above dot is 0 and the tip is
        // (half,-half).
        const Vector tip{(n1.x + n2.x) / (1.0 + dot), (n1.y + n2.y) / (1.0 + dot)};
        AddPositive(shapes, {ToClipper(at), ToClipper(at, n1), ToClipper(at, tip), ToClipper(at, n2)});
        return;
    }
    // This join falls back to a bevel once past the limit, while the plain miter goes on to be cut
    // below.
    if (join == LineJoinMiterClipped) {
        AddPositive(shapes, {ToClipper(at), ToClipper(at, n1), ToClipper(at, n2)});
        return;
    }
    // A miter past its limit is cut square to the corner's bisector at the
    // limit; a turn right back has the incoming direction for bisector.
    Vector bisector = UnitVector({n1.x + n2.x, n1.y + n2.y});
    if (Length(bisector) == 0.0)
        bisector = in;
    // Distance from the corner to the cut, measured along the bisector. Each outer edge starts at
    // its base distance and gains alongIn or alongOut per unit, so s1 and s2 are how far it runs
    // before the cut. Turning right back with half 5 and limit 10, both edges run 50 past the
    // corner.
    const double cut = limit * half;
    const double alongIn = in.x * bisector.x + in.y * bisector.y;
    const double alongOut = -(out.x * bisector.x + out.y * bisector.y);
    const double baseIn = n1.x * bisector.x + n1.y * bisector.y;
    const double baseOut = n2.x * bisector.x + n2.y * bisector.y;
    const double s1 = alongIn > 1e-9 ? (cut - baseIn) / alongIn : 0.0;
    const double s2 = alongOut > 1e-9 ? (cut - baseOut) / alongOut : 0.0;
    AddPositive(shapes, {ToClipper(at), ToClipper(at, n1), ToClipper(at, {n1.x + in.x * s1, n1.y + in.y * s1}),
                         ToClipper(at, {n2.x - out.x * s2, n2.y - out.y * s2}), ToClipper(at, n2)});
}

// The cap past `end` of a run heading `direction` there.
void AddCap(ClipperPaths& shapes, LineCap cap, const PointF& end, Vector direction, double half, double flatness) {
    // The anchor kinds listed share the shapes of the plain round and square caps. Any other cap
    // adds nothing, as the band already ends flush at the point.
    switch (cap) {
        case LineCapRound:
        case LineCapRoundAnchor:
            AddDisc(shapes, end, half, flatness);
            return;
        case LineCapSquare:
        case LineCapSquareAnchor: {
            direction = UnitVector(direction);
            const Vector ahead{direction.x * half, direction.y * half};
            const Vector side{-direction.y * half, direction.x * half};
            // A rectangle as wide as the stroke and half as deep, starting at the end point so
            // that it touches the band.
            AddPositive(shapes, {ToClipper(end, side), ToClipper(end, {side.x + ahead.x, side.y + ahead.y}),
                                 ToClipper(end, {ahead.x - side.x, ahead.y - side.y}),
                                 ToClipper(end, {-side.x, -side.y})});
            return;
        }
        default:
            return;
    }
}

Vector StartDirection(const std::vector<PointF>& run) {
    return Between(run[0], run[1]);
}

Vector EndDirection(const std::vector<PointF>& run) {
    return Between(run[run.size() - 2], run.back());
}

// Every piece of the stroke of one figure: each run's band with butt ends
// and round bends, the joins at its corners and the caps at its ends.
void AddStroke(ClipperPaths& shapes, const StrokeFigure& figure, const Pen& pen, double half, double flatness) {
    const size_t count = figure.runs.size();
    for (size_t i = 0; i < count; ++i) {
        const std::vector<PointF>& run = figure.runs[i];
        // The arc tolerance is in Clipper's integer units, so it is scaled like the coordinates
        // and the offset distance. Each run has its own offsetter, which keeps Clipper from
        // rounding the corners between runs.
        ClipperLib::ClipperOffset offset(2.0, flatness * kClipperScale);
        ClipperPath points;
        for (const PointF& point : run)
            points.push_back(ToClipper(point));
        offset.AddPath(points, ClipperLib::jtRound, ClipperLib::etOpenButt);
        ClipperPaths band;
        offset.Execute(band, half * kClipperScale);
        shapes.insert(shapes.end(), band.begin(), band.end());
        // The last run of a closed figure meets the first, so a single closed curve is joined to
        // itself. In an open figure the last run's end is left to the caps.
        if (i + 1 < count || figure.closed) {
            const std::vector<PointF>& next = figure.runs[(i + 1) % count];
            AddJoin(shapes, pen, run.back(), EndDirection(run), StartDirection(next), half, flatness);
        }
    }
    if (figure.closed || count == 0)
        return;
    const std::vector<PointF>& first = figure.runs.front();
    const std::vector<PointF>& last = figure.runs.back();
    const Vector back = StartDirection(first);
    // The start cap points away from the stroke, hence the reversed direction.
    AddCap(shapes, pen.GetStartCap(), first.front(), {-back.x, -back.y}, half, flatness);
    AddCap(shapes, pen.GetEndCap(), last.back(), EndDirection(last), half, flatness);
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
            // An edge counts only when its ends lie on different sides of y, with an end exactly
            // at y always put on the same side. A vertex shared by two edges is therefore not
            // counted twice, and level edges drop out.
            if ((a.Y <= y) == (b.Y <= y)) {
                continue;
            }
            const double cross = (static_cast<double>(b.X) - a.X) * (static_cast<double>(y) - a.Y) -
                                 (static_cast<double>(x) - a.X) * (static_cast<double>(b.Y) - a.Y);
            // Keeps the edges that cross level y to the right of the point. For the edge
            // (0,0)-(0,10) and the point (-5,5), cross is 50 and the edge counts; for (5,5) it is
            // -50 and does not.
            if (b.Y > a.Y ? cross > 0.0 : cross < 0.0) {
                count += winding ? (b.Y > a.Y ? 1 : -1) : 1;
            }
        }
    }
    // Inside two nested squares drawn the same way the count is 2: filled by the winding rule, a
    // hole by the alternate one.
    return winding ? count != 0 : (count & 1) != 0;
}

}  // namespace

// A path without a native object reports alternate.
FillMode GraphicsPath::GetFillMode() const {
    int mode = FillModeAlternate;
    if (m_path != nullptr)
        Keep(F::GdipGetPathFillMode(m_path, &mode));
    return static_cast<FillMode>(mode);
}

Status GraphicsPath::Widen(const Pen& pen, const Matrix* matrix, float flatness) {
    if (m_path == nullptr || pen.NativePen() == nullptr)
        return Keep(InvalidParameter);
    // Written as a negation so that NaN also gets the default.
    if (!(flatness > 0.0f))
        flatness = 0.25f;
    // Works on a copy, so a failure leaves this path as it was. The matrix moves the points before
    // the pen is applied, so the pen's width is not scaled by it.
    std::unique_ptr<GraphicsPath> placed = Clone();
    if (placed->NativePath() == nullptr || (matrix != nullptr && placed->Transform(*matrix) != Ok))
        return Keep(placed->GetLastStatus() == Ok ? GenericError : placed->GetLastStatus());
    const double half = static_cast<double>(pen.GetWidth()) / 2.0;
    ClipperPaths shapes;
    // A pen without a usable width adds no shapes; the path then becomes empty and the result is
    // still Ok.
    if (std::isfinite(half) && half > 0.0) {
        for (const StrokeFigure& figure : StrokeFigures(placed->GetPoints(), placed->GetTypes(), flatness, half))
            AddStroke(shapes, figure, pen, half, flatness);
    }
    ClipperLib::Clipper clipper;
    clipper.AddPaths(shapes, ClipperLib::ptSubject, true);
    ClipperPaths outline;
    // Bands, joins and caps overlap freely until here, where the union melts them into outlines
    // with holes running the opposite way.
    clipper.Execute(ClipperLib::ctUnion, outline, ClipperLib::pftPositive, ClipperLib::pftPositive);

    F::GpPath* widened = nullptr;
    // The new path is created before the old one is deleted, so a failure here leaves this object
    // with its path intact.
    if (Keep(F::GdipCreatePath(FillModeWinding, &widened)) != Ok)
        return GetLastStatus();
    for (const ClipperLib::Path& polygon : outline) {
        std::vector<PointF> points;
        for (const ClipperLib::IntPoint& point : polygon)
            points.push_back({static_cast<float>(point.X / kClipperScale), static_cast<float>(point.Y / kClipperScale)});
        if (points.size() >= 3)
            F::GdipAddPathPolygon(widened, points.data(), static_cast<int>(points.size()));
    }
    // From here the object owns the widened path, whose fill mode is winding whatever the old one
    // was.
    F::GdipDeletePath(m_path);
    m_path = widened;
    return Ok;
}

// Null when there is no path or it already fills by winding, so a caller must be ready for it. The
// result consists of flattened polygons and has no curves.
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
        // Fewer than three points enclose no area. The others are added as closed, whether or not
        // the figure was.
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
    // Tests chords within 0.25 of the curves, so a point very near a curved edge may fall on
    // either side.
    return Inside(FlatFigures(*this, nullptr, 0.25f), x, y, GetFillMode() == FillModeWinding);
}

bool GraphicsPath::IsOutlineVisible(float x, float y, const Pen& pen, const Graphics*) const {
    if (m_path == nullptr || pen.NativePen() == nullptr)
        return false;
    // Widen replaces the path it is called on, and this method is const, so the copy is widened.
    std::unique_ptr<GraphicsPath> outline = Clone();
    if (outline->Widen(pen) != Ok)
        return false;
    // Widen's result fills by winding, whatever this path's own mode, so the rule is fixed here.
    return Inside(FlatFigures(*outline, nullptr, 0.25f), x, y, true);
}

}  // namespace Gdiplus
