// The modifier's module path, the side panes, bookmarks and removal.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "components/graphics/InstAppWindow.h"
#include "core/InstCustom.h"
#include "editor/SchematicModifier.h"
#include "editor/SchematicWnd.h"
#include "editor/model/SidePanes.h"
#include "engine/EngineServices.h"
#include "engine/Synth.h"
#include "platform/gdiplus/Gdiplus.h"

namespace {

constexpr int kTemplateWirelessOutputId = 419;

// The component or one of its ancestors is `ancestor`.
bool IsWithin(const CInst* component, const CInst* ancestor) {
    // The climb starts at the component itself, so a component counts as within itself. A null
    // component or a null ancestor gives false.
    for (const CInst* at = component; at != nullptr; at = at->GetParent()) {
        if (at == ancestor)
            return true;
    }
    return false;
}

}  // namespace

ModulePathEntry::ModulePathEntry(CInstCustom* shown) : module(shown) {}

ModulePathEntry::~ModulePathEntry() = default;

void ModulePathEntry::DropPreview() {
    preview.reset();
}

// SetNavigator and SetPropertyPanel gave the panes a pointer to this modifier, so it is taken back
// before the object goes.
CSchematicModifier::~CSchematicModifier() {
    KillFlashTimer();
    if (m_navigator)
        m_navigator->SetModifier(nullptr);
    if (m_propertyPane)
        m_propertyPane->SetModifier(nullptr);
}

void CSchematicModifier::SetEngine(CSynth* engine) {
    // Stored first, because RebuildModulePath reads the root module from it.
    m_engine = engine;
    RebuildModulePath();
    if (IsExportedLook())
        m_backgroundColour = FindExportedBackground(engine);
}

// Switches the engine's viewed module and nothing more. The path, the current level, the selection
// and the repaint are left to the caller.
void CSchematicModifier::ShowModule(CInstCustom* module) {
    if (m_engine && module)
        m_engine->SetViewedModule(module);
}

void CSchematicModifier::Repaint() {
    if (m_window)
        m_window->Repaint();
}

// Returns -1 for a module that is not on the path, so callers test the result before using it as
// an index.
int CSchematicModifier::FindInPath(const CInstCustom* module) const {
    for (size_t i = 0; i < m_modulePath.size(); ++i) {
        if (m_modulePath[i]->module == module)
            return static_cast<int>(i);
    }
    return -1;
}

std::vector<CInstCustom*> CSchematicModifier::GetModulePath() const {
    std::vector<CInstCustom*> modules;
    for (const auto& entry : m_modulePath)
        modules.push_back(entry->module);
    return modules;
}

const ModulePathEntry* CSchematicModifier::GetPathEntry(int index) const {
    if (index < 0 || index >= static_cast<int>(m_modulePath.size()))
        return nullptr;
    return m_modulePath[index].get();
}

void CSchematicModifier::TellPanelZoom() {
    if (m_propertyPane)
        m_propertyPane->SetZoom(GetZoom());
}

// Scrolls the navigator only; m_currentLevel is not changed here, so callers set it themselves.
void CSchematicModifier::SelectLevel(int level, bool animate) {
    if (m_navigator)
        m_navigator->ScrollToLevel(level, animate);
}

void CSchematicModifier::SetNavigator(CNavigatorPane* pane) {
    if (pane == m_navigator)
        return;
    m_navigator = pane;
    const int index = FindInPath(GetShownModule());
    if (pane) {
        pane->SetModifier(this);
        pane->RebuildLevels();
    }
    // A shown module that is not on the path gives -1, which becomes level 0.
    m_currentLevel = index < 1 ? 0 : index;
    SelectLevel(m_currentLevel, false);
}

void CSchematicModifier::SetPropertyPanel(CPropertyPane* pane) {
    if (pane == m_propertyPane)
        return;
    m_propertyPane = pane;
    if (pane) {
        pane->SetModifier(this);
        TellPanelZoom();
    }
}

