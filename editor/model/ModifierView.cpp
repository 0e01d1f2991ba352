// The view of the shown module: zoom, origin and the placement point. Every
// module keeps its own; the modifier reads and writes the shown one's.
#include <algorithm>
#include <cmath>

#include "base/Preferences.h"
#include "base/RunMode.h"
#include "core/InstCustom.h"
#include "editor/SchematicModifier.h"
#include "editor/SchematicWnd.h"
#include "editor/model/SidePanes.h"
#include "engine/Synth.h"

using Gdiplus::PointF;

namespace {

// The last origin at which five grid units of the sheet stay in view.
constexpr float kScrollMarginUnits = 5.0f;

// Both axes have to pass, so a point with one NaN or infinite coordinate is refused whole instead
// of being applied by half.
bool IsFinite(const PointF& point) {
    return std::isfinite(point.X) && std::isfinite(point.Y);
}

// A whole zoom of at least 1, halves away from zero; NaN for a request
// that is not finite, which changes nothing.
float WholeZoom(float zoom) {
    // Tested first because std::max(1.0f, NaN) yields 1: a NaN request would quietly become zoom
    // 1, and positive infinity would pass through.
    if (!std::isfinite(zoom))
        return NAN;
    // 2.5 gives 3, while 0.3 rounds to 0 and is raised to 1, as is any negative request.
    return std::max(1.0f, std::round(zoom));
}

}  // namespace

CInstHandle CSchematicModifier::GetViewedModule() const {
    return CInstHandle(GetShownModule());
}

CInstHandle CSchematicModifier::GetRootModule() const {
    return CInstHandle(m_engine ? m_engine->GetRootModule() : nullptr);
}

// Rounds to whole numbers but does not clamp, so a negative or far origin is accepted here;
// ScrollClamped is the one that limits the range. It does not repaint.
void CSchematicModifier::SetViewOrigin(const PointF& origin) {
    CInstCustom* module = GetShownModule();
    if (!module || !IsFinite(origin))
        return;
    module->m_viewX = std::round(origin.X);
    module->m_viewY = std::round(origin.Y);
}

void CSchematicModifier::ScrollClamped(const PointF& delta) {
    CInstCustom* module = GetShownModule();
    if (!module || !IsFinite(delta))
        return;
    // Origins are in zoomed units, so the limit grows with the zoom: at zoom 8 the last origin
    // lies 5 * 8 = 40 short of the zoomed sheet size.
    const float last = (kSheetUnits - kScrollMarginUnits) * GetZoom();
    // std::clamp requires an upper bound no lower than the lower one, hence the max with 0.
    const auto clamp = [&](float value) { return std::round(std::clamp(value, 0.0f, std::max(last, 0.0f))); };
    const float x = clamp(module->m_viewX + delta.X);
    const float y = clamp(module->m_viewY + delta.Y);
    // NaN passes through std::clamp unchanged, so a bad stored origin shows up here. Both axes are
    // stored or neither is.
    if (std::isfinite(x) && std::isfinite(y)) {
        module->m_viewX = x;
        module->m_viewY = y;
    }
}

// Goes back to the saved origin before scrolling, so repeated calls with the same origin do not
// add up: each delta counts from where the scroll began. The delta is in grid units, so 3 units at
// zoom 8 move the view by 24.
void CSchematicModifier::ScrollFrom(const PointF& savedOrigin, const PointF& gridDelta) {
    if (!GetShownModule() || !IsFinite(savedOrigin) || !IsFinite(gridDelta))
        return;
    SetViewOrigin(savedOrigin);
    const float zoom = GetZoom();
    ScrollClamped({gridDelta.X * zoom, gridDelta.Y * zoom});
}

void CSchematicModifier::SetZoom(float zoom, bool tellPanel) {
    CInstCustom* module = GetShownModule();
    const float whole = WholeZoom(zoom);
    if (!module || std::isnan(whole))
        return;
    const float before = module->m_zoom;
    module->m_zoom = whole;
    // Judged by the zoom before the change: with a default of 8, going from 8 to 6 adjusts the
    // view, but going from 6 to 10 skips that step.
    if (before >= GetPreferences().m_defaultZoom)
        KeepCentreInView(before, whole);
    Repaint();
    RefreshNavigator(true);
    if (tellPanel)
        TellPanelZoom();
}

// The window keeps its centre's sheet point, or brings the selection there.
void CSchematicModifier::KeepCentreInView(float before, float after) {
    if (m_window && GetShownModule())
        m_window->ZoomAboutCentre(before, after);
}

void CSchematicModifier::KeyDown(int virtualKey, int repeat, int flags) {
    if (m_engine)
        m_engine->KeyDown(virtualKey, repeat, flags);
}

void CSchematicModifier::KeyUp(int virtualKey, int repeat, int flags) {
    if (m_engine)
        m_engine->KeyUp(virtualKey, repeat, flags);
}

bool CSchematicModifier::HasKeyboardMidiListener() const {
    return m_engine && m_engine->HasKeyboardListener();
}

void CSchematicModifier::OfferKeyText(intptr_t text) {
    if (m_engine)
        m_engine->OfferKeyboard(text);
}

void CSchematicModifier::SetModified(bool modified) {
    if (m_engine)
        m_engine->SetModified(modified);
}

bool CSchematicModifier::IsModified() const {
    return m_engine && m_engine->IsModified();
}

// A non-finite zoom abandons the call with the origin untouched, but a non-finite origin still
// lets the zoom through, because SetViewOrigin drops it by itself.
void CSchematicModifier::SetZoomAndOrigin(const PointF& origin, float zoom) {
    CInstCustom* module = GetShownModule();
    const float whole = WholeZoom(zoom);
    if (!module || std::isnan(whole))
        return;
    module->m_zoom = whole;
    SetViewOrigin(origin);
    if (RunModeOverride.load())
        return;
    TellPanelZoom();
    RefreshNavigator(true);
}

void CSchematicModifier::ResetView() {
    CInstCustom* module = GetShownModule();
    const float whole = WholeZoom(GetPreferences().m_defaultZoom);
    if (!module)
        return;
    // The fallback of 8 applies when the preference is not finite, so a reset leaves a usable
    // zoom.
    module->m_zoom = std::isnan(whole) ? 8.0f : whole;
    // With the override set, the zoom alone is reset: the origin stays and the panes are not told.
    if (RunModeOverride.load())
        return;
    module->m_viewX = 0.0f;
    module->m_viewY = 0.0f;
    TellPanelZoom();
    RefreshNavigator(true);
}

void CSchematicModifier::SetPlacementPoint(const PointF& viewPoint) {
    const PointF sheet = ViewToSheet(viewPoint);
    const float zoom = GetZoom();
    // Written as a negated comparison so that a NaN zoom is refused too; this also guards the
    // divisions below.
    if (!IsFinite(sheet) || !(zoom > 0.0f))
        return;
    // Dividing by the zoom makes the point independent of it: view 40 with origin 24 at zoom 8
    // gives 64 / 8 = 8.
    m_placementPoint = {sheet.X / zoom, sheet.Y / zoom};
}

// The result is still scaled by the zoom; a caller that wants grid units has to divide, as
// SetPlacementPoint does.
PointF CSchematicModifier::ViewToSheet(const PointF& view) const {
    const PointF origin = GetViewOrigin();
    return {view.X + origin.X, view.Y + origin.Y};
}

PointF CSchematicModifier::SheetToView(const PointF& sheet) const {
    const PointF origin = GetViewOrigin();
    return {sheet.X - origin.X, sheet.Y - origin.Y};
}
