// The modifier's hit tests, the selection and the edits made to it.
#include <algorithm>
#include <cmath>
#include <optional>

#include "base/Preferences.h"
#include "base/RunMode.h"
#include "base/StreamLock.h"
#include "core/Inst.h"
#include "core/InstCustom.h"
#include "core/InstModuleGui.h"
#include "drawing/DrawingHelpers.h"
#include "editor/LinkHandle.h"
#include "editor/SchematicModifier.h"
#include "editor/SchematicWnd.h"
#include "editor/SelectionLinks.h"
#include "editor/model/GroupBounds.h"
#include "editor/model/SidePanes.h"
#include "engine/Synth.h"
#include "platform/crt/Arithmetic.h"
#include "platform/gdiplus/Gdiplus.h"
#include "platform/gdiplus/Graphics.h"
#include "platform/win/WindowInput.h"

using Gdiplus::PointF;
using Gdiplus::RectF;

namespace {

// Left and top edges inclusive, right and bottom exclusive.
bool SelectionContains(const RectF& rect, const PointF& point) {
    return point.X >= rect.X && point.X < rect.X + rect.Width && point.Y >= rect.Y && point.Y < rect.Y + rect.Height;
}

// A rectangle dragged to the left or upwards has negative sizes: X 100 with width -40 becomes X 60
// with width 40.
RectF Normalised(RectF rect) {
    if (rect.Width < 0.0f) {
        rect.X += rect.Width;
        rect.Width = -rect.Width;
    }
    if (rect.Height < 0.0f) {
        rect.Y += rect.Height;
        rect.Height = -rect.Height;
    }
    return rect;
}

// Shared edges still count as within.
bool LiesWithin(const RectF& inner, const RectF& outer) {
    return inner.X >= outer.X && inner.Y >= outer.Y && inner.X + inner.Width <= outer.X + outer.Width &&
           inner.Y + inner.Height <= outer.Y + outer.Height;
}

// Strict comparisons: rectangles that merely touch along an edge do not overlap.
bool SelectionOverlaps(const RectF& a, const RectF& b) {
    return a.X < b.X + b.Width && b.X < a.X + a.Width && a.Y < b.Y + b.Height && b.Y < a.Y + a.Height;
}

// Grid units from sheet pixels; a delta that is not finite moves nothing.
int TruncatedUnits(float pixels, float zoom) {
    const int32_t units = FloatToInt32(pixels / zoom);
    return units == kIntegerIndefinite32 ? 0 : units;
}

int RoundedUnits(float pixels, float zoom) {
    // Rounds halves away from zero: 20 pixels at zoom 8 are 2.5 units and give 3, and -20 gives
    // -3.
    const int32_t units = DoubleToInt32(std::round(static_cast<double>(pixels) / zoom));
    return units == kIntegerIndefinite32 ? 0 : units;
}

}  // namespace

// Orders by column first and by row within a column. Two components at the same position compare
// as equal, so their order in a sort is not fixed.
bool CompareByGridPosition(const CInstHandle& a, const CInstHandle& b) {
    const GridRect first = a.GetGridRect();
    const GridRect second = b.GetGridRect();
    if (first.x != second.x)
        return first.x < second.x;
    return first.y < second.y;
}

// Client pixels become sheet pixels by adding the view origin; the size needs no scaling.
RectF CSchematicModifier::GetVisibleSheetRect(const RectF& client) const {
    const PointF origin = GetViewOrigin();
    return {client.X + origin.X, client.Y + origin.Y, client.Width, client.Height};
}

// ---------------------------------------------------------------------------
// Hit tests.

