// The execute step of the schematic window: every edit is performed and
// recorded here, and the undo and redo commands walk what was recorded.
#include <cmath>
#include <utility>

#include "base/RunMode.h"
#include "base/StreamLock.h"
#include "core/Inst.h"
#include "core/InstCustom.h"
#include "core/StateData.h"
#include "editor/SchematicWnd.h"
#include "editor/undo/Action.h"
#include "editor/undo/SchematicActions.h"
#include "engine/Synth.h"
#include "platform/win/Diagnostics.h"

namespace {

constexpr const char* kEditingRefusedText = "Editing is not possible in this mode.";
constexpr unsigned kOkButton = 0;

}  // namespace

void CSchematicWnd::NotifyParent(int field) {
    if (m_ownerNotification)
        m_ownerNotification(1, field, CString(), CString());
}

bool CSchematicWnd::CanEdit() {
    if (m_schematicEditing)
        return true;
    if (IsHostedAuthoringMode())
        ShowMessageBox(kEditingRefusedText, "", kOkButton);
    return false;
}

std::vector<CAction*> CSchematicWnd::CloneForSyncedCopies(CAction& action) {
    std::vector<CAction*> copies;
    if (!action.AppliesToSyncCopies())
        return copies;
    CInstHandle concerned;
    const std::vector<CInstHandle>& selection = m_modifier.GetSelection();
    if (action.IsAutoGuiToggle() && selection.size() == 1)
        concerned = selection.front().HasSyncedCopies() ? selection.front() : CInstHandle();
    else if (action.IsFrontPanelEdit())
        concerned = m_panelOverlay.GetShownModule().FindSyncedAncestor();
    else
        concerned = m_modifier.GetViewedModule().FindSyncedAncestor();
    if (!concerned.IsModule())
        return copies;
    return m_modifier.CloneActionForSyncedCopies(action, concerned);
}

void CSchematicWnd::AfterEdit(const std::vector<CAction*>& actions, bool redo, bool undo, bool rebuild) {
    const bool afterDo = !redo && !undo;
    for (CAction* action : actions)
        action->RelinkWireless(afterDo, redo, undo);
    for (CAction* action : actions)
        action->Refresh(afterDo, redo, undo);
    if (CSynth* engine = GetEngine())
        engine->Rebuild(rebuild, false, true);
}

void CSchematicWnd::PerformAction(CAction* action) {
    if (!action)
        return;
    EndReadouts();
    m_hoverTarget = nullptr;
    NotifyParent(0);
    if (!action->KeepsSyncPainter()) {
        m_dragMode = 0;
        m_syncPainterSource = CInstHandle();
    }
    std::vector<CAction*> run{action};
    for (CAction* copy : CloneForSyncedCopies(*action))
        run.push_back(copy);
    for (CAction* member : run)
        m_undoStack.Push(member);
    m_modifier.SetModified(m_undoStack.IsModified());
    AfterEdit(run, false, false, action->NeedsRebuild());
    NotifyParent(1);
}

void CSchematicWnd::UndoLast() {
    if (!m_undoStack.CanUndo())
        return;
    EndReadouts();
    NotifyParent(0);
    const std::vector<CAction*> run = m_undoStack.UndoRun();
    m_modifier.SetModified(m_undoStack.IsModified());
    bool rebuild = false;
    for (CAction* action : run)
        rebuild = rebuild || action->NeedsRebuild();
    AfterEdit(run, false, true, rebuild);
    NotifyParent(1);
}

void CSchematicWnd::RedoLast() {
    if (!m_undoStack.CanRedo())
        return;
    EndReadouts();
    NotifyParent(0);
    const std::vector<CAction*> run = m_undoStack.RedoRun();
    m_modifier.SetModified(m_undoStack.IsModified());
    bool rebuild = false;
    for (CAction* action : run)
        rebuild = rebuild || action->NeedsRebuild();
    AfterEdit(run, true, false, rebuild);
    NotifyParent(1);
}

void CSchematicWnd::RecordStateChange(CInst* component, CStateData* state) {
    std::unique_ptr<CStateData> owned(state);
    if (!component || !owned)
        return;
    // An exported program's dialogs change values without an undo history.
    if (!IsAuthoringRunMode()) {
        component->SetData(owned.get());
        return;
    }
    PerformAction(new CActionStateChange(&m_modifier, component, component->GetData(), owned.release()));
    Repaint();
    m_modifier.RefreshNavigator(false);
}

void CSchematicWnd::DoConnectorCommand(const CInstHandle& component, int pin, const CString& command) {
    const std::string text = command.GetString();
    const bool joined = text.find('$') != std::string::npos;
    if (text.find("*Delete") != std::string::npos) {
        PerformAction(new CActionDeleteConnector(&m_modifier, component, pin, joined));
    } else if (text.find("*Add") != std::string::npos) {
        PerformAction(new CActionAddConnector(&m_modifier, component, pin, joined));
    } else if (text == "*MoveUp" || text == "*MoveDn") {
        const bool up = text == "*MoveUp";
        if (component.CanMoveConnector(pin, up))
            PerformAction(new CActionMoveConnector(&m_modifier, component, pin, up));
    } else if (text == "*Name") {
        StartConnectorRename(component, pin);
    }
}

void CSchematicWnd::ChangeConnectorType(const CInstHandle& component, int pin, int type) {
    PerformAction(new CActionChangeConnectorType(&m_modifier, component, pin, type));
}

RECT CSchematicWnd::GetSelectionRect(bool links) const {
    const Gdiplus::RectF area = m_modifier.GetSelectionArea(links);
    const Gdiplus::PointF origin = m_modifier.GetViewOrigin();
    const auto round = [](float value) { return static_cast<LONG>(std::lround(value)); };
    return RECT{round(area.X - origin.X), round(area.Y - origin.Y), round(area.X + area.Width - origin.X),
                round(area.Y + area.Height - origin.Y)};
}

void CSchematicWnd::SetSelection(const std::vector<CInstHandle>& components) {
    m_modifier.ClearSelection(true);
    for (const CInstHandle& component : components)
        m_modifier.AddToSelection(component);
}

void CSchematicWnd::EmptyUndoStack() {
    CSynth* engine = GetEngine();
    if (!engine) {
        m_undoStack.Clear();
        return;
    }
    // The audio thread must not run while actions delete the components they hold.
    StreamLockGuard streamLock;
    const uint8_t previous = std::exchange(engine->m_beingDestroyed, uint8_t{1});
    m_undoStack.Clear();
    engine->m_beingDestroyed = previous;
}
