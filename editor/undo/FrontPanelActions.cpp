/*
 * Changes front panels as undoable steps. A constructor notes the state before the edit, so an
 * action must be built before its change is applied; Do then sets the new state and Undo the old
 * one. Where an action also holds panel records, Undo restores them last, so that they settle
 * whatever the plain reversal left different. CloneForSync maps the edited object into a
 * synchronised module: the old value is passed on from the original, while records are taken
 * afresh from the mapped panel.
 */
#include "editor/undo/FrontPanelActions.h"

#include <cmath>
#include <utility>

#include "core/InstCustom.h"
#include "core/InstWireless.h"
#include "editor/GuiItemRefOps.h"
#include "editor/SchematicModifier.h"
#include "editor/SchematicWnd.h"
#include "editor/undo/ActionSupport.h"

namespace {

// The same panel in a synchronised copy, with no enclosing items.
GuiItemRef TranslateItem(const GuiItemRef& item, const CInstHandle& source, const CInstHandle& target) {
    GuiItemRef mapped;
    const CInstHandle found = TranslateHandle(CInstHandle(item.m_panel), source, target);
    const int id = found.GetTypeId();
    // The cast below holds only for these two panel types; if the translation finds something
    // else, the reference keeps its default panel.
    if (id == CInstModuleGui::kFrontPanelId || id == CInstModuleGui::kPropertiesPanelId)
        mapped.m_panel = static_cast<CInstModuleGui*>(found.Get());
    return mapped;
}

template <typename T>
T* TranslateAs(T* component, const CInstHandle& source, const CInstHandle& target) {
    if (!component)
        return nullptr;
    CInst* found = TranslateHandle(CInstHandle(component), source, target).Get();
    // Equal primitive ids stand in for a type check before the cast. A component with no
    // counterpart of the same kind gives null.
    return found && found->GetPrimitiveId() == component->GetPrimitiveId() ? static_cast<T*>(found) : nullptr;
}

// Grid squares of a pixel length; 0 for what cannot be one.
float ToSquares(float pixels, float zoom) {
    // Dividing before the test is harmless for floats: a zero zoom gives infinity or NaN, which
    // the next line turns into 0. At zoom 8, 20 pixels are 2.5 squares.
    const float squares = pixels / zoom;
    return zoom > 0.0f && std::isfinite(squares) ? squares : 0.0f;
}

CInstModuleGui* CurrentGuiOf(const CInstHandle& module) {
    return module.IsModule() ? static_cast<CInstCustom*>(module.Get())->m_currentGui : nullptr;
}

PanelRect ToSquares(const Gdiplus::RectF& pixels, float zoom) {
    return {ToSquares(pixels.X, zoom), ToSquares(pixels.Y, zoom), ToSquares(pixels.Width, zoom),
            ToSquares(pixels.Height, zoom)};
}

}  // namespace

// ---------------------------------------------------------------------------

CActionChangeGuiItemArea::CActionChangeGuiItemArea(CSchematicModifier* modifier, const GuiItemRef& item,
                                                   const PanelRect& area)
    : CAction(modifier, false),
      m_item(item),
      m_area(area),
      m_before(gui_item::GetArea(item)),
      m_record(gui_item::SaveRecord(item.m_panel)) {}

void CActionChangeGuiItemArea::Do() {
    if (m_modifier)
        gui_item::SetArea(m_item, m_area);
}

// The area before, with the rest of the panel's record as it was.
void CActionChangeGuiItemArea::Undo() {
    if (!m_modifier)
        return;
    // The record comes second so that it has the last word over anything else SetArea changed in
    // the panel.
    gui_item::SetArea(m_item, m_before);
    gui_item::RestoreRecord(m_record);
}

CAction* CActionChangeGuiItemArea::CloneForSync(const CInstHandle& source, const CInstHandle& target) {
    auto* copy = new CActionChangeGuiItemArea(m_modifier, TranslateItem(m_item, source, target), m_area);
    // Overrides the area the constructor measured on the mapped item; m_record stays the mapped
    // panel's own.
    copy->m_before = m_before;
    return copy;
}