// The sender is compared by address and skipped, so a pane that caused the change is not refreshed
// again. A null sender reaches both.
void CSchematicModifier::NotifyPanes(const void* sender) {
    if (m_window && sender != m_window)
        Repaint();
    if (m_navigator && sender != m_navigator)
        m_navigator->Refresh(false);
}

void CSchematicModifier::RefreshNavigator(bool currentLevelOnly) {
    if (!m_navigator)
        return;
    if (currentLevelOnly) {
        // An empty path leaves m_currentLevel at 0 with no entry behind it, so the index is
        // checked before use.
        if (ModulePathEntry* entry = m_currentLevel < static_cast<int>(m_modulePath.size())
                                         ? m_modulePath[m_currentLevel].get()
                                         : nullptr)
            entry->DropPreview();
    } else {
        for (auto& entry : m_modulePath)
            entry->DropPreview();
    }
    // Comes after the previews are dropped, so the refresh cannot pick up a stale one.
    m_navigator->Refresh(currentLevelOnly);
}

void CSchematicModifier::SetNavigatorTracking(bool tracking) {
    if (m_navigator)
        m_navigator->SetTracking(tracking);
}

void CSchematicModifier::NotifyPropertyPanelItem(int item) {
    if (m_propertyPane)
        m_propertyPane->SetItem(item, 0);
}

void CSchematicModifier::RebuildModulePath() {
    m_modulePath.clear();
    // Up to the schematic's root: the engine's top module above it is no level
    // a person can show (key 1 would leave the schematic).
    const CInstCustom* root = m_engine ? m_engine->m_rootModule : nullptr;
    for (CInstCustom* module = GetShownModule(); module != nullptr; module = module->GetParent()) {
        // The walk goes upwards, so inserting at the front leaves the path running from the root
        // down to the shown module.
        m_modulePath.insert(m_modulePath.begin(), std::make_unique<ModulePathEntry>(module));
        // Checked after the insert, so the root itself becomes level 0. If the root is null or not
        // an ancestor, the walk ends at the module without a parent.
        if (module == root)
            break;
    }
    if (m_navigator)
        m_navigator->RebuildLevels();
    // The shown module is the last entry, so a path of three modules gives level 2.
    m_currentLevel = m_modulePath.empty() ? 0 : static_cast<int>(m_modulePath.size()) - 1;
    SelectLevel(m_currentLevel, false);
    if (m_navigator)
        m_navigator->Refresh(false);
}

bool CSchematicModifier::EnterModule(const CInstHandle& module) {
    if (!module.IsModule() || !m_engine)
        return false;
    auto* entered = static_cast<CInstCustom*>(module.Get());
    ShowModule(entered);
    ClearSelection(false);
    // Keeps the rule of whole-number origins that SetViewOrigin applies, whatever values the
    // module held before.
    entered->m_viewX = std::round(entered->m_viewX);
    entered->m_viewY = std::round(entered->m_viewY);
    TellPanelZoom();
    const int last = static_cast<int>(m_modulePath.size()) - 1;
    // Three cases follow. With the path A, B, C at level 0, entering B keeps C as a remembered way
    // down and moves to level 1, while entering D cuts the path to A and makes it A, D.
    if (m_modulePath.empty()) {
        m_modulePath.push_back(std::make_unique<ModulePathEntry>(entered));
        m_currentLevel = 0;
    } else if (m_currentLevel + 1 <= last && m_modulePath[m_currentLevel + 1]->module == entered) {
        ++m_currentLevel;
    } else {
        m_modulePath.resize(m_currentLevel + 1);
        // After the cut the last entry is the module being left, whose preview is dropped before
        // the new entry goes in.
        m_modulePath.back()->DropPreview();
        m_modulePath.push_back(std::make_unique<ModulePathEntry>(entered));
        ++m_currentLevel;
    }
    if (m_navigator) {
        m_navigator->RebuildLevels();
        m_navigator->ScrollToLevel(m_currentLevel, true);
    }
    // If the path goes deeper, the next module on it is selected, so the way down stays marked.
    if (m_currentLevel + 1 < static_cast<int>(m_modulePath.size()))
        AddToSelection(CInstHandle(m_modulePath[m_currentLevel + 1]->module));
    return true;
}

