// The toolbox's lists and filter state: every item in loading order, the
// temporary items of the selection view, the recent items, and the shown list
// that the filter makes of them. The panes set the filter and show the list.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/mfc/String.h"

class CGOToolboxItem;
class CInstHandle;
class CSchematicWnd;
struct ToolboxItem;

struct ToolboxFilter {
    CString searchText;
    // 0 all items, 1 favourites only, 2 the recent list.
    int listMode = 0;
    std::vector<CString> selectedTags;
    std::vector<int32_t> requiredPinTypes;
    // 0 no class filter; else a sum of the entry classes below.
    int classMask = 0;
};

// The entry classes of the class mask.
constexpr int kComponentItemClass = 1;
constexpr int kModuleItemClass = 2;
constexpr int kFrontPanelModuleClass = 4;

class CToolboxWnd {
public:
    CToolboxWnd();
    ~CToolboxWnd();
    CToolboxWnd(const CToolboxWnd&) = delete;
    CToolboxWnd& operator=(const CToolboxWnd&) = delete;

    void SetSchematicWnd(CSchematicWnd* window);
    CSchematicWnd* GetSchematicWnd() const { return m_schematicWnd; }

    // The loader appends every item of the module folders and the catalogue.
    CGOToolboxItem* AppendToFullList(std::unique_ptr<CGOToolboxItem> item);
    const std::vector<std::unique_ptr<CGOToolboxItem>>& GetFullList() const { return m_fullList; }
    const std::vector<CGOToolboxItem*>& GetRecentList() const { return m_recentList; }

    // The item inserted last by repeated clicks, and how many times.
    void SetInsertItem(const CGOToolboxItem* item, int count);
    const CGOToolboxItem* GetInsertItem() const { return m_insertItem; }
    int GetInsertCount() const { return m_insertCount; }

private:
    CSchematicWnd* m_schematicWnd = nullptr;
    ToolboxFilter m_filter;
    std::vector<std::unique_ptr<CGOToolboxItem>> m_fullList;
    std::vector<std::unique_ptr<CGOToolboxItem>> m_selectionItems;
    std::vector<CGOToolboxItem*> m_recentList;
    const CGOToolboxItem* m_insertItem = nullptr;
    int m_insertCount = 0;
};

// What the schematic's modifier needs to place the item; the module data only
// when asked for (it serialises the module).
ToolboxItem MakePlacementItem(const CGOToolboxItem& item, bool withModuleData);
// A schematic window is linked and its placement rule for the item allows a copy.
bool CanPlaceToolboxItem(const CToolboxWnd* toolbox, const CGOToolboxItem* item);