// ---------------------------------------------------------------------------

CActionOffsetGuiSelection::CActionOffsetGuiSelection(CSchematicModifier* modifier, std::vector<GuiItemRef> items,
                                                     float dx, float dy)
    : CAction(modifier, false), m_items(std::move(items)) {
    // The zoom is read once, at construction, so zooming later does not alter the offset.
    // Fractions of a square are kept here, unlike in CActionOffsetSelected.
    const float zoom = undo::ZoomOf(m_homeModule);
    m_dx = ToSquares(dx, zoom);
    m_dy = ToSquares(dy, zoom);
    // One record per item, even when items share a panel. Nothing has moved yet, so records of the
    // same panel agree and their order in Undo does not matter.
    for (const GuiItemRef& item : m_items)
        m_records.push_back(gui_item::SaveRecord(item.m_panel));
}

// Used by CloneForSync, which then copies the offset in squares; going through the public
// constructor would divide it by the zoom a second time.
CActionOffsetGuiSelection::CActionOffsetGuiSelection(CSchematicModifier* modifier, std::vector<GuiItemRef> items)
    : CAction(modifier, false), m_items(std::move(items)) {
    for (const GuiItemRef& item : m_items)
        m_records.push_back(gui_item::SaveRecord(item.m_panel));
}

void CActionOffsetGuiSelection::Do() {
    if (m_modifier)
        gui_item::OffsetAll(m_items, m_dx, m_dy);
}

// Moving back by float squares can miss the start by a rounding step; the
// records put every item exactly where it was.
void CActionOffsetGuiSelection::Undo() {
    if (!m_modifier)
        return;
    gui_item::OffsetAll(m_items, -m_dx, -m_dy);
    for (const gui_item::GuiRecord& record : m_records)
        gui_item::RestoreRecord(record);
}

CAction* CActionOffsetGuiSelection::CloneForSync(const CInstHandle& source, const CInstHandle& target) {
    std::vector<GuiItemRef> mapped;
    for (const GuiItemRef& item : m_items)
        mapped.push_back(TranslateItem(item, source, target));
    auto* copy = new CActionOffsetGuiSelection(m_modifier, std::move(mapped));
    copy->m_dx = m_dx;
    copy->m_dy = m_dy;
    return copy;
}

// ---------------------------------------------------------------------------

namespace {

// The stacking place is the index of the group's input among its output's targets: the third
// target gives 2. An empty group or an input that is not listed gives -1.
int PlaceOf(const GuiGroupRef& group) {
    if (group.IsEmpty())
        return -1;
    const auto& targets = group.output->m_targets;
    for (size_t i = 0; i < targets.size(); ++i) {
        if (targets[i] == group.input)
            return static_cast<int>(i);
    }
    return -1;
}

}  // namespace

// The old place is looked up now, while the targets still have their order from before the move.
CActionReorderGuiItem::CActionReorderGuiItem(CSchematicModifier* modifier, const GuiGroupRef& group, int place)
    : CAction(modifier, false), m_group(group), m_place(place), m_placeBefore(PlaceOf(group)) {}

// Do and Undo share this and differ only in the place. The target list itself is reordered, then
// the views are brought up to date; without a window only the repaint is left out.
void CActionReorderGuiItem::MoveTo(int place) {
    if (!m_modifier || m_group.IsEmpty())
        return;
    m_group.output->MoveTarget(m_group.input, place);
    if (CSchematicWnd* window = m_modifier->GetWindow())
        window->Repaint();
    m_modifier->RefreshNavigator(false);
}

void CActionReorderGuiItem::Do() { MoveTo(m_place); }

void CActionReorderGuiItem::Undo() { MoveTo(m_placeBefore); }

