// The wireless search over the module tree: which inputs an output feeds
// (scope, shadowing, the outer variant), and which outputs must relink after
// a wireless component or a module changed.
#include <algorithm>

#include "core/AutoPanels.h"
#include "core/InstCustom.h"
#include "core/InstWireless.h"
#include "core/PropertyPanel.h"
#include "core/WirelessSearch.h"

namespace {

// The cast rests on the component's own answer to IsWirelessOutput, and null passes through, so
// callers can test the result alone.
CInstWirelessOut* AsOutput(CInst* component) {
    return component && component->IsWirelessOutput() ? static_cast<CInstWirelessOut*>(component) : nullptr;
}

CInstWirelessIn* AsInput(CInst* component) {
    return component && component->IsWirelessInput() ? static_cast<CInstWirelessIn*>(component) : nullptr;
}

CInstCustom* AsWirelessModule(CInst* component) {
    // A component derived from CInstCustom that answers false here, as CInstCustomPrimitive does,
    // is a leaf for the search and is not entered.
    return component && component->IsModule() ? static_cast<CInstCustom*>(component) : nullptr;
}

CInstWirelessOut* FrontPanelOutput(CInstCustom& module) {
    return module.IsAutoMGUIOn() ? module.GetAutoMGUI()->m_wirelessOut.get() : nullptr;
}

CInstWirelessIn* FrontPanelInput(CInstCustom& module) {
    return module.IsAutoMGUIOn() ? module.GetAutoMGUI()->m_wirelessIn.get() : nullptr;
}

CInstWirelessOut* PropertiesPanelOutput(CInstCustom& module) {
    return module.IsAutoPGUIOn() ? module.GetAutoPGUI()->m_wirelessOut.get() : nullptr;
}

// The module directly holds an id-419 output that matches.
bool HoldsMatchingOuterOutput(CInstCustom& module, const CInstWirelessOut& output) {
    // The module's flag is asked first, which spares a walk over the children of modules that hold
    // no such output.
    if (!module.HasTemplateWirelessOut())
        return false;
    return std::any_of(module.GetContents().m_insts.begin(), module.GetContents().m_insts.end(), [&](CInst* child) {
        const CInstWirelessOut* candidate = AsOutput(child);
        return candidate && candidate->IsOuter() && candidate->Matches(output);
    });
}

// The editor module of a property component, when it has one.
CInstCustom* EditorModule(CInst* component) {
    // The edit object is asked for only when there is an edit value; a panel without a module also
    // gives null.
    if (!component->GetEditValue())
        return nullptr;
    PropertyPanel* panel = component->GetEditObject();
    return panel ? panel->m_module : nullptr;
}

// The candidates of one level's pair test: its type and label, or the old
// pair when there is one.
struct WirelessKey {
    int type;
    // The names are references, so a key must not outlive its strings. FindWirelessOutsByKey keeps
    // its blank name in a local for that reason.
    const CString& name;
    int oldType;
    const CString& oldName;

    // The old pair also finds outputs that matched before a rename, since their links change as
    // well. An old type below 0 switches this half off, while 0 counts as a type.
    bool Accepts(const CInstWirelessOut& candidate) const {
        return candidate.Matches(type, name) || (oldType >= 0 && candidate.Matches(oldType, oldName));
    }
};

// The outputs one level offers to a key: its own outputs that are not 419,
// the 419 outputs held directly by its modules, then its panels' outputs.
void CollectLevelOutputs(CInstCustom& level, const WirelessKey& key, std::vector<CInstWirelessOut*>& result) {
    const std::vector<CInst*>& children = level.GetContents().m_insts;
    // The children are walked from last to first but a module's own children from first to last;
    // this order is the order in which the outputs relink later.
    for (auto child = children.rbegin(); child != children.rend(); ++child) {
        if (CInstWirelessOut* output = AsOutput(*child)) {
            // An outer output acts one level above the module that holds it, so it is passed over
            // here and picked up when the level above looks into its modules.
            if (!output->IsOuter() && key.Accepts(*output))
                result.push_back(output);
        } else if (CInstCustom* module = AsWirelessModule(*child); module && module->HasTemplateWirelessOut()) {
            for (CInst* grandchild : module->GetContents().m_insts) {
                CInstWirelessOut* inner = AsOutput(grandchild);
                if (inner && inner->IsOuter() && key.Accepts(*inner))
                    result.push_back(inner);
            }
        }
    }
    for (CInstWirelessOut* panelOutput : {FrontPanelOutput(level), PropertiesPanelOutput(level)}) {
        if (panelOutput && key.Accepts(*panelOutput))
            result.push_back(panelOutput);
    }
}

// The outputs of the nearest level, from the module up, that has any.
void FindNearestLevelOutputs(CInstCustom* module, const WirelessKey& key, std::vector<CInstWirelessOut*>& result) {
    // The walk ends at the first level that adds something. The size is compared with its value
    // before the level, because the caller's list may already hold entries.
    for (CInstCustom* level = module; level; level = level->GetParent()) {
        const size_t before = result.size();
        CollectLevelOutputs(*level, key, result);
        if (result.size() > before)
            return;
    }
}

void RelinkEach(const std::vector<CInstWirelessOut*>& outputs) {
    for (CInstWirelessOut* output : outputs)
        output->Relink();
}

}  // namespace

