/*
 * Changes what passes through a view chain: drawing, mouse records and hint queries go down to the
 * linked components, redraw areas go back up. Rotation and scale alter the graphics transform for
 * drawing, map mouse positions by the inverse and map redraw areas forward, so that all three
 * agree on where things are. Clip and loop act on drawing alone, and the mouse area filters
 * records by a rectangle and supplies a tooltip. Changes to the graphics or to the caller's
 * position are undone once the chain below returns.
 */
#include "components/graphics/InstViewTransforms.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>

#include "components/graphics/InstMouse.h"
#include "components/graphics/ViewDrawing.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "core/GuiMouseEvent.h"
#include "platform/gdiplus/GraphicsPath.h"

namespace {

using Gdiplus::PointF;
using Gdiplus::RectF;

// A missing input reads as 0, and each pull runs under a new trigger id.
float Pull(CInst& component, int input) {
    return input < component.GetInputCount() ? component.m_inputs[input]->GetFloat(component.NewTriggerId()) : 0.0f;
}

// Sets a record's position for the chain below and puts the old one back.
class MovedPosition {
public:
    // The old position is copied before the new one is written. The record is held by reference,
    // so it must outlive this object.
    MovedPosition(GuiMouseEvent& event, float x, float y) : m_event(event), m_x(event.x), m_y(event.y) {
        event.x = x;
        event.y = y;
    }
    ~MovedPosition() {
        m_event.x = m_x;
        m_event.y = m_y;
    }
    MovedPosition(const MovedPosition&) = delete;
    MovedPosition& operator=(const MovedPosition&) = delete;

private:
    GuiMouseEvent& m_event;
    float m_x;
    float m_y;
};

// (x, y) turned about (cx, cy) by the angle whose sine and cosine are given.
PointF Turned(float x, float y, float cx, float cy, float sine, float cosine) {
    // With sine 1 and cosine 0 the point (cx + 1, cy) goes to (cx, cy + 1). Callers that need the
    // way back pass the sine negated.
    const float dx = x - cx;
    const float dy = y - cy;
    return {cx + dx * cosine - dy * sine, cy + dx * sine + dy * cosine};
}

}  // namespace

// ---------------------------------------------------------------------------
// Rotation.

std::optional<CInstDrawRotate::Turn> CInstDrawRotate::PullTurn() {
    const float cx = Pull(*this, 1);
    const float cy = Pull(*this, 2);
    const float degrees = Pull(*this, 3);
    // One unusable number drops the whole turn; drawing, mouse and redraw then all pass through
    // unturned and still agree.
    if (!std::isfinite(cx) || !std::isfinite(cy) || !std::isfinite(degrees))
        return std::nullopt;
    return Turn{cx, cy, static_cast<float>(degrees * std::numbers::pi / 180.0)};
}

void CInstDrawRotate::L2R_Draw(uint32_t id, Gdiplus::Graphics& graphics, float zoom, float x, float y, int,
                               const RectF* area) {
    const std::optional<Turn> turn = PullTurn();
    if (!turn) {
        PassDrawOn(*this, id, graphics, zoom, x, y, area);
        return;
    }
    Gdiplus::Matrix kept;
    graphics.GetTransform(kept);
    PointF centre{turn->cx * zoom, turn->cy * zoom};
    // The steps appended below act on the results of the transform already in force, so the centre
    // has to go through that transform as well.
    kept.TransformPoints(&centre, 1);
    const float dx = centre.X - x;
    const float dy = centre.Y - y;
    // Appended steps run in the order written: centre to the origin, turn, and back. Another order
    // would turn about a different point.
    graphics.TranslateTransform(-dx, -dy, Gdiplus::MatrixOrderAppend);
    graphics.RotateTransform(static_cast<float>(turn->radians * 180.0 / std::numbers::pi), Gdiplus::MatrixOrderAppend);
    graphics.TranslateTransform(dx, dy, Gdiplus::MatrixOrderAppend);
    PassDrawOn(*this, id, graphics, zoom, x, y, area);
    // The caller goes on drawing with the same graphics, so the turn must not outlast this call.
    graphics.SetTransform(kept);
}

