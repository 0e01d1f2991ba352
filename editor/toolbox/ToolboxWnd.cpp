/*
 * Keeps the toolbox's items and connects them to the panes and the schematic window. The full list
 * and the selection items own their entries; the recent list, the shown list, the selected item
 * and the insert item are plain pointers into them, so they must be cleaned before an owned item
 * is destroyed. Changes to the filter take effect through ApplyFilter. Insertion asks the
 * schematic's modifier for a placement rule, builds the data to place, and then records the item
 * as recent.
 */
#include "editor/toolbox/ToolboxWnd.h"

#include <algorithm>
#include <utility>

#include "base/Folders.h"
#include "base/MessageBoxes.h"
#include "base/Preferences.h"
#include "catalogue/CreationTable.h"
#include "catalogue/PrimitiveCatalogue.h"
#include "catalogue/PrimitiveSymbol.h"
#include "core/InstCustom.h"
#include "core/SchematicIO.h"
#include "editor/InstHandle.h"
#include "editor/SchematicModifier.h"
#include "editor/SchematicWnd.h"
#include "editor/toolbox/Module.h"
#include "editor/toolbox/ToolboxFilterPane.h"
#include "editor/toolbox/ToolboxItem.h"
#include "editor/toolbox/ToolboxItemsWnd.h"
#include "editor/toolbox/ToolboxTagBar.h"

namespace {

// The placement rule that sets no limit; other values are the number of copies allowed, and zero
// or less allows none.
constexpr int kToolboxNoRule = -1;

// A prototype only for the primitives the toolbox offers.
CInst* CreateToolboxPrototype(int primitiveId) {
    // An unknown primitive, or one with neither tag, gives null, and ShowSelection then leaves the
    // component out.
    CPrimitiveSymbol* symbol = GetPrimitiveSymbol(primitiveId);
    if (!symbol || !(symbol->HasTag("rel") || symbol->HasTag("beta")))
        return nullptr;
    return CreateInstById(primitiveId, nullptr, nullptr, 0, 0);
}

}  // namespace

CToolboxWnd::CToolboxWnd() = default;

CToolboxWnd::~CToolboxWnd() {
    // Unlinks the window, which would otherwise keep a pointer to a destroyed toolbox.
    SetSchematicWnd(nullptr);
}

void CToolboxWnd::SetSchematicWnd(CSchematicWnd* window) {
    if (window == m_schematicWnd)
        return;
    // The member changes before either window is told, so a nested call with the same window
    // returns at the test above. The previous window is unlinked only if it still points here, as
    // it may already belong to another toolbox.
    CSchematicWnd* previous = std::exchange(m_schematicWnd, window);
    if (previous && previous->GetToolbox() == this)
        previous->SetToolbox(nullptr);
    if (window)
        window->SetToolbox(this);
}

void CToolboxWnd::RepaintList() {
    if (m_listPane)
        m_listPane->Repaint();
}

CGOToolboxItem* CToolboxWnd::AppendToFullList(std::unique_ptr<CGOToolboxItem> item) {
    // The list holds pointers, so the returned item stays valid when the vector grows.
    m_fullList.push_back(std::move(item));
    return m_fullList.back().get();
}

void CToolboxWnd::SetInsertItem(const CGOToolboxItem* item, int count) {
    m_insertItem = item;
    m_insertCount = item ? count : 0;
}

void CToolboxWnd::ResetFilters() {
    // The list mode is left alone: a reset while favourites or recent items are shown stays in
    // that view.
    m_filter.searchText.Empty();
    m_filter.requiredPinTypes.clear();
    m_filter.selectedTags.clear();
    m_filter.classMask = 0;
    if (m_filterPane)
        m_filterPane->ResetButtons();
    if (m_tagBarPane)
        m_tagBarPane->ResetButtons();
    ApplyFilter();
}

void CToolboxWnd::SetLoadingProgress(float progress) {
    m_loadingProgress = progress;
    if (!m_listPane)
        return;
    // The value is stored even without a pane; SetPanes hands it to a list pane that comes later.
    m_listPane->SetLoadingProgress(progress);
    m_listPane->Repaint();
}

void CToolboxWnd::SetPanes(CToolboxItemsWnd* list, CToolboxTagBar* tagBar, CToolboxFilterPane* filterPane) {
    m_listPane = list;
    if (list)
        list->SetLoadingProgress(m_loadingProgress);
    m_tagBarPane = tagBar;
    m_filterPane = filterPane;
}

void CToolboxWnd::OnSchematicSelectionChanged() {
    ResetFilters();
    // Reads m_selectionItems, so ShowSelection or EndSelectionView must have run first. The flag
    // remembers that a selection hid the tag bar; without it, an empty selection leaves the bar's
    // visibility as it is.
    if (m_selectionItems.empty()) {
        if (m_tagBarHiddenForSelection) {
            m_tagBarShown = true;
            m_filter.selectedTags.clear();
            ApplyFilter();
        }
        m_tagBarHiddenForSelection = false;
        return;
    }
    if (GetPreferences().m_showTagBar) {
        m_tagBarHiddenForSelection = true;
        m_tagBarShown = false;
        m_filter.selectedTags.clear();
        ApplyFilter();
    }
}

