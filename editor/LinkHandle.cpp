/*
 * Answers questions about one link and edits its bend points through a pointer that may be null,
 * in which case queries return fallback values and edits have no link to change. Bend points are
 * stored unscaled as 16-bit coordinates, so methods that take a zoom divide by it when writing and
 * multiply when reading. Hit tests and the nearest-point search rebuild the curve from the link's
 * points and tension and work on it as a GDI+ path. Adding a bend depends on the segment hit test,
 * whose result is also the new point's place in the list.
 */
#include "editor/LinkHandle.h"

#include <algorithm>
#include <cmath>

#include "base/Preferences.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "core/Inst.h"
#include "core/InstCustom.h"
#include "core/Link.h"
#include "core/LinkCurve.h"
#include "platform/gdiplus/GraphicsPath.h"
#include "platform/gdiplus/Pen.h"
#include "platform/win/TextInput.h"
#include "platform/win/WindowInput.h"

using Gdiplus::PointF;
using Gdiplus::RectF;

namespace {

constexpr Gdiplus::ARGB kLinkHandleNoColour = 0x80000000u;
// Nothing is drawn with this pen. Only its width matters to the outline test.
constexpr Gdiplus::ARGB kHitPenColour = 0xff000000u;
constexpr double kLargestBendCoordinate = 32767.0;
// Squared lengths up to this count as zero, which keeps the nearest-point search from dividing by
// them.
constexpr double kLeastSquare = 1e-12;

bool LinkHandleUsableZoom(float zoom) {
    return zoom > 0.0f && std::isfinite(zoom);
}

int PositionIn(const std::vector<CLink*>& links, const CLink* link, int recorded) {
    const auto found = std::find(links.begin(), links.end(), link);
    return found == links.end() ? recorded : static_cast<int>(found - links.begin());
}

// The outline test, after a cheap test of the box that holds the stroke:
// the points' box (control points included, so it holds the curve) grown
// by the farthest a joint of the pen reaches.
bool IsOnOutline(const Gdiplus::GraphicsPath& path, const PointF& point, const Gdiplus::Pen& pen) {
    const RectF box = path.GetPointBounds();
    // A box that is too large only costs an extra outline test, while one that is too small would
    // lose hits, so the miter limit is taken in full and 1 is added. A pen 7 wide with a miter
    // limit of 10 reaches 3.5 * 10 + 1 = 36.
    const float reach = pen.GetWidth() / 2 * std::max(1.0f, pen.GetMiterLimit()) + 1.0f;
    if (point.X < box.X - reach || point.X > box.X + box.Width + reach || point.Y < box.Y - reach ||
        point.Y > box.Y + box.Height + reach)
        return false;
    return path.IsOutlineVisible(point.X, point.Y, pen);
}

}  // namespace

// The fixed part keeps thin links easy to hit when zoomed out: the width is 4.3 at zoom 1 and 7 at
// zoom 10.
float LinkHitPenWidth(float zoom) {
    return 0.3f * zoom + 4.0f;
}

// Brings a value into 0 to 32767 before the cast: -5 gives 0, 12.5 gives 13 and 40000 gives 32767.
// NaN has to be caught first, because std::clamp would let it through and casting it to an integer
// is undefined.
int16_t BendCoordinate(double value) {
    if (!std::isfinite(value))
        return 0;
    const double rounded = std::round(std::clamp(value, 0.0, kLargestBendCoordinate));
    return static_cast<int16_t>(std::min(rounded, kLargestBendCoordinate));
}

CInstHandle CLinkHandle::GetStartHandle() const {
    return m_link && m_link->m_source ? CInstHandle(m_link->m_source->GetOwner()) : CInstHandle();
}

CInstHandle CLinkHandle::GetEndHandle() const {
    return m_link && m_link->m_target ? CInstHandle(m_link->m_target->GetOwner()) : CInstHandle();
}

void CLinkHandle::GetEndpoints(CInstHandle& start, CInstHandle& end) const {
    start = GetStartHandle();
    end = GetEndHandle();
}

int CLinkHandle::GetStartPin() const {
    return m_link ? m_link->GetOutputPinNumber() : 0;
}

