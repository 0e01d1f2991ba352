/*
 * A trigger parses the input text, stores the number and passes the trigger on; pulls read the
 * stored number. m_lastTriggerId does two jobs: it filters repeated triggers, and its start value
 * marks that no parse has happened yet.
 */
#include "components/values/InstNoteNameToInt.h"

#include "components/values/TextCodes.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"

namespace {

// m_lastTriggerId before the first parse.
constexpr int32_t kNothingParsed = -2;

}  // namespace

CInstNoteNameToInt::CInstNoteNameToInt(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y)
    : CInst(primitiveId, synth, parent, x, y) {
    m_lastTriggerId = kNothingParsed;
}

void CInstNoteNameToInt::OnInputLinksChanged(int) {
    // Unlinking zeroes the number without sending a trigger.
    if (m_inputs[0]->GetLinkCount() == 0)
        m_value = 0;
}

int32_t CInstNoteNameToInt::R2L_GetInt(uint32_t id, int) {
    if (m_lastTriggerId == kNothingParsed) {
        // Set before parsing, so a pull that comes back here meanwhile returns m_value instead of
        // parsing again.
        m_lastTriggerId = static_cast<int32_t>(id);
        Parse();
    }
    return m_value;
}

// The id passed on becomes the last one, so it is ignored when it comes back.
void CInstNoteNameToInt::L2R_TriggerId(uint32_t id, int) {
    if (!IsNewTriggerId(id, m_lastTriggerId))
        return;
    const uint32_t passOn = NextTriggerId(id);
    Parse();
    m_lastTriggerId = static_cast<int32_t>(passOn);
    m_outputs[0]->SendTrigger(passOn);
}

void CInstNoteNameToInt::Parse() {
    m_value = 0;
    m_value = NoteNameToNumber(m_inputs[0]->GetString(NewTriggerId()));
}
