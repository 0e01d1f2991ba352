// The toolbox's lists and filter state: every item in loading order, the
// temporary items of the selection view, the recent items, and the shown list
// that the filter makes of them. The panes set the filter and show the list.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/mfc/String.h"

class CGOToolboxItem;
class CInstHandle;
class CToolboxFilterPane;
class CToolboxItemsWnd;
class CToolboxTagBar;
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

class CArchive;
class CFile;

class CToolboxWnd {
public:
    // The version the recent list file and the tag files are written at.
    static constexpr short kFileVersion = 156;

    CToolboxWnd();
    ~CToolboxWnd();
    CToolboxWnd(const CToolboxWnd&) = delete;
    CToolboxWnd& operator=(const CToolboxWnd&) = delete;

    void SetSchematicWnd(CSchematicWnd* window);
    // The panes that show the list and set the filters; any may be null.
    void SetPanes(CToolboxItemsWnd* list, CToolboxTagBar* tagBar, CToolboxFilterPane* filterPane);
    CSchematicWnd* GetSchematicWnd() const { return m_schematicWnd; }
    void RepaintList();

    // The loader appends every item of the module folders and the catalogue.
    CGOToolboxItem* AppendToFullList(std::unique_ptr<CGOToolboxItem> item);
    const std::vector<std::unique_ptr<CGOToolboxItem>>& GetFullList() const { return m_fullList; }
    const std::vector<std::unique_ptr<CGOToolboxItem>>& GetSelectionItems() const { return m_selectionItems; }
    const std::vector<CGOToolboxItem*>& GetRecentList() const { return m_recentList; }
    // Below 1 while the loader still reads items; the list pane shows it.
    void SetLoadingProgress(float progress);
    float GetLoadingProgress() const { return m_loadingProgress; }

    // The item inserted last by repeated clicks, and how many times.
    void SetInsertItem(const CGOToolboxItem* item, int count);
    const CGOToolboxItem* GetInsertItem() const { return m_insertItem; }
    int GetInsertCount() const { return m_insertCount; }

    // Filtering and the shown list.
    ToolboxFilter& GetFilter() { return m_filter; }
    void ApplyFilter();
    void ResetFilters();
    const std::vector<CGOToolboxItem*>& GetShownItems() const { return m_shownItems; }
    CGOToolboxItem* GetSelectedItem() const { return m_selectedItem; }
    bool IsTagBarShown() const { return m_tagBarShown; }
    void SetTagBarShown(bool shown) { m_tagBarShown = shown; }

    // The selection view and the schematic's module commands.
    void OnSchematicSelectionChanged();
    void ShowSelection(const std::vector<CInstHandle>& handles);
    void EndSelectionView();
    void AddToToolbox(const std::vector<CInstHandle>& handles);
    void AddItem(std::unique_ptr<CGOToolboxItem> item);
    // False, with the system's reason, when the entry could not be written.
    bool SaveUserModule(CGOToolboxItem* item, CString& reason);

    // Insertion into the schematic and the recent and favourite items.
    void InsertItem(CGOToolboxItem* item, int count);
    void InsertFavourite(int index, int count);
    void InsertRecent(int index, int count);
    std::vector<CGOToolboxItem*> CollectFavourites() const;
    void AddToRecent(const std::vector<CGOToolboxItem*>& items);
    void AddPrimitiveToRecent(int primitiveId);
    CGOToolboxItem* FindItemByLabel(const CString& label) const;
    int FindPrimitiveItem(int primitiveId) const;
    int FindModuleItemByPath(const CString& path) const;

    // The recent list file and the tag files in the per-user data folder.
    bool SaveRecentList();
    void WriteRecentEntry(CArchive& out, int position);
    void WriteTagFiles();
    // The start-up readers: damaged or foreign files are read as far as they
    // make sense; unknown items are left out.
    void ReadRecentList();
    void ReadTagFiles();
    void ReadRecentList(CFile& file);
    void ReadTagFile(CFile& file, const CString& tag);
    CString GetRecentListPath() const;
    CString GetTagsFolder() const;

private:
    const std::vector<CGOToolboxItem*> Source() const;
    bool PassesFilters(CGOToolboxItem& item) const;
    CGOToolboxItem* FindRecentItem(int position, int kind, const CString& path, int primitiveId) const;
    std::vector<CString> CollectTagsInUse() const;

    CSchematicWnd* m_schematicWnd = nullptr;
    CToolboxItemsWnd* m_listPane = nullptr;
    CToolboxTagBar* m_tagBarPane = nullptr;
    CToolboxFilterPane* m_filterPane = nullptr;
    ToolboxFilter m_filter;
    std::vector<std::unique_ptr<CGOToolboxItem>> m_fullList;
    std::vector<std::unique_ptr<CGOToolboxItem>> m_selectionItems;
    std::vector<CGOToolboxItem*> m_recentList;
    std::vector<CGOToolboxItem*> m_shownItems;
    CGOToolboxItem* m_selectedItem = nullptr;
    const CGOToolboxItem* m_insertItem = nullptr;
    int m_insertCount = 0;
    float m_loadingProgress = 1.0f;
    bool m_tagBarShown = true;
    bool m_tagBarHiddenForSelection = false;
};

// A tag as a file name: bytes other than letters, digits, blank, "-" and "_"
// (and "%" itself) become "%XX", so that no tag names a path.
CString EncodeTagFileName(const CString& tag);
CString DecodeTagFileName(const CString& name);

// The score of an item's label and name for the search terms: nothing when a
// term is missing. firstTermFound tells whether the description may still
// be searched.
std::optional<int> ScoreSearchTerms(const CString& label, const CString& name, const std::vector<CString>& terms,
                                    bool& firstTermFound);

// What the schematic's modifier needs to place the item; the module data only
// when asked for (it serialises the module).
ToolboxItem MakePlacementItem(const CGOToolboxItem& item, bool withModuleData);
// A schematic window is linked and its placement rule for the item allows a copy.
bool CanPlaceToolboxItem(const CToolboxWnd* toolbox, const CGOToolboxItem* item);