void CToolboxWnd::ShowSelection(const std::vector<CInstHandle>& handles) {
    // Drops the previous selection's items, so the view is built afresh. The new ones are not
    // shown until the filter is applied, which OnSchematicSelectionChanged does.
    EndSelectionView();
    for (const CInstHandle& handle : handles) {
        if (handle.IsModule()) {
            auto entry = std::make_unique<CModule>(handle.GetLabel(), CString(), static_cast<CInstCustom*>(handle.Get()));
            // A selection entry has no file: it must never lose its component.
            entry->SetInUse(true);
            m_selectionItems.push_back(CGOToolboxItem::ConstructForModule(this, entry.release()));
        } else if (handle.Get()) {
            if (CInst* prototype = CreateToolboxPrototype(handle.Get()->GetPrimitiveId()))
                m_selectionItems.push_back(std::make_unique<CGOToolboxItem>(this, prototype));
        }
    }
}

void CToolboxWnd::EndSelectionView() {
    // The list pane lets go of the items before they go.
    if (m_listPane && !m_selectionItems.empty())
        m_listPane->SetItems({}, false);
    m_shownItems.clear();
    m_selectedItem = nullptr;
    for (const std::unique_ptr<CGOToolboxItem>& item : m_selectionItems) {
        // Removes every occurrence, since the recent list can hold the same item several times.
        std::erase(m_recentList, item.get());
        if (m_insertItem == item.get())
            SetInsertItem(nullptr, 0);
    }
    m_selectionItems.clear();
}

void CToolboxWnd::AddToToolbox(const std::vector<CInstHandle>& handles) {
    for (const CInstHandle& handle : handles) {
        if (!handle.IsModule())
            continue;
        const CString label = handle.GetLabel().IsEmpty() ? CString("New Module") : handle.GetLabel();
        auto entry = std::make_unique<CModule>(label, "Other", static_cast<CInstCustom*>(handle.Get()));
        // Kept because entry gives up its pointer below, while the file path is needed after
        // AddItem.
        CModule* module = entry.get();
        module->SetInUse(true);
        AddItem(CGOToolboxItem::ConstructForModule(this, entry.release()));
        // Only an entry with a file may give its component back to the file.
        if (!module->GetFilePath().IsEmpty())
            module->SetInUse(false);
    }
    WriteTagFiles();
}

void CToolboxWnd::AddItem(std::unique_ptr<CGOToolboxItem> item) {
    if (!item || !item->GetModule())
        return;
    CGOToolboxItem* added = item.get();
    // The selected tags stay in force, so the new item is given them; the other criteria are
    // emptied below so that they do not hide it.
    if (!m_filter.selectedTags.empty())
        added->SetTags(m_filter.selectedTags);
    m_fullList.push_back(std::move(item));
    m_filter.searchText.Empty();
    m_filter.requiredPinTypes.clear();
    m_filter.classMask = 0;
    ApplyFilter();
    // The list mode still applies, so the new item may not be shown, and then the selection stays
    // as it was.
    if (std::find(m_shownItems.begin(), m_shownItems.end(), added) != m_shownItems.end())
        m_selectedItem = added;
    CString reason;
    // A failed save only brings up the message; the item remains in the list.
    if (!SaveUserModule(added, reason)) {
        CString text;
        text.Format("The module \"%s\" could not be saved to the toolbox.\n\n%s", added->GetLabel().GetString(),
                    reason.GetString());
        AfxMessageBox(text, MB_OK | MB_ICONHAND);
    }
}

bool CToolboxWnd::SaveUserModule(CGOToolboxItem* item, CString& reason) {
    CModule* entry = item ? item->GetModule() : nullptr;
    // An item without a module has nothing to write, which counts as success.
    if (!entry)
        return true;
    // An entry with a file keeps it; a new one gets a name no other file has.
    CString path = entry->GetFilePath();
    if (path.IsEmpty())
        path = GetModuleFilePath(item->GetLabel(), "User");
    if (entry->SaveToFile(path))
        return true;
    reason = path + ": " + entry->GetSaveError();
    return false;
}

void CToolboxWnd::InsertItem(CGOToolboxItem* item, int count) {
    if (!m_schematicWnd || !item)
        return;
    // The rule is asked for without module data, so a module is serialised only once a copy is
    // allowed. A count of 5 with rule 2 places 2 copies, a count of 0 places 1, and rule 0 places
    // none.
    const int rule = m_schematicWnd->GetModifier().GetToolboxItemPlacementRule(MakePlacementItem(*item, false));
    int copies = std::max(count, 1);
    if (rule != kToolboxNoRule)
        copies = std::min(copies, rule);
    if (copies <= 0)
        return;
    const ToolboxItem placed = MakePlacementItem(*item, true);
    // Empty data means the module could not be loaded or serialised, so nothing is placed or
    // recorded as recent.
    if (placed.IsModuleItem() && placed.moduleData.empty())
        return;
    m_schematicWnd->InsertToolboxItems(std::vector<ToolboxItem>(static_cast<size_t>(copies), placed));
    AddToRecent(std::vector<CGOToolboxItem*>(static_cast<size_t>(copies), item));
}

