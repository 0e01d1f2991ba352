/*
 * Builds GDI+ string formats from setting texts and formats single numbers into text. The number's
 * text is cached under a mutex: a trigger empties it, computes it again with the trigger's id and
 * only then travels on, so receivers that pull in response find the new text ready.
 */
#include "components/values/InstTextFormatting.h"

#include "catalogue/ConnectorTypes.h"
#include "components/values/ForwardTrigger.h"
#include "components/values/StringFormatWords.h"
#include "core/ConnectorIn.h"
#include "platform/crt/Arithmetic.h"
#include "platform/crt/Format.h"

namespace {

enum TextFormattingPin { kFlagsPin = 0,
                         kAlignmentPin = 1,
                         kLineAlignmentPin = 2 };

enum FormatPin { kTextFormattingValuePin = 0,
                 kFormatPin = 1 };

}  // namespace

Gdiplus::StringFormat* CInstStringFormat::R2L_GetStringFormat(uint32_t id, int) {
    const int32_t flags = ReadStringFormatFlags(m_inputs[kFlagsPin]->GetString(id));
    const int32_t alignment = ReadStringFormatAlignment(m_inputs[kAlignmentPin]->GetString(id));
    const int32_t lineAlignment = ReadStringFormatLineAlignment(m_inputs[kLineAlignmentPin]->GetString(id));
    m_format = MakeStringFormat(flags, alignment, lineAlignment);
    return m_format.get();
}

void CInstStringFormat::L2R_TriggerId(uint32_t id, int) {
    ForwardTrigger(*this, id);
}

void CInstFormatString::Compute(uint32_t id) {
    if (!m_result.IsEmpty())
        return;
    const CString format = m_inputs[kFormatPin]->GetString(id);
    if (format.Find("%s") >= 0 || format.Find("%n") >= 0)
        return;
    CConnectorIn& valueInput = *m_inputs[kTextFormattingValuePin];
    // With nothing linked the result stays empty, so the next pull tries again.
    if (valueInput.GetLinkCount() == 0)
        return;
    const double value = valueInput.GetFloat(id);
    // The argument's type follows the source: a Float passes a double, as "%.2f" expects, and
    // anything else an int, as "%d" expects.
    if (valueInput.GetSourceType() == ConnectorType::Float)
        m_result = CString(CrtFormatBounded(kMaxFieldWidth, format.GetString(), value));
    else
        m_result = CString(CrtFormatBounded(kMaxFieldWidth, format.GetString(), DoubleToInt32(value)));
}

CString CInstFormatString::ComputedResult(uint32_t id) {
    CSingleLock lock(&m_lock, TRUE);
    Compute(id);
    return m_result;
}

CString CInstFormatString::R2L_GetString(uint32_t id, int) {
    return ComputedResult(id);
}

void CInstFormatString::L2R_TriggerId(uint32_t id, int) {
    {
        // Locked in a scope of its own, so the mutex is not held while the trigger is forwarded.
        CSingleLock lock(&m_lock, TRUE);
        m_result.Empty();
    }
    ComputedResult(id);
    ForwardTrigger(*this, id);
}