int CLinkHandle::GetEndPin() const {
    return m_link ? m_link->GetInputPinIndex() : 0;
}

// A detached link is in no list: it answers the place it records.
int CLinkHandle::GetStartPosition() const {
    // -1 means there is no link or no source. The recorded order is used only when a source exists
    // but does not list the link.
    if (!m_link || !m_link->m_source)
        return -1;
    return PositionIn(m_link->m_source->m_links, m_link, m_link->m_sourceOrder);
}

int CLinkHandle::GetEndPosition() const {
    if (!m_link || !m_link->m_target)
        return -1;
    return PositionIn(m_link->m_target->m_links, m_link, m_link->m_targetOrder);
}

int CLinkHandle::GetStartType() const {
    return m_link && m_link->m_source ? m_link->m_source->GetType() : 0;
}

int CLinkHandle::GetEndType() const {
    return m_link && m_link->m_target ? m_link->m_target->GetType() : 0;
}

PointF CLinkHandle::GetStartPoint() const {
    return m_link && m_link->m_source ? m_link->m_source->GetPosition() : PointF{};
}

PointF CLinkHandle::GetEndPoint() const {
    return m_link && m_link->m_target ? m_link->m_target->GetPosition() : PointF{};
}

Gdiplus::ARGB CLinkHandle::GetColour(float amount) const {
    return m_link ? m_link->GetColour(amount) : kLinkHandleNoColour;
}

// Tests whether the list exists, not how many points it holds. That is why RemoveBendPoint and
// SetBendPoints drop the list instead of leaving it empty.
bool CLinkHandle::HasBendPoints() const {
    return m_link && m_link->m_points;
}

bool CLinkHandle::IsStraight() const {
    return m_link && (m_link->m_flags & CLink::kStraight);
}

bool CLinkHandle::IsInError() const {
    return m_link && (m_link->m_flags & (CLink::kTriggerOverload | CLink::kPullOverload));
}

// Without a link the curvature preference stands in, or 0.5 if that is not a finite number.
float CLinkHandle::GetTension() const {
    if (m_link)
        return GetLinkTension(*m_link);
    const float curvature = GetPreferences().m_linkCurvature;
    return std::isfinite(curvature) ? curvature : 0.5f;
}

std::vector<PointF> CLinkHandle::GetBendPoints(float zoom) const {
    std::vector<PointF> points;
    if (!HasBendPoints())
        return points;
    const CLinkPointList& list = *m_link->m_points;
    for (int i = 0; i < list.GetPointCount(); ++i)
        points.push_back({list.GetX(i) * zoom, list.GetY(i) * zoom});
    return points;
}

std::vector<PointF> CLinkHandle::GetAllPoints() const {
    return m_link ? GetLinkCurvePoints(*m_link, 1.0f) : std::vector<PointF>{};
}

void CLinkHandle::ToggleStraight() {
    if (m_link)
        m_link->m_flags ^= CLink::kStraight;
}

// Returns the new point's index, or -1 if the point misses the curve, the list is full or the zoom
// is unusable. With two bends, a hit on segment 1 inserts before bend 1, while a hit on segment 2
// equals the count and appends.
int CLinkHandle::AddBendPoint(const PointF& point, float zoom) {
    if (!m_link || !LinkHandleUsableZoom(zoom))
        return -1;
    const int segment = HitSegment(point, zoom);
    if (segment < 0)
        return -1;
    // The limit is tested before Points() is called, so a refused point does not leave an empty
    // list behind.
    if (m_link->m_points && m_link->m_points->GetPointCount() >= CLinkPointList::kMaxPoints)
        return -1;
    CLinkPointList& list = m_link->Points();
    const int16_t x = BendCoordinate(point.X / zoom);
    const int16_t y = BendCoordinate(point.Y / zoom);
    if (segment < list.GetPointCount())
        list.InsertPoint(segment, x, y);
    else
        list.AddPoint(x, y);
    // Applies only to the first bend, with Shift and Ctrl both held. It can set the straight flag
    // but never clears it.
    if (list.GetPointCount() == 1 && IsKeyDown(VK_SHIFT) && IsKeyDown(VK_CONTROL))
        m_link->m_flags |= CLink::kStraight;
    return segment;
}