std::vector<CGOToolboxItem*> CToolboxWnd::CollectFavourites() const {
    std::vector<CGOToolboxItem*> favourites;
    for (const std::unique_ptr<CGOToolboxItem>& item : m_fullList) {
        if (item->GetFavouriteButton().IsChecked())
            favourites.push_back(item.get());
    }
    return favourites;
}

void CToolboxWnd::InsertFavourite(int index, int count) {
    // The index counts the checked items in full list order, so it shifts when an earlier item's
    // favourite button changes.
    const std::vector<CGOToolboxItem*> favourites = CollectFavourites();
    if (index >= 0 && static_cast<size_t>(index) < favourites.size())
        InsertItem(favourites[static_cast<size_t>(index)], count);
}

void CToolboxWnd::InsertRecent(int index, int count) {
    if (index >= 0 && static_cast<size_t>(index) < m_recentList.size())
        InsertItem(m_recentList[static_cast<size_t>(index)], count);
}

void CToolboxWnd::AddToRecent(const std::vector<CGOToolboxItem*>& items) {
    for (CGOToolboxItem* item : items) {
        // Each passed item removes at most one old entry. With the list A, B and the items A, A,
        // the one old A goes and the result is A, A, B.
        const auto found = std::find(m_recentList.begin(), m_recentList.end(), item);
        if (found != m_recentList.end())
            m_recentList.erase(found);
    }
    m_recentList.insert(m_recentList.begin(), items.begin(), items.end());
    // A negative size counts as none.
    const size_t limit = static_cast<size_t>(std::max(GetPreferences().GetRecentToolboxItemsLimit(), 0));
    if (m_recentList.size() > limit)
        m_recentList.resize(limit);
    SaveRecentList();
    // In mode 2 the shown list is made from the recent list, so it must be rebuilt.
    if (m_filter.listMode == 2)
        ApplyFilter();
}

void CToolboxWnd::AddPrimitiveToRecent(int primitiveId) {
    const int index = FindPrimitiveItem(primitiveId);
    if (index >= 0)
        AddToRecent({m_fullList[static_cast<size_t>(index)].get()});
}

CGOToolboxItem* CToolboxWnd::FindItemByLabel(const CString& label) const {
    for (const std::unique_ptr<CGOToolboxItem>& item : m_fullList) {
        if (item->GetLabel() == label)
            return item.get();
    }
    return nullptr;
}

int CToolboxWnd::FindPrimitiveItem(int primitiveId) const {
    for (size_t i = 0; i < m_fullList.size(); ++i) {
        const CGOToolboxItem& item = *m_fullList[i];
        // Items without a prototype or symbol are skipped before their primitive id is asked for.
        if (item.GetPrototype() && item.GetSymbol() && item.GetPrimitiveId() == primitiveId)
            return static_cast<int>(i);
    }
    return -1;
}

int CToolboxWnd::FindModuleItemByPath(const CString& path) const {
    for (size_t i = 0; i < m_fullList.size(); ++i) {
        const CModule* entry = m_fullList[i]->GetModule();
        // Compares the paths as plain text, so two spellings of one file do not match.
        if (entry && entry->GetFilePath() == path)
            return static_cast<int>(i);
    }
    return -1;
}

ToolboxItem MakePlacementItem(const CGOToolboxItem& item, bool withModuleData) {
    ToolboxItem placed;
    placed.label = item.GetLabel();
    CModule* entry = item.GetModule();
    if (!entry) {
        placed.primitiveId = static_cast<short>(item.GetPrimitiveId());
        return placed;
    }
    // EnsureComponent comes first because the record is made from the component itself.
    if (withModuleData && entry->EnsureComponent()) {
        try {
            placed.moduleData = SaveModuleRecord(*entry->GetComponent());
        } catch (const std::exception&) {
            // Leaves no partial record; InsertItem takes empty data as a refusal.
            placed.moduleData.clear();
        }
    }
    return placed;
}

bool CanPlaceToolboxItem(const CToolboxWnd* toolbox, const CGOToolboxItem* item) {
    if (!toolbox || !item || !toolbox->GetSchematicWnd())
        return false;
    // The same question InsertItem asks, so both agree on the rule; the module data is not tried
    // here, so an insertion can still place nothing.
    const int rule =
        toolbox->GetSchematicWnd()->GetModifier().GetToolboxItemPlacementRule(MakePlacementItem(*item, false));
    return rule == kToolboxNoRule || rule > 0;
}
