// The records that front-panel queries hand back up the view chain.
#pragma once

#include <vector>

#include "core/GraphTypes.h"
#include "platform/mfc/String.h"
#include "platform/win/WindowBackend.h"

// One panel found below a view output, with the items that enclose it (empty
// when the panel answers for itself).
class GuiItemRef {
public:
    CInstModuleGui* m_panel = nullptr;
    std::vector<CInst*> m_chain;
};

// What lies under a point of a front panel: the component, the cursor code it
// asks for (1 to 14, 0 for the arrow) and its tool tip (may be empty).
class MousePositionInfo {
public:
    CInst* m_owner = nullptr;
    int m_cursor = 0;
    CString m_toolTip;
};

// The window that panels place native controls in.
class ISchematicControlParent {
public:
    virtual ~ISchematicControlParent() = default;
    virtual NativeWindowId GetWnd() = 0;
};
