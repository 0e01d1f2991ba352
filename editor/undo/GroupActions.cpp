// The actions on groups of components: deleting, moving, resizing, dropping
// and making a module of the selection.
#include <algorithm>
#include <cmath>

#include "core/Inst.h"
#include "core/InstCustom.h"
#include "editor/SchematicModifier.h"
#include "editor/SelectionLinks.h"
#include "editor/undo/ActionSupport.h"
#include "editor/undo/SchematicActions.h"
#include "platform/crt/Arithmetic.h"

namespace {

// Without a modifier the list is empty, which turns the loops over it into no-ops.
std::vector<CInstHandle> SelectionOf(CSchematicModifier* modifier) {
    return modifier ? modifier->GetSelection() : std::vector<CInstHandle>{};
}

// Keeps length and order, so mapped[i] belongs to list[i]. A member without a counterpart is not
// dropped, so users of the list must expect empty handles.
std::vector<CInstHandle> Translate(const std::vector<CInstHandle>& list, const CInstHandle& source,
                                   const CInstHandle& target) {
    std::vector<CInstHandle> mapped;
    for (const CInstHandle& member : list)
        mapped.push_back(TranslateHandle(member, source, target));
    return mapped;
}

// Whole grid units, truncated as the move truncates.
int ToGridUnits(float pixels, float zoom) {
    const float units = pixels / zoom;
    // Written as a negated comparison so that a NaN zoom is caught too.
    if (!(zoom > 0.0f) || !std::isfinite(units))
        return 0;
    // At zoom 8, 30 pixels are 3.75 and become 3 units; 100000 pixels are 12500 and are held at
    // 2048.
    return std::clamp(FloatToInt32(units), -2048, 2048);
}

}  // namespace

// ---------------------------------------------------------------------------

CActionDeleteSelected::CActionDeleteSelected(CSchematicModifier* modifier)
    : CAction(modifier, false), m_list(SelectionOf(modifier)) {}

// While the action is done, the removed components belong to it and go with it. After an undo they
// are back in the schematic and must be left alone.
CActionDeleteSelected::~CActionDeleteSelected() {
    if (!m_done)
        return;
    for (const CInstHandle& member : m_list)
        undo::DeleteOwned(member);
}

void CActionDeleteSelected::Do() {
    // Both snapshots are taken before the removal, while the components still have their values
    // and their links. The first component serves to find the engine.
    m_held.Save(m_list);
    m_wirelessOrder.Save(m_list.empty() || m_list.front().IsEmpty() ? nullptr : m_list.front().Get()->GetSynth());
    undo::RemoveComponents(m_modifier, m_list);
}

void CActionDeleteSelected::Undo() {
    if (m_modifier)
        m_modifier->ReinsertComponents(m_list);
}

CAction* CActionDeleteSelected::CloneForSync(const CInstHandle& source, const CInstHandle& target) {
    // The constructor picks up the current selection, which the mapped list replaces at once.
    auto* copy = new CActionDeleteSelected(m_modifier);
    copy->m_list = Translate(m_list, source, target);
    return copy;
}

void CActionDeleteSelected::Refresh(bool, bool, bool afterUndo) {
    if (!afterUndo)
        return;
    for (const CInstHandle& member : m_list)
        undo::Reinit(member);
    // Must follow the loop: re-initialising makes the components read their links again, which
    // would overwrite values restored earlier.
    m_held.Restore();
}

// After an undo the returned wireless outputs find their inputs again; after a deletion the inputs
// they had fed send their values anew. In both cases the wireless ends of the boundary links are
// relinked, also where such an end is not in the deleted list.
void CActionDeleteSelected::RelinkWireless(bool, bool, bool afterUndo) {
    if (afterUndo) {
        for (const CInstHandle& member : m_list) {
            if (member.IsModule())
                static_cast<CInstCustom*>(member.Get())->RelinkWirelessOuts();
            // A module is relinked as a whole only if it reports such an output; the call above
            // has already dealt with the outputs inside it.
            const bool holdsScoped =
                member.IsModule() && static_cast<CInstCustom*>(member.Get())->HasTemplateWirelessOut();
            if (holdsScoped || member.IsWirelessOutput())
                member.RelinkWirelessAfterTypeChange();
        }
    } else {
        undo::ResendWirelessValues(m_homeModule, m_list);
    }
    for (CLink* link : GetBoundaryLinks(m_list, false)) {
        const CLinkHandle handle(link);
        for (const CInstHandle& end : {handle.GetStartHandle(), handle.GetEndHandle()}) {
            if (end.IsWireless())
                end.RelinkWirelessAfterTypeChange();
        }
    }
    // Has to be last, because the relinks above can renumber the order keys that this puts back.
    if (afterUndo)
        m_wirelessOrder.Restore();
}

