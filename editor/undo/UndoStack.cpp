/*
 * Moves actions between a done and an undone list, both worked from the back, and deletes whatever
 * it still holds when cleared or destroyed. A push empties the undone list, so new work ends redo.
 * The marker is the first action pushed onto an unmarked stack; once that action is the last one
 * undone, the stack counts as unmodified again.
 */
#include "editor/undo/UndoStack.h"

#include "editor/undo/Action.h"

CUndoStack::~CUndoStack() { Clear(); }

void CUndoStack::Push(CAction* action) {
    m_done.push_back(action);
    action->Do();
    action->SetDone(true);
    DestroyAll(m_undone);
    // Must follow DestroyAll, which nulls a marker found among the undone actions, so that the new
    // action can take over.
    if (!m_marker)
        m_marker = action;
}

bool CUndoStack::IsModified() const {
    if (!m_marker)
        return !m_undone.empty();
    return m_undone.empty() || m_undone.back() != m_marker;
}

void CUndoStack::Clear() {
    DestroyAll(m_done);
    DestroyAll(m_undone);
    m_marker = nullptr;
}

void CUndoStack::DestroyAll(std::vector<CAction*>& list) {
    for (CAction* action : list) {
        if (m_marker == action)
            m_marker = nullptr;
        delete action;
    }
    list.clear();
}

std::vector<CAction*> CUndoStack::UndoRun() {
    std::vector<CAction*> run;
    while (!m_done.empty()) {
        CAction* action = m_done.back();
        m_done.pop_back();
        action->Undo();
        action->SetDone(false);
        m_undone.push_back(action);
        run.push_back(action);
        // With A and then joined B and C done, this reverts C, B and A, and stops at A.
        if (!action->JoinedFlag())
            break;
    }
    return run;
}

std::vector<CAction*> CUndoStack::RedoRun() {
    std::vector<CAction*> run;
    // The run's head is the last undone; its joined actions lie before it.
    while (!m_undone.empty()) {
        CAction* action = m_undone.back();
        if (!run.empty() && !action->JoinedFlag())
            break;
        m_undone.pop_back();
        action->Redo();
        action->SetDone(true);
        m_done.push_back(action);
        run.push_back(action);
    }
    return run;
}
