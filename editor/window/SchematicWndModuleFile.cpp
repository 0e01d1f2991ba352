// Placing a module from a module file (a file dropped on the sheet), read
// by the toolbox's own reader.
#include <string>

#include "core/SchematicIO.h"
#include "editor/SchematicWnd.h"
#include "editor/toolbox/Module.h"
#include "editor/undo/ActionSupport.h"
#include "platform/win/Diagnostics.h"

namespace {

void LogUnplacedModuleFile(const CString& path) {
    const std::string line = std::string("Module file not loaded: ") + path.GetString();
    OutputDebugStringA(line.c_str());
}

}  // namespace

bool CSchematicWnd::PlaceModuleFile(const Gdiplus::PointF& point, const CString& path, CInstHandle& placed) {
    placed = CInstHandle();
    // A damaged file must not escape through the window's event handlers.
    ToolboxItem item;
    try {
        CModule entry;
        short version = 0;
        if (entry.LoadFromFile(path, false, version) && version >= 1 && entry.GetComponent() != nullptr) {
            item.label = entry.GetName();
            item.moduleData = SaveModuleRecord(*entry.GetComponent());
            placed = m_modifier.PlaceModuleAt(point, &item);
        }
    } catch (...) {
        placed = CInstHandle();
    }
    if (placed.IsEmpty()) {
        LogUnplacedModuleFile(path);
        return false;
    }
    undo::Reinit(placed);
    return true;
}