// Hands the output to the matching inputs in the module and below it, calling itself for each
// module it may enter. What it may enter depends on other outputs with the same type and label,
// which shadow this one.
void CInstCustom::CollectWirelessIns(CInstCustom* module, CInstWirelessOut* output) {
    if (!module || !output)
        return;
    CInstCustom* parent = output->GetParent();
    // Home is the level the output belongs to: the module that holds it, or that module's parent
    // for an outer output. At home neither shadowing nor the level's own inputs are considered;
    // the search only goes down from there.
    bool home = module == parent;
    if (output->IsOuter()) {
        // An outer output never enters its own module.
        if (home)
            return;
        home = parent && module == parent->GetParent();
    }
    bool descend = true;
    if (!home) {
        for (CInst* child : module->GetContents().m_insts) {
            const CInstWirelessOut* shadow = AsOutput(child);
            // A matching output in this module takes over the levels below it. The inputs directly
            // in this module are still offered to the output further down.
            if (shadow && !shadow->IsOuter() && shadow->Matches(*output)) {
                descend = false;
                break;
            }
        }
        for (CInstWirelessOut* panelOutput : {FrontPanelOutput(*module), PropertiesPanelOutput(*module)}) {
            if (panelOutput && panelOutput->Matches(*output))
                descend = false;
        }
        // The front panel's input is tried even when a shadow was found, and accepting it also
        // ends the descent.
        if (output->AddTargetIfMatches(FrontPanelInput(*module)))
            descend = false;
    }
    // There are three cases: enter every module and editor module, enter only modules that hold a
    // matching outer output, or enter none.
    bool full = descend;
    if (!home) {
        for (CInst* child : module->GetContents().m_insts) {
            CInstCustom* inner = AsWirelessModule(child);
            // One child with a matching outer output serves its siblings in place of this output.
            // With children A, which holds one, and B, which does not, only A is entered, because
            // an outer output does not feed its own module.
            if (inner && HoldsMatchingOuterOutput(*inner, *output)) {
                full = false;
                break;
            }
        }
    }
    for (CInst* child : module->GetContents().m_insts) {
        if (!home && child->IsWirelessInput()) {
            output->AddTargetIfMatches(static_cast<CInstWirelessIn*>(child));
            continue;
        }
        CInstCustom* inner = AsWirelessModule(child);
        if (full) {
            // Editor modules of property components are searched only in the unrestricted case.
            if (!inner)
                inner = EditorModule(child);
            if (inner)
                CollectWirelessIns(inner, output);
        } else if (descend && inner && HoldsMatchingOuterOutput(*inner, *output)) {
            CollectWirelessIns(inner, output);
        }
    }
}

// Nearest level only, in contrast to FindWirelessSources, which gathers from the given module up
// to the top.
void CInstCustom::FindWirelessOuts(CInstCustom* module, CInstWirelessOut* output, int oldType, const CString& oldName,
                                   std::vector<CInstWirelessOut*>& result) {
    if (!output)
        return;
    const WirelessKey key{output->GetPinType(), output->GetLabel(), oldType, oldName};
    FindNearestLevelOutputs(module, key, result);
}

void FindWirelessOutsByKey(CInstCustom* module, int type, const CString& name,
                           std::vector<CInstWirelessOut*>& result) {
    const CString noName;
    // The old type -1 leaves the given pair as the only one that matches.
    FindNearestLevelOutputs(module, WirelessKey{type, name, -1, noName}, result);
}

void CInstCustom::FindWirelessSources(CInstCustom* module, CInstWirelessIn* input, int oldType,
                                      const CString& oldName, std::vector<CInstWirelessOut*>& result) {
    if (!input)
        return;
    const WirelessKey key{input->GetPinType(), input->GetLabel(), oldType, oldName};
    // No level ends this walk, so outputs that are shadowed by nearer ones are in the list too.
    // Whether such an output reaches the input is decided when it relinks.
    for (CInstCustom* level = module; level; level = level->GetParent())
        CollectLevelOutputs(*level, key, result);
}

