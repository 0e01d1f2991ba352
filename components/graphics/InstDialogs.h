// Dialog components. The message box shows a box on the GUI thread and tells
// whether OK or Yes was chosen.
#pragma once

#include <atomic>
#include <memory>

#include "core/Inst.h"
#include "platform/mfc/String.h"

// The message-box flags of the component's icon and button codes.
unsigned MessageBoxFlagsOf(int32_t iconCode, int32_t buttonCode);

// Inputs: 0 show, 1 text, 2 caption, 3 icon code, 4 button code. Output 0:
// OK or Yes was the last answer.
class CInstMsgBox : public CInst {
public:
    static constexpr short kId = 18;

    CInstMsgBox(short id, CSynth* engine, CInstCustom* parent, short x, short y);
    ~CInstMsgBox() override;

    void L2R_TriggerId(uint32_t id, int pin) override;
    bool R2L_GetBoolean(uint32_t id, int pin) override;
    bool TriggerOnLink(int pin) override;

    int LastResult() const { return m_result.load(); }

private:
    void Show(uint32_t id, const CString& text, const CString& caption, unsigned flags);

    std::atomic<int> m_result{1};
    // While its box is open (GUI thread): where it lies among the open boxes.
    int m_openBox = -1;
    // Cleared when the component goes: a box posted to the GUI thread that
    // comes up (or ends) after that fires nothing.
    std::shared_ptr<std::atomic<bool>> m_alive = std::make_shared<std::atomic<bool>>(true);
};
