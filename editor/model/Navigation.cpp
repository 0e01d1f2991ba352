// Keyboard navigation of the modifier: tab order, synchronised copies and
// wireless partners, and the toolbox filter's distinct kinds. What is being
// visited is kept in the engine's services record, which the sheet marks.
#include <algorithm>
#include <string_view>

#include "core/Inst.h"
#include "core/InstCustom.h"
#include "core/InstWireless.h"
#include "editor/SchematicModifier.h"
#include "editor/model/SidePanes.h"
#include "engine/EngineServices.h"
#include "engine/Synth.h"

namespace {

constexpr int kNavigationTemplateWirelessOutputId = 419;

// Modules of the sync group of `selected` below `module`, depth-first; a
// copy is not searched inside.
void CollectSyncedCopies(CInstCustom* module, const CInstHandle& selected, std::vector<CInst*>& copies) {
    // Copies are gathered in the order the components are stored, and that order is the one
    // TabThroughCopies steps through.
    for (CInst* component : module->GetContents().m_insts) {
        if (component == nullptr || !component->IsModule())
            continue;
        if (selected.SameSyncGroup(CInstHandle(component))) {
            copies.push_back(component);
            continue;
        }
        CollectSyncedCopies(static_cast<CInstCustom*>(component), selected, copies);
    }
}

bool LabelMarksTemplate(const CInst* component) {
    const CString& label = component->GetLabel();
    // The mark may stand anywhere in the label, not just at its end.
    return std::string_view(label.GetString(), label.GetLength()).find("(T)") != std::string_view::npos;
}

// The components of a module, with sub-modules marked "(T)" replaced by
// their own components.
void CollectKindSources(CInstCustom* module, std::vector<CInstHandle>& result) {
    for (CInst* component : module->GetContents().m_insts) {
        if (component == nullptr)
            continue;
        // Marked modules nested in marked ones are opened as well. An unmarked module stays as a
        // single entry, and a marked one without components adds nothing.
        if (component->IsModule() && LabelMarksTemplate(component))
            CollectKindSources(static_cast<CInstCustom*>(component), result);
        else
            result.emplace_back(component);
    }
}

}  // namespace

EngineServices* CSchematicModifier::GetServices() const {
    return m_engine ? m_engine->GetServices() : nullptr;
}

CInstHandle CSchematicModifier::GetNextInTabOrder(const CInstHandle& component) const {
    CInstCustom* shown = GetShownModule();
    if (!shown || component.IsEmpty())
        return {};
    CInst* next = shown->GetContents().GetNextInTabOrder(component.Get(), false);
    // Getting the starting component back means there is nowhere else to go, which callers see as
    // an empty handle.
    return next == component.Get() ? CInstHandle() : CInstHandle(next);
}

CInstHandle CSchematicModifier::GetPrevInTabOrder(const CInstHandle& component) const {
    CInstCustom* shown = GetShownModule();
    if (!shown || component.IsEmpty())
        return {};
    CInst* previous = shown->GetContents().GetPrevInTabOrder(component.Get(), false);
    return previous == component.Get() ? CInstHandle() : CInstHandle(previous);
}

bool CSchematicModifier::TabThroughCopies(bool forward) {
    EngineServices* services = GetServices();
    // Copies are walked only from a single selected component; with several selected, Tab falls
    // through to the ordinary tab order.
    if (m_selection.size() != 1 || !services || !m_selection.front().HasSyncedCopies())
        return false;
    const CInstHandle selected = m_selection.front();
    CInstCustom* root = m_engine->GetRootModule() ? m_engine->GetRootModule() : m_engine->GetTopModule();
    std::vector<CInst*> copies;
    if (root)
        CollectSyncedCopies(root, selected, copies);
    const auto found = std::find(copies.begin(), copies.end(), selected.Get());
    // The selected component has to be among the copies found, because its position is the
    // starting point of the step.
    if (found == copies.end())
        return false;
    const int count = static_cast<int>(copies.size());
    const int at = static_cast<int>(found - copies.begin());
    // No current copy means a new walk, since EndNavigation clears it, so the index restarts at 1.
    // Otherwise it wraps between 0 and count - 1.
    if (services->m_currentCopy == nullptr)
        services->m_copyIndex = 1;
    else if (forward)
        services->m_copyIndex = services->m_copyIndex + 1 >= count ? 0 : services->m_copyIndex + 1;
    else
        services->m_copyIndex = services->m_copyIndex - 1 < 0 ? count - 1 : services->m_copyIndex - 1;
    // Stepping back adds count - 1 instead of subtracting 1, so the remainder is never taken of a
    // negative number. With 4 copies, back from 0 gives (0 + 3) % 4 = 3 and forward from 3 gives
    // 0.
    CInst* copy = copies[(at + (forward ? 1 : count - 1)) % count];
    services->m_currentCopy = copy;
    services->m_copyCount = count;
    GoToModule(CInstHandle(copy->GetParent()));
    // Comes after GoToModule, which clears the selection whenever it switches modules. It does
    // nothing if the copy is in the shown module, hence the explicit repaint below.
    SelectOnly(CInstHandle(copy));
    Repaint();
    RefreshNavigator(false);
    return true;
}