void CInstDrawRotate::L2R_Mouse(uint32_t id, GuiMouseEvent* event, int pin) {
    const std::optional<Turn> turn = PullTurn();
    if (event == nullptr || !turn) {
        CInstViewBase::L2R_Mouse(id, event, pin);
        return;
    }
    // The drawing is turned forward, so the pointer is turned back: negating the sine while
    // keeping the cosine gives the opposite angle.
    const PointF mapped = Turned(event->x, event->y, turn->cx, turn->cy, -std::sin(turn->radians),
                                 std::cos(turn->radians));
    // The components below see the mapped position; the caller finds its own again when this goes
    // out of scope.
    MovedPosition moved(*event, mapped.X, mapped.Y);
    CInstViewBase::L2R_Mouse(id, event, pin);
}

MousePositionInfo* CInstDrawRotate::L2R_GetMousePositionInfo(uint32_t id, const PointF& point, int pin) {
    const std::optional<Turn> turn = PullTurn();
    if (!turn)
        return CInstViewBase::L2R_GetMousePositionInfo(id, point, pin);
    const PointF mapped = Turned(point.X, point.Y, turn->cx, turn->cy, -std::sin(turn->radians),
                                 std::cos(turn->radians));
    return CInstViewBase::L2R_GetMousePositionInfo(id, mapped, pin);
}

// Upstream goes the smallest rectangle holding the four turned corners.
void CInstDrawRotate::R2L_RedrawArea(uint32_t id, const RectF& area, int pin) {
    const std::optional<Turn> turn = PullTurn();
    if (!turn) {
        CInstViewBase::R2L_RedrawArea(id, area, pin);
        return;
    }
    const float sine = std::sin(turn->radians);
    const float cosine = std::cos(turn->radians);
    const PointF corners[4] = {
        Turned(area.X, area.Y, turn->cx, turn->cy, sine, cosine),
        Turned(area.X + area.Width, area.Y, turn->cx, turn->cy, sine, cosine),
        Turned(area.X, area.Y + area.Height, turn->cx, turn->cy, sine, cosine),
        Turned(area.X + area.Width, area.Y + area.Height, turn->cx, turn->cy, sine, cosine),
    };
    // A 10 by 20 area at the origin, turned by 90 degrees about it, has corners with X from -20 to
    // 0 and Y from 0 to 10, so an area 20 wide and 10 high goes up.
    float left = corners[0].X, right = corners[0].X, top = corners[0].Y, bottom = corners[0].Y;
    for (const PointF& corner : corners) {
        left = std::min(left, corner.X);
        right = std::max(right, corner.X);
        top = std::min(top, corner.Y);
        bottom = std::max(bottom, corner.Y);
    }
    CInstViewBase::R2L_RedrawArea(id, RectF{left, top, right - left, bottom - top}, pin);
}

// ---------------------------------------------------------------------------
// Scale.

std::optional<PointF> CInstDrawScale::PullFactors() {
    const float sx = Pull(*this, 1);
    const float sy = Pull(*this, 2);
    // Mouse positions are divided by the factors, so 0 is refused along with infinity and NaN.
    // Negative factors are allowed and mirror.
    if (!std::isfinite(sx) || !std::isfinite(sy) || sx == 0.0f || sy == 0.0f)
        return std::nullopt;
    return PointF{sx, sy};
}

void CInstDrawScale::L2R_Draw(uint32_t id, Gdiplus::Graphics& graphics, float zoom, float x, float y, int,
                              const RectF* area) {
    const float sx = Pull(*this, 1);
    const float sy = Pull(*this, 2);
    Gdiplus::Matrix kept;
    graphics.GetTransform(kept);
    graphics.ScaleTransform(sx, sy, Gdiplus::MatrixOrderAppend);
    PassDrawOn(*this, id, graphics, zoom, x, y, area);
    graphics.SetTransform(kept);
}

