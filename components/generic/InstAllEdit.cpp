#include "components/generic/InstAllEdit.h"

#include "catalogue/ConnectorTypes.h"
#include "catalogue/PrimitiveCatalogue.h"
#include "components/generic/ValueTextForms.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "core/InstCustom.h"
#include "core/StateData.h"
#include "platform/mfc/Archive.h"

namespace {

constexpr short kStringBoxId = 88;
constexpr short kFloatBoxId = 11;
constexpr short kIntBoxId = 29;
constexpr short kBooleanBoxId = 406;

short CurrentId(short id) {
    switch (id) {
        case 117:
            return kStringBoxId;
        case 118:
            return kFloatBoxId;
        case 119:
            return kIntBoxId;
        default:
            return id;
    }
}

short IdOfType(int type) {
    switch (type) {
        case ConnectorType::Float:
            return kFloatBoxId;
        case ConnectorType::Int:
            return kIntBoxId;
        case ConnectorType::Boolean:
            return kBooleanBoxId;
        default:
            return kStringBoxId;
    }
}

bool IsValueType(int type) {
    return type == ConnectorType::String || type == ConnectorType::Float || type == ConnectorType::Int ||
           type == ConnectorType::Boolean;
}

}  // namespace

CInstAllEdit::CInstAllEdit(short id, CSynth* synth, CInstCustom* parent, short x, short y)
    : CInst(CurrentId(id), synth, parent, x, y) {
    switch (GetPrimitiveId()) {
        case kFloatBoxId:
            SetValueType(ConnectorType::Float);
            break;
        case kIntBoxId:
            SetValueType(ConnectorType::Int);
            break;
        case kBooleanBoxId:
            m_width = 6.0f;
            SetValueType(ConnectorType::Boolean);
            break;
        default:
            SetValueType(ConnectorType::String);
            break;
    }
}

void CInstAllEdit::SetValueType(int type) {
    if (type == m_valueType || !IsValueType(type))
        return;
    m_symbol = GetPrimitiveSymbol(IdOfType(type));
    m_valueType = type;
    m_suppressTrigger = true;
    ApplyEditText();
    m_suppressTrigger = false;
    m_textValue = m_text;
    if (!m_inputs.empty())
        m_inputs[0]->SetType(type);
    if (!m_outputs.empty())
        m_outputs[0]->SetType(type);
}

void CInstAllEdit::SetInputType(int, int type) {
    SetValueType(type);
}

void CInstAllEdit::SetOutputType(int, int type) {
    SetValueType(type);
}

void CInstAllEdit::RefreshDisplayText() {
    switch (m_valueType) {
        case ConnectorType::Float:
            m_text = FormatEditFloat(m_floatValue);
            break;
        case ConnectorType::Int:
            m_text = FormatEditInt(m_intValue);
            break;
        case ConnectorType::Boolean:
            m_text = FormatEditBoolean(m_boolValue);
            break;
        default:
            if (m_textValue != m_text)
                m_text = m_textValue;
            break;
    }
}

void CInstAllEdit::ReadInput(uint32_t id) {
    if (m_inputs.empty())
        return;
    CConnectorIn& input = *m_inputs[0];
    switch (m_valueType) {
        case ConnectorType::Float:
            m_floatValue = input.GetFloat(id);
            break;
        case ConnectorType::Int:
            m_intValue = input.GetInt(id);
            break;
        case ConnectorType::Boolean:
            m_boolValue = input.GetBoolean(id);
            break;
        default:
            m_textValue = input.GetString(id);
            break;
    }
}

void CInstAllEdit::ApplyEditText() {
    switch (m_valueType) {
        case ConnectorType::Float:
            m_floatValue = ParseEditFloat(m_text);
            break;
        case ConnectorType::Int:
            m_intValue = ParseEditInt(m_text);
            break;
        case ConnectorType::Boolean:
            m_boolValue = ParseEditBoolean(m_text);
            break;
        default:
            if (m_text != m_textValue)
                m_textValue = m_text;
            break;
    }
    RefreshDisplayText();
    if (m_suppressTrigger)
        return;
    m_lastTriggerId = static_cast<int32_t>(NewTriggerId());
    if (!m_outputs.empty())
        m_outputs[0]->SendTrigger(static_cast<uint32_t>(m_lastTriggerId));
}