// Gathers the inputs without a source in this module and the modules below it, plus the front
// panel's input of each. Editor modules are not entered.
void CInstCustom::CollectUnfedWirelessIns(std::vector<CInstWirelessIn*>& result) {
    const std::vector<CInst*>& children = m_contents->m_insts;
    for (auto child = children.rbegin(); child != children.rend(); ++child) {
        if (CInstWirelessIn* input = AsInput(*child)) {
            if (input->m_sources.empty())
                result.push_back(input);
        } else if (CInstCustom* inner = AsWirelessModule(*child)) {
            inner->CollectUnfedWirelessIns(result);
        }
    }
    CInstWirelessIn* front = FrontPanelInput(*this);
    if (front && front->m_sources.empty())
        result.push_back(front);
}

// To be called on the module that holds the component. An output, an input and a module each need
// a different set of outputs to relink; other components change nothing.
void CInstCustom::RelinkWireless(CInst* component, int oldType, const CString& oldName) {
    if (CInstWirelessOut* output = AsOutput(component)) {
        // The search begins above the output's home level, since outputs up there may gain or lose
        // inputs that this one shadows. For an outer output home is already one level up, so the
        // start moves up once more.
        CInstCustom* start = GetParent();
        if (start && output->IsOuter())
            start = start->GetParent();
        std::vector<CInstWirelessOut*> found;
        FindWirelessOuts(start, output, oldType, oldName, found);
        RelinkEach(found);
        // The output itself relinks last, after those found above it.
        output->Relink();
        return;
    }
    if (CInstWirelessIn* input = AsInput(component)) {
        std::vector<CInstWirelessOut*> found;
        // Starts at the parent because an output does not feed inputs on its own level.
        FindWirelessSources(GetParent(), input, oldType, oldName, found);
        // The sources are gathered in a separate list, so that removing links in the loop does not
        // disturb the walk.
        std::vector<CInstWirelessOut*> sources;
        input->AppendWirelessOuts(sources);
        for (CInstWirelessOut* source : sources) {
            if (std::find(found.begin(), found.end(), source) != found.end())
                continue;
            // Both sides, so that no output keeps an input that left it.
            input->RemoveSource(source);
            source->RemoveTarget(input);
        }
        RelinkEach(found);
        return;
    }
    CInstCustom* module = AsWirelessModule(component);
    if (!module)
        return;
    // The unfed inputs are listed before any relinking, which may give some of them a source. The
    // search for each starts at this module, the level directly above the component.
    std::vector<CInstWirelessIn*> unfed;
    module->CollectUnfedWirelessIns(unfed);
    for (CInstWirelessIn* input : unfed) {
        std::vector<CInstWirelessOut*> found;
        FindWirelessSources(this, input, 0, CString(), found);
        RelinkEach(found);
    }
    if (!module->HasTemplateWirelessOut())
        return;
    // The loop runs over a copy of the child list, so it does not depend on the live list while
    // outputs relink.
    const std::vector<CInst*> children = module->GetContents().m_insts;
    for (CInst* child : children) {
        CInstWirelessOut* outer = AsOutput(child);
        // The call is made on the inner module because that is the holder of the outer output, as
        // the first branch expects.
        if (outer && outer->IsOuter())
            module->RelinkWireless(outer, 0, CString());
    }
}

// Relinks the outputs of the whole subtree, children first and the panels' outputs after them at
// each level.
void CInstCustom::RelinkWirelessOuts() {
    for (CInst* child : m_contents->m_insts) {
        if (CInstWirelessOut* output = AsOutput(child))
            output->Relink();
        else if (CInstCustom* inner = AsWirelessModule(child))
            inner->RelinkWirelessOuts();
    }
    for (CInstWirelessOut* panelOutput : {FrontPanelOutput(*this), PropertiesPanelOutput(*this)}) {
        if (panelOutput)
            panelOutput->Relink();
    }
}

void CInstCustom::RelinkPropertiesWireless() {
    for (CInst* child : m_contents->m_insts) {
        CInstWirelessOut* output = AsOutput(child);
        // Only direct children with exactly this label count; inner modules are not entered.
        // ToggleProperties and ToggleFrontPanel call this after editors appear or vanish.
        if (output && output->GetLabel() == "Properties")
            output->Relink();
    }
    if (CInstWirelessOut* panelOutput = PropertiesPanelOutput(*this))
        panelOutput->Relink();
}
