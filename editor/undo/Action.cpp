/*
 * Supplies the defaults of an edit action: no synchronised copy, and nothing to refresh or relink.
 */
#include "editor/undo/Action.h"

#include "editor/SchematicModifier.h"

CAction::CAction(CSchematicModifier* modifier, bool joined) : m_modifier(modifier), m_joined(joined) {
    // Fixed at construction, so viewing another module later does not change it.
    if (m_modifier)
        m_homeModule = m_modifier->GetViewedModule();
}

CAction* CAction::CloneForSync(const CInstHandle&, const CInstHandle&) { return nullptr; }

void CAction::Refresh(bool, bool, bool) {}

void CAction::RelinkWireless(bool, bool, bool) {}
