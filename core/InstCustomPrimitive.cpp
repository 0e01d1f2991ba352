/*
 * Turns a module resource into a component with two fixed columns of pins, filling it in the
 * constructor in a strict order: empty the pin lists, load, restore the position, arrange.
 */
#include "core/InstCustomPrimitive.h"

#include "catalogue/PrimitiveSymbol.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "platform/crt/Arithmetic.h"

CInstCustomPrimitive::CInstCustomPrimitive(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y,
                                           uint16_t resourceId)
    : CInstCustom(primitiveId, synth, parent, x, y) {
    // The pins come from the resource's ports, not from the catalogue entry.
    m_inputs.clear();
    m_outputs.clear();
    LoadFromResource(resourceId);
    // Set again so that the caller's position stands whatever the load left here.
    m_x = x;
    m_y = y;
    ArrangePorts();
}

void CInstCustomPrimitive::ArrangePorts() {
    CInstCustom::ArrangePorts();
    const float width = m_symbol != nullptr ? m_symbol->GetWidth() : 0.0f;
    // A symbol 10.7 wide puts the outputs at 8.
    const auto outputX = static_cast<short>(FloatToInt32(width) - 2);
    for (int i = 0; i < GetInputCount(); ++i) {
        m_inputs[i]->m_x = 0;
        // The rows are 3, 5, 7 and so on.
        m_inputs[i]->m_y = static_cast<short>(2 * i + 3);
    }
    for (int i = 0; i < GetOutputCount(); ++i) {
        m_outputs[i]->m_x = outputX;
        m_outputs[i]->m_y = static_cast<short>(2 * i + 3);
    }
}
