// Placing a module from a module file (a file dropped on the sheet).
#include <string>
#include <utility>

#include "editor/SchematicWnd.h"
#include "editor/undo/ActionSupport.h"
#include "editor/window/ModuleFile.h"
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
        ModuleFileContents contents = ReadModuleFile(ReadModuleFileBytes(path));
        item.label = contents.name;
        item.version = contents.version;
        item.moduleData = std::move(contents.record);
        placed = m_modifier.PlaceModuleAt(point, &item);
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
