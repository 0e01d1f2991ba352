/*
 * Places a scaled or shifted view below another one, and reports or sets the size of a view.
 * Drawing, mouse events and the collecting of panel items enter at in 0 and go on to the view
 * output in inner coordinates; requests for view area, window area and redraws come from below and
 * leave through in 0 in outer ones. Nothing is cached: each conversion pulls the pins anew, so
 * both directions follow the current values. Rectangles returned by pointer live in m_area of the
 * component and last until its next such call.
 */
#include "components/system/InstViewGeometry.h"

#include <algorithm>
#include <cmath>

#include "components/graphics/ViewDrawing.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "core/GuiMouseEvent.h"
#include "core/InstCustom.h"
#include "core/InstModuleGui.h"
#include "engine/Synth.h"
#include "platform/gdiplus/Graphics.h"
#include "platform/gdiplus/GraphicsPath.h"

namespace {

// Values from pins may be anything: a position that is not a finite number
// counts as 0.
float FiniteOrZero(float value) { return std::isfinite(value) ? value : 0.0f; }

// A clip edge within what can be drawn at all: an unlimited size stays far
// outside any surface.
float Bounded(float value) { return std::isnan(value) ? 0.0f : std::clamp(value, -kMaxDrawPixels, kMaxDrawPixels); }

Gdiplus::RectF Scaled(const Gdiplus::RectF& rect, float factor) {
    return {rect.X * factor, rect.Y * factor, rect.Width * factor, rect.Height * factor};
}

// The panel items below the output, each with the transform appended to its
// chain, added to the caller's list.
void CollectThrough(CConnectorOut* output, IGuiItemTransform& transform, uint32_t id,
                    std::vector<GuiItemRef*>& items) {
    if (output == nullptr)
        return;
    // Gathered in a list of its own first, because the caller's list may already hold items from
    // elsewhere, and those must not get this transform.
    std::vector<GuiItemRef*> below;
    output->L2R_GetGuiItems(id, below);
    for (GuiItemRef* item : below) {
        // Appending after the call below has returned puts the innermost transform first: an item
        // under a section inside a scale holds the section, then the scale. Null entries are
        // passed on unchanged.
        if (item != nullptr)
            item->m_chain.push_back(&transform);
        items.push_back(item);
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// CInstViewArea

Gdiplus::RectF* CInstViewArea::R2L_GetArea(uint32_t id, int) {
    const Gdiplus::RectF* view = m_inputs[0]->R2L_GetViewArea(id);
    if (view == nullptr)
        return nullptr;
    m_area = {0.0f, 0.0f, view->Width, view->Height};
    return &m_area;
}

// The trigger carries no rectangle; its receiver has to pull the new one through R2L_GetArea.
void CInstViewArea::L2R_ViewAreaChanged(uint32_t, int) { m_outputs[0]->SendTrigger(NewTriggerId()); }

// ---------------------------------------------------------------------------
// CInstViewSize

float CInstViewSize::R2L_GetFloat(uint32_t id, int pin) {
    const Gdiplus::RectF* view = m_inputs[0]->R2L_GetViewArea(id);
    if (view == nullptr)
        return 0.0f;
    return pin == 0 ? view->Width : pin == 1 ? view->Height
                                             : 0.0f;
}

void CInstViewSize::L2R_ViewAreaChanged(uint32_t, int) {
    m_outputs[0]->SendTrigger(NewTriggerId());
    m_outputs[1]->SendTrigger(NewTriggerId());
}

// ---------------------------------------------------------------------------
// CInstViewScale

float CInstViewScale::GetScale() {
    // A negative factor does not mirror: -2 counts as 2. The result is never 0, so callers may
    // divide by it.
    const float scale = std::fabs(m_inputs[1]->GetFloat(NewTriggerId()));
    // A factor of 0 or one that is not a finite number would make every
    // position downstream meaningless.
    return scale == 0.0f || !std::isfinite(scale) ? 1.0f : scale;
}

Gdiplus::RectF CInstViewScale::ToOuter(const Gdiplus::RectF& rect) { return Scaled(rect, GetScale()); }

Gdiplus::RectF CInstViewScale::ToInner(const Gdiplus::RectF& rect) { return Scaled(rect, 1.0f / GetScale()); }

void CInstViewScale::L2R_Draw(uint32_t id, Gdiplus::Graphics& graphics, float zoom, float x, float y, int,
                              const Gdiplus::RectF* area) {
    // Only the zoom changes. The area is in pixels, as CInstViewSection::L2R_Draw takes it too,
    // and needs no conversion.
    if (CConnectorOut* output = ViewOutput())
        output->L2R_Draw(id, graphics, zoom * GetScale(), x, y, area);
}

void CInstViewScale::L2R_GetGuiItems(uint32_t id, std::vector<GuiItemRef*>& items, int) {
    CollectThrough(ViewOutput(), *this, id, items);
}

MousePositionInfo* CInstViewScale::L2R_GetMousePositionInfo(uint32_t id, const Gdiplus::PointF& point, int) {
    CConnectorOut* output = ViewOutput();
    if (output == nullptr)
        return nullptr;
    const float scale = GetScale();
    return output->L2R_GetMousePositionInfo(id, {point.X / scale, point.Y / scale});
}

void CInstViewScale::L2R_Mouse(uint32_t id, GuiMouseEvent* event, int) {
    CConnectorOut* output = ViewOutput();
    if (output == nullptr || event == nullptr)
        return;
    // The caller's event is changed in place, so its coordinates are put back after the call. They
    // are kept in x and y rather than multiplied back, which could round.
    const float scale = GetScale();
    const float x = event->x;
    const float y = event->y;
    event->x = x / scale;
    event->y = y / scale;
    output->L2R_Mouse(id, event);
    event->x = x;
    event->y = y;
}

Gdiplus::RectF* CInstViewScale::R2L_GetViewArea(uint32_t id, int) {
    const Gdiplus::RectF* view = m_inputs[0]->R2L_GetViewArea(id);
    if (view == nullptr)
        return nullptr;
    m_area = Scaled(*view, 1.0f / GetScale());
    return &m_area;
}

CSchematicControlArea* CInstViewScale::R2L_GetWndArea(uint32_t id, const Gdiplus::RectF* area, float zoom, int) {
    const float scale = GetScale();
    // A null area stays null on the way up, but the zoom is still multiplied, so nested scales add
    // their factors: 2 inside 3 turns a zoom of 1 into 6.
    if (area == nullptr)
        return m_inputs[0]->R2L_GetWndArea(id, nullptr, zoom * scale);
    const Gdiplus::RectF outer = Scaled(*area, scale);
    return m_inputs[0]->R2L_GetWndArea(id, &outer, zoom * scale);
}

void CInstViewScale::R2L_RedrawArea(uint32_t id, const Gdiplus::RectF& area, int) {
    m_inputs[0]->R2L_RedrawArea(id, Scaled(area, GetScale()));
}

// The pin is not looked at: a trigger at the factor asks the view above for a redraw, since the
// picture below depends on it.
void CInstViewScale::L2R_TriggerId(uint32_t id, int) { m_inputs[0]->R2L_Redraw(id); }

// ---------------------------------------------------------------------------
// CInstViewSection

CInstViewSection::Limits CInstViewSection::PullLimits(uint32_t id) {
    Limits limits;
    limits.x = FiniteOrZero(m_inputs[1]->GetFloat(id));
    limits.y = FiniteOrZero(m_inputs[2]->GetFloat(id));
    // A size that is not a number limits nothing, as an unlinked one.
    if (m_inputs[3]->GetLinkCount() != 0) {
        // A linked negative size becomes 0, an empty section, because a negative value in Limits
        // stands for no limit: -5 gives 0, NaN gives -1. Positive infinity stays and acts as a
        // very large limit.
        const float width = m_inputs[3]->GetFloat(id);
        limits.width = std::isnan(width) ? -1.0f : std::max(width, 0.0f);
    }
    if (m_inputs[4]->GetLinkCount() != 0) {
        const float height = m_inputs[4]->GetFloat(id);
        limits.height = std::isnan(height) ? -1.0f : std::max(height, 0.0f);
    }
    return limits;
}

Gdiplus::RectF CInstViewSection::ToOuter(const Gdiplus::RectF& rect) {
    const Limits limits = PullLimits(NewTriggerId());
    return {rect.X + limits.x, rect.Y + limits.y, rect.Width, rect.Height};
}

Gdiplus::RectF CInstViewSection::ToInner(const Gdiplus::RectF& rect) {
    const Limits limits = PullLimits(NewTriggerId());
    return {rect.X - limits.x, rect.Y - limits.y, rect.Width, rect.Height};
}

void CInstViewSection::L2R_Draw(uint32_t id, Gdiplus::Graphics& graphics, float zoom, float x, float y, int,
                                const Gdiplus::RectF* area) {
    CConnectorOut* output = ViewOutput();
    const Gdiplus::RectF* view = m_inputs[0]->R2L_GetViewArea(id);
    if (output == nullptr || view == nullptr)
        return;
    const Limits limits = PullLimits(id);
    const float offsetX = limits.x * zoom;
    const float offsetY = limits.y * zoom;
    // Sizes turn from view units into pixels here. A missing limit falls back to the size of the
    // view: no width limit, a view 200 wide and a zoom of 2 give 400.
    const float width = (limits.width >= 0.0f ? limits.width : view->Width) * zoom;
    const float height = (limits.height >= 0.0f ? limits.height : view->Height) * zoom;
    // The section's own area below it starts at the moved origin, as its
    // mouse look-ups and redraw requests have it.
    Gdiplus::RectF clip{0.0f, 0.0f, width, height};
    if (area != nullptr) {
        // Moves the area into the section's pixels and intersects it with the section. With offset
        // (50, 20), size 100 by 60 and an area {0, 0, 200, 100} the edges become 0, 0, 100 and 60.
        // An area that misses the section puts right before left, or bottom before top, and the
        // clip becomes empty.
        const float left = std::max(0.0f, area->X - offsetX);
        const float top = std::max(0.0f, area->Y - offsetY);
        const float right = std::min(area->X - offsetX + area->Width, width);
        const float bottom = std::min(area->Y - offsetY + area->Height, height);
        clip = {left, top, std::max(right - left, 0.0f), std::max(bottom - top, 0.0f)};
    }
    Gdiplus::Matrix saved;
    graphics.GetTransform(saved);
    Gdiplus::Region savedClip;
    graphics.GetClip(savedClip);
    float elements[6] = {1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f};
    saved.GetElements(elements);
    // Only the linear part moves the offset: the translation is already in.
    const float dx = offsetX * elements[0] + offsetY * elements[2];
    // The appended translation acts after the existing transform, so the offset first goes through
    // the linear part: under a scale of 2, (10, 5) is appended as (20, 10).
    const float dy = offsetX * elements[1] + offsetY * elements[3];
    graphics.TranslateTransform(dx, dy, Gdiplus::MatrixOrderAppend);
    // The drawing components do not read the rectangle, so the graphics
    // themselves are limited; drawing lies at (pixel - x, pixel - y).
    graphics.SetClip(Gdiplus::RectF{Bounded(clip.X - x), Bounded(clip.Y - y), Bounded(clip.Width),
                                    Bounded(clip.Height)},
                     Gdiplus::CombineModeIntersect);
    output->L2R_Draw(id, graphics, zoom, x, y, &clip);
    // The transform goes back before the clip, so that the saved region is set under the same
    // transform it was read under.
    graphics.SetTransform(saved);
    graphics.SetClip(savedClip, Gdiplus::CombineModeReplace);
}

void CInstViewSection::L2R_GetGuiItems(uint32_t id, std::vector<GuiItemRef*>& items, int) {
    CollectThrough(ViewOutput(), *this, id, items);
}

MousePositionInfo* CInstViewSection::L2R_GetMousePositionInfo(uint32_t id, const Gdiplus::PointF& point, int) {
    CConnectorOut* output = ViewOutput();
    if (output == nullptr)
        return nullptr;
    const Limits limits = PullLimits(NewTriggerId());
    const Gdiplus::PointF local{point.X - limits.x, point.Y - limits.y};
    // Written as a negated test so that NaN coordinates are refused too.
    if (!(local.X >= 0.0f && local.Y >= 0.0f))
        return nullptr;
    // The far edges belong to the section: with a width of 100, a local X of 100 still hits and
    // 100.5 does not.
    if ((limits.width >= 0.0f && limits.width < local.X) || (limits.height >= 0.0f && limits.height < local.Y))
        return nullptr;
    return output->L2R_GetMousePositionInfo(id, local);
}

void CInstViewSection::L2R_Mouse(uint32_t id, GuiMouseEvent* event, int) {
    CConnectorOut* output = ViewOutput();
    if (output == nullptr || event == nullptr)
        return;
    // Unlike the position look-up, this applies no size limit: an event outside the section goes
    // on with coordinates below 0 or past its size.
    const Limits limits = PullLimits(NewTriggerId());
    const float x = event->x;
    const float y = event->y;
    event->x = x - limits.x;
    event->y = y - limits.y;
    output->L2R_Mouse(id, event);
    event->x = x;
    event->y = y;
}

Gdiplus::RectF* CInstViewSection::R2L_GetViewArea(uint32_t id, int) {
    const Gdiplus::RectF* view = m_inputs[0]->R2L_GetViewArea(id);
    if (view == nullptr)
        return nullptr;
    const Limits limits = PullLimits(NewTriggerId());
    m_area = *view;
    // A limit can only shrink the area: 300 on a view 200 wide leaves 200.
    if (limits.width >= 0.0f)
        m_area.Width = std::min(limits.width, m_area.Width);
    if (limits.height >= 0.0f)
        m_area.Height = std::min(limits.height, m_area.Height);
    return &m_area;
}

Gdiplus::RectF CInstViewSection::ToWindow(uint32_t id, const Gdiplus::RectF& rect) {
    const Limits limits = PullLimits(id);
    Gdiplus::RectF moved{rect.X + limits.x, rect.Y + limits.y, rect.Width, rect.Height};
    // With the section at (10, 20) and a width limit of 100, {5, 5, 300, 20} becomes {15, 25, 100,
    // 20}.
    if (limits.width >= 0.0f)
        moved.Width = std::min(moved.Width, limits.width);
    if (limits.height >= 0.0f)
        moved.Height = std::min(moved.Height, limits.height);
    return moved;
}

CSchematicControlArea* CInstViewSection::R2L_GetWndArea(uint32_t id, const Gdiplus::RectF* area, float zoom, int) {
    if (area == nullptr)
        return m_inputs[0]->R2L_GetWndArea(id, nullptr, zoom);
    const Gdiplus::RectF outer = ToWindow(NewTriggerId(), *area);
    return m_inputs[0]->R2L_GetWndArea(id, &outer, zoom);
}

void CInstViewSection::R2L_RedrawArea(uint32_t id, const Gdiplus::RectF& area, int) {
    m_inputs[0]->R2L_RedrawArea(id, ToWindow(NewTriggerId(), area));
}

// ---------------------------------------------------------------------------
// CInstViewResize

bool CInstViewResize::TriggerOnLink(int) { return false; }

void CInstViewResize::L2R_TriggerId(uint32_t, int pin) {
    // New values at in 1 and in 2 have no effect until in 3 fires; they are pulled then.
    if (pin != 3)
        return;
    const uint32_t id = NewTriggerId();
    CInstModuleGui* panel = m_inputs[0]->R2L_GetViewTarget(id);
    if (panel == nullptr)
        return;
    const float width = m_inputs[1]->GetFloat(id);
    const float height = m_inputs[2]->GetFloat(id);
    // A size that is not a finite number would reach the panel's pixel sizes.
    if (!std::isfinite(width) || !std::isfinite(height))
        return;
    // The position is read and handed back unchanged, so that only the size is set.
    const PanelRect position = panel->GetGuiRect();
    panel->SetGuiRect(false, {position.x, position.y, width, height});
    if (!panel->m_inputs.empty())
        panel->m_inputs[0]->R2L_Redraw(id);
    CInstCustom* module = panel->GetParent();
    CSynth* engine = module != nullptr ? module->GetSynth() : nullptr;
    if (engine != nullptr && module->GetParent() == engine->GetRootModule())
        engine->AddRedrawArea(nullptr, Gdiplus::RectF{}, true);
}
