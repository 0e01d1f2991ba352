// Commands on the selected modules: panel edit mode, plug-in export, the
// edits repeated in synchronised copies, and the flash of the selection.
#include <algorithm>

#include "core/Inst.h"
#include "core/InstCustom.h"
#include "editor/SchematicModifier.h"
#include "editor/SchematicWnd.h"
#include "editor/undo/Action.h"
#include "engine/Synth.h"
#include "platform/win/RunLoop.h"

namespace {

// Carries out commands on the selected modules and repeats edits in their synchronised copies.
// Panel edit mode and export act on the selection directly, while CloneActionForSyncedCopies walks
// the module tree from the root and makes one action for each matching copy. The flash marks the
// first selected component and lets a timer take the mark away, with m_flashTimerId shared by the
// start, the end and the cancelling.
constexpr uint32_t kFlashMilliseconds = 150;

// Every module of the tree depth-first, matches entered too: a copy may
// itself hold copies.
void CollectStructuralCopies(CInst* component, const CInstHandle& source, std::vector<CInstHandle>& copies) {
    if (component == nullptr || !component->IsModule())
        return;
    auto* module = static_cast<CInstCustom*>(component);
    const CInstHandle handle(module);
    // The source is left out, since the original action already covers it. A copy must be in the
    // same sync group and still have the same structure.
    if (handle != source && handle.SameSyncGroup(source) && source.CompareStructure(handle))
        copies.push_back(handle);
    for (CInst* child : module->GetContents().m_insts)
        CollectStructuralCopies(child, source, copies);
}

}  // namespace

void CSchematicModifier::ToggleEditPanel() {
    std::vector<CInstCustom*> showing;
    for (const CInstHandle& selected : m_selection) {
        CInstCustom* module = AsModule(selected);
        if (module && module->m_currentGui != nullptr)
            showing.push_back(module);
    }
    // A mixed selection enters edit mode as a whole; the modules leave it only when all of them
    // were in it.
    const bool anyOutside =
        std::any_of(showing.begin(), showing.end(), [](const CInstCustom* m) { return !m->m_panelEditMode; });
    for (CInstCustom* module : showing)
        module->m_panelEditMode = anyOutside;
    Repaint();
}

void CSchematicModifier::ExportSelectedAsPlugin() {
    if (m_selection.size() != 1)
        return;
    if (CInstCustom* module = AsModule(m_selection.front()))
        module->CreateVst();
}

std::vector<CAction*> CSchematicModifier::CloneActionForSyncedCopies(CAction& action, const CInstHandle& module) const {
    std::vector<CAction*> clones;
    if (!m_engine || !module.IsModule())
        return clones;
    std::vector<CInstHandle> copies;
    CInstCustom* root = m_engine->GetRootModule() ? m_engine->GetRootModule() : m_engine->GetTopModule();
    CollectStructuralCopies(root, module, copies);
    for (const CInstHandle& copy : copies) {
        // An action that cannot be cloned for a copy gives null, and that copy is skipped. The
        // clones are returned as raw pointers and not freed here.
        if (CAction* clone = action.CloneForSync(module, copy)) {
            clone->SetJoined(true);
            clones.push_back(clone);
        }
    }
    return clones;
}

void CSchematicModifier::FlashSelection() {
    if (!m_window || m_selection.empty())
        return;
    m_window->RebuildBackBuffer();
    m_selection.front().m_flags = 1;
    m_window->Repaint();
    // The marker goes from a timer: the GUI thread is never held up.
    RunLoop& loop = GuiRunLoop();
    // Read before the member is overwritten, so the call gets the id of a flash still running.
    const uintptr_t running = m_flashTimerId;
    m_flashTimerId = loop.Invoke([this, &loop, running] {
        return loop.SetTimer(running, kFlashMilliseconds, [this](uintptr_t, uint32_t) { EndFlash(); });
    });
}

void CSchematicModifier::EndFlash() {
    // The timer goes first, so one tick ends the flash.
    KillFlashTimer();
    if (!m_selection.empty())
        m_selection.front().m_flags = 0;
    Repaint();
}

void CSchematicModifier::KillFlashTimer() {
    // Zero means that no timer is set.
    if (m_flashTimerId == 0)
        return;
    if (RunLoop* loop = FindGuiRunLoop()) {
        const uintptr_t timer = m_flashTimerId;
        loop->Invoke([loop, timer] { loop->KillTimer(timer); });
    }
    // Reset even when there is no run loop left to ask.
    m_flashTimerId = 0;
}
