/*
 * Carries out the steps that several edit actions share: taking components out, deleting them, and
 * bringing wireless links and held values back after a step. HeldValues and WirelessOrder are
 * snapshots: Save runs while the components are still in place, and Restore runs after the step
 * has put them back and re-initialised or relinked them. The snapshots refer to live objects by
 * handle or pointer, so restoring first checks that the objects are still there.
 */
#include "editor/undo/ActionSupport.h"

#include <algorithm>
#include <utility>

#include "base/StreamLock.h"
#include "core/ConnectorOut.h"
#include "core/GraphState.h"
#include "core/InstCustom.h"
#include "core/InstWireless.h"
#include "editor/SchematicModifier.h"
#include "editor/SelectionLinks.h"
#include "engine/Synth.h"
#include "platform/mfc/Archive.h"
#include "platform/mfc/File.h"
#include "presets/InstPresetBase.h"

namespace undo {

namespace {

constexpr int kRubyComponentId = 1110;

}  // namespace

void Reinit(const CInstHandle& component) {
    component.Reinit();
}

void RemoveComponents(CSchematicModifier* modifier, const std::vector<CInstHandle>& components) {
    if (modifier)
        modifier->RemoveComponents(components);
}

void DeleteOwned(const CInstHandle& component) {
    CInst* inst = component.Get();
    if (!inst)
        return;
    CSynth* synth = inst->GetSynth();
    // The former flag is kept and put back at the end instead of being cleared: if an outer
    // deletion had already set it to 1, it stays 1.
    const uint8_t previous = synth ? std::exchange(synth->m_deleting, uint8_t{1}) : 0;
    if (inst->GetPrimitiveId() == kRubyComponentId) {
        // The parent's contents must let go of the pointer before Dispose; a component already
        // taken out is not in them and skips this.
        if (CInstCustom* parent = inst->GetParent(); parent && parent->GetContents().Contains(inst))
            parent->GetContents().RemoveInst(inst);
        inst->Dispose();
    } else {
        CInstHandle(component).Delete();
    }
    if (synth)
        synth->m_deleting = previous;
}

// Callers divide pixel lengths by this to get grid units, so with the fallback 16 pixels become 2
// units.
float ZoomOf(const CInstHandle& module) {
    if (!module.IsModule())
        return 8.0f;
    return static_cast<CInstCustom*>(module.Get())->m_zoom;
}

void ResendWirelessValues(const CInstHandle& home, const std::vector<CInstHandle>& list) {
    if (!home.IsModule())
        return;
    const std::vector<CInstHandle> inputs = GetWirelessInsFedBy(home, list);
    // Leaving here saves drawing a trigger id that no input would use.
    if (inputs.empty())
        return;
    const uint32_t id = home.Get()->NewTriggerId();
    for (const CInstHandle& input : inputs) {
        CInst* inst = input.Get();
        if (inst && !inst->m_outputs.empty())
            inst->m_outputs[0]->SendTrigger(id);
    }
}

void RelinkDropped(const CInstHandle& component) {
    if (component.IsModule())
        static_cast<CInstCustom*>(component.Get())->RelinkWirelessOuts();
    // A second test rather than an else: a module that also counts as wireless gets both relinks,
    // its contents first.
    if (component.IsWireless())
        component.RelinkWirelessAfterTypeChange();
}

void RelinkIfWireless(const CInstHandle& component, int previousType) {
    if (component.IsWireless())
        component.RelinkWireless(previousType);
}

// SaveTree asks this first; a type missing from the list is held only if it is a preset.
bool KeepsValueOnLink(const CInstHandle& component) {
    switch (component.GetTypeId()) {
        case 11:
        case 29:
        case 88:
        case 236:
        case 406:
            return true;
        default:
            return false;
    }
}

namespace {

bool IsPreset(CInst* inst) { return dynamic_cast<CInstPresetBase*>(inst) != nullptr; }

std::vector<uint8_t> PresetRecord(CInst& inst) {
    CMemFile file;
    CArchive archive(&file, CArchive::store);
    inst.SaveBinData(archive);
    // Closing flushes the archive's buffer into the file; without it the bytes copied below could
    // lack the end of the record.
    archive.Close();
    return std::vector<uint8_t>(file.GetBufferPtr(), file.GetBufferPtr() + file.GetLength());
}

void LoadPresetRecord(CInst& inst, const std::vector<uint8_t>& record) {
    // CMemFile attaches to a writable buffer, so it gets a copy and the held record stays as
    // saved. The copy is declared first because it must outlive the file and the archive.
    std::vector<uint8_t> bytes(record);
    CMemFile file(bytes.data(), static_cast<UINT>(bytes.size()));
    CArchive archive(&file, CArchive::load);
    inst.LoadBinData(archive, kSchematicVersion);
    archive.Close();
}

// Walks depth first in contents order, as SaveTree does; RestorePresetsInto pairs the two results
// by position and depends on that.
void CollectPresets(CInst* inst, std::vector<CInst*>& presets) {
    if (!inst)
        return;
    if (CInstHandle(inst).IsModule()) {
        for (CInst* member : static_cast<CInstCustom*>(inst)->GetContents().m_insts)
            CollectPresets(member, presets);
    } else if (IsPreset(inst)) {
        presets.push_back(inst);
    }
}

}  // namespace

void HeldValues::Save(const std::vector<CInstHandle>& list) {
    m_values.clear();
    m_presets.clear();
    for (const CInstHandle& member : list)
        SaveTree(member);
}

void HeldValues::SaveTree(const CInstHandle& component) {
    CInst* inst = component.Get();
    if (!inst)
        return;
    if (component.IsModule()) {
        for (CInst* member : static_cast<CInstCustom*>(inst)->GetContents().m_insts)
            SaveTree(CInstHandle(member));
    } else if (KeepsValueOnLink(component)) {
        // The unique_ptr takes over the state that GetData returns; Restore only lends it to
        // SetData, so the same snapshot can be restored again.
        m_values.emplace_back(component, std::unique_ptr<CStateData>(inst->GetData()));
    } else if (IsPreset(inst)) {
        m_presets.emplace_back(component, PresetRecord(*inst));
    }
}

void HeldValues::Restore() const {
    for (const auto& [component, state] : m_values) {
        if (CInst* inst = component.Get(); inst && state)
            inst->SetData(state.get());
    }
    for (const auto& [component, record] : m_presets) {
        if (CInst* inst = component.Get())
            LoadPresetRecord(*inst, record);
    }
}

void HeldValues::RestorePresetsInto(const CInstHandle& module) const {
    std::vector<CInst*> presets;
    CollectPresets(module.Get(), presets);
    // Pairs by position and stops at the shorter list: with three records and two presets the
    // third record is unused. The type test keeps a record out of a preset of another kind.
    for (size_t i = 0; i < presets.size() && i < m_presets.size(); ++i) {
        CInst* held = m_presets[i].first.Get();
        if (held && CInstHandle(held).GetTypeId() == CInstHandle(presets[i]).GetTypeId())
            LoadPresetRecord(*presets[i], m_presets[i].second);
    }
}

// The keys run parallel to the inputs, so keys[i] belongs to inputs[i]. A null synth leaves the
// snapshot empty and makes Restore do nothing.
void WirelessOrder::Save(CSynth* synth) {
    m_synth = synth;
    m_outputs.clear();
    if (!synth)
        return;
    for (CInstWirelessOut* output : synth->m_wirelessOutputs) {
        Targets& saved = m_outputs.emplace_back();
        saved.output = output;
        saved.inputs = output->m_targets;
        for (const CInstWirelessIn* input : output->m_targets)
            saved.keys.push_back(input->m_orderKey);
    }
}

void WirelessOrder::Restore() const {
    if (!m_synth)
        return;
    const std::vector<CInstWirelessOut*>& live = m_synth->m_wirelessOutputs;
    for (const Targets& saved : m_outputs) {
        // Only outputs still in the engine, holding the very inputs they held.
        if (std::find(live.begin(), live.end(), saved.output) == live.end())
            continue;
        // Sorted copies compare membership without order: {a, b} matches {b, a} but not {a}. A
        // match also shows that the saved input pointers are still current targets, which the
        // writes below rely on.
        std::vector<CInstWirelessIn*> now = saved.output->m_targets;
        std::vector<CInstWirelessIn*> then = saved.inputs;
        std::sort(now.begin(), now.end());
        std::sort(then.begin(), then.end());
        if (now != then)
            continue;
        // Held to the end of this pass, so an output's targets and their keys change together
        // under the lock while the sorting stays outside it.
        StreamLockGuard lock;
        saved.output->m_targets = saved.inputs;
        for (size_t i = 0; i < saved.inputs.size(); ++i)
            saved.inputs[i]->m_orderKey = saved.keys[i];
    }
}

}  // namespace undo

namespace undo {

void CreateEditors(const CInstHandle& module) {
    if (!module.IsModule())
        return;
    auto* custom = static_cast<CInstCustom*>(module.Get());
    // The editors must exist before NotifyEditors has any to tell, and the relink comes between so
    // that they are told after it.
    custom->CreateAllEditors();
    module.RelinkPropertiesWireless();
    custom->NotifyEditors();
}

}  // namespace undo
