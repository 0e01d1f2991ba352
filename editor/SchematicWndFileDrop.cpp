// The schematic window's half of dropping files from other programs: a
// front-panel control under the pointer is offered the files first. Placing
// dropped files into the schematic itself is not done here.
#include "core/GuiMouseEvent.h"
#include "core/Inst.h"
#include "editor/SchematicWnd.h"

using Gdiplus::PointF;

DROPEFFECT CSchematicWnd::OnDragEnterFiles(COleDataObject* data, DWORD keyState, POINT point) {
    m_dragFiles.clear();
    if (data != nullptr)
        for (const CString& name : data->GetFileNames())
            m_dragFiles.push_back(name.Bytes());
    return OnDragOverFiles(data, keyState, point);
}

DROPEFFECT CSchematicWnd::OnDragOverFiles(COleDataObject* data, DWORD, POINT point) {
    OnFileDragOver(data, SheetPoint(point.x, point.y));
    // Without a control that took them the files have nowhere to go: the
    // schematic takes no dropped files yet.
    return m_dragAccepted ? DROPEFFECT_COPY : DROPEFFECT_NONE;
}

void CSchematicWnd::OnDragLeaveFiles() {
    if (m_dragAccepted && m_dragTarget != nullptr)
        CInstHandle(m_dragTarget).SendGuiFiles(GuiMouseEvent::kFileDragLeave, m_dragFiles, m_dragPoint, m_modifier.GetZoom());
    m_dragAccepted = false;
    m_dragTarget = nullptr;
    m_dragFiles.clear();
}

DROPEFFECT CSchematicWnd::OnDropFiles(COleDataObject* data, DROPEFFECT, POINT point) {
    const PointF sheet = SheetPoint(point.x, point.y);
    OnFileDragOver(data, sheet);
    if (!m_dragAccepted || m_dragTarget == nullptr)
        return DROPEFFECT_NONE;
    const bool handled =
        CInstHandle(m_dragTarget).SendGuiFiles(GuiMouseEvent::kFileDrop, m_dragFiles, sheet, m_modifier.GetZoom());
    OnDragLeaveFiles();
    return handled ? DROPEFFECT_COPY : DROPEFFECT_NONE;
}

void CSchematicWnd::OnFileDragOver(COleDataObject* data, const PointF& sheet) {
    const float zoom = m_modifier.GetZoom();
    m_dragPoint = sheet;
    if (m_dragMode != 0 || data == nullptr || !data->IsDataAvailable(CF_HDROP)) {
        if (m_dragAccepted && m_dragTarget != nullptr)
            CInstHandle(m_dragTarget).SendGuiFiles(GuiMouseEvent::kFileDragLeave, m_dragFiles, sheet, zoom);
        m_dragTarget = nullptr;
        m_dragAccepted = false;
        return;
    }
    CInst* component = ComponentAt(sheet);
    if (component == nullptr)
        return;
    if (component != m_dragTarget) {
        if (m_dragAccepted && m_dragTarget != nullptr)
            CInstHandle(m_dragTarget).SendGuiFiles(GuiMouseEvent::kFileDragLeave, m_dragFiles, sheet, zoom);
        m_dragTarget = component;
    }
    m_dragAccepted = CInstHandle(m_dragTarget).SendGuiFiles(GuiMouseEvent::kFileDragOver, m_dragFiles, sheet, zoom);
}
