// The actions on labels, component states, module sync ids and automatic panels.
#include <algorithm>

#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "core/Inst.h"
#include "core/InstCustom.h"
#include "core/StateData.h"
#include "editor/undo/ActionSupport.h"
#include "editor/undo/SchematicActions.h"

namespace {

constexpr int kWirelessInputTypeId = 402;
constexpr int kPlainWirelessOutputTypeId = 401;

// The wireless inputs of the tree that an output of that first input type
// and label fed send their values again, all with one fresh id.
void ResendInputsMatching(const CInstHandle& home, int type, const CString& label) {
    // The cast below is valid only for a module.
    if (!home.IsModule())
        return;
    std::vector<CInst*> inputs;
    static_cast<CInstCustom*>(home.Get())->CollectInstsByTypeId(inputs, kWirelessInputTypeId);
    // The id is made at the first match, so a search without matches uses up no trigger id.
    uint32_t id = 0;
    for (CInst* input : inputs) {
        // The empty test must come before the type test, which reads the first output.
        if (input->GetLabel() != label || input->m_outputs.empty() || input->m_outputs[0]->GetType() != type)
            continue;
        if (id == 0)
            id = home.Get()->NewTriggerId();
        input->m_outputs[0]->SendTrigger(id);
    }
}

}  // namespace

// The label to go back to is read from the component here, so the action must be built before the
// label changes.
CActionRenameComponent::CActionRenameComponent(CSchematicModifier* modifier, const CInstHandle& component,
                                               const CString& label)
    : CAction(modifier, false), m_component(component), m_label(label), m_labelBefore(component.GetLabel()) {}

void CActionRenameComponent::Do() {
    m_component.SetLabel(m_label);
}

void CActionRenameComponent::Undo() {
    m_component.SetLabel(m_labelBefore);
}

// The constructor reads the label before from the target itself. Undoing the clone therefore gives
// the target its own earlier label, even where that differed from the source's.
CAction* CActionRenameComponent::CloneForSync(const CInstHandle& source, const CInstHandle& target) {
    return new CActionRenameComponent(m_modifier, TranslateHandle(m_component, source, target), m_label);
}

// The three flags make no difference here: a wireless component is set up again after doing and
// undoing alike, and other components need nothing.
void CActionRenameComponent::Refresh(bool, bool, bool) {
    if (m_component.IsWireless())
        undo::Reinit(m_component);
}

// Needs the new label to be in place already, since the relinking is told only the label that was
// left.
void CActionRenameComponent::RelinkWireless(bool, bool, bool afterUndo) {
    if (!m_component.IsWireless())
        return;
    // The label just given up depends on the direction. For a rename from "A" to "B" it is "A"
    // after doing or redoing, and "B" after undoing.
    const CString& previous = afterUndo ? m_label : m_labelBefore;
    m_component.RelinkWirelessAfterRename(previous);
    // Inputs that still carry the old label have lost this output as a source, so those of its
    // type send their values again.
    if (m_component.GetTypeId() == kPlainWirelessOutputTypeId)
        ResendInputsMatching(m_homeModule, m_component.GetInputType(0), previous);
}

// ---------------------------------------------------------------------------

CActionStateChange::CActionStateChange(CSchematicModifier* modifier, const CInstHandle& component,
                                       CStateData* before, CStateData* after)
    : CAction(modifier, false), m_component(component), m_before(before), m_after(after) {}

// Defined here, where CStateData is a complete type, so that the members holding the two states
// can delete them.
CActionStateChange::~CActionStateChange() = default;

// Without an instance behind the handle nothing happens. A state that was given as null is handed
// on as null.
void CActionStateChange::Do() {
    if (CInst* inst = m_component.Get())
        inst->SetData(m_after.get());
}

void CActionStateChange::Undo() {
    if (CInst* inst = m_component.Get())
        inst->SetData(m_before.get());
}