void CLinkHandle::RemoveBendPoint(int i) {
    if (!HasBendPoints() || i < 0 || i >= m_link->m_points->GetPointCount())
        return;
    m_link->m_points->RemovePoint(i);
    if (m_link->m_points->GetPointCount() == 0)
        m_link->m_points.reset();
}

// A position outside the storable range is pinned to the edge, not refused: dragging to x = -40
// stores 0.
void CLinkHandle::MoveBendPoint(int i, const PointF& point, float zoom) {
    if (!HasBendPoints() || !LinkHandleUsableZoom(zoom))
        return;
    m_link->m_points->SetPoint(i, BendCoordinate(point.X / zoom), BendCoordinate(point.Y / zoom));
}

void CLinkHandle::SetBendPoints(std::vector<PointF>& points, float zoom) {
    // The caller's vector is taken over and ends up empty even when the call is refused. The
    // explicit clear is needed because a moved-from vector has no guaranteed contents.
    std::vector<PointF> taken = std::move(points);
    points.clear();
    if (!m_link || !LinkHandleUsableZoom(zoom))
        return;
    if (taken.empty()) {
        m_link->m_points.reset();
        return;
    }
    CLinkPointList& list = m_link->Points();
    list.Clear();
    for (const PointF& p : taken) {
        // Points beyond the limit are dropped from the end.
        if (list.GetPointCount() >= CLinkPointList::kMaxPoints)
            break;
        list.AddPoint(BendCoordinate(p.X / zoom), BendCoordinate(p.Y / zoom));
    }
}

// The offsets are unscaled. Each point is clamped by itself, so a move past the edge changes the
// shape for good: x values 5 and 20 moved by -10 become 0 and 10, and moving back by 10 gives 10
// and 20.
void CLinkHandle::OffsetBendPoints(int dx, int dy) {
    if (!HasBendPoints())
        return;
    CLinkPointList& list = *m_link->m_points;
    for (int i = 0; i < list.GetPointCount(); ++i) {
        list.SetPoint(i, BendCoordinate(static_cast<double>(list.GetX(i)) + dx),
                      BendCoordinate(static_cast<double>(list.GetY(i)) + dy));
    }
}

bool CLinkHandle::HitTest(const PointF& point, float zoom) const {
    if (!m_link || !LinkHandleUsableZoom(zoom))
        return false;
    Gdiplus::GraphicsPath path;
    // The curve is built at the given zoom so that it shares the units of the point and the pen
    // width.
    AddLinkCurve(path, GetLinkCurvePoints(*m_link, zoom), GetLinkTension(*m_link));
    const Gdiplus::Pen pen(kHitPenColour, LinkHitPenWidth(zoom));
    return IsOnOutline(path, point, pen);
}

// A miss or an unusable zoom gives -1, but a handle without a link gives 0. Segments are tried
// from the start of the link, so where two overlap the earlier one wins.
int CLinkHandle::HitSegment(const PointF& point, float zoom) const {
    if (!m_link)
        return 0;
    if (!LinkHandleUsableZoom(zoom))
        return -1;
    const std::vector<PointF> points = GetLinkCurvePoints(*m_link, zoom);
    const float tension = GetLinkTension(*m_link);
    const Gdiplus::Pen pen(kHitPenColour, LinkHitPenWidth(zoom));
    for (int segment = 0; segment + 1 < static_cast<int>(points.size()); ++segment) {
        Gdiplus::GraphicsPath path;
        // All the points are passed along with the segment's index, not just its two ends, because
        // the shape of a curve piece also depends on its neighbours.
        AddLinkCurve(path, points, tension, segment, 1);
        if (IsOnOutline(path, point, pen))
            return segment;
    }
    return -1;
}

