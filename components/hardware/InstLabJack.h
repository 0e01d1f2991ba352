// LabJack U3 components: the HV model (lines 0 to 3 fixed analog inputs) and
// the LV model (every line flexible). Line and timer texts configure the 20
// lines, the line pins are retyped to show what each line does, and the
// 10 ms tick polls the device and reports changed readings.
#pragma once

#include <string_view>

#include "components/hardware/InstIOComponentBase.h"
#include "components/hardware/LabJackDevice.h"

// What a timer configuration text asks for.
struct LabJackTimerSetup {
    int timers = 0;
    int counters = 0;
    int pinOffset = 4;
    int clockBase = 20;
    int divisor = 0;
    bool divisorClock = false;
    long modes[2] = {};
    double values[2] = {};
};

// Line text -> masks and negative channels, from the current ones. Tokens
// naming lines outside 0 to 19 (analog: 0 to 15) change nothing.
void ParseLabJackLines(std::string_view text, bool hvModel, int32_t& analogMask, int32_t& inputMask,
                       int16_t (&negativeChannels)[LabJackDevice::kAnalogLines]);
LabJackTimerSetup ParseLabJackTimers(std::string_view text, int counters, int pinOffset);
// The mode named by the longest mode name the token begins with; 0 for none.
long LabJackTimerMode(std::string_view token);

class CInstLabJack : public CInstIOComponentTickerBase {
public:
    static constexpr short kPrimitiveId = 1013;

    CInstLabJack(short primitiveId, CSynth* engine, CInstCustom* parent, short x, short y);

    CString GetTitle() override;
    CString GetHelpText() override;
    int GetDeviceCategory() override { return 16; }
    void OnInit() override;
    void OnUnplug() override;
    bool TriggerOnLink(int pin) override;
    void L2R_TriggerId(uint32_t id, int pin) override;
    bool R2L_GetBoolean(uint32_t id, int pin) override;
    float R2L_GetFloat(uint32_t id, int pin) override;
    int32_t R2L_GetInt(uint32_t id, int pin) override;
    void Tick() override;
    void Draw(Gdiplus::Graphics& graphics, float x, float y, float zoom) override;

    void Connect();
    void ConfigureLines(std::string_view text);
    void ConfigureTimers(std::string_view text, int counters, int pinOffset);
    void Poll();

    LabJackDevice& Link() { return m_link; }

protected:
    CInstLabJack(short primitiveId, CSynth* engine, CInstCustom* parent, short x, short y, bool hvModel);

    // The first line with its own input pin, and the input pin of line 0.
    int FirstPinnedLine() const { return m_link.IsHvModel() ? 4 : 0; }
    int LineInputOffset() const { return m_link.IsHvModel() ? 7 : 11; }
    int LastInput() const { return LineInputOffset() + LabJackDevice::kLines - 1; }
    void RetypeLine(int line, int inputType, int outputType);
    void Redraw();

    LabJackDevice m_link;
    bool m_reportedConnected = false;
    bool m_states[LabJackDevice::kLines] = {};
    float m_analog[LabJackDevice::kLines] = {};
    int32_t m_timerCounter[4] = {};
    float m_temperature = 0;
};

class CInstLabJackLV : public CInstLabJack {
public:
    static constexpr short kPrimitiveId = 1014;

    CInstLabJackLV(short primitiveId, CSynth* engine, CInstCustom* parent, short x, short y);

    CString GetTitle() override;
};