void CSchematicModifier::Tab(const CInstHandle& focused, bool forward) {
    CInstCustom* shown = GetShownModule();
    if (!m_engine || !shown)
        return;
    // Synced copies take precedence, but only while no component has the focus; an edit in
    // progress moves on to the next field instead.
    if (focused.IsEmpty() && TabThroughCopies(forward))
        return;
    CInst* start = focused.Get();
    // Without a focus, the first selected edit control is the starting point. If there is none,
    // the walk begins at the first or last entry of the tab order.
    if (start == nullptr) {
        for (const CInstHandle& selected : m_selection) {
            if (selected.Get() && selected.Get()->IsEditControl()) {
                start = selected.Get();
                break;
            }
        }
    }
    CInstCustomContents& contents = shown->GetContents();
    CInst* target = nullptr;
    if (start != nullptr) {
        target = forward ? contents.GetNextInTabOrder(start, true) : contents.GetPrevInTabOrder(start, true);
    } else {
        std::vector<CInst*> order;
        contents.BuildTabOrder(order, true);
        if (!order.empty())
            target = forward ? order.front() : order.back();
    }
    // Nothing to move to, or only the focused component itself: redraw and leave the editing state
    // as it is.
    if (target == nullptr || target == focused.Get()) {
        Repaint();
        RefreshNavigator(false);
        return;
    }
    // A target that is already selected keeps the whole selection, so tabbing through several
    // selected components does not reduce it to one.
    if (!IsSelected(CInstHandle(target)))
        SelectOnly(CInstHandle(target));
    if (focused.IsEmpty()) {
        Repaint();
        RefreshNavigator(false);
    }
    // The target starts editing: an edit box opens its field, which takes
    // the keyboard (the edit-base slot).
    target->EditBaseHook();
}

void CSchematicModifier::StepWireless(const CInstHandle& component, bool forward) {
    EngineServices* services = GetServices();
    if (!services)
        return;
    const int id = component.GetTypeId();
    // A component of one of these types starts a new walk with itself as both source and target.
    // Any other continues the walk already recorded, if there is one.
    if (id == kWirelessInputId || id == kWirelessOutputId || id == kNavigationTemplateWirelessOutputId) {
        services->m_wirelessSource = component.Get();
        services->m_wirelessTarget = component.Get();
    }
    if (!IsWirelessNavigationActive())
        return;
    const CInstHandle source(services->m_wirelessSource);
    const CInstHandle current(services->m_wirelessTarget);
    CInstHandle next = forward ? source.NextWirelessPartner(current) : source.PreviousWirelessPartner(current);
    // With no partner in that direction the walk returns to its source. The source is not null
    // here, so next can be dereferenced below.
    if (next.IsEmpty())
        next = source;
    services->m_wirelessTarget = next.Get();
    // Cleared here because GoToModule returns early, leaving the selection alone, when the partner
    // is in the module already shown.
    ClearSelection(true);
    CInstCustom* module = next.Get()->GetParent();
    if (next.GetTypeId() == kNavigationTemplateWirelessOutputId && module && module->GetParent()) {
        GoToModule(CInstHandle(module->GetParent()));
        AddToSelection(CInstHandle(module));
    } else {
        GoToModule(CInstHandle(module));
        AddToSelection(next);
    }
}

int CSchematicModifier::GetWirelessPartnerIndex(int& count, bool& isInput) const {
    // Both outputs are set before the early return, so a caller that gets -1 still reads defined
    // values.
    count = 0;
    isInput = false;
    if (!IsWirelessNavigationActive())
        return -1;
    const EngineServices* services = GetServices();
    const CInstHandle source(services->m_wirelessSource);
    return source.GetWirelessPartnerIndex(CInstHandle(services->m_wirelessTarget), count, isInput);
}

bool CSchematicModifier::IsWirelessNavigationActive() const {
    const EngineServices* services = GetServices();
    return services && services->m_wirelessSource && services->m_wirelessTarget;
}

// Ends both kinds of walk. The copy index and count keep their old values, but a null current copy
// makes the next walk set them again.
void CSchematicModifier::EndNavigation() {
    if (EngineServices* services = GetServices()) {
        services->m_wirelessSource = nullptr;
        services->m_wirelessTarget = nullptr;
        services->m_currentCopy = nullptr;
    }
}

std::vector<CInstHandle> CSchematicModifier::CollectDistinctKinds(const std::vector<CInstHandle>& components) {
    std::vector<CInstHandle> sources = components;
    // A single module stands for its contents, so it is replaced by them; several components are
    // compared as given.
    if (components.size() == 1 && components.front().IsModule()) {
        sources.clear();
        CollectKindSources(static_cast<CInstCustom*>(components.front().Get()), sources);
    }
    std::vector<CInstHandle> kept;
    for (const CInstHandle& candidate : sources) {
        // The first of each kind is kept. Modules match by structure and other components by type
        // id, so ids 5, 5, 7 leave one 5 and the 7, and a module never matches a plain component.
        const bool duplicate = std::any_of(kept.begin(), kept.end(), [&](const CInstHandle& other) {
            if (other == candidate)
                return true;
            if (!candidate.IsModule())
                return !other.IsModule() && other.GetTypeId() == candidate.GetTypeId();
            return other.IsModule() && other.CompareStructure(candidate);
        });
        if (!duplicate && !candidate.IsEmpty())
            kept.push_back(candidate);
    }
    if (EngineServices* services = GetServices()) {
        // The previous filter is replaced even when nothing was kept, which leaves it empty.
        services->m_toolboxFilter.clear();
        for (const CInstHandle& component : kept)
            services->m_toolboxFilter.push_back(component.Get());
    }
    return kept;
}
