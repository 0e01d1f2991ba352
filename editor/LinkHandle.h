// CLinkHandle: the editor's name for one link (or none), with the bend-point
// edits and the hit tests of the curve the link is drawn along. Screen points
// are grid units times the view zoom. Every operation is safe on an empty
// handle.
#pragma once

#include <cstdint>
#include <vector>

#include "editor/InstHandle.h"
#include "platform/gdiplus/GdiplusFwd.h"

class CLink;

class CLinkHandle {
public:
    CLinkHandle() = default;
    CLinkHandle(CLink* link) : m_link(link) {}

    bool operator==(const CLinkHandle& other) const { return m_link == other.m_link; }
    bool IsEmpty() const { return m_link == nullptr; }
    CLink* Get() const { return m_link; }

    // Ends.
    CInstHandle GetStartHandle() const;
    CInstHandle GetEndHandle() const;
    void GetEndpoints(CInstHandle& start, CInstHandle& end) const;
    // Global pin index of the start pin; input index of the end pin.
    int GetStartPin() const;
    int GetEndPin() const;
    // The link's place in each pin's list; -1 without a link.
    int GetStartPosition() const;
    int GetEndPosition() const;
    int GetStartType() const;
    int GetEndType() const;
    Gdiplus::PointF GetStartPoint() const;
    Gdiplus::PointF GetEndPoint() const;
    Gdiplus::ARGB GetColour(float amount) const;

    // Shape.
    bool HasBendPoints() const;
    bool IsStraight() const;
    bool IsInError() const;
    float GetTension() const;
    std::vector<Gdiplus::PointF> GetBendPoints(float zoom) const;
    // The start pin, the bend points, the end pin, in grid units.
    std::vector<Gdiplus::PointF> GetAllPoints() const;

    void ToggleStraight();
    // The segment the point hit, the new bend point inserted in it; -1 when
    // nothing was hit or the point list is full.
    int AddBendPoint(const Gdiplus::PointF& point, float zoom);
    void RemoveBendPoint(int i);
    void MoveBendPoint(int i, const Gdiplus::PointF& point, float zoom);
    // Consumes the points; none deletes the point list.
    void SetBendPoints(std::vector<Gdiplus::PointF>& points, float zoom);
    void OffsetBendPoints(int dx, int dy);

    // Hit tests under the hit pen, and geometry.
    bool HitTest(const Gdiplus::PointF& point, float zoom) const;
    int HitSegment(const Gdiplus::PointF& point, float zoom) const;
    // The first bend point whose square [x - a, x + a) x [y - a, y + a)
    // holds the point, its screen position in `at`; -1 and (0, 0) when none.
    int HitBendPoint(const Gdiplus::PointF& point, float halfSize, float zoom, Gdiplus::PointF& at) const;
    Gdiplus::RectF GetBounds(float zoom) const;
    // The point of the flattened curve nearest to `point`, and the unit
    // normal of the curve there.
    void GetNearestPoint(const Gdiplus::PointF& point, float zoom, Gdiplus::PointF& nearest,
                         Gdiplus::PointF& normal) const;

    // Back into both pins' lists at the recorded places and onto the module.
    static bool Reattach(CLink* link);

private:
    CLink* m_link = nullptr;
};

// The width of the pen a link is hit with at a zoom.
float LinkHitPenWidth(float zoom);

// A bend-point coordinate from grid units: rounded half away from zero and
// kept on the sheet (0 .. 32767); a value that is not a number gives 0.
int16_t BendCoordinate(double value);