bool CSchematicModifier::HitTest(const PointF& point, CInstHandle& hit) const {
    // Cleared first, so that a miss leaves the caller with an empty handle and not an old hit.
    hit = CInstHandle();
    CInstCustom* shown = GetShownModule();
    if (!m_engine || !shown)
        return false;
    const float zoom = GetZoom();
    // In these modes only modules can be hit, and only on their bounds.
    const bool panelsOnly = RunMode.load() == 1 || RunMode.load() == 2 || RunModeOverride.load();
    const bool ctrl = (GetKeyState(VK_CONTROL) & 0x8000) != 0;
    const auto onPinTab = [&](const CInstHandle& component) {
        for (int pin = 0; pin < component.GetPinCount(); ++pin) {
            // Holding Ctrl makes unnamed pins count too; GetPinLabelRect measures a placeholder
            // text for them.
            if ((ctrl || !component.GetPinName(pin).IsEmpty()) && SelectionContains(GetPinLabelRect(component, pin), point))
                return true;
        }
        return false;
    };
    const auto isHit = [&](CInst* component) {
        if (component == nullptr)
            return false;
        if (!panelsOnly || component->IsModule()) {
            if (SelectionContains(component->GetBoundsRect(zoom), point))
                return true;
        }
        // Labels and pin tabs are the authoring view's.
        if (panelsOnly)
            return false;
        const CInstHandle handle(component);
        if ((ctrl || !handle.GetLabel().IsEmpty()) && handle.IsOnLabel(point, zoom))
            return true;
        // Pin tabs react only on a component that is already selected and has external code.
        return handle.HasExternalCode() && IsSelected(handle) && onPinTab(handle);
    };
    // The selection is tried before the other contents, so a selected component keeps the hit even
    // where another one overlaps it. Both loops run backwards, which lets the later entry win.
    for (auto it = m_selection.rbegin(); it != m_selection.rend(); ++it) {
        if (isHit(it->Get())) {
            hit = *it;
            return true;
        }
    }
    const std::vector<CInst*>& contents = shown->GetContents().m_insts;
    for (auto it = contents.rbegin(); it != contents.rend(); ++it) {
        if (isHit(*it)) {
            hit = CInstHandle(*it);
            return true;
        }
    }
    return false;
}

RectF CSchematicModifier::GetPinLabelRect(const CInstHandle& component, int pin) const {
    // An index that is no pin gives an empty rectangle, which SelectionContains cannot match.
    if (!component.IsInputIndex(pin) && !component.IsOutputIndex(pin))
        return {};
    const float zoom = GetZoom();
    CString name = component.GetPinName(pin);
    // A port name typed as "label\\nname" shows only the part after the separator.
    const int separator = name.Find("\\n");
    // The separator is two characters, a backslash and an n, hence the step of 2. Find returns -1
    // when it is missing, and the name then stays whole.
    if (separator >= 0)
        name = name.Mid(separator + 2);
    if (name.IsEmpty())
        name = "New Name";
    // Nothing is drawn on this bitmap; it only supplies a Graphics to measure the text with.
    Gdiplus::Bitmap scratch(1, 1, Gdiplus::PixelFormat32bppPARGB);
    Gdiplus::Graphics graphics(scratch);
    const RectF text = MeasureTextNamedFont(graphics, name, u"Arial", 1.1f * zoom, Gdiplus::FontStyleRegular, 1000.0f);
    const PointF anchor = component.GetPinPosition(pin, zoom);
    const float top = anchor.Y - zoom;
    const float height = text.Height + 0.5f * zoom;
    // Input labels stand to the left of the pin, output labels to the right. With zoom 10, a text
    // 50 wide and the pin at X 200, an input label covers 130 to 188.6 and an output label 211.4
    // to 271.4.
    if (component.IsInputIndex(pin))
        return {anchor.X - 2.0f * zoom - text.Width, top, text.Width + 0.86f * zoom, height};
    return {anchor.X + 1.14f * zoom, top, text.Width + zoom, height};
}

// Keeps the order of the module's contents and leaves the selection alone.
std::vector<CInstHandle> CSchematicModifier::ComponentsInRect(const RectF& sheetRect, bool fully) const {
    std::vector<CInstHandle> found;
    CInstCustom* shown = GetShownModule();
    if (!shown)
        return found;
    const RectF area = Normalised(sheetRect);
    const float zoom = GetZoom();
    for (CInst* component : shown->GetContents().m_insts) {
        if (component == nullptr)
            continue;
        const RectF bounds = component->GetBoundsRect(zoom);
        if (fully ? LiesWithin(bounds, area) : SelectionOverlaps(bounds, area))
            found.emplace_back(component);
    }
    return found;
}

// ---------------------------------------------------------------------------
// The selection.

