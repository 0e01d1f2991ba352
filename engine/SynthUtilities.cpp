// The engine's smaller services: editor-open notification, mouse-up waiters,
// module sync ids, the document folder, statistics, teaching goals and the
// export settings remembered per module. docs/engine.md describes them.
#include <algorithm>
#include <vector>

#include "base/FileUtilities.h"
#include "base/Folders.h"
#include "base/RunMode.h"
#include "base/StringHelpers.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "core/InstCustom.h"
#include "core/InstWireless.h"
#include "editor/SchematicWnd.h"
#include "engine/Synth.h"

namespace {

// Keeps the engine's lists of components and per-module data, and tells components about editor,
// mouse and goal events. The lists hold plain pointers, so a component leaving the engine goes
// through UnregisterComponent, which takes it out of the redraw queues, the mouse lists and the
// goals. Loops that call into components allow for those calls changing the lists, by a copy or by
// a list taken out beforehand. Sync ids come from a counter until it runs out, and after that from
// a search of the module tree.
constexpr short kLastModuleId = 32766;

bool IsListed(const std::vector<CInst*>& list, const CInst* component) {
    return std::find(list.begin(), list.end(), component) != list.end();
}

// One walk of the tree: used[id] for every sync id from 1 to 32766 that a
// module has.
void CollectModuleIds(CInst* module, std::vector<bool>& used) {
    if (module == nullptr || !module->IsModule())
        return;
    // IsModule was checked above, which is what makes this unchecked cast valid.
    auto* custom = static_cast<CInstCustom*>(module);
    const short id = custom->GetSyncId();
    // An id outside the range would index past the end of the vector.
    if (id >= 1 && id <= kLastModuleId)
        used[static_cast<size_t>(id)] = true;
    for (CInst* child : custom->GetContents().m_insts)
        CollectModuleIds(child, used);
}

// Both ends are included. 0 means none is free, and an empty range such as 1 to 0 gives 0 as well.
short FirstFreeId(const std::vector<bool>& used, int from, int to) {
    for (int id = from; id <= to; ++id) {
        if (!used[static_cast<size_t>(id)])
            return static_cast<short>(id);
    }
    return 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// The editor window.

void CSynth::SetEditorOpen(bool open) {
    const uint8_t flag = open ? 1 : 0;
    // Setting the same state again fires nothing.
    const bool changed = flag != m_editorOpen;
    m_editorOpen = flag;
    if (!changed || m_editorOpenComponents.empty())
        return;
    // A trigger may add or remove components: each one fires only while it
    // is still listed.
    const std::vector<CInst*> snapshot = m_editorOpenComponents;
    // One id serves the whole round. The snapshot is not empty here, so front is valid.
    const uint32_t id = snapshot.front()->NewTriggerId();
    for (CInst* component : snapshot) {
        if (IsListed(m_editorOpenComponents, component) && component->GetOutputCount() > 0)
            component->m_outputs[0]->SendTrigger(id);
    }
}

// A component added while the editor is open gets no trigger until the state next changes.
void CSynth::AddEditorOpenComponent(CInst* component) {
    if (component != nullptr && !IsListed(m_editorOpenComponents, component))
        m_editorOpenComponents.push_back(component);
}

void CSynth::RemoveEditorOpenComponent(CInst* component) { std::erase(m_editorOpenComponents, component); }

// ---------------------------------------------------------------------------
// Leaving the engine.

void CSynth::UnregisterComponent(CInst* component) {
    if (component == nullptr)
        return;
    {
        // AddRedrawArea and FlushRedraws use the same lock, so the queues cannot change during the
        // removal and a later flush does not pick the component up from them.
        CSingleLock lock(&m_services->m_lock, TRUE);
        m_services->m_redrawAreas.erase(component);
        m_redrawWholeViews.erase(component);
    }
    m_services->ForgetNavigationWithin(component);
    std::erase(m_mouseUpWaiters, component);
    // Releases can nest, so the whole chain is walked from the innermost outward. Entries are
    // blanked, not erased, because the loops in ReleaseMouseWaiters are still counting through
    // these lists.
    for (MouseWaiterRelease* release = m_mouseWaiterRelease; release != nullptr; release = release->outer)
        std::replace(release->waiters.begin(), release->waiters.end(), component, static_cast<CInst*>(nullptr));
    if (m_mouseCaptureInst == component)
        m_mouseCaptureInst = nullptr;
    if (m_schematicWindow != nullptr)
        m_schematicWindow->ForgetComponent(component);
    // Cleared before the goals are handled, so the update at the end cannot call into the
    // component that is leaving.
    if (m_goalProgress != nullptr && m_goalProgress->GetProgressComponent() == component)
        m_goalProgress = nullptr;
    const auto goal = std::find_if(m_teachingGoals.begin(), m_teachingGoals.end(),
                                   [component](ITeachingGoal* entry) { return entry->GetGoalComponent() == component; });
    if (goal == m_teachingGoals.end())
        return;
    m_teachingGoals.erase(goal);
    // During teardown the progress component is not called, as the engine is being taken apart.
    if (m_tearingDown == 0)
        UpdateGoalProgress();
}

// ---------------------------------------------------------------------------
// The mouse.

void CSynth::AddMouseUpWaiter(CInst* component) {
    // The latest caller takes the capture even if it was already waiting, but it is listed once
    // and so released once.
    if (component == nullptr)
        return;
    m_mouseCaptureInst = component;
    if (!IsListed(m_mouseUpWaiters, component))
        m_mouseUpWaiters.push_back(component);
}

void CSynth::RemoveMouseUpWaiter(CInst* component) {
    std::erase(m_mouseUpWaiters, component);
    if (m_mouseCaptureInst == component)
        m_mouseCaptureInst = nullptr;
}

// The list is taken out before any waiter runs: a waiter's release may add
// waiters (they wait for the next release) or remove any (UnregisterComponent
// blanks them in the list taken out). The capture is cleared first, so a
// waiter that captures again during its release keeps it.
void CSynth::ReleaseMouseWaiters() {
    if (m_mouseUpWaiters.empty())
        return;
    MouseWaiterRelease release;
    release.waiters.swap(m_mouseUpWaiters);
    release.outer = m_mouseWaiterRelease;
    m_mouseCaptureInst = nullptr;
    // Restores the outer release on any way out of the function. It is declared after the release,
    // so it runs before that local list is destroyed and the member does not keep a pointer to it.
    struct Restore {
        CSynth& engine;
        MouseWaiterRelease& release;
        ~Restore() { engine.m_mouseWaiterRelease = release.outer; }
    } restore{*this, release};
    m_mouseWaiterRelease = &release;
    for (size_t i = 0; i < release.waiters.size(); ++i) {
        CInst* waiter = release.waiters[i];
        // Null marks a waiter that UnregisterComponent removed during this release. A component
        // without inputs has nowhere to receive it.
        if (waiter == nullptr || waiter->GetInputCount() == 0)
            continue;
        waiter->m_inputs[0]->R2L_ReleaseMouse(waiter->NewTriggerId());
    }
}

// ---------------------------------------------------------------------------
// Module sync ids.

short CSynth::AllocateModuleId() {
    // The first pass counts up without looking at the tree. After handing out 32766 the counter
    // stands at 32767, still within a short, and the next call starts again at 1. From then on
    // each call searches, since older ids may still be in use.
    if (m_nextModuleId == kLastModuleId + 1 || m_moduleIdsWrapped != 0) {
        if (m_nextModuleId == kLastModuleId + 1)
            m_nextModuleId = 1;
        m_moduleIdsWrapped = 1;
        std::vector<bool> used(static_cast<size_t>(kLastModuleId) + 1, false);
        CollectModuleIds(m_topModule.get(), used);
        // The search runs from the counter to the top and then from 1 up to the counter. With the
        // counter at 5 and ids 5 and 6 used it finds 7, returns 7 and leaves 8. If no id is free
        // the result is 0, which CollectModuleIds does not count as an id.
        const int from = std::clamp<int>(m_nextModuleId, 1, kLastModuleId);
        short found = FirstFreeId(used, from, kLastModuleId);
        if (found == 0)
            found = FirstFreeId(used, 1, from - 1);
        m_nextModuleId = found;
    }
    return m_nextModuleId++;
}

// Searches the module and its whole subtree. The excepted module is skipped together with
// everything inside it, and an id below 1 counts as unused.
bool CSynth::IsModuleIdUsed(short id, CInst* module, const CInst* except) {
    if (id < 1 || module == nullptr || !module->IsModule() || module == except)
        return false;
    auto* custom = static_cast<CInstCustom*>(module);
    if (custom->GetSyncId() == id)
        return true;
    const std::vector<CInst*>& children = custom->GetContents().m_insts;
    return std::any_of(children.begin(), children.end(),
                       [&](CInst* child) { return IsModuleIdUsed(id, child, except); });
}

void CSynth::ClearModuleSyncIds() {
    if (m_topModule)
        m_topModule->ClearSyncIds();
}

// ---------------------------------------------------------------------------
// Folders.

CString CSynth::GetDocumentFolder() {
    const int runMode = RunMode.load();
    if (runMode == 1 || runMode == 2)
        return GetPluginFolder();
    if (!m_schematicPath.IsEmpty())
        return GetFolderPart(m_schematicPath);
    return GetInstallFolder();
}

// The plug-in start-up stores the library path, and no schematic path.
CString CSynth::GetSchematicPath() const { return m_schematicPath.IsEmpty() ? m_pluginPath : m_schematicPath; }

// ---------------------------------------------------------------------------
// Statistics.

SchematicStats& CSynth::GetSchematicStats(SchematicStats& stats, bool modules, bool primitives, bool links,
                                          bool wireless, bool synchronised) {
    // Old counts are cleared first, so fields that were not asked for come back in their initial
    // state.
    stats = SchematicStats{};
    if ((modules || primitives || links || synchronised) && m_topModule)
        m_topModule->GetContents().CountContents(stats, modules, primitives, links, synchronised);
    if (wireless) {
        // The flag is raised just while the wireless outputs count their inputs, and it has to be
        // lowered again before returning.
        m_services->m_countingStats = 1;
        for (CInstWirelessOut* output : m_wirelessOutputs)
            stats.fields[SchematicStats::kWirelessConnections] += output->CountWirelessIns();
        m_services->m_countingStats = 0;
    }
    return stats;
}

// ---------------------------------------------------------------------------
// Teaching goals.

void CSynth::AddTeachingGoal(ITeachingGoal* goal) {
    if (goal == nullptr)
        return;
    if (std::find(m_teachingGoals.begin(), m_teachingGoals.end(), goal) == m_teachingGoals.end())
        m_teachingGoals.push_back(goal);
    // Runs for a goal that was already listed too, so adding it again still refreshes the display.
    UpdateGoalProgress();
}

void CSynth::RemoveTeachingGoal(ITeachingGoal* goal) {
    const auto found = std::find(m_teachingGoals.begin(), m_teachingGoals.end(), goal);
    if (found == m_teachingGoals.end())
        return;
    m_teachingGoals.erase(found);
    UpdateGoalProgress();
}

void CSynth::SetGoalProgress(IGoalProgress* component) { m_goalProgress = component; }

// Clears the entry if it is still this component, so one that was replaced does not remove its
// successor.
void CSynth::ClearGoalProgress(IGoalProgress* component) {
    if (m_goalProgress == component)
        m_goalProgress = nullptr;
}

void CSynth::UpdateGoalProgress() {
    // While the engine is suspended the update is dropped, not queued.
    if (m_services->m_suspended == 0 && m_goalProgress != nullptr)
        m_goalProgress->Update();
}

int32_t CSynth::CountReachedGoals() const {
    return static_cast<int32_t>(
        std::count_if(m_teachingGoals.begin(), m_teachingGoals.end(), [](ITeachingGoal* goal) { return goal->IsGoalReached(); }));
}

void CSynth::ClearReachedGoals() {
    for (ITeachingGoal* goal : m_teachingGoals)
        goal->ClearReached();
}

std::vector<CString> CSynth::GetGoalTexts() const {
    std::vector<CString> texts;
    for (ITeachingGoal* goal : m_teachingGoals) {
        CString text = goal->GetGoalLabel();
        // A goal without a label is numbered by its place in the list: with two texts already made
        // it becomes Goal3.
        if (text.IsEmpty())
            text = FormatText("Goal%d", static_cast<int>(texts.size()) + 1);
        if (goal->IsGoalReached()) {
            const int32_t seconds = goal->GetCompletionSeconds();
            const int32_t hours = seconds / 3600;
            // For 3725 seconds hours is 1, minutes are 62 - 60 = 2 and seconds are 5, giving
            // 01:02:05.
            text += FormatText(", Completed in %02d:%02d:%02d", hours, seconds / 60 - hours * 60, seconds % 60);
        }
        texts.push_back(text);
    }
    return texts;
}

// ---------------------------------------------------------------------------
// Export settings.

ExeExportSettings* CSynth::FindAppExportSettings(const CInstCustom* module) {
    const auto found = m_appExportSettings.find(module);
    return found == m_appExportSettings.end() ? nullptr : &found->second;
}

void CSynth::SetAppExportSettings(const CInstCustom* module, const ExeExportSettings& settings) {
    m_appExportSettings[module] = settings;
}

// The key is the module's address, so the entry has to go before another module can take that
// address and find these settings.
void CSynth::ForgetAppExportSettings(const CInstCustom* module) { m_appExportSettings.erase(module); }

// The same rules as for the application settings, in a separate map, so a module can have both
// kinds and lose one without the other.
VstExportSettingsPair* CSynth::FindPluginExportSettings(const CInstCustom* module) {
    const auto found = m_pluginExportSettings.find(module);
    return found == m_pluginExportSettings.end() ? nullptr : &found->second;
}

void CSynth::SetPluginExportSettings(const CInstCustom* module, const VstExportSettingsPair& settings) {
    m_pluginExportSettings[module] = settings;
}

void CSynth::ForgetPluginExportSettings(const CInstCustom* module) { m_pluginExportSettings.erase(module); }
