// Wii remotes for a schematic: the remote itself (connect, LEDs, rumble,
// buttons, tilt) and two readers, the infrared dots and the Nunchuk, that
// find a remote by the number the remote component gives out.
#pragma once

#include "components/hardware/InstIOComponentBase.h"
#include "platform/wiimote/WiimoteRemote.h"

// Numbers of connected remotes, process-wide, GUI thread only. A remote
// keeps its number while connected; a number whose remote has gone is given
// out again only when no reader has looked it up since, so that a reader
// never silently switches to another remote.
namespace wiimote_numbers {
int Take(WiimoteRemote* remote);
void Release(WiimoteRemote* remote);
// Null for 0, an unknown number or a gone remote.
WiimoteRemote* Lookup(int number);
// Forgets every number (tests).
void Reset();
}  // namespace wiimote_numbers

class CInstWiimote : public CInstIOComponentTickerBase {
public:
    static constexpr short kPrimitiveId = 583;

    CInstWiimote(short primitiveId, CSynth* engine, CInstCustom* parent, short x, short y);
    ~CInstWiimote() override;

    CString GetTitle() override;
    CString GetHelpText() override;
    void OnInit() override;
    void OnUnplug() override;
    bool TriggerOnLink(int pin) override;
    void L2R_TriggerId(uint32_t id, int pin) override;
    bool R2L_GetBoolean(uint32_t id, int pin) override;
    float R2L_GetFloat(uint32_t id, int pin) override;
    int32_t R2L_GetInt(uint32_t id, int pin) override;
    void Tick() override;

    WiimoteRemote& Remote() { return m_remote; }
    // The LED byte last sent.
    uint8_t LedByte() const { return m_leds; }

private:
    void Connect();
    void ApplyLeds(uint32_t id);
    void ApplyRumble(uint32_t id);

    WiimoteRemote m_remote;
    int32_t m_number = 0;
    bool m_connected = false;
    bool m_buttons[11] = {};
    float m_values[5] = {};
    uint8_t m_leds = 0;
};

class CInstWiimoteIR : public CInst {
public:
    static constexpr short kPrimitiveId = 584;

    CInstWiimoteIR(short primitiveId, CSynth* engine, CInstCustom* parent, short x, short y);

    CString GetTitle() override;
    CString GetHelpText() override;
    void OnInit() override;
    void OnInputLinksChanged(int pin) override;
    void L2R_TriggerId(uint32_t id, int pin) override;
    bool R2L_GetBoolean(uint32_t id, int pin) override;
    float R2L_GetFloat(uint32_t id, int pin) override;

private:
    WiimoteRemote* m_found = nullptr;
    WiimoteState::Dot m_dots[4];
    bool m_wasVisible[4] = {};
};

class CInstWiiNunchuck : public CInst {
public:
    static constexpr short kPrimitiveId = 585;

    CInstWiiNunchuck(short primitiveId, CSynth* engine, CInstCustom* parent, short x, short y);

    CString GetTitle() override;
    CString GetHelpText() override;
    void OnInit() override;
    void OnInputLinksChanged(int pin) override;
    void L2R_TriggerId(uint32_t id, int pin) override;
    bool R2L_GetBoolean(uint32_t id, int pin) override;
    float R2L_GetFloat(uint32_t id, int pin) override;

private:
    WiimoteRemote* m_found = nullptr;
    bool m_c = false;
    bool m_z = false;
    float m_values[7] = {};
};