void CSchematicModifier::ClearSelection(bool closeProperties) {
    // Stays set while panels are closed and the list is emptied. The loop walks m_selection
    // itself, so nothing that ToggleProperties sets off may change the list.
    m_clearing = true;
    if (closeProperties && GetPreferences().m_autoCloseProperties) {
        for (const CInstHandle& selected : m_selection) {
            CInstCustom* module = AsModule(selected);
            // A pinned panel stays open when its module leaves the selection.
            if (module && module->ShowsPropertiesPanel() && !module->m_pinned)
                module->ToggleProperties();
        }
    }
    m_selection.clear();
    m_clearing = false;
    if (m_window)
        m_window->ResetFrontPanelOverlay();
}

// Toggles despite its name: a component already in the selection is taken out. Callers that want
// it selected in any case must clear first or use another way in.
void CSchematicModifier::SetSelected(const CInstHandle& component, bool repaint) {
    if (component.IsEmpty())
        return;
    const auto found = std::find(m_selection.begin(), m_selection.end(), component);
    if (found == m_selection.end())
        m_selection.push_back(component);
    else
        m_selection.erase(found);
    if (repaint)
        Repaint();
}

void CSchematicModifier::SelectOnly(const CInstHandle& component) {
    ClearSelection(true);
    AddToSelection(component);
}

// A miss returns false and leaves the selection as it was.
bool CSchematicModifier::SelectAt(const PointF& sheetPoint, bool toggle) {
    CInstHandle hit;
    if (!HitTest(sheetPoint, hit))
        return false;
    if (toggle)
        SetSelected(hit, false);
    else
        SelectOnly(hit);
    return true;
}

// With keep set, the components found are toggled, not added: with A and B selected, a rectangle
// round B and C leaves A and C.
void CSchematicModifier::SelectInRect(const RectF& sheetRect, bool keep) {
    const std::vector<CInstHandle> found = ComponentsInRect(sheetRect, true);
    if (!keep)
        ClearSelection(true);
    for (const CInstHandle& component : found)
        SetSelected(component, false);
}

// Same toggling as SelectInRect, but a component counts as soon as its bounds overlap the
// rectangle.
void CSchematicModifier::SelectTouchingRect(const RectF& sheetRect, bool keep) {
    const std::vector<CInstHandle> found = ComponentsInRect(sheetRect, false);
    if (!keep)
        ClearSelection(true);
    for (const CInstHandle& component : found)
        SetSelected(component, false);
}

// True for an empty selection as well, so a caller that needs at least one module must test for
// that separately.
bool CSchematicModifier::AllSelectedAreModules() const {
    return std::all_of(m_selection.begin(), m_selection.end(), [](const CInstHandle& h) { return h.IsModule(); });
}

bool CSchematicModifier::AnySelectedIsModule() const {
    return std::any_of(m_selection.begin(), m_selection.end(), [](const CInstHandle& h) { return h.IsModule(); });
}

std::vector<CInst*> CSchematicModifier::GetSelectedComponents() const {
    std::vector<CInst*> components;
    for (const CInstHandle& selected : m_selection)
        components.push_back(selected.Get());
    return components;
}

// Covers the links of the whole shown module, whatever is selected; empty when no module is shown.
std::vector<CLinkHandle> CSchematicModifier::GetModuleLinks() const {
    std::vector<CLinkHandle> links;
    if (CInstCustom* shown = GetShownModule()) {
        for (CLink* link : shown->GetContents().m_links)
            links.emplace_back(link);
    }
    return links;
}

bool CSchematicModifier::IsSinglePropertiesPanelShown() const {
    if (m_selection.size() != 1)
        return false;
    CInstCustom* module = AsModule(m_selection.front());
    return module && module->ShowsPropertiesPanel();
}

void CSchematicModifier::PinSelectedProperties(bool pinned) {
    for (const CInstHandle& selected : m_selection) {
        CInstCustom* module = AsModule(selected);
        // ClearSelection reads this flag to decide which panels it leaves open.
        if (module && module->HasPropertiesPanel())
            module->m_pinned = pinned;
    }
}

// Each module flips on its own, so a mixed selection stays mixed, unlike in ToggleShowInParent.
void CSchematicModifier::ToggleSelectedProperties() {
    for (const CInstHandle& selected : m_selection) {
        CInstCustom* module = AsModule(selected);
        if (module && module->HasPropertiesPanel())
            module->ToggleProperties();
    }
}

