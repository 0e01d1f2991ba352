/*
 * Reads and writes the area of a front-panel item in the edited panel's grid squares, and saves
 * and restores the stored state of a whole panel. Reading carries the item's own rectangle outward
 * through its chain of transforms, and writing carries the new one back through the same chain in
 * reverse. Edits go through the panel's setters, while a restore writes the fields directly and
 * then brings ports and drawing up to date.
 */
#include "editor/GuiItemRefOps.h"

#include <memory>

#include "core/InstCustom.h"
#include "engine/Synth.h"

namespace gui_item {

namespace {

Gdiplus::RectF ToRectF(const PanelRect& r) { return {r.x, r.y, r.width, r.height}; }
PanelRect ToPanelRect(const Gdiplus::RectF& r) { return {r.X, r.Y, r.Width, r.Height}; }

}  // namespace

PanelRect GetArea(const GuiItemRef& item) {
    if (!item.m_panel)
        return {};
    Gdiplus::RectF area = ToRectF(item.m_panel->GetGuiRect());
    // Order matters: a chain of A then B gives B.ToOuter(A.ToOuter(rect)). A null entry leaves the
    // rectangle as it is.
    for (IGuiItemTransform* transform : item.m_chain) {
        if (transform)
            area = transform->ToOuter(area);
    }
    return ToPanelRect(area);
}

void SetArea(const GuiItemRef& item, const PanelRect& area) {
    if (!item.m_panel)
        return;
    Gdiplus::RectF inner = ToRectF(area);
    // Walked backwards to invert GetArea: for a chain of A then B the stored rectangle is
    // A.ToInner(B.ToInner(area)).
    for (auto it = item.m_chain.rbegin(); it != item.m_chain.rend(); ++it) {
        if (*it)
            inner = (*it)->ToInner(inner);
    }
    item.m_panel->SetGuiRect(true, ToPanelRect(inner));
}

void OffsetAll(const std::vector<GuiItemRef>& items, float dx, float dy) {
    for (const GuiItemRef& item : items) {
        if (!item.m_panel)
            continue;
        // The offset is in the edited panel's squares, so it is added to the outer area and not to
        // the item's own rectangle, which a transform may scale.
        PanelRect area = GetArea(item);
        area.x += dx;
        area.y += dy;
        SetArea(item, area);
    }
}

bool HasEdgeFlag(const GuiItemRef& item, uint8_t bits) { return item.m_panel && item.m_panel->IsEdgeAligned(bits); }

void SetEdgeFlag(const GuiItemRef& item, uint8_t bits, bool on) {
    if (item.m_panel)
        item.m_panel->SetEdgeAlignment(true, bits, on);
}

CString GetModuleLabel(const GuiItemRef& item) {
    if (!item.m_panel || !item.m_panel->GetParent())
        return CString();
    return item.m_panel->GetParent()->GetLabel();
}

GuiRecord SaveRecord(CInstModuleGui* gui) {
    GuiRecord record;
    if (!gui)
        return record;
    record.gui = gui;
    record.positionX = gui->m_positionX;
    record.positionY = gui->m_positionY;
    record.boxWidth = gui->m_boxWidth;
    record.boxHeight = gui->m_boxHeight;
    record.alignment = gui->m_alignment.m_bits;
    record.snap = gui->m_snap.m_bits;
    record.inner = gui->m_inner;
    record.hasAnchor = gui->m_anchor != nullptr;
    if (gui->m_anchor)
        record.anchor = *gui->m_anchor;
    record.draw = gui->m_drawFlag;
    return record;
}

void RestoreRecord(const GuiRecord& record) {
    CInstModuleGui* gui = record.gui;
    if (!gui)
        return;
    // Compared before the fields are overwritten, since afterwards both sides would be equal. A
    // change of position alone does not count as a resize.
    const bool resized = gui->m_boxWidth != record.boxWidth || gui->m_boxHeight != record.boxHeight ||
                         gui->m_inner.width != record.inner.width || gui->m_inner.height != record.inner.height;
    gui->m_positionX = record.positionX;
    gui->m_positionY = record.positionY;
    gui->m_boxWidth = record.boxWidth;
    gui->m_boxHeight = record.boxHeight;
    gui->m_alignment.m_bits = record.alignment;
    gui->m_snap.m_bits = record.snap;
    gui->m_inner = record.inner;
    // The panel gets its own copy of the anchor, so the same record can be restored again.
    gui->m_anchor = record.hasAnchor ? std::make_unique<PanelRect>(record.anchor) : nullptr;
    gui->m_drawFlag = record.draw;
    // Not refitted: the record is what was stored, fitted or not.
    CInstCustom* module = gui->GetParent();
    if (module && module->m_currentGui == gui)
        module->ArrangePorts();
    if (CSynth* synth = gui->GetSynth()) {
        synth->RedrawSchematic(module, false, nullptr, false, false);
        // Undone or redone, a panel that changed its size tells the host.
        if (resized)
            synth->OnFrontPanelResized(gui);
    }
}

}  // namespace gui_item
