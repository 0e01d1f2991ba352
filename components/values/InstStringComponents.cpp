/*
 * Answers each pull by pulling the inputs under the same id and passing the values to a shared
 * text helper, which does the actual work. Triggers change nothing here; they only travel on so
 * that receivers pull again.
 */
#include "components/values/InstStringComponents.h"

#include "components/values/ForwardTrigger.h"
#include "components/values/TextCodes.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"

int32_t CInstStringFind::R2L_GetInt(uint32_t id, int) {
    const CString text = m_inputs[0]->GetString(id);
    const CString sought = m_inputs[1]->GetString(id);
    const bool caseSensitive = m_inputs[2]->GetBoolean(id);
    const bool fromEnd = m_inputs[3]->GetBoolean(id);
    return FindText(text, sought, caseSensitive, fromEnd);
}

void CInstStringFind::L2R_TriggerId(uint32_t id, int) {
    ForwardTrigger(*this, id);
}

CString CInstStringReplace::R2L_GetString(uint32_t id, int) {
    const CString text = m_inputs[0]->GetString(id);
    const int32_t position = m_inputs[1]->GetInt(id);
    const CString replacement = m_inputs[2]->GetString(id);
    return OverwriteText(text, position, replacement);
}

void CInstStringReplace::L2R_TriggerId(uint32_t id, int) {
    ForwardTrigger(*this, id);
}

// Both outputs pull the same two inputs, and the pin only picks which side of the position is
// returned.
CString CInstStringSplit::R2L_GetString(uint32_t id, int pin) {
    const CString text = m_inputs[0]->GetString(id);
    const int32_t position = m_inputs[1]->GetInt(id);
    return pin == 0 ? TextHead(text, position) : TextTail(text, position);
}

// The head's receivers are triggered before the tail's, both with the incoming id.
void CInstStringSplit::L2R_TriggerId(uint32_t id, int) {
    m_outputs[0]->SendTrigger(id);
    m_outputs[1]->SendTrigger(id);
}

CString CInstStringSubStr::R2L_GetString(uint32_t id, int) {
    const CString text = m_inputs[0]->GetString(id);
    const int32_t start = m_inputs[1]->GetInt(id);
    const int32_t count = m_inputs[2]->GetInt(id);
    return SubText(text, start, count);
}

void CInstStringSubStr::L2R_TriggerId(uint32_t id, int) {
    ForwardTrigger(*this, id);
}

// A carriage return and a line feed, two characters; no input is pulled.
CString CInstStringNewLine::R2L_GetString(uint32_t, int) {
    return CString("\r\n");
}