// ---------------------------------------------------------------------------

CActionOffsetSelected::CActionOffsetSelected(CSchematicModifier* modifier, float dx, float dy)
    : CAction(modifier, false), m_list(SelectionOf(modifier)) {
    // Converted once, at construction, so Do and Undo use the same offset even if the zoom changes
    // in between.
    const float zoom = undo::ZoomOf(m_homeModule);
    m_dx = ToGridUnits(dx, zoom);
    m_dy = ToGridUnits(dy, zoom);
}

// For CloneForSync, whose offset is already in grid units and must not be divided by a zoom again.
CActionOffsetSelected::CActionOffsetSelected(CSchematicModifier* modifier, std::vector<CInstHandle> list, int dx,
                                             int dy)
    : CAction(modifier, false), m_list(std::move(list)), m_dx(dx), m_dy(dy) {}

void CActionOffsetSelected::Do() {
    if (m_modifier)
        m_modifier->MoveComponentsByUnits(m_list, m_dx, m_dy);
}

// The offset is in whole units, so the negated move cancels it without rounding and no positions
// need to be stored.
void CActionOffsetSelected::Undo() {
    if (m_modifier)
        m_modifier->MoveComponentsByUnits(m_list, -m_dx, -m_dy);
}

CAction* CActionOffsetSelected::CloneForSync(const CInstHandle& source, const CInstHandle& target) {
    return new CActionOffsetSelected(m_modifier, Translate(m_list, source, target), m_dx, m_dy);
}

// ---------------------------------------------------------------------------

CActionResizeSelected::CActionResizeSelected(CSchematicModifier* modifier, const GridRect& before,
                                             const GridRect& after)
    : CAction(modifier, false), m_before(before), m_after(after), m_list(SelectionOf(modifier)) {}

void CActionResizeSelected::Apply(const GridRect& rect) {
    // Only the first component in the list is resized, however many are selected.
    if (m_list.empty() || m_list.front().IsEmpty())
        return;
    // Nothing is made smaller than two squares either way.
    GridRect size = rect;
    m_list.front().SetGridSize(size);
}

void CActionResizeSelected::Do() { Apply(m_after); }

void CActionResizeSelected::Undo() {
    if (m_modifier)
        Apply(m_before);
}

void CActionResizeSelected::Redo() {
    if (m_modifier)
        Apply(m_after);
}

CAction* CActionResizeSelected::CloneForSync(const CInstHandle& source, const CInstHandle& target) {
    auto* copy = new CActionResizeSelected(m_modifier, m_before, m_after);
    // The size rectangles are shared with the original, but the selection taken by the constructor
    // gives way to the mapped components.
    copy->m_list = Translate(m_list, source, target);
    return copy;
}

// ---------------------------------------------------------------------------

CActionDropItems::CActionDropItems(CSchematicModifier* modifier, int dx, int dy,
                                   const std::vector<CInstHandle>& list)
    : CAction(modifier, false), m_dx(dx), m_dy(dy), m_list(list) {
    // The items are taken out as soon as the action exists, so it owns them until Do puts them
    // back at their new place.
    undo::RemoveComponents(m_modifier, m_list);
}

// The reverse of CActionDeleteSelected: here the action owns the items while it is not done,
// whether it was undone or never ran.
CActionDropItems::~CActionDropItems() {
    if (m_done)
        return;
    for (const CInstHandle& member : m_list)
        undo::DeleteOwned(member);
}

// Puts the items back first, then moves them. The offset is applied only here: Undo leaves the
// positions as they are, so Redo just reinserts the items and must not move them again.
void CActionDropItems::Do() {
    Redo();
    if (!m_modifier)
        return;
    m_modifier->MoveComponentsByUnits(m_list, m_dx, m_dy);
    // The parent is asked for after the reinsertion, and the first item's parent stands for that
    // of the whole list.
    if (!m_list.empty())
        undo::CreateEditors(m_list.front().GetParent());
}

void CActionDropItems::Undo() { undo::RemoveComponents(m_modifier, m_list); }

void CActionDropItems::Redo() {
    if (m_modifier)
        m_modifier->ReinsertComponents(m_list);
}