void CInstAllEdit::SetData(CStateData* state) {
    auto* edit = dynamic_cast<CEditBaseStateData*>(state);
    if (edit == nullptr)
        return;
    m_text = edit->text;
    ApplyEditText();
}

CStateData* CInstAllEdit::GetData() {
    return new CEditBaseStateData(m_text);
}

bool CInstAllEdit::PullReadsInput(uint32_t id) {
    const auto pull = static_cast<int32_t>(id);
    if (pull == m_pullId)
        return false;
    m_pullId = pull;
    if (pull == m_lastTriggerId || !InTriggerFanOut())
        return false;
    return !m_inputs.empty() && m_inputs[0]->GetLinkCount() > 0;
}

bool CInstAllEdit::R2L_GetBoolean(uint32_t id, int) {
    if (PullReadsInput(id)) {
        m_boolValue = m_inputs[0]->GetBoolean(id);
        RefreshDisplayText();
    }
    return m_boolValue;
}

int32_t CInstAllEdit::R2L_GetInt(uint32_t id, int) {
    if (PullReadsInput(id)) {
        m_intValue = m_inputs[0]->GetInt(id);
        RefreshDisplayText();
    }
    return m_intValue;
}

float CInstAllEdit::R2L_GetFloat(uint32_t id, int) {
    if (PullReadsInput(id)) {
        m_floatValue = m_inputs[0]->GetFloat(id);
        RefreshDisplayText();
    }
    return m_floatValue;
}

CString CInstAllEdit::R2L_GetString(uint32_t id, int) {
    if (PullReadsInput(id)) {
        m_textValue = m_inputs[0]->GetString(id);
        RefreshDisplayText();
    }
    return m_textValue;
}

void CInstAllEdit::L2R_TriggerId(uint32_t id, int) {
    m_lastTriggerId = static_cast<int32_t>(id);
    ReadInput(id);
    RefreshDisplayText();
    if (!m_outputs.empty())
        m_outputs[0]->SendTrigger(id);
}

// Width, panel-shown byte, has-panel byte (the panel's layout would follow),
// then the value by type.
void CInstAllEdit::SaveBinData(CArchive& ar) {
    ar << m_width << static_cast<uint8_t>(m_panelShown ? 1 : 0) << static_cast<uint8_t>(0);
    switch (m_valueType) {
        case ConnectorType::Float:
            ar << m_floatValue;
            break;
        case ConnectorType::Int:
            ar << m_intValue;
            break;
        case ConnectorType::Boolean:
            ar << static_cast<uint8_t>(m_boolValue ? 1 : 0);
            break;
        default:
            ar << m_textValue;
            break;
    }
}

void CInstAllEdit::LoadBinData(CArchive& ar, short version) {
    if (version >= 4) {
        float width = 0.0f;
        ar >> width;
        // Stored widths below one grid unit (and NaN) load as one.
        m_width = width >= 1.0f ? width : 1.0f;
    }
    if (version >= 53) {
        uint8_t shown = 0;
        ar >> shown;
        m_panelShown = shown != 0;
    }
    if (version >= 54) {
        uint8_t hasPanel = 0;
        ar >> hasPanel;
        if (hasPanel != 0)
            throw SchematicLoadError("Schematic Load: an edit box with a properties panel cannot be loaded yet");
    }
    switch (m_valueType) {
        case ConnectorType::Float:
            ar >> m_floatValue;
            break;
        case ConnectorType::Int:
            ar >> m_intValue;
            break;
        case ConnectorType::Boolean: {
            uint8_t value = 0;
            ar >> value;
            m_boolValue = value != 0;
            break;
        }
        default:
            ar >> m_textValue;
            break;
    }
    RefreshDisplayText();
}