// With no usable factor only the file-drag records that carry no place
// below (leave, and a drag over that then counts as outside) go on.
void CInstDrawScale::L2R_Mouse(uint32_t id, GuiMouseEvent* event, int pin) {
    if (event == nullptr)
        return;
    const std::optional<PointF> factors = PullFactors();
    if (!factors) {
        if (event->kind != GuiMouseEvent::kFileDragOver && event->kind != GuiMouseEvent::kFileDragLeave)
            return;
        // Ordered comparisons with NaN are false, so a test that this position lies within bounds
        // fails.
        const float nowhere = std::numeric_limits<float>::quiet_NaN();
        MovedPosition moved(*event, nowhere, nowhere);
        CInstViewBase::L2R_Mouse(id, event, pin);
        return;
    }
    // At a factor of 2 a pointer at 30 lies over what was drawn at 15.
    MovedPosition moved(*event, event->x / factors->X, event->y / factors->Y);
    CInstViewBase::L2R_Mouse(id, event, pin);
}

MousePositionInfo* CInstDrawScale::L2R_GetMousePositionInfo(uint32_t id, const PointF& point, int pin) {
    const std::optional<PointF> factors = PullFactors();
    if (!factors)
        return nullptr;
    return CInstViewBase::L2R_GetMousePositionInfo(id, PointF{point.X / factors->X, point.Y / factors->Y}, pin);
}

// The area scaled as the drawing is; the whole view when the factors are
// unusable.
void CInstDrawScale::R2L_RedrawArea(uint32_t id, const RectF& area, int pin) {
    const std::optional<PointF> factors = PullFactors();
    if (!factors) {
        CInstViewBase::R2L_Redraw(id, pin);
        return;
    }
    // A negative factor swaps the edges: X 10 and width 5 at factor -2 give -20 and -30, sent up
    // as left -30 and width 10. Hence the minimum and the absolute difference.
    const float x1 = area.X * factors->X;
    const float x2 = (area.X + area.Width) * factors->X;
    const float y1 = area.Y * factors->Y;
    const float y2 = (area.Y + area.Height) * factors->Y;
    CInstViewBase::R2L_RedrawArea(
        id, RectF{std::min(x1, x2), std::min(y1, y2), std::fabs(x2 - x1), std::fabs(y2 - y1)}, pin);
}

// ---------------------------------------------------------------------------
// Clip.

void CInstDrawClip::L2R_Draw(uint32_t id, Gdiplus::Graphics& graphics, float zoom, float x, float y, int,
                             const RectF* area) {
    const std::optional<RectF> rect = PixelArea(*this, 1, id, ViewScale{zoom, x, y});
    if (!rect) {
        PassDrawOn(*this, id, graphics, zoom, x, y, area);
        return;
    }
    // Values below 0 act as 0 and values above 4 as 4. Complement keeps the part of the rectangle
    // outside the current clip, while exclude keeps the current clip without the rectangle.
    const int mode = m_inputs[2]->GetInt(id);
    const Gdiplus::CombineMode combine = mode <= 0   ? Gdiplus::CombineModeIntersect
                                         : mode == 1 ? Gdiplus::CombineModeUnion
                                         : mode == 2 ? Gdiplus::CombineModeComplement
                                         : mode == 3 ? Gdiplus::CombineModeExclude
                                                     : Gdiplus::CombineModeXor;
    // The clip is fetched twice because Combine changes its region in place; the untouched one is
    // put back after drawing.
    Gdiplus::Region kept;
    graphics.GetClip(kept);
    Gdiplus::Region clip;
    graphics.GetClip(clip);
    clip.Combine(*rect, combine);
    graphics.SetClip(clip);
    PassDrawOn(*this, id, graphics, zoom, x, y, area);
    graphics.SetClip(kept);
}

