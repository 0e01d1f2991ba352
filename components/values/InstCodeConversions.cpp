/*
 * Converts between text, hexadecimal, binary digits and integers. A pull fetches the input text
 * with the same id and hands it to a TextCodes function, except for the first-character code,
 * which is read here. Triggers carry no value: receivers have to pull to get the new result.
 */
#include "components/values/InstCodeConversions.h"

#include "components/values/ForwardTrigger.h"
#include "components/values/TextCodes.h"
#include "core/ConnectorIn.h"

int32_t CInstStringToAscii::R2L_GetInt(uint32_t id, int) {
    const CString text = m_inputs[0]->GetString(id);
    // The empty check keeps text[0] from being read when there is no character. The cast keeps
    // codes above 127 positive: a signed char of -23 gives 233.
    return text.IsEmpty() ? 0 : static_cast<uint8_t>(text[0]);
}

void CInstStringToAscii::L2R_TriggerId(uint32_t id, int) {
    ForwardTrigger(*this, id);
}

CString CInstStringToHex::R2L_GetString(uint32_t id, int) {
    return TextToHex(m_inputs[0]->GetString(id));
}

void CInstStringToHex::L2R_TriggerId(uint32_t id, int) {
    ForwardTriggerOnce(*this, id);
}

CString CInstHexToString::R2L_GetString(uint32_t id, int) {
    return HexToText(m_inputs[0]->GetString(id));
}

void CInstHexToString::L2R_TriggerId(uint32_t id, int) {
    ForwardTriggerOnce(*this, id);
}

CString CInstStringBinaryToHex::R2L_GetString(uint32_t id, int) {
    return BinaryDigitsToHex(m_inputs[0]->GetString(id));
}

void CInstStringBinaryToHex::L2R_TriggerId(uint32_t id, int) {
    ForwardTriggerOnce(*this, id);
}

CString CInstHexToBinary::R2L_GetString(uint32_t id, int) {
    return HexToBinaryDigits(m_inputs[0]->GetString(id));
}

void CInstHexToBinary::L2R_TriggerId(uint32_t id, int) {
    ForwardTriggerOnce(*this, id);
}

int32_t CInstHexToInt::R2L_GetInt(uint32_t id, int) {
    return HexToInt(m_inputs[0]->GetString(id));
}

void CInstHexToInt::L2R_TriggerId(uint32_t id, int) {
    ForwardTriggerOnce(*this, id);
}
