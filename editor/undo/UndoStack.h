// CUndoStack: the actions a window performed and those it reverted, and
// whether the schematic differs from what the window opened.
#pragma once

#include <memory>
#include <vector>

class CAction;

class CUndoStack {
public:
    CUndoStack() = default;
    // Destroys what is left: actions recorded outside the authoring run
    // modes would otherwise leak with the window.
    virtual ~CUndoStack();
    CUndoStack(const CUndoStack&) = delete;
    CUndoStack& operator=(const CUndoStack&) = delete;

    // Takes the action, performs it and records it; what was undone is gone.
    void Push(CAction* action);
    bool IsModified() const;
    // The done list first, then the undone list, each oldest first.
    void Clear();

    // A step of the undo and redo commands is a run: an action pushed on its
    // own and the joined actions pushed right after it.
    bool CanUndo() const { return !m_done.empty(); }
    bool CanRedo() const { return !m_undone.empty(); }
    // Reverts the last run, last action first; answers the actions reverted
    // in that order (the stack keeps them).
    std::vector<CAction*> UndoRun();
    // Performs the last undone run again, first action first.
    std::vector<CAction*> RedoRun();

    const std::vector<CAction*>& DoneActions() const { return m_done; }
    const std::vector<CAction*>& UndoneActions() const { return m_undone; }
    const CAction* Marker() const { return m_marker; }

private:
    void DestroyAll(std::vector<CAction*>& list);

    std::vector<CAction*> m_done;
    std::vector<CAction*> m_undone;
    CAction* m_marker = nullptr;
};