// ---------------------------------------------------------------------------
// Loop.

void CInstDrawLoop::L2R_Draw(uint32_t id, Gdiplus::Graphics& graphics, float zoom, float x, float y, int,
                             const RectF* area) {
    const float start = Pull(*this, 1);
    const float step = Pull(*this, 2);
    const float end = Pull(*this, 3);
    int passes = 0;
    // The end is left out: start 0, step 1 and end 4 draw for 0, 1, 2 and 3. A NaN in start or end
    // draws nothing, and neither does a step of 0.
    for (float value = start; value < end; value += step) {
        if (step == 0.0f)
            break;
        // Set before the trigger, because components woken by it pull this value through
        // R2L_GetFloat; the drawing comes last so that it shows their new state.
        m_value = value;
        if (m_outputs.size() > 1)
            m_outputs[1]->SendTrigger(NewTriggerId());
        PassDrawOn(*this, id, graphics, zoom, x, y, area);
        // The cap ends loops that would not reach the end by themselves, such as a negative step
        // or one too small to change the value.
        if (++passes >= kMaxPasses)
            break;
    }
}

// After the loop this still answers with the value of the last pass.
float CInstDrawLoop::R2L_GetFloat(uint32_t, int) { return m_value; }

// ---------------------------------------------------------------------------
// Mouse area.

void CInstMouseArea::L2R_Mouse(uint32_t id, GuiMouseEvent* event, int pin) {
    if (event == nullptr)
        return;
    const int kind = event->kind;
    // These kinds skip the area test, so components below also learn of moves outside the area and
    // of a captured release there.
    if (kind == GuiMouseEvent::kLeftUpCaptured || kind == GuiMouseEvent::kMove || kind == GuiMouseEvent::kMoveCaptured) {
        if (event->handled)
            event->stop = true;
        CInstViewBase::L2R_Mouse(id, event, pin);
        // A captured move goes down twice, first as it is and then as a plain move. The second is
        // a copy, so marks set on it do not reach the caller's record.
        if (kind == GuiMouseEvent::kMoveCaptured) {
            GuiMouseEvent move = *event;
            move.kind = GuiMouseEvent::kMove;
            CInstViewBase::L2R_Mouse(id, &move, pin);
        }
        return;
    }
    // Other kinds need an area that holds the position; without one they end here.
    const Gdiplus::RectF* area = m_inputs[1]->R2L_GetArea(id);
    if (area == nullptr || !IsInsideArea(*area, event->x, event->y))
        return;
    CInstViewBase::L2R_Mouse(id, event, pin);
    // Once handled, the record is marked to stop, whether it was handled below or had arrived that
    // way.
    if (event->handled)
        event->stop = true;
}

MousePositionInfo* CInstMouseArea::L2R_GetMousePositionInfo(uint32_t id, const PointF& point, int pin) {
    // An answer from below wins; this component's own tooltip is only the fallback.
    if (MousePositionInfo* below = CInstViewBase::L2R_GetMousePositionInfo(id, point, pin))
        return below;
    const Gdiplus::RectF* area = m_inputs[1]->R2L_GetArea(id);
    if (area == nullptr)
        return nullptr;
    // All four edges count as inside, and a NaN coordinate fails the test.
    if (!(point.X >= area->X && point.X <= area->X + area->Width && point.Y >= area->Y &&
          point.Y <= area->Y + area->Height))
        return nullptr;
    std::string hint = m_inputs[2]->GetString(id).Bytes();
    // A typed backslash followed by n becomes a real line break. The search resumes just past the
    // inserted character.
    for (size_t at = hint.find("\\n"); at != std::string::npos; at = hint.find("\\n", at + 1))
        hint.replace(at, 2, "\n");
    m_info.m_cursor = 0;
    m_info.m_toolTip = CString(hint.c_str());
    // The answer is a member, so the next query that gets this far overwrites it.
    return &m_info;
}
