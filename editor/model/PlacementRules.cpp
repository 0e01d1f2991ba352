// Which primitives the editor may place in the shown module: single
// instances per engine, per module or per module tree, and components that
// only make sense inside a module.
#include <algorithm>
#include <array>

#include "base/RunMode.h"
#include "core/Inst.h"
#include "core/InstCustom.h"
#include "editor/SchematicModifier.h"
#include "engine/Synth.h"

namespace {

// Answers whether a primitive or toolbox item may be placed right now, without changing anything.
// GetPlacementRule is the centre: it needs an engine, then checks the port list, then picks a rule
// by id. Singletons of the engine are judged by whether their slot is filled, and ids that depend
// on the surroundings go to GetModuleRule, which searches the shown module. CanPlacePrimitive
// reduces the result to yes or no, and GetToolboxItemPlacementRule adds a check by label for
// module items.
constexpr int kRefused = 0;
constexpr int kAllowed = 1;
// Differs from kRefused, so CanPlacePrimitive lets an id without a rule through.
constexpr int kNoRule = -1;

// Module ports of every typed variant, and the template wireless output.
constexpr std::array kInsideModuleOnly{2, 3, 23, 60, 73, 75, 80, 82, 91, 112, 114, 122, 135, 138, 4,
                                       5, 24, 61, 74, 76, 81, 83, 92, 113, 115, 123, 136, 139, 419};

// Looks at the direct contents only; a match inside a nested module does not count here, unlike in
// HoldsInTree.
bool HoldsDirectly(CInstCustom* module, int primitiveId) {
    const auto& contents = module->GetContents().m_insts;
    return std::any_of(contents.begin(), contents.end(),
                       [primitiveId](CInst* c) { return c != nullptr && c->GetPrimitiveId() == primitiveId; });
}

// Depth-first search below the module. The module's own id is not tested, only what it contains.
bool HoldsInTree(CInstCustom* module, int primitiveId) {
    for (CInst* component : module->GetContents().m_insts) {
        if (component == nullptr)
            continue;
        if (component->GetPrimitiveId() == primitiveId)
            return true;
        if (component->IsModule() && HoldsInTree(static_cast<CInstCustom*>(component), primitiveId))
            return true;
    }
    return false;
}

int AllowedWhileEmpty(const void* slot) {
    return slot == nullptr ? kAllowed : kRefused;
}

}  // namespace

// Reads m_engine without a null test once a module is shown, so the engine has to be checked
// first, as GetPlacementRule does.
bool CSchematicModifier::IsInsideModule() const {
    CInstCustom* shown = GetShownModule();
    // The top module that holds the root is no place for ports either.
    return shown != nullptr && shown != m_engine->GetRootModule() && shown->GetParent() != nullptr;
}

int CSchematicModifier::GetModuleRule(int primitiveId) const {
    if (!IsInsideModule())
        return kRefused;
    CInstCustom* shown = GetShownModule();
    switch (primitiveId) {
        case 170:
            return HoldsDirectly(shown, 170) ? kRefused : kAllowed;
        case 190:
            // The condition groups as (held || preset manager set), so either one alone refuses.
            return HoldsDirectly(shown, 190) || shown->m_presetManager != nullptr ? kRefused : kAllowed;
        case 427:
        case 453:
            // Each id is searched for on its own, so a 427 does not block a 453. The search starts
            // at the shown module and does not see its parents.
            return HoldsInTree(shown, primitiveId) ? kRefused : kAllowed;
        case 1191:
            return shown->CanAutoMGUI() ? kAllowed : kRefused;
        case 1192:
            return shown->CanAutoPGUI() ? kAllowed : kRefused;
        default:
            return kNoRule;
    }
}

int CSchematicModifier::GetPlacementRule(int primitiveId) const {
    if (!m_engine)
        return kRefused;
    if (std::find(kInsideModuleOnly.begin(), kInsideModuleOnly.end(), primitiveId) != kInsideModuleOnly.end())
        return IsInsideModule() ? kNoRule : kRefused;
    switch (primitiveId) {
        case 170:
        case 190:
        case 427:
        case 453:
        case 1191:
        case 1192:
            // These six ids must match the cases in GetModuleRule; one added only there would end
            // in the default below and get no rule.
            return GetModuleRule(primitiveId);
        case 6:
            return AllowedWhileEmpty(m_engine->m_midiVstInput);
        case 158:
            return AllowedWhileEmpty(m_engine->m_asioIn);
        case 160:
            return AllowedWhileEmpty(m_engine->m_asioOut);
        case 169:
            return AllowedWhileEmpty(m_engine->m_dsOut);
        case 552:
            return AllowedWhileEmpty(m_engine->m_dsIn);
        case 486:
        case 1019:
            // Both ids share one slot, so while it is filled neither can be placed.
            return AllowedWhileEmpty(m_engine->m_fpVoices);
        case 487:
            return AllowedWhileEmpty(m_engine->m_fpOut);
        case 500:
            return AllowedWhileEmpty(m_engine->m_fpExtra);
        case 1072:
            // Reads backwards on purpose: the goal-progress component may only
            // be added while one is already registered.
            return m_engine->m_goalProgress != nullptr ? kAllowed : kRefused;
        default:
            return kNoRule;
    }
}

bool CSchematicModifier::CanPlacePrimitive(int primitiveId) const {
    return GetPlacementRule(primitiveId) != kRefused;
}

int CSchematicModifier::GetToolboxItemPlacementRule(const ToolboxItem& item) const {
    if (!IsHostedAuthoringMode() || !item.IsModuleItem())
        return GetPlacementRule(item.primitiveId);
    if (!m_engine)
        return kRefused;
    const CString& label = item.label;
    // The match is on the label text, so a renamed toolbox entry would lose this limit.
    if (label == "Voices" || label == "Multi Sample" || label == "Multi Sample Advanced")
        return AllowedWhileEmpty(m_engine->m_fpVoices);
    return kNoRule;
}
