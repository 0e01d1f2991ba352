/*
 * Turns a component's place in a module tree into a list of integers, and finds the component
 * again from such a list. Building climbs from the target towards the root and appends a position
 * per level, so the innermost comes first; resolving reads the entries from last to first on its
 * way down. Positions past a module's children stand for its automatic panel parts, under one
 * numbering that both directions share. Both can also cross between a property component and the
 * module that edits it.
 */
#include "core/IndexPath.h"

#include "core/AutoPanels.h"
#include "core/InstCustom.h"
#include "core/InstModuleGui.h"
#include "core/InstWireless.h"
#include "core/ModulePorts.h"
#include "core/PropertyPanel.h"
#include "engine/Synth.h"

namespace {

// Positions of a module's automatic panel parts after its children.
enum BuiltInPart { kFrontPanelGui,
                   kPropertiesPanelGui,
                   kFrontPanelInput,
                   kFrontPanelOutput,
                   kPropertiesOutput };
// Must equal the number of enumerators above. In a module with 4 children the parts take entries 4
// to 8, and the resolver turns down 9.
constexpr int kBuiltInPartCount = 5;

// The parts of a panel are compared only while that panel is switched on; a component that is no
// part gives -1.
int BuiltInPartIndex(CInstCustom* module, const CInst* component) {
    if (CAutoMGUI* front = module->IsAutoMGUIOn() ? module->GetAutoMGUI() : nullptr) {
        if (front->m_gui.get() == component)
            return kFrontPanelGui;
        if (front->m_wirelessIn.get() == component)
            return kFrontPanelInput;
        if (front->m_wirelessOut.get() == component)
            return kFrontPanelOutput;
    }
    if (CAutoPGUI* properties = module->IsAutoPGUIOn() ? module->GetAutoPGUI() : nullptr) {
        if (properties->m_gui.get() == component)
            return kPropertiesPanelGui;
        if (properties->m_wirelessOut.get() == component)
            return kPropertiesOutput;
    }
    return -1;
}

CInst* BuiltInPart(CInstCustom* module, int part) {
    CAutoMGUI* front = module->IsAutoMGUIOn() ? module->GetAutoMGUI() : nullptr;
    CAutoPGUI* properties = module->IsAutoPGUIOn() ? module->GetAutoPGUI() : nullptr;
    switch (part) {
        case kFrontPanelGui:
            return front ? front->m_gui.get() : nullptr;
        case kPropertiesPanelGui:
            return properties ? properties->m_gui.get() : nullptr;
        case kFrontPanelInput:
            return front ? front->m_wirelessIn.get() : nullptr;
        case kFrontPanelOutput:
            return front ? front->m_wirelessOut.get() : nullptr;
        case kPropertiesOutput:
            return properties ? properties->m_wirelessOut.get() : nullptr;
        default:
            return nullptr;
    }
}

bool IsLeftOut(bool leaveOut, CInst* component) {
    return leaveOut && component && component->IsModule() &&
           static_cast<CInstCustom*>(component)->m_excludedFromExport;
}

// The property component whose editor module this is, found through the
// module's property ports; marks the editor as kept.
CInst* EditorOwner(CInstCustom* editor) {
    for (CInst* child : editor->GetContents().m_insts) {
        PropertyPanel* panel = nullptr;
        if (auto* in = dynamic_cast<CInstAllIn*>(child); in && in->IsPropertyPort())
            panel = in->GetPropertyPanel();
        else if (auto* out = dynamic_cast<CInstAllOut*>(child); out && out->IsPropertyPort())
            panel = out->GetPropertyPanel();
        else
            continue;
        if (!panel)
            return nullptr;
        panel->m_keep = true;
        return panel->m_owner;
    }
    return nullptr;
}

CInst* EditorModuleOf(CInst* component) {
    PropertyPanel* panel = component->GetEditObject();
    if (panel && !panel->m_module) {
        component->CreateEditor();
        // CreateEditor may have put another object in place, so the panel is read again before
        // use.
        panel = component->GetEditObject();
    }
    if (!panel)
        return nullptr;
    panel->m_keep = true;
    return panel->m_module;
}

}  // namespace

bool BuildIndexPath(CInst* root, CInst* target, std::vector<int32_t>& path, bool countLeftOut) {
    path.clear();
    if (target == root)
        return true;
    CInst* current = target;
    if (!current || !current->GetParent())
        return false;
    CSynth* synth = current->GetSynth();
    // Entries skip left-out modules only when the caller asks for it and the engine's
    // m_exportStrip is set; otherwise they are plain positions.
    const bool leaveOut = countLeftOut && synth && synth->m_exportStrip;
    for (;;) {
        CInstCustom* parent = current->GetParent();
        const std::vector<CInst*>& children = parent->GetContents().m_insts;
        const int count = static_cast<int>(children.size());
        int skipped = 0;
        bool appended = false;
        for (int position = 0; position < count; ++position) {
            if (children[position] == current) {
                // A left-out module has no position to give, so neither it nor anything below it
                // gets a path.
                if (IsLeftOut(leaveOut, current))
                    return false;
                // With one left-out module among the two siblings before it, a component at
                // position 2 gets entry 1.
                path.push_back(position - skipped);
                appended = true;
                break;
            }
            if (IsLeftOut(leaveOut, children[position]))
                ++skipped;
        }
        if (!appended) {
            const int part = BuiltInPartIndex(parent, current);
            // The parts follow the counted children: 5 children, 1 of them left out, put the front
            // panel input (part 2) at 5 - 1 + 2 = 6.
            if (part >= 0)
                path.push_back(count - skipped + part);
        }
        if (parent == root)
            return true;
        current = parent;
        // A module with no parent may be the editor of a property component; the climb then goes
        // on from that component, and fails if there is none.
        if (!current->GetParent())
            current = EditorOwner(static_cast<CInstCustom*>(current));
        if (!current || !current->GetParent())
            return false;
    }
}

bool ResolveIndexPath(CInst*& out, CInst* root, std::span<const int32_t> stored) {
    if (stored.empty())
        return false;
    const int32_t count = stored[0];
    // The count comes from stored files: only the entries present are used.
    if (count < 0 || static_cast<size_t>(count) > stored.size() - 1)
        return false;
    CInst* current = root;
    // For stored {2, 3, 0} the walk takes entry 0 in the root first, then entry 3 in the module
    // found there.
    for (int32_t i = count; i >= 1; --i) {
        if (!current)
            return false;
        // A component with an edit value is entered through its editor module, which is created if
        // need be, so resolving can have side effects.
        if (!current->IsModule() && current->GetEditValue())
            current = EditorModuleOf(current);
        if (!current || !current->IsModule()) {
            current = nullptr;
            continue;
        }
        auto* module = static_cast<CInstCustom*>(current);
        const std::vector<CInst*>& children = module->GetContents().m_insts;
        const int32_t entry = stored[static_cast<size_t>(i)];
        const int32_t n = static_cast<int32_t>(children.size());
        if (entry >= 0 && entry < n)
            current = children[static_cast<size_t>(entry)];
        else if (entry >= n && entry - n < kBuiltInPartCount)
            current = BuiltInPart(module, entry - n);
        else
            current = nullptr;
    }
    if (!current)
        return false;
    // Written only on success; on failure the caller's pointer keeps its value.
    out = current;
    return true;
}

std::vector<int32_t> ToStoredIndexPath(const std::vector<int32_t>& path) {
    std::vector<int32_t> stored;
    stored.reserve(path.size() + 1);
    stored.push_back(static_cast<int32_t>(path.size()));
    stored.insert(stored.end(), path.begin(), path.end());
    return stored;
}
