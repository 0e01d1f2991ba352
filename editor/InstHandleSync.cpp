// Synchronised module copies through component handles: sync ids, the
// structure test that edits are cloned by, and translating handles between
// copies.
#include <algorithm>
#include <map>

#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "core/IndexPath.h"
#include "core/InstCustom.h"
#include "editor/InstHandle.h"
#include "engine/Synth.h"

namespace {

// Both components sit alike: the same primitive, place and pins, and the
// same number of links on every pin.
bool SamePrimitive(CInst& a, CInst& b) {
    // The pin counts are settled here, so the loops below can use one index for both components.
    // Positions are compared exactly, without tolerance, and a component without a symbol matches
    // nothing.
    if (!a.GetSymbol() || !b.GetSymbol() || a.GetPrimitiveId() != b.GetPrimitiveId() || a.m_x != b.m_x ||
        a.m_y != b.m_y || a.GetInputCount() != b.GetInputCount() || a.GetOutputCount() != b.GetOutputCount())
        return false;
    for (int j = 0; j < a.GetInputCount(); ++j) {
        if (a.m_inputs[j]->GetLinkCount() != b.m_inputs[j]->GetLinkCount())
            return false;
    }
    for (int j = 0; j < a.GetOutputCount(); ++j) {
        if (a.m_outputs[j]->GetLinkCount() != b.m_outputs[j]->GetLinkCount())
            return false;
    }
    return true;
}

// Children are paired by their place in the list, so the same components in another order count as
// different. For links inside a module only the totals and the number on each primitive's pins are
// compared, not which pins they join. Nested modules are judged by their contents alone.
bool SameStructure(CInstCustom* a, CInstCustom* b) {
    if (!a || !b)
        return false;
    const std::vector<CInst*>& left = a->GetContents().m_insts;
    const std::vector<CInst*>& right = b->GetContents().m_insts;
    if (a->GetContents().m_links.size() != b->GetContents().m_links.size() || left.size() != right.size())
        return false;
    for (size_t i = 0; i < left.size(); ++i) {
        if (right[i]->IsModule()) {
            // If the left child is not a module, AsModule gives null and the recursive call
            // answers false, so a mismatch in kind needs no test of its own.
            if (!SameStructure(AsModule(left[i]), static_cast<CInstCustom*>(right[i])))
                return false;
        } else if (!SamePrimitive(*left[i], *right[i])) {
            return false;
        }
    }
    return true;
}

// Lists a module before the modules inside it and goes down through every level.
void CollectModules(CInst* component, std::vector<CInstCustom*>& modules) {
    CInstCustom* module = AsModule(component);
    if (!module)
        return;
    modules.push_back(module);
    for (CInst* child : module->GetContents().m_insts)
        CollectModules(child, modules);
}

}  // namespace

// Zero and negative stored ids both read as 0, meaning no group.
int CInstHandle::GetSyncId() const {
    const CInstCustom* module = AsModule(m_inst);
    return module && module->m_syncId > 0 ? module->m_syncId : 0;
}

// The field is a short, so the id has to fit in 16 bits.
void CInstHandle::SetSyncId(int id) const {
    if (CInstCustom* module = AsModule(m_inst))
        module->m_syncId = static_cast<short>(id);
}

// A positive id is kept, since replacing it would take the module out of its group. Without a
// synth there is no source of ids and the module stays ungrouped.
void CInstHandle::EnsureSyncId() const {
    CInstCustom* module = AsModule(m_inst);
    if (!module || module->m_syncId > 0)
        return;
    if (CSynth* synth = module->GetSynth())
        module->m_syncId = synth->AllocateModuleId();
}

// The test for a positive id matters: two modules without a group both report 0 and must not count
// as partners.
bool CInstHandle::SameSyncGroup(const CInstHandle& other) const {
    const int id = GetSyncId();
    return id > 0 && id == other.GetSyncId();
}

bool CInstHandle::HasSyncedCopies() const {
    CInstCustom* module = AsModule(m_inst);
    return module && module->HasSyncedCopies();
}

int CInstHandle::GetSyncGroupSize() const {
    CInstCustom* module = AsModule(m_inst);
    return module ? module->CountSyncedCopies() : 0;
}

// While set, the module does not count its copies.
void CInstHandle::SuspendSync() const {
    if (CInstCustom* module = AsModule(m_inst))
        module->m_pressed = true;
}

// Suspension is a single flag, not a count, so the first resume ends it however many suspends came
// before.
void CInstHandle::ResumeSync() const {
    if (CInstCustom* module = AsModule(m_inst))
        module->m_pressed = false;
}

// The search starts at the component itself and moves outwards, so a module with copies is its own
// answer and otherwise the nearest enclosing one wins.
CInstHandle CInstHandle::FindSyncedAncestor() const {
    for (CInst* component = m_inst; component; component = component->GetParent()) {
        CInstCustom* module = AsModule(component);
        if (module && module->HasSyncedCopies())
            return CInstHandle(module);
    }
    return {};
}

bool CInstHandle::CompareStructure(const CInstHandle& other) const {
    return SameStructure(AsModule(m_inst), AsModule(other.m_inst));
}

// Describes the handle as a path of indexes below oldRoot and follows the same path below newRoot.
// The result is the true counterpart only while both copies hold their components in the same
// order. A path that cannot be built or followed gives an empty handle.
CInstHandle TranslateHandle(const CInstHandle& handle, const CInstHandle& oldRoot, const CInstHandle& newRoot) {
    if (handle.IsEmpty())
        return {};
    if (handle == oldRoot)
        return newRoot;
    std::vector<int32_t> path;
    if (!BuildIndexPath(oldRoot.Get(), handle.Get(), path, false))
        return {};
    CInst* translated = nullptr;
    if (!ResolveIndexPath(translated, newRoot.Get(), ToStoredIndexPath(path)))
        return {};
    return CInstHandle(translated);
}

// Gives the selected modules ids of their own while keeping the groups among them. Ids 7, 7 and 9
// become n, n and 0: the pair stays synchronised under a new id, and the module with no partner in
// the selection leaves its group.
void AssignFreshSyncIds(const std::vector<CInstHandle>& selection) {
    std::vector<CInstCustom*> modules;
    for (const CInstHandle& member : selection)
        CollectModules(member.Get(), modules);
    for (CInstCustom* module : modules) {
        if (module->m_syncId <= 0)
            continue;
        // Clearing ids during this pass cannot spoil later checks, because a cleared module had no
        // partner that could still look for it.
        const bool partnered = std::any_of(modules.begin(), modules.end(), [module](CInstCustom* other) {
            return other != module && other->m_syncId == module->m_syncId;
        });
        if (!partnered)
            module->m_syncId = 0;
    }
    std::map<int, short> fresh;
    for (CInstCustom* module : modules) {
        if (module->m_syncId <= 0)
            continue;
        // The map is keyed by the old id, so the first member of a group allocates the new id and
        // the others pick it up. Without a synth the group gets 0 and is no longer synchronised.
        auto found = fresh.find(module->m_syncId);
        if (found == fresh.end()) {
            CSynth* synth = module->GetSynth();
            found = fresh.emplace(module->m_syncId, synth ? synth->AllocateModuleId() : short{0}).first;
        }
        module->m_syncId = found->second;
    }
}