CAction* CActionStateChange::CloneForSync(const CInstHandle& source, const CInstHandle& target) {
    const CInstHandle mapped = TranslateHandle(m_component, source, target);
    // State data fits one component type, so a counterpart that is missing or of another type gets
    // no action; the caller must expect null.
    if (mapped.IsEmpty() || mapped.GetTypeId() != m_component.GetTypeId())
        return nullptr;
    // The states are cloned because both actions own theirs and are destroyed independently.
    return new CActionStateChange(m_modifier, mapped, m_before ? m_before->Clone() : nullptr,
                                  m_after ? m_after->Clone() : nullptr);
}

// ---------------------------------------------------------------------------

CActionChangeCode::CActionChangeCode(CSchematicModifier* modifier, const CInstHandle& component,
                                     CStateData* before, CStateData* after)
    : CAction(modifier, false), m_component(component), m_before(before), m_after(after) {}

CActionChangeCode::~CActionChangeCode() = default;

// Replaces the component's whole data with the later state; Undo does the same with the earlier
// one, so neither depends on what the data holds at the time.
void CActionChangeCode::Do() {
    if (CInst* inst = m_component.Get())
        inst->SetData(m_after.get());
}

void CActionChangeCode::Undo() {
    if (CInst* inst = m_component.Get())
        inst->SetData(m_before.get());
}

// Here a clone is made whatever the translation gives. If the translated handle yields no
// instance, the clone's Do and Undo change nothing.
CAction* CActionChangeCode::CloneForSync(const CInstHandle& source, const CInstHandle& target) {
    return new CActionChangeCode(m_modifier, TranslateHandle(m_component, source, target),
                                 m_before ? m_before->Clone() : nullptr, m_after ? m_after->Clone() : nullptr);
}

// ---------------------------------------------------------------------------

CActionChangeEdit::CActionChangeEdit(CSchematicModifier* modifier, const CInstHandle& component,
                                     const CString& before, const CString& after)
    : CAction(modifier, false), m_component(component), m_before(before), m_after(after) {}

// Do and Undo both come through here. The action keeps plain texts and wraps one in a temporary
// state for the length of the call.
void CActionChangeEdit::Apply(const CString& text) {
    CInst* inst = m_component.Get();
    if (!inst)
        return;
    CEditBaseStateData state(text);
    inst->SetData(&state);
}

void CActionChangeEdit::Do() { Apply(m_after); }

void CActionChangeEdit::Undo() { Apply(m_before); }

// Both texts are taken from this action, unlike in a rename: undoing the clone gives the target
// the source's earlier text, not its own.
CAction* CActionChangeEdit::CloneForSync(const CInstHandle& source, const CInstHandle& target) {
    return new CActionChangeEdit(m_modifier, TranslateHandle(m_component, source, target), m_before, m_after);
}

// ---------------------------------------------------------------------------

CActionChangeSync::CActionChangeSync(CSchematicModifier* modifier, const std::vector<CInstHandle>& modules,
                                     int16_t syncId, bool keepPainter)
    : CAction(modifier, false), m_modules(modules), m_syncId(syncId), m_keepPainter(keepPainter) {
    // Keeps m_before parallel to m_modules, index for index. Undo relies on this, so neither list
    // may be changed alone.
    for (const CInstHandle& module : m_modules)
        m_before.push_back(module.GetSyncId());
}

void CActionChangeSync::Do() {
    for (const CInstHandle& module : m_modules)
        module.SetSyncId(m_syncId);
}

// Do gives the modules one common id, but they may have started with different ones: modules with
// 3 and 5 that were set to 7 return to 3 and 5.
void CActionChangeSync::Undo() {
    for (size_t i = 0; i < m_modules.size(); ++i)
        m_modules[i].SetSyncId(m_before[i]);
}

// ---------------------------------------------------------------------------

CActionToggleAutoGui::CActionToggleAutoGui(CSchematicModifier* modifier, const CInstHandle& module,
                                           bool propertiesPanel)
    : CAction(modifier, false), m_module(module), m_propertiesPanel(propertiesPanel) {
    // IsOn reads m_module and m_propertiesPanel, which the initialiser list has set by now. The
    // state is fixed here and not at Do, so a redo goes to the same state instead of flipping
    // whatever it finds.
    m_before = IsOn();
    m_on = !m_before;
    SaveBodySize();
}