// The square around a bend includes its left and top edges but not the right and bottom ones: with
// halfSize 3, a bend at x = 10 is hit from 7 up to but not including 13. halfSize is not scaled by
// the zoom. On a miss, at is left at the origin.
int CLinkHandle::HitBendPoint(const PointF& point, float halfSize, float zoom, PointF& at) const {
    at = {};
    const std::vector<PointF> bends = GetBendPoints(zoom);
    for (size_t i = 0; i < bends.size(); ++i) {
        const PointF& b = bends[i];
        if (point.X >= b.X - halfSize && point.X < b.X + halfSize && point.Y >= b.Y - halfSize &&
            point.Y < b.Y + halfSize) {
            at = b;
            return static_cast<int>(i);
        }
    }
    return -1;
}

// Works at zoom 1 and scales once at the end. With bends, the box also holds the curve's control
// points, so it can be larger than the visible curve. The stroke width is not added.
RectF CLinkHandle::GetBounds(float zoom) const {
    if (!m_link || !m_link->m_source || !m_link->m_target)
        return {};
    RectF box;
    if (HasBendPoints()) {
        Gdiplus::GraphicsPath path;
        AddLinkCurve(path, GetLinkCurvePoints(*m_link, 1.0f), GetLinkTension(*m_link));
        box = path.GetPointBounds();
    } else {
        const PointF a = GetStartPoint();
        const PointF b = GetEndPoint();
        box = {a.X, a.Y, b.X - a.X, b.Y - a.Y};
    }
    // The width is negative when the link runs right to left. X = 50 with width -30 becomes X = 20
    // with width 30.
    if (box.Width < 0) {
        box.X += box.Width;
        box.Width = -box.Width;
    }
    if (box.Height < 0) {
        box.Y += box.Height;
        box.Height = -box.Height;
    }
    return {box.X * zoom, box.Y * zoom, box.Width * zoom, box.Height * zoom};
}

// The nearest point of each flattened segment is its clamped projection;
// the segment whose point lies nearest wins (the first on a tie).
void CLinkHandle::GetNearestPoint(const PointF& point, float zoom, PointF& nearest, PointF& normal) const {
    nearest = {};
    normal = {0.0f, 1.0f};
    if (!m_link || !LinkHandleUsableZoom(zoom))
        return;
    Gdiplus::GraphicsPath path;
    AddLinkCurve(path, GetLinkCurvePoints(*m_link, zoom), GetLinkTension(*m_link));
    // The tolerance grows with the zoom, so the flattened curve is equally fine in link units at
    // any zoom.
    path.Flatten(nullptr, 0.125f * zoom);
    const std::vector<PointF> flat = path.GetPoints();
    if (flat.empty())
        return;
    nearest = flat[0];
    // A squared distance cannot be negative, so -1 marks that no segment has been measured yet.
    double best = -1.0;
    for (size_t i = 0; i + 1 < flat.size(); ++i) {
        const double ex = static_cast<double>(flat[i + 1].X) - flat[i].X;
        const double ey = static_cast<double>(flat[i + 1].Y) - flat[i].Y;
        const double px = static_cast<double>(point.X) - flat[i].X;
        const double py = static_cast<double>(point.Y) - flat[i].Y;
        const double length = ex * ex + ey * ey;
        // The clamp keeps the result on the segment. From (0,0) to (10,0), the point (14,3) gives
        // t = 1.4, cut to 1, so the nearest point is (10,0) at squared distance 25. A segment
        // without length uses its start.
        const double t = length > kLeastSquare ? std::clamp((px * ex + py * ey) / length, 0.0, 1.0) : 0.0;
        const double dx = px - t * ex;
        const double dy = py - t * ey;
        const double distance = dx * dx + dy * dy;
        if (best >= 0.0 && !(distance < best))
            continue;
        best = distance;
        nearest = {static_cast<float>(flat[i].X + t * ex), static_cast<float>(flat[i].Y + t * ey)};
        if (length > kLeastSquare) {
            const double norm = std::sqrt(length);
            // The normal is the segment's direction turned a quarter and scaled to length 1: a
            // segment running right gives (0,-1). A winning segment without length keeps the
            // normal found before it, or the default (0,1).
            normal = {static_cast<float>(ey / norm), static_cast<float>(-ex / norm)};
        }
    }
}

// Works on the link passed in, not on the one this handle holds. The result says only that a link
// was given.
bool CLinkHandle::Reattach(CLink* link) {
    if (!link)
        return false;
    link->Reattach();
    return true;
}
