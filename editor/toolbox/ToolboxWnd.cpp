#include "editor/toolbox/ToolboxWnd.h"

#include "core/InstCustom.h"
#include "core/SchematicIO.h"
#include "editor/SchematicModifier.h"
#include "editor/SchematicWnd.h"
#include "editor/toolbox/Module.h"
#include "editor/toolbox/ToolboxItem.h"

CToolboxWnd::CToolboxWnd() = default;

CToolboxWnd::~CToolboxWnd() = default;

void CToolboxWnd::SetSchematicWnd(CSchematicWnd* window) {
    m_schematicWnd = window;
}

CGOToolboxItem* CToolboxWnd::AppendToFullList(std::unique_ptr<CGOToolboxItem> item) {
    m_fullList.push_back(std::move(item));
    return m_fullList.back().get();
}

void CToolboxWnd::SetInsertItem(const CGOToolboxItem* item, int count) {
    m_insertItem = item;
    m_insertCount = item ? count : 0;
}

ToolboxItem MakePlacementItem(const CGOToolboxItem& item, bool withModuleData) {
    ToolboxItem placed;
    placed.label = item.GetLabel();
    CModule* entry = item.GetModule();
    if (!entry) {
        placed.primitiveId = static_cast<short>(item.GetPrimitiveId());
        return placed;
    }
    if (withModuleData) {
        if (entry->EnsureComponent()) {
            CInstCustom* component = entry->GetComponent();
            try {
                placed.moduleData = SaveModuleRecord(*component);
            } catch (const std::exception&) {
                placed.moduleData.clear();
            }
        }
    }
    return placed;
}

bool CanPlaceToolboxItem(const CToolboxWnd* toolbox, const CGOToolboxItem* item) {
    if (!toolbox || !item || !toolbox->GetSchematicWnd())
        return false;
    const int rule = toolbox->GetSchematicWnd()->GetModifier().GetToolboxItemPlacementRule(
        MakePlacementItem(*item, false));
    return rule == -1 || rule > 0;
}
