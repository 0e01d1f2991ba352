// CInstEmacsys: one Emacsys I/O module for a schematic. Its Boolean inputs
// set the module's 16 digital outputs, its outputs report the 16 digital
// inputs and 8 analog values; every 10 ms tick sends the outputs and compares
// the last reply. A connected component lists its link for GSM components and
// shows the module number on its last output.
#pragma once

#include <array>

#include "components/hardware/EmacsysDevice.h"
#include "components/hardware/InstIOComponentBase.h"

class CInstEmacsys : public CInstIOComponentTickerBase {
public:
    static constexpr short kPrimitiveId = 604;

    CInstEmacsys(short primitiveId, CSynth* engine, CInstCustom* parent, short x, short y);
    ~CInstEmacsys() override;

    void OnInit() override;
    void OnUnplug() override;
    bool TriggerOnLink(int pin) override;
    void L2R_TriggerId(uint32_t id, int pin) override;
    bool R2L_GetBoolean(uint32_t id, int pin) override;
    int32_t R2L_GetInt(uint32_t id, int pin) override;
    void Tick() override;

    void Connect();
    void Poll();

    EmacsysDevice& Link() { return m_link; }
    int GetModuleNumber() const { return m_moduleNumber; }
    uint16_t GetOutputBits() const { return m_outputBits; }

private:
    EmacsysDevice m_link;
    int32_t m_moduleNumber = 0;
    bool m_reportedConnected = false;
    std::array<bool, 16> m_reportedInputs{};
    std::array<int32_t, 8> m_reportedAnalogs{};
    uint16_t m_outputBits = 0;
};