// Steps up one module without trimming the path, so EnterModule can later find the module just
// left one level below and keep everything under it.
bool CSchematicModifier::LeaveModule() {
    CInstCustom* shown = GetShownModule();
    // Above the schematic's root lies only the engine's own top module.
    if (!shown || !shown->GetParent() || (m_engine && shown == m_engine->m_rootModule))
        return false;
    ShowModule(shown->GetParent());
    ClearSelection(false);
    AddToSelection(CInstHandle(shown));
    // The level may already be 0 although the module has a parent, since the path need not reach
    // up that far; it must not go negative.
    if (m_currentLevel > 0) {
        --m_currentLevel;
        SelectLevel(m_currentLevel, true);
    }
    return true;
}

// Moves along the existing path without cutting it: entries below the chosen level stay, and the
// next one down is selected.
bool CSchematicModifier::GoToLevel(int index) {
    if (index < 0 || index >= static_cast<int>(m_modulePath.size()) || !m_engine)
        return false;
    ShowModule(m_modulePath[index]->module);
    ClearSelection(true);
    if (index + 1 < static_cast<int>(m_modulePath.size()))
        AddToSelection(CInstHandle(m_modulePath[index + 1]->module));
    // Has to follow ShowModule, because it looks for partners in the shown module, and may replace
    // the selection just made.
    SelectWirelessPartnerShown();
    Repaint();
    if (m_window)
        m_window->RepaintToolboxList();
    m_currentLevel = index;
    SelectLevel(index, true);
    TellPanelZoom();
    return true;
}

// While the user walks wireless partners, the partner in the shown module
// is what stays selected.
void CSchematicModifier::SelectWirelessPartnerShown() {
    // Passing this test also proves that the services record exists, so it is used below without a
    // null check.
    if (!IsWirelessNavigationActive())
        return;
    const EngineServices* services = GetServices();
    const CInstCustom* shown = GetShownModule();
    auto inShown = [shown](const CInst* component) { return component != nullptr && component->GetParent() == shown; };
    CInst* partner = nullptr;
    // When both ends lie in the shown module, the source wins.
    if (inShown(services->m_wirelessSource))
        partner = services->m_wirelessSource;
    else if (inShown(services->m_wirelessTarget))
        partner = services->m_wirelessTarget;
    else {
        // An end of this type is represented by the module that holds it, so the holder is
        // selected if it sits directly in the shown module. Here the target is tried before the
        // source.
        for (CInst* end : {services->m_wirelessTarget, services->m_wirelessSource}) {
            CInstCustom* holder = end != nullptr ? end->GetParent() : nullptr;
            if (CInstHandle(end).GetTypeId() == kTemplateWirelessOutputId && inShown(holder)) {
                partner = holder;
                break;
            }
        }
    }
    // Neither end can be shown here, so the selection stays as the caller left it.
    if (partner == nullptr)
        return;
    ClearSelection(true);
    AddToSelection(CInstHandle(partner));
}

// Does nothing for the module already shown, not even clearing the selection; callers that need
// either effect have to ask for it themselves.
void CSchematicModifier::GoToModule(const CInstHandle& module) {
    if (!module.IsModule() || !m_engine || module.Get() == GetShownModule())
        return;
    auto* target = static_cast<CInstCustom*>(module.Get());
    ShowModule(target);
    const int index = FindInPath(target);
    // A target on the path keeps the deeper entries. Any other target gets a new path built from
    // its parents, which works because ShowModule has already run.
    if (index >= 0) {
        m_currentLevel = index;
        SelectLevel(index, true);
    } else {
        RebuildModulePath();
    }
    ClearSelection(false);
    Repaint();
}

// Keeps the module's own entry and drops those below it, pulling the current level up if it
// pointed further down. The viewed module is not switched.
void CSchematicModifier::TruncateModulePathAt(const CInstHandle& module) {
    const int index = FindInPath(static_cast<const CInstCustom*>(module.Get()));
    if (index < 0 || !module.IsModule())
        return;
    m_modulePath.resize(index + 1);
    if (m_currentLevel > index)
        m_currentLevel = index;
    if (m_navigator) {
        m_navigator->RebuildLevels();
        m_navigator->Refresh(false);
    }
}

