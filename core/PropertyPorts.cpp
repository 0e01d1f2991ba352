/*
 * Answers an editor module's reads with the owning component's values and passes the editor's
 * triggers back to that component. Both classes hold only a borrowed PropertyPanel pointer, so
 * data flows from the owner through the panel to the input ports, and triggers flow from the
 * output ports through the panel to the owner. Without a panel, reads give false, zero, empty or
 * null, and triggers are dropped.
 */
#include "core/PropertyPorts.h"

#include "core/PropertyPanel.h"

CInstAllInProp::CInstAllInProp(short createdId, CSynth* synth, CInstCustom* parent, short x, short y,
                               PropertyPanel* panel)
    : CInstAllIn(createdId, synth, parent, x, y), m_panel(panel) {}

CInstAllInProp::~CInstAllInProp() = default;

bool CInstAllInProp::R2L_GetBoolean(uint32_t id, int) {
    return m_panel && m_panel->GetOwnerBoolean(id);
}

int32_t CInstAllInProp::R2L_GetInt(uint32_t id, int) {
    return m_panel ? m_panel->GetOwnerInt(id) : 0;
}

float CInstAllInProp::R2L_GetFloat(uint32_t id, int) {
    return m_panel ? m_panel->GetOwnerFloat(id) : 0.0f;
}

CString CInstAllInProp::R2L_GetString(uint32_t id, int) {
    if (!m_panel)
        return {};
    // The port's own index picks the text, and the pin argument is ignored. Index 0, for example,
    // goes to GetOwnerString with 0.
    switch (m_inIndex) {
        case 1:
            return m_panel->GetOwnerLabel();
        case 2:
            return {};
        default:
            return m_panel->GetOwnerString(id, m_inIndex);
    }
}

Gdiplus::ARGB* CInstAllInProp::R2L_GetColor(uint32_t id, int, int) {
    return m_panel ? m_panel->GetOwnerColor(id) : nullptr;
}

bool CInstAllInProp::IsPropertyPort() {
    return true;
}

PropertyPanel* CInstAllInProp::GetPropertyPanel() {
    return m_panel;
}

CInstAllOutProp::CInstAllOutProp(short createdId, CSynth* synth, CInstCustom* parent, short x, short y,
                                 PropertyPanel* panel)
    : CInstAllOut(createdId, synth, parent, x, y), m_panel(panel) {}

CInstAllOutProp::~CInstAllOutProp() = default;

void CInstAllOutProp::L2R_TriggerId(uint32_t id, int) {
    if (m_panel)
        m_panel->NotifyOwner(id);
}

bool CInstAllOutProp::IsPropertyPort() {
    return true;
}

PropertyPanel* CInstAllOutProp::GetPropertyPanel() {
    return m_panel;
}
