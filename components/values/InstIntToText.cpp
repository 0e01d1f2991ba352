/*
 * Turns an integer into text anew on each pull.
 */
#include "components/values/InstIntToText.h"

#include "base/StringHelpers.h"
#include "components/values/ForwardTrigger.h"
#include "core/ConnectorIn.h"

CString CInstAsciiToString::R2L_GetString(uint32_t id, int) {
    // The mask drops the higher bits: 321 is 0x141, which leaves 0x41, the letter A.
    return CString(static_cast<char>(m_inputs[0]->GetInt(id) & 0xFF), 1);
}

void CInstAsciiToString::L2R_TriggerId(uint32_t id, int) {
    ForwardTriggerOnce(*this, id);
}

CString CInstIntToHex::R2L_GetString(uint32_t id, int) {
    // Negative values print as their unsigned pattern: -1 gives FFFFFFFF, while 10 gives A and
    // then 0A.
    const CString digits = FormatText("%X", m_inputs[0]->GetInt(id));
    return digits.GetLength() % 2 != 0 ? "0" + digits : digits;
}

void CInstIntToHex::L2R_TriggerId(uint32_t id, int) {
    ForwardTriggerOnce(*this, id);
}