CString CSchematicModifier::GetModulePathLabel(int index) const {
    const ModulePathEntry* entry = GetPathEntry(index);
    if (!entry || entry->module->GetContents().m_insts.empty())
        return CString();
    return GetBookmarkLabel(CInstHandle(entry->module));
}

void CSchematicModifier::SetBookmark(int key) {
    m_bookmarks.erase(key);
    // A module holds one key at a time: one bookmarked under 112 and then under 114 keeps only
    // 114.
    std::erase_if(m_bookmarks, [&](const auto& entry) { return entry.second.Get() == GetShownModule(); });
    m_bookmarks[key] = CInstHandle(GetShownModule());
    if (m_navigator)
        m_navigator->Refresh(false);
}

void CSchematicModifier::GoToBookmark(int key) {
    const auto found = m_bookmarks.find(key);
    if (found == m_bookmarks.end())
        return;
    CInstHandle target = found->second;
    // Pressing the key of the module already shown goes back. From A, the key for B stores A and
    // shows B; the same key again shows A and stores B.
    if (target.Get() == GetShownModule() && !m_returnModule.IsEmpty())
        target = m_returnModule;
    // Overwritten only after the target has been copied, otherwise the way back would be lost.
    m_returnModule = CInstHandle(GetShownModule());
    GoToModule(target);
}

CString CSchematicModifier::GetBookmarkLabel(const CInstHandle& module) const {
    for (const auto& [key, bookmarked] : m_bookmarks) {
        if (bookmarked == module && !module.IsEmpty()) {
            char label[16];
            // Key codes 112 and up are the function keys, so 112 gives F1 and 123 gives F12.
            std::snprintf(label, sizeof label, "F%d", key - 111);
            return CString(label);
        }
    }
    return CString();
}

void CSchematicModifier::RemoveBookmarksWithin(const CInstHandle& removed) {
    std::erase_if(m_bookmarks, [&](const auto& entry) { return IsWithin(entry.second.Get(), removed.Get()); });
}

void CSchematicModifier::RemoveComponents(const std::vector<CInstHandle>& components) {
    // References are dropped in a first pass, while the parent links still stand, because IsWithin
    // climbs them. Components leave their parents in the second pass.
    for (const CInstHandle& component : components) {
        if (EngineServices* services = GetServices())
            services->ForgetNavigationWithin(component.Get());
        // Only modules can be path levels, bookmarks or the return target, so other components
        // need no more here.
        if (!component.IsModule())
            continue;
        TruncateModulePathAt(component);
        // Cutting after the module would keep its own entry, and with it a
        // way down into a module that is gone.
        const int index = FindInPath(static_cast<const CInstCustom*>(component.Get()));
        // With the path A, B, C, removing B leaves A, B after the truncation and A alone after
        // this, with the level at 0. Index 0 is left alone, so the path keeps its first entry.
        if (index > 0) {
            m_modulePath.resize(index);
            m_currentLevel = std::min(m_currentLevel, index - 1);
        }
        RemoveBookmarksWithin(component);
        if (IsWithin(m_returnModule.Get(), component.Get()))
            m_returnModule = CInstHandle();
    }
    for (const CInstHandle& component : components) {
        // Empty handles and components without a parent are passed over.
        if (CInstCustom* parent = component.IsEmpty() ? nullptr : component.Get()->GetParent())
            parent->GetContents().RemoveInst(component.Get());
    }
    ClearSelection(true);
}

bool CSchematicModifier::IsSelected(const CInstHandle& component) const {
    return std::find(m_selection.begin(), m_selection.end(), component) != m_selection.end();
}

// Refuses empty handles and duplicates, so the selection's size counts distinct components, which
// TabThroughCopies relies on when it asks for exactly one.
void CSchematicModifier::AddToSelection(const CInstHandle& component) {
    if (!component.IsEmpty() && !IsSelected(component))
        m_selection.push_back(component);
}
