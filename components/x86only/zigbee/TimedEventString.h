// A timed event carrying a text; the ZigBee device components queue one a
// second to pace their search. The text is saved before the event runs and
// put back after, so a handler may change it for its own use.
#pragma once

#include "engine/TimedEvent.h"
#include "platform/mfc/String.h"

class CTimedEventString : public CTimedEventBase {
public:
    static constexpr int kKindString = 4;

    // Due at time 0: the creator sets the due time and the index (m_code).
    explicit CTimedEventString(CInst* target) : CTimedEventBase(target, 0.0) {}

    int GetKind() const override { return kKindString; }
    const char* GetName() const override { return "String"; }
    void OnBeforeExecute() override { m_saved = m_text; }
    void OnAfterExecute() override { m_text = m_saved; }

    CString GetText() const { return m_text; }
    void SetText(const CString& text) { m_text = text; }

private:
    CString m_text;
    CString m_saved;
};
