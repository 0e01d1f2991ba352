// Double clicks in the authoring view that no front-panel item took: into
// a selected module, up one level from empty sheet, or a second press.
#include "base/RunMode.h"
#include "core/Inst.h"
#include "core/InstCustom.h"
#include "core/InstModuleGui.h"
#include "editor/SchematicWnd.h"
#include "platform/win/WindowInput.h"

using Gdiplus::PointF;

namespace {

// A pin with links under the point: a double click there is two presses,
// the second pulling the link, not a way into the module.
bool OnLinkedInput(const CInstHandle& component, const PointF& sheet, float zoom) {
    const int pin = component.GetPinAt(sheet, zoom);
    return pin >= 0 && component.IsInputIndex(pin) && component.IsInputLinked(pin);
}

}  // namespace

void CSchematicWnd::OnAuthoringDoubleClick(unsigned flags, int x, int y) {
    if (IsFrontPanelMode() || !IsAuthoringRunMode() || (!m_schematicEditing && !m_panelEditing))
        return;
    if (m_hoveredButton >= 0 || m_linkReadout.active)
        return;
    const PointF sheet = SheetPoint(x, y);
    const float zoom = m_modifier.GetZoom();
    const bool ctrl = (flags & MK_CONTROL) != 0;
    CInstHandle hit;
    if (!m_modifier.HitTest(sheet, hit)) {
        if (m_dragMode == 0 && m_modifier.LeaveModule()) {
            Repaint();
            RepaintToolboxList();
            return;
        }
    } else if ((m_dragMode == 0 || (m_dragMode == 13 && ctrl)) && hit.IsModule() && m_modifier.IsSelected(hit) &&
               !OnLinkedInput(hit, sheet, zoom)) {
        if (hit.MayBeOpened() && m_modifier.EnterModule(hit)) {
            Repaint();
            RepaintToolboxList();
        }
        return;
    }
    OnLButtonDown(flags, x, y);
}

bool CSchematicWnd::OnAuthoringRightDoubleClick(int x, int y) {
    if (IsFrontPanelMode() || !IsAuthoringRunMode() || (!m_schematicEditing && !m_panelEditing))
        return true;
    CInstHandle hit;
    if (m_dragMode != 0 || m_linkReadout.active || m_modifier.HitTest(SheetPoint(x, y), hit))
        return false;
    // At the root it is a second press, as anywhere else.
    if (!m_modifier.LeaveModule())
        return false;
    Repaint();
    RepaintToolboxList();
    return true;
}

// On the panel of a selected module in panel edit mode: the item under the
// point is pressed and, when it is the only one selected, the overlay goes
// into the panel of the module that holds it (Shift: the view goes to that
// module's parent with the module selected); elsewhere on the panel the
// overlay goes back to the panel it edited before.
bool CSchematicWnd::PanelDoubleClick(unsigned flags, const PointF& sheet) {
    const float zoom = m_modifier.GetZoom();
    CInstHandle hit;
    if (!m_schematicEditing || m_dragMode != 0 || !m_modifier.HitTest(sheet, hit) || !hit.IsModule() ||
        !m_modifier.IsSelected(hit) || !static_cast<CInstCustom*>(hit.Get())->m_panelEditMode ||
        hit.IsOnResizeGrip(sheet, zoom))
        return false;
    CFrontPanelEditOverlay& overlay = m_panelOverlay;
    overlay.SetShownModule(hit);
    if (!overlay.IsNearPanel(sheet, zoom))
        return false;
    if (overlay.IsOnLabel(sheet, zoom) || overlay.EdgeToggleAt(sheet, zoom) != 0)
        return true;
    overlay.PressItem(sheet, zoom);
    const std::vector<GuiItemRef>& selection = overlay.GetSelection();
    CInstCustom* holder =
        selection.size() == 1 && selection.front().m_panel ? selection.front().m_panel->GetParent() : nullptr;
    if (holder != nullptr && overlay.GetPanelModule().MayBeOpened()) {
        if ((flags & MK_SHIFT) == 0) {
            overlay.SetPanelModule(CInstHandle(holder));
        } else if (CInstCustom* above = holder->GetParent()) {
            m_modifier.GoToModule(CInstHandle(above));
            m_modifier.AddToSelection(CInstHandle(holder));
            RepaintToolboxList();
        }
    } else {
        overlay.GoBack();
    }
    Repaint();
    return true;
}
