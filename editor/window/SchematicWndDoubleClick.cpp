// Double clicks in the authoring view that no front-panel item took: into
// a selected module, up one level from empty sheet, or a second press.
#include "core/Inst.h"
#include "editor/SchematicWnd.h"
#include "engine/RunMode.h"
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