// The target module gets its own duplicates, since one component cannot be in two modules. They
// are added to its contents first, and the new action's constructor then takes them out again,
// ready for its own Do.
CAction* CActionDropItems::CloneForSync(const CInstHandle& source, const CInstHandle& target) {
    const CInstHandle module = TranslateHandle(m_homeModule, source, target);
    std::vector<CInstHandle> duplicates;
    for (const CInstHandle& member : m_list) {
        const CInstHandle duplicate = member.DuplicateInto(module);
        // An item that could not be duplicated is left out, so the copy's list can be shorter than
        // the original's.
        if (duplicate.IsEmpty())
            continue;
        static_cast<CInstCustom*>(module.Get())->GetContents().AddInst(duplicate.Get());
        duplicates.push_back(duplicate);
    }
    return new CActionDropItems(m_modifier, m_dx, m_dy, duplicates);
}

// One module among the items is enough; plain components drop in without a rebuild.
bool CActionDropItems::NeedsRebuild() const {
    for (const CInstHandle& member : m_list) {
        if (member.IsModule())
            return true;
    }
    return false;
}

// After an undo the items are out of the schematic, so there is nothing to re-initialise.
void CActionDropItems::Refresh(bool, bool, bool afterUndo) {
    if (afterUndo)
        return;
    for (const CInstHandle& member : m_list)
        undo::Reinit(member);
}

void CActionDropItems::RelinkWireless(bool, bool, bool afterUndo) {
    // With the items gone, the inputs they fed must send again; when the items arrive, their own
    // links are made instead.
    if (afterUndo) {
        undo::ResendWirelessValues(m_homeModule, m_list);
        return;
    }
    for (const CInstHandle& member : m_list)
        undo::RelinkDropped(member);
}

// ---------------------------------------------------------------------------

CActionMakeModule::CActionMakeModule(CSchematicModifier* modifier)
    : CAction(modifier, false), m_list(SelectionOf(modifier)) {}

// Whichever side is out of the schematic belongs to the action: the originals while it is done,
// the new module after an undo. If Do never made a module, the handle is empty and DeleteOwned
// returns at once.
CActionMakeModule::~CActionMakeModule() {
    if (m_done) {
        for (const CInstHandle& member : m_list)
            undo::DeleteOwned(member);
    } else {
        undo::DeleteOwned(m_module);
    }
}

void CActionMakeModule::Do() {
    if (!m_modifier)
        return;
    // The order matters: the values are saved and the module is made while the originals are still
    // in place, and only then do they leave.
    m_held.Save(m_list);
    m_module = m_modifier->MakeModule(m_list);
    undo::RemoveComponents(m_modifier, m_list);
}

void CActionMakeModule::Undo() {
    if (!m_modifier)
        return;
    m_modifier->ReinsertComponents(m_list);
    undo::RemoveComponents(m_modifier, {m_module});
}

// Brings back the module that Do made instead of making another, so handles to it kept elsewhere
// still refer to the same object.
void CActionMakeModule::Redo() {
    if (!m_modifier)
        return;
    m_modifier->ReinsertComponents({m_module});
    undo::RemoveComponents(m_modifier, m_list);
}

// The copy starts with no module of its own; its Do makes one from the mapped components.
CAction* CActionMakeModule::CloneForSync(const CInstHandle& source, const CInstHandle& target) {
    auto* copy = new CActionMakeModule(m_modifier);
    copy->m_list = Translate(m_list, source, target);
    return copy;
}

void CActionMakeModule::Refresh(bool, bool, bool afterUndo) {
    // After Do or Redo the originals are out, so their preset records go into the matching presets
    // inside the new module. After an undo the originals themselves get their values back. Either
    // way the values follow the re-initialising, which could otherwise replace them.
    if (!afterUndo) {
        undo::Reinit(m_module);
        m_held.RestorePresetsInto(m_module);
        return;
    }
    for (const CInstHandle& member : m_list)
        undo::Reinit(member);
    m_held.Restore();
}

void CActionMakeModule::RelinkWireless(bool, bool, bool afterUndo) {
    if (afterUndo) {
        for (const CInstHandle& member : m_list)
            undo::RelinkDropped(member);
        return;
    }
    // The module's wireless outputs are linked before the inputs that the originals had fed send
    // their values again.
    undo::RelinkDropped(m_module);
    undo::ResendWirelessValues(m_homeModule, m_list);
}