CAction* CActionReorderGuiItem::CloneForSync(const CInstHandle& source, const CInstHandle& target) {
    const GuiGroupRef mapped{TranslateAs(m_group.input, source, target), TranslateAs(m_group.output, source, target)};
    auto* copy = new CActionReorderGuiItem(m_modifier, mapped, m_place);
    // The mapped output may list its targets differently, but the copy goes back to the original's
    // old place, not the one its constructor found.
    copy->m_placeBefore = m_placeBefore;
    return copy;
}

// ---------------------------------------------------------------------------

CActionResizeGuiClientArea::CActionResizeGuiClientArea(CSchematicModifier* modifier, const CInstHandle& module,
                                                       const Gdiplus::RectF& before, const Gdiplus::RectF& after)
    : CAction(modifier, false), m_module(module) {
    // Both rectangles are converted with the same zoom, so they stay comparable: a width of 400
    // pixels at zoom 8 becomes 50 squares.
    const float zoom = undo::ZoomOf(m_homeModule);
    m_before = ToSquares(before, zoom);
    m_after = ToSquares(after, zoom);
    // Belongs to the panel that is current now; Undo restores this record even if the module shows
    // another panel by then.
    m_record = gui_item::SaveRecord(CurrentGuiOf(m_module));
}

// Takes rectangles already in squares, for CloneForSync, so that no zoom is applied twice.
CActionResizeGuiClientArea::CActionResizeGuiClientArea(CSchematicModifier* modifier, const CInstHandle& module,
                                                       const PanelRect& before, const PanelRect& after)
    : CAction(modifier, false),
      m_module(module),
      m_before(before),
      m_after(after),
      m_record(gui_item::SaveRecord(CurrentGuiOf(module))) {}

void CActionResizeGuiClientArea::Apply(const PanelRect& area) {
    // The area is already in grid squares, hence the factor of 1 in place of a zoom.
    if (m_modifier)
        m_module.SetGuiArea(Gdiplus::RectF{area.x, area.y, area.width, area.height}, 1.0f);
}

void CActionResizeGuiClientArea::Do() { Apply(m_after); }

void CActionResizeGuiClientArea::Undo() {
    // Sets the old area first and lets the record settle the rest of the panel.
    Apply(m_before);
    if (m_modifier)
        gui_item::RestoreRecord(m_record);
}

CAction* CActionResizeGuiClientArea::CloneForSync(const CInstHandle& source, const CInstHandle& target) {
    return new CActionResizeGuiClientArea(m_modifier, TranslateHandle(m_module, source, target), m_before, m_after);
}

// ---------------------------------------------------------------------------

CActionToggleGuiItemEdgeAlignement::CActionToggleGuiItemEdgeAlignement(CSchematicModifier* modifier,
                                                                       const GuiItemRef& item, uint8_t side, bool on)
    : CAction(modifier, false),
      m_item(item),
      m_side(side),
      m_on(on),
      m_before(gui_item::HasEdgeFlag(item, side)),
      m_record(gui_item::SaveRecord(item.m_panel)) {}

void CActionToggleGuiItemEdgeAlignement::Do() {
    if (m_modifier)
        gui_item::SetEdgeFlag(m_item, m_side, m_on);
}

void CActionToggleGuiItemEdgeAlignement::Undo() {
    if (!m_modifier)
        return;
    // Sets the remembered flag instead of flipping the present one: if the side was already on and
    // Do set it on again, Undo leaves it on.
    gui_item::SetEdgeFlag(m_item, m_side, m_before);
    gui_item::RestoreRecord(m_record);
}

CAction* CActionToggleGuiItemEdgeAlignement::CloneForSync(const CInstHandle& source, const CInstHandle& target) {
    auto* copy =
        new CActionToggleGuiItemEdgeAlignement(m_modifier, TranslateItem(m_item, source, target), m_side, m_on);
    // The original's old flag replaces the one read from the mapped item, so both end in the same
    // state after an undo.
    copy->m_before = m_before;
    return copy;
}
