// CAction: one edit of a schematic or a front panel, able to perform itself,
// revert itself and perform itself again. Actions name components only by
// handles, so that they survive the window's own state changing.
#pragma once

#include "editor/InstHandle.h"

class CSchematicModifier;

class CAction {
public:
    CAction(CSchematicModifier* modifier, bool joined);
    virtual ~CAction() = default;
    CAction(const CAction&) = delete;
    CAction& operator=(const CAction&) = delete;

    virtual void Do() = 0;
    virtual void Undo() = 0;
    // Classes that keep the very objects their Undo took out put those back.
    virtual void Redo() { Do(); }
    virtual void SetJoined(bool joined) { m_joined = joined; }
    virtual bool IsJoined() const { return m_joined; }
    // The same edit in a synchronised copy of a module; null: no copy.
    virtual CAction* CloneForSync(const CInstHandle& source, const CInstHandle& target);
    virtual bool IsAutoGuiToggle() const { return false; }
    virtual bool KeepsSyncPainter() const { return false; }
    virtual bool AppliesToSyncCopies() const { return true; }
    virtual bool NeedsRebuild() const { return false; }
    // Exactly one flag is set: the first two mean the edit is applied now,
    // the last that it was just reverted.
    virtual void Refresh(bool afterDo, bool afterRedo, bool afterUndo);
    virtual bool IsFrontPanelEdit() const { return false; }
    virtual void RelinkWireless(bool afterDo, bool afterRedo, bool afterUndo);

    // The joined flag as it was given, whatever IsJoined answers.
    bool JoinedFlag() const { return m_joined; }
    bool IsDone() const { return m_done; }
    void SetDone(bool done) { m_done = done; }
    CSchematicModifier* GetModifier() const { return m_modifier; }
    const CInstHandle& GetHomeModule() const { return m_homeModule; }

protected:
    CSchematicModifier* m_modifier = nullptr;
    bool m_done = false;
    bool m_joined = false;
    CInstHandle m_homeModule;
};