// Takes the wanted state instead of the opposite of the present one. The sync clones use it, so a
// counterpart whose panel was already in that state is left as it is and not flipped.
CActionToggleAutoGui::CActionToggleAutoGui(CSchematicModifier* modifier, const CInstHandle& module,
                                           bool propertiesPanel, bool on)
    : CAction(modifier, false), m_module(module), m_propertiesPanel(propertiesPanel), m_on(on) {
    m_before = IsOn();
    SaveBodySize();
}

// Has to run before the panel is switched, as it records what Undo puts back. For anything but a
// module the members stay untouched, and Undo leaves early by the same test.
void CActionToggleAutoGui::SaveBodySize() {
    if (!m_module.IsModule())
        return;
    auto* module = static_cast<CInstCustom*>(m_module.Get());
    m_bodyBefore = {module->m_panelWidth, module->m_panelHeight};
    m_guiBefore = module->m_currentGui;
}

bool CActionToggleAutoGui::IsOn() const {
    if (!m_module.IsModule())
        return false;
    auto* module = static_cast<CInstCustom*>(m_module.Get());
    return m_propertiesPanel ? module->IsAutoPGUIOn() : module->IsAutoMGUIOn();
}

void CActionToggleAutoGui::Set(bool on) {
    // Asking for the present state is no work, which lets Do and Undo call this without testing
    // first.
    if (!m_module.MayBeOpened() || IsOn() == on)
        return;
    auto* module = static_cast<CInstCustom*>(m_module.Get());
    if (m_propertiesPanel) {
        // A module that cannot have the automatic panel is left unchanged without an error, so
        // callers can't assume that the state was reached.
        if (!module->CanAutoPGUI())
            return;
        if (on)
            module->EnsureAutoPGUI();
        else
            module->SwitchOffAutoPGUI();
        return;
    }
    if (!module->CanAutoMGUI())
        return;
    if (on)
        module->EnsureAutoMGUI();
    else
        module->SwitchOffAutoMGUI();
}

void CActionToggleAutoGui::Do() {
    if (!m_propertiesPanel) {
        Set(m_on);
        return;
    }
    // The order matters for a properties panel: its wireless links are undone while the old panel
    // is still there, then the panel is switched, and the editors are made last, for the panel
    // that results.
    m_module.UnlinkPropertiesWireless();
    Set(m_on);
    undo::CreateEditors(m_module);
}

// Taking the automatic panel out leaves no panel shown, and laying the
// module out again can size a body that was stored at another size: the
// panel shown before and the stored size come back with the panel state.
void CActionToggleAutoGui::Undo() {
    Set(m_before);
    if (!m_module.IsModule())
        return;
    auto* module = static_cast<CInstCustom*>(m_module.Get());
    const auto& guis = module->m_guis;
    // Switching the panel may have removed the one shown before, so the saved pointer is only
    // compared with the module's list and is put back if found there. A saved null means that no
    // panel was shown and needs no search.
    const bool stillThere = std::find(guis.begin(), guis.end(), m_guiBefore) != guis.end();
    if (module->m_currentGui != m_guiBefore && (m_guiBefore == nullptr || stillThere)) {
        module->m_currentGui = m_guiBefore;
        module->UpdateGuiLayout();
    }
    // Comes last because the layout update above can change the size.
    module->m_panelWidth = m_bodyBefore.first;
    module->m_panelHeight = m_bodyBefore.second;
}

// Links the module's wireless outputs again after the switch, whichever panel was changed and in
// whichever direction.
void CActionToggleAutoGui::RelinkWireless(bool, bool, bool) {
    if (m_module.IsModule())
        static_cast<CInstCustom*>(m_module.Get())->RelinkWirelessOuts();
}

// Passes m_on, the state reached, and not the wish to toggle; false selects the module panel and
// true, in the clone below, the properties panel.
CAction* CActionToggleAutoMGUI::CloneForSync(const CInstHandle& source, const CInstHandle& target) {
    return new CActionToggleAutoMGUI(m_modifier, TranslateHandle(m_module, source, target), false, m_on);
}

CAction* CActionToggleAutoPGUI::CloneForSync(const CInstHandle& source, const CInstHandle& target) {
    return new CActionToggleAutoPGUI(m_modifier, TranslateHandle(m_module, source, target), true, m_on);
}