// The first front panel's draw flag: the file keeps it, and a panel without
// it does not draw in its parent.
void CSchematicModifier::ToggleShowInParent() {
    std::vector<CInstCustom*> modules;
    for (const CInstHandle& selected : m_selection) {
        CInstCustom* module = AsModule(selected);
        // Modules without a front panel are left out, so they have no say in the common state
        // chosen below.
        if (module && module->FirstGui(false))
            modules.push_back(module);
    }
    // One shown panel is enough to hide them all. From one shown and one hidden, the first call
    // hides both and the next shows both.
    const bool anyShown =
        std::any_of(modules.begin(), modules.end(), [](const CInstCustom* m) { return m->IsFrontPanelDrawn(); });
    for (CInstCustom* module : modules)
        module->SetFrontPanelDrawn(!anyShown);
}

// ---------------------------------------------------------------------------
// Edits of the selection.

void CSchematicModifier::DuplicateSelectedComponents(float dx, float dy) {
    std::vector<CInstHandle> duplicates;
    for (const CInstHandle& selected : m_selection) {
        const CInstHandle copy = selected.Duplicate();
        if (!copy.IsEmpty())
            duplicates.push_back(copy);
    }
    // The copies replace the selection directly and not through ClearSelection, so open properties
    // panels of the originals are not closed. Originals that could not be duplicated have no
    // entry.
    m_selection = duplicates;
    MoveComponents(duplicates, dx, dy);
    RefreshNavigator(true);
}

void CSchematicModifier::MoveSelection(float dx, float dy, bool navigator) {
    MoveComponents(m_selection, dx, dy);
    if (navigator)
        RefreshNavigator(true);
}

// Takes sheet pixels and moves by whole grid units at the current zoom; MoveComponentsByUnits
// takes the units directly.
void CSchematicModifier::MoveComponents(const std::vector<CInstHandle>& components, float dx, float dy) {
    const float zoom = GetZoom();
    if (components.empty() || !(zoom > 0.0f) || !std::isfinite(zoom))
        return;
    MoveComponentsByUnits(components, TruncatedUnits(dx, zoom), TruncatedUnits(dy, zoom));
}

void CSchematicModifier::MoveComponentsByUnits(const std::vector<CInstHandle>& components, int unitsX, int unitsY) {
    // The units need no zoom, but the group's bounds below do, so an unusable zoom stops the whole
    // move.
    const float zoom = GetZoom();
    if (components.empty() || !(zoom > 0.0f) || !std::isfinite(zoom))
        return;
    for (const CInstHandle& component : components) {
        if (CInst* inst = component.Get())
            inst->Offset(static_cast<short>(unitsX), static_cast<short>(unitsY));
    }
    // Bend points are stored apart from the components; without this step, links between moved
    // components would keep their bends at the old place.
    for (CLink* link : GetInternalLinks(components))
        CLinkHandle(link).OffsetBendPoints(unitsX, unitsY);
    // Puts the next placement 4 units to the right of the moved group. At zoom 8, a group at X 160
    // with width 80 ends at unit 30, which gives 34.
    if (const std::optional<RectF> group = GroupBounds(components, zoom))
        m_placementPoint = {(group->X + group->Width) / zoom + 4.0f, group->Y / zoom};
}

void CSchematicModifier::ResizeSelection(float dx, float dy) {
    const float zoom = GetZoom();
    if (m_selection.empty() || !(zoom > 0.0f) || !std::isfinite(zoom))
        return;
    // Only the first selected component is resized, by whole grid units.
    m_selection.front().ResizeBy(static_cast<float>(RoundedUnits(dx, zoom)),
                                 static_cast<float>(RoundedUnits(dy, zoom)));
}

void CSchematicModifier::ReinsertComponents(const std::vector<CInstHandle>& components) {
    if (components.empty())
        return;
    // Raised for the whole pass and lowered at the end; every path between must reach the
    // decrement.
    if (m_engine)
        ++m_engine->m_initDepth;
    {
        // The inner block ends the lock before the depth is lowered again.
        StreamLockGuard lock;
        // Runs from last to first over the caller's list, so reinserting cannot disturb the
        // iteration unless that list is the contents themselves.
        for (auto it = components.rbegin(); it != components.rend(); ++it) {
            CInst* component = it->Get();
            if (component && component->GetParent())
                component->GetParent()->GetContents().ReinsertInst(component);
        }
    }
    if (m_engine)
        --m_engine->m_initDepth;
}
