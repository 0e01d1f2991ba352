// CInstEmacsysGSM: text messages through the GSM modem of an Emacsys module
// that a CInstEmacsys has connected. It owns no device: each trigger on its
// module number input looks the link up in the module list by number and runs
// one step of its receiving, sending and status machines, so a link that left
// the list is never used. Time-outs count in steps (10 ms when fed by the I/O
// component's module number output).
#pragma once

#include <deque>
#include <vector>

#include "components/hardware/EmacsysDevice.h"
#include "core/Inst.h"

class CInstEmacsysGSM : public CInst {
public:
    static constexpr short kPrimitiveId = 1005;
    // Steps the send waits after the modem is prepared before the number goes.
    static constexpr int kSendWaitSteps = 50;
    static constexpr int kSignalSteps = 200;
    static constexpr int kStatusSteps = 20;

    CInstEmacsysGSM(short primitiveId, CSynth* engine, CInstCustom* parent, short x, short y);

    void OnInit() override;
    bool TriggerOnLink(int pin) override;
    void OnInputLinksChanged(int pin) override;
    void L2R_TriggerId(uint32_t id, int pin) override;
    int32_t R2L_GetInt(uint32_t id, int pin) override;
    CString R2L_GetString(uint32_t id, int pin) override;
    std::vector<CString>* R2L_GetStringArray(uint32_t id, int pin) override;

    // The link of the module number on input 0, looked up now; null when none.
    EmacsysDevice* SelectModule(uint32_t id);
    void ReceiveStep(EmacsysDevice& link);
    void SendStep(EmacsysDevice& link);
    void StatusStep(EmacsysDevice& link);

    int32_t GetSendState() const { return m_sendState; }
    size_t GetOutgoingCount() const { return m_outgoingNumbers.size(); }

private:
    void Step(uint32_t id);
    void SetSendState(int32_t state, uint32_t id);

    int32_t m_signal = 0;
    int32_t m_sendState = 0;
    int32_t m_connectionState = 0;
    std::vector<CString> m_receivedTexts;
    std::vector<CString> m_receivedNumbers;
    std::deque<CString> m_outgoingNumbers;
    std::deque<CString> m_outgoingTexts;
    int32_t m_statusSteps = 0;
    int32_t m_signalSteps = 0;
    int32_t m_sendWait = 0;
};
