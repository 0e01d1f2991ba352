// The actions on one component's pins.
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "editor/undo/ActionSupport.h"
#include "editor/undo/SchematicActions.h"

// NeedsRebuild tests the old and the new pin type with this. A change between two types that are
// both missing here goes through without a rebuild.
bool IsStreamRelevantType(int type) {
    switch (type) {
        case 5:
        case 6:
        case 21:
        case 25:
        case 28:
        case 31:
        case 34:
        case 39:
        case 44:
        case 45:
        case 46:
        case 47:
        case 48:
            return true;
        default:
            return false;
    }
}

// Pin -1 counts as an input without asking the component; for other numbers IsInputIndex decides.
// The side is fixed now because adding or removing pins can shift the indexes it is judged by.
CActionAddConnector::CActionAddConnector(CSchematicModifier* modifier, const CInstHandle& component, int pin,
                                         bool joined)
    : CAction(modifier, joined), m_component(component), m_pin(pin), m_wasInput(pin == -1 || component.IsInputIndex(pin)) {}

void CActionAddConnector::Do() {
    if (m_wasInput)
        m_component.AddInput(m_pin);
    else
        m_component.AddOutput(m_pin);
}

// The added pin is taken to sit one place after m_pin: for pin 3 it is pin 4, for input -1 it is
// pin 0. For output -2 the index passed is -1. The detached pin is kept in the action.
void CActionAddConnector::Undo() {
    if (m_wasInput)
        m_removedInput = m_component.DetachInput(m_pin + 1);
    else
        m_removedOutput = m_component.DetachOutput(m_pin == -2 ? -1 : m_pin + 1);
}

// The copy is made as joined whatever the original was, and works out the pin's side from its own
// component.
CAction* CActionAddConnector::CloneForSync(const CInstHandle& source, const CInstHandle& target) {
    return new CActionAddConnector(m_modifier, TranslateHandle(m_component, source, target), m_pin, true);
}

CActionDeleteConnector::CActionDeleteConnector(CSchematicModifier* modifier, const CInstHandle& component, int pin,
                                               bool joined)
    : CAction(modifier, joined), m_component(component), m_pin(pin) {}

// Defined here, where both connector headers are included, so that a pin still held is destroyed
// with its full type known.
CActionDeleteConnector::~CActionDeleteConnector() = default;

// The side is asked before anything is detached, and the pin lands in the matching member. Undo
// tells from the filled member which side to put it back on.
void CActionDeleteConnector::Do() {
    if (m_component.IsInputIndex(m_pin))
        m_removedInput = m_component.DetachInput(m_pin);
    else
        m_removedOutput = m_component.DetachOutput(m_pin);
}

// Hands back the detached pin object itself instead of making a new one.
void CActionDeleteConnector::Undo() {
    if (m_removedInput)
        m_component.ReinsertInput(std::move(m_removedInput));
    if (m_removedOutput)
        m_component.ReinsertOutput(std::move(m_removedOutput));
}

CAction* CActionDeleteConnector::CloneForSync(const CInstHandle& source, const CInstHandle& target) {
    return new CActionDeleteConnector(m_modifier, TranslateHandle(m_component, source, target), m_pin, true);
}

CActionMoveConnector::CActionMoveConnector(CSchematicModifier* modifier, const CInstHandle& component, int pin,
                                           bool up)
    : CAction(modifier, false), m_component(component), m_pin(pin), m_up(up) {}

// m_pin follows the pin as it moves: moving pin 3 up leaves 2 here, and Undo moves pin 2 down and
// returns to 3. Do and Undo must therefore alternate, since each starts from the number the other
// left.
void CActionMoveConnector::Do() {
    m_component.MoveConnector(m_pin, m_up);
    m_pin += m_up ? -1 : 1;
}

void CActionMoveConnector::Undo() {
    m_component.MoveConnector(m_pin, !m_up);
    m_pin += m_up ? 1 : -1;
}

CAction* CActionMoveConnector::CloneForSync(const CInstHandle& source, const CInstHandle& target) {
    // A copy is made before its original runs: the number is the one to move.
    return new CActionMoveConnector(m_modifier, TranslateHandle(m_component, source, target), m_pin, m_up);
}

// The old name is read from the component here, so the action must be built before the pin is
// renamed.
CActionRenameConnector::CActionRenameConnector(CSchematicModifier* modifier, const CInstHandle& component, int pin,
                                               const CString& name)
    : CAction(modifier, false), m_component(component), m_pin(pin), m_name(name), m_nameBefore(component.GetStoredPinName(pin)) {}

void CActionRenameConnector::Do() { m_component.RenameConnector(m_pin, m_name); }

void CActionRenameConnector::Undo() { m_component.RenameConnector(m_pin, m_nameBefore); }

// The constructor reads the old name from the mapped component, so undoing the copy gives that
// component its own former name back.
CAction* CActionRenameConnector::CloneForSync(const CInstHandle& source, const CInstHandle& target) {
    return new CActionRenameConnector(m_modifier, TranslateHandle(m_component, source, target), m_pin, m_name);
}

// The old type is read at construction; built after the change, the action would have nothing to
// go back to.
CActionChangeConnectorType::CActionChangeConnectorType(CSchematicModifier* modifier, const CInstHandle& component,
                                                       int pin, int type)
    : CAction(modifier, false), m_component(component), m_pin(pin), m_type(type), m_typeBefore(component.GetPinType(pin)) {}

void CActionChangeConnectorType::Do() { m_component.SetPinType(m_pin, m_type); }

void CActionChangeConnectorType::Undo() { m_component.SetPinType(m_pin, m_typeBefore); }

CAction* CActionChangeConnectorType::CloneForSync(const CInstHandle& source, const CInstHandle& target) {
    auto* copy = new CActionChangeConnectorType(m_modifier, TranslateHandle(m_component, source, target), m_pin,
                                                m_type);
    // Replaces the type the constructor read from the mapped component with the original's, so
    // both undo to the same type.
    copy->m_typeBefore = m_typeBefore;
    return copy;
}

// Either end is enough: 5 to 1 and 1 to 5 both need a rebuild, 1 to 2 does not. Do and Undo thus
// get the same answer.
bool CActionChangeConnectorType::NeedsRebuild() const {
    return IsStreamRelevantType(m_typeBefore) || IsStreamRelevantType(m_type);
}

void CActionChangeConnectorType::Refresh(bool, bool, bool) {
    if (m_component.IsWireless())
        undo::Reinit(m_component);
}

// Relinking needs the type the pin had just before this step. For a change from 5 to 6 that is 5
// after Do and 6 after Undo.
void CActionChangeConnectorType::RelinkWireless(bool, bool, bool afterUndo) {
    undo::RelinkIfWireless(m_component, undo::TypeBeforeStep(afterUndo, m_typeBefore, m_type));
}
