// CSchematicDropTarget: the schematic window's drop target. It hands every
// step of a file drag to the window and remembers the last key state, point
// and answer, so a drag resting in one place asks the window once.
#pragma once

#include "platform/win/DropTarget.h"

class CSchematicWnd;

class CSchematicDropTarget : public COleDropTarget {
public:
    explicit CSchematicDropTarget(CSchematicWnd& window) : m_schematicWindow(window) {}

    DROPEFFECT OnDragEnter(PlatformWindow* window, COleDataObject* data, DWORD keyState, POINT point) override;
    DROPEFFECT OnDragOver(PlatformWindow* window, COleDataObject* data, DWORD keyState, POINT point) override;
    void OnDragLeave(PlatformWindow* window) override;
    BOOL OnDrop(PlatformWindow* window, COleDataObject* data, DROPEFFECT effect, POINT point) override;

private:
    static constexpr LONG kNoPoint = -999;

    CSchematicWnd& m_schematicWindow;
    DWORD m_lastKeyState = static_cast<DWORD>(kNoPoint);
    POINT m_lastPoint{kNoPoint, kNoPoint};
    DROPEFFECT m_lastEffect = DROPEFFECT_NONE;
};
