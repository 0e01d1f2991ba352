// Game controllers for a schematic: the joystick list, the polled joystick
// and the pad with its two motors, all read through SDL (platform/input).
#pragma once

#include <vector>

#include "components/hardware/InstIOComponentBase.h"
#include "platform/input/Joystick.h"

class CInstDirectInputJoystick : public CInstIOComponentTickerBase {
public:
    static constexpr short kPrimitiveId = 1091;

    CInstDirectInputJoystick(short primitiveId, CSynth* engine, CInstCustom* parent, short x, short y);
    ~CInstDirectInputJoystick() override;

    CString GetTitle() override;
    CString GetHelpText() override;
    int GetDeviceCategory() override { return 4; }
    void OnInit() override;
    void OnUnplug() override;
    bool TriggerOnLink(int pin) override;
    void L2R_TriggerId(uint32_t id, int pin) override;
    bool R2L_GetBoolean(uint32_t id, int pin) override;
    std::vector<int32_t>* R2L_GetIntArray(uint32_t id, int pin) override;
    float R2L_GetFloat(uint32_t id, int pin) override;
    void Tick() override;

    // Hands out a reference to the member, so the component keeps ownership and the reference must
    // not be used once the component is gone.
    JoystickDevice& Device() { return m_device; }

private:
    JoystickDevice m_device;
    // The braces value-initialise the state, so a pull that comes before the first poll does not
    // read indeterminate numbers.
    DiJoyState m_state{};
    bool m_open = false;
    // Starts with 32 zero entries, so indices 0 to 31 exist before a device has been opened.
    std::vector<int32_t> m_buttons = std::vector<int32_t>(32, 0);
};

// Derives from CInst and not from the ticker base as the two other classes do, so it declares no
// Tick and works on triggers and pulls.
class CInstDirectInputJoystickList : public CInst {
public:
    static constexpr short kPrimitiveId = 1092;

    CInstDirectInputJoystickList(short primitiveId, CSynth* engine, CInstCustom* parent, short x, short y);

    CString GetTitle() override;
    CString GetHelpText() override;
    int GetDeviceCategory() override { return 4; }
    bool TriggerOnLink(int pin) override;
    void L2R_TriggerId(uint32_t id, int pin) override;
    std::vector<CString>* R2L_GetStringArray(uint32_t id, int pin) override;

private:
    // The string array getter returns a pointer, so what it hands out has to outlive the call; a
    // local vector would leave the caller with a dangling pointer.
    std::vector<CString> m_names;
    std::vector<CString> m_guids;
};

class CInstXBox360 : public CInstIOComponentTickerBase {
public:
    static constexpr short kPrimitiveId = 1093;

    CInstXBox360(short primitiveId, CSynth* engine, CInstCustom* parent, short x, short y);
    ~CInstXBox360() override;

    CString GetTitle() override;
    CString GetHelpText() override;
    int GetDeviceCategory() override { return 4; }
    void OnInit() override;
    bool TriggerOnLink(int pin) override;
    void L2R_TriggerId(uint32_t id, int pin) override;
    bool R2L_GetBoolean(uint32_t id, int pin) override;
    float R2L_GetFloat(uint32_t id, int pin) override;
    void Tick() override;

    XInputLink& Link() { return m_link; }

private:
    void Connect();
    void Disconnect();
    void ApplyMotors(uint32_t id);

    XInputLink m_link;
    bool m_connected = false;
    // Zeroed at construction: the 14 flags start false and the 6 values start at 0, and an index
    // has to stay below those sizes.
    bool m_buttons[14] = {};
    float m_values[6] = {};
};
