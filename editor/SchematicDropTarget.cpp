/*
 * Answers the drag callbacks from the window's file-drag methods, with a one-entry memory in
 * OnDragOver keyed on key state and point. OnDragEnter resets that memory, so a new drag does not
 * reuse the last one's answer.
 */
#include "editor/SchematicDropTarget.h"

#include "editor/SchematicWnd.h"

DROPEFFECT CSchematicDropTarget::OnDragEnter(PlatformWindow*, COleDataObject* data, DWORD keyState, POINT point) {
    m_lastKeyState = static_cast<DWORD>(kNoPoint);
    m_lastPoint = POINT{kNoPoint, kNoPoint};
    m_lastEffect = DROPEFFECT_NONE;
    return m_schematicWindow.OnDragEnterFiles(data, keyState, point);
}

DROPEFFECT CSchematicDropTarget::OnDragOver(PlatformWindow*, COleDataObject* data, DWORD keyState, POINT point) {
    if (keyState == m_lastKeyState && point.x == m_lastPoint.x && point.y == m_lastPoint.y)
        return m_lastEffect;
    // Stored before returning, since a repeated call with the same keys and point gets this value
    // without asking.
    m_lastEffect = m_schematicWindow.OnDragOverFiles(data, keyState, point);
    m_lastKeyState = keyState;
    m_lastPoint = point;
    return m_lastEffect;
}

void CSchematicDropTarget::OnDragLeave(PlatformWindow*) { m_schematicWindow.OnDragLeaveFiles(); }

BOOL CSchematicDropTarget::OnDrop(PlatformWindow*, COleDataObject* data, DROPEFFECT effect, POINT point) {
    return m_schematicWindow.OnDropFiles(data, effect, point) != DROPEFFECT_NONE ? TRUE : FALSE;
}
