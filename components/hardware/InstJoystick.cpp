/*
 * Brings game controllers into a schematic in three components: a DirectInput joystick, a list of
 * attached controllers and an XInput pad. The joystick and the pad open their device on an input
 * trigger, and Tick then copies each new sample into member fields and triggers outputs, whose
 * readers pull the values back through the R2L getters. Fields are therefore written before the
 * trigger that announces them. The list component has no ticker and enumerates when its input is
 * triggered; its GUID texts are what the joystick's GUID input takes.
 */
#include "components/hardware/InstJoystick.h"

#include <algorithm>
#include <mutex>

#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "platform/dynlib/DeviceLibraries.h"
#include "platform/win/StringTable.h"

namespace {

void RegisterJoystickTexts() {
    static std::once_flag once;
    std::call_once(once, [] {
        auto set = [](UINT id, const char* text) { SetResourceString(id, CString(std::string_view(text))); };
        set(26430, "Joystick");
        set(26431,
            "Reads a joystick or game controller every 10 ms: axes, sliders, hats and 32 buttons. The GUID "
            "input names the controller as the joystick list gives it; empty opens the first.");
        set(26421, "Joystick List");
        set(26422, "Lists the attached joysticks and game controllers by product name and instance GUID.");
        set(26263, "Xbox 360 Controller");
        set(26262, "Reads a game pad by user index 0 to 3 every 10 ms and drives its two motors.");
    });
}

// Maps 0 to 65535 onto -1 to 1: 0 gives -1 and 32767 gives 0. 65535 would come out slightly above
// 1, which the clamp cuts off.
float AxisValue(int32_t value) { return std::clamp(static_cast<float>(value) / 32767.0f - 1.0f, -1.0f, 1.0f); }

// Hat readings are hundredths of a degree, so 9000 gives 90. A centred hat reports a value above
// 35999 and gives -1, which no direction can produce.
float HatValue(uint32_t reading) { return reading > 35999 ? -1.0f : static_cast<float>(reading) / 100.0f; }

// The state's Float fields in output order 2 ... 13.
uint32_t Field(const DiJoyState& state, int index) {
    const int32_t axes[] = {state.lX, state.lY, state.lZ, state.lRx, state.lRy, state.lRz, state.rglSlider[0],
                            state.rglSlider[1]};
    // Indexes 8 to 11 are the hats, so 9 reads rgdwPOV[1]. Axes travel as unsigned bits and
    // R2L_GetFloat casts them back. Nothing checks the index, so callers must stay within 0 to 11.
    return index < 8 ? static_cast<uint32_t>(axes[index]) : state.rgdwPOV[index - 8];
}

// Entry i belongs to m_buttons[i] and output 1 + i, so changing the order moves buttons to other
// outputs.
constexpr uint16_t kPadMasks[14] = {0x1000, 0x2000, 0x4000, 0x8000, 0x0001, 0x0002, 0x0004,
                                    0x0008, 0x0100, 0x0200, 0x0010, 0x0020, 0x0040, 0x0080};

}  // namespace

CInstDirectInputJoystick::CInstDirectInputJoystick(short primitiveId, CSynth* engine, CInstCustom* parent, short x,
                                                   short y)
    : CInstIOComponentTickerBase(primitiveId, engine, parent, x, y) {
    RegisterJoystickTexts();
    QueueInitAfterLoad();
}

CInstDirectInputJoystick::~CInstDirectInputJoystick() { m_device.Close(); }

CString CInstDirectInputJoystick::GetTitle() { return LoadResourceString(26430); }

CString CInstDirectInputJoystick::GetHelpText() { return LoadResourceString(26431); }

void CInstDirectInputJoystick::OnInit() {
    for (const auto& output : m_outputs)
        output->SendTrigger(NewTriggerId());
}

void CInstDirectInputJoystick::OnUnplug() {
    CInstIOComponentTickerBase::OnUnplug();
    m_device.Close();
}

bool CInstDirectInputJoystick::TriggerOnLink(int) { return false; }

void CInstDirectInputJoystick::L2R_TriggerId(uint32_t, int pin) {
    if (pin != 1)
        return;
    const bool open = m_inputs[1]->GetBoolean(NewTriggerId());
    // Repeating the current state does nothing, so a new GUID takes effect only after a close.
    // After a failed open m_open is still false, and another true tries again.
    if (open == m_open)
        return;
    if (open) {
        const std::string text = m_inputs[0]->GetString(NewTriggerId()).Bytes();
        if (text.empty()) {
            m_open = m_device.Open(nullptr);
        } else {
            GUID guid;
            // Text that doesn't parse leaves m_open false. The trigger below still goes out, so
            // the schematic learns that the open failed.
            if (ParseGuidText(text, guid))
                m_open = m_device.Open(&guid);
        }
    } else {
        m_open = false;
        m_device.Close();
    }
    m_outputs[0]->SendTrigger(NewTriggerId());
}

bool CInstDirectInputJoystick::R2L_GetBoolean(uint32_t, int pin) { return pin == 0 && m_open; }

std::vector<int32_t>* CInstDirectInputJoystick::R2L_GetIntArray(uint32_t, int pin) {
    return pin == 1 ? &m_buttons : nullptr;
}

float CInstDirectInputJoystick::R2L_GetFloat(uint32_t, int pin) {
    // While closed, axes and hats alike read 0, even though m_state keeps the last sample.
    if (!m_open || pin < 2 || pin > 13)
        return 0.0f;
    const int index = pin - 2;
    return index < 8 ? AxisValue(static_cast<int32_t>(Field(m_state, index))) : HatValue(Field(m_state, index));
}

void CInstDirectInputJoystick::Tick() {
    if (!m_open)
        return;
    const DiJoyState* state = m_device.Poll();
    // Without a new state the last sample stays in place and no output is triggered.
    if (state == nullptr)
        return;
    // The old sample is copied before m_state is replaced, because the loop needs both: the new
    // one for readers, the old one to trigger only fields that changed. Field 0 belongs to output
    // 2. All triggers of one tick share an id.
    const DiJoyState previous = m_state;
    m_state = *state;
    const uint32_t id = NewTriggerId();
    for (int index = 0; index < 12; ++index) {
        if (Field(m_state, index) != Field(previous, index))
            m_outputs[2 + index]->SendTrigger(id);
    }
    bool changed = false;
    for (size_t i = 0; i < 32; ++i) {
        // DirectInput marks a pressed button with the high bit, so 0x80 becomes 1 and 0 stays 0.
        const int32_t pressed = m_state.rgbButtons[i] >> 7;
        if (pressed != m_buttons[i]) {
            m_buttons[i] = pressed;
            changed = true;
        }
    }
    // The buttons leave as one array, so several changes in a tick need only one trigger.
    if (changed)
        m_outputs[1]->SendTrigger(id);
}

CInstDirectInputJoystickList::CInstDirectInputJoystickList(short primitiveId, CSynth* engine, CInstCustom* parent,
                                                           short x, short y)
    : CInst(primitiveId, engine, parent, x, y) {
    RegisterJoystickTexts();
}

CString CInstDirectInputJoystickList::GetTitle() { return LoadResourceString(26421); }

CString CInstDirectInputJoystickList::GetHelpText() { return LoadResourceString(26422); }

bool CInstDirectInputJoystickList::TriggerOnLink(int) { return false; }

void CInstDirectInputJoystickList::L2R_TriggerId(uint32_t, int pin) {
    if (pin != 0)
        return;
    std::vector<std::string> names;
    std::vector<std::string> guids;
    EnumGameControllers(names, guids);
    m_names.clear();
    m_guids.clear();
    // Both lists are filled in step, so that entry i of each describes the same controller, and
    // completely before either output is triggered. The loop relies on guids being at least as
    // long as names.
    for (size_t i = 0; i < names.size(); ++i) {
        m_names.emplace_back(std::string_view(names[i]));
        m_guids.emplace_back(std::string_view(guids[i]));
    }
    const uint32_t id = NewTriggerId();
    m_outputs[0]->SendTrigger(id);
    m_outputs[1]->SendTrigger(id);
}

std::vector<CString>* CInstDirectInputJoystickList::R2L_GetStringArray(uint32_t, int pin) {
    std::vector<CString>* list = pin == 0 ? &m_names : pin == 1 ? &m_guids
                                                                : nullptr;
    // An empty list is returned as null, so readers must expect null before the first trigger and
    // when no controller is attached.
    return list != nullptr && !list->empty() ? list : nullptr;
}

CInstXBox360::CInstXBox360(short primitiveId, CSynth* engine, CInstCustom* parent, short x, short y)
    : CInstIOComponentTickerBase(primitiveId, engine, parent, x, y) {
    RegisterJoystickTexts();
    QueueInitAfterLoad();
}

CInstXBox360::~CInstXBox360() { m_link.Close(); }

CString CInstXBox360::GetTitle() { return LoadResourceString(26263); }

CString CInstXBox360::GetHelpText() { return LoadResourceString(26262); }

void CInstXBox360::OnInit() {
    for (const auto& output : m_outputs)
        output->SendTrigger(NewTriggerId());
}

// The user index on pin 0 is left out: it is read only in Connect.
bool CInstXBox360::TriggerOnLink(int pin) { return pin >= 1 && pin <= 3; }

void CInstXBox360::L2R_TriggerId(uint32_t id, int pin) {
    if (pin == 1) {
        if (m_inputs[1]->GetBoolean(id))
            Connect();
        else
            Disconnect();
    } else if (pin == 2 || pin == 3) {
        ApplyMotors(id);
    }
}

// Both motors are set in one call, so both inputs are read whichever of them was triggered. The
// clamp keeps the conversion within 16 bits: 0.5 becomes 32767, and 2.0 is treated as 1.0 and
// becomes 65535.
void CInstXBox360::ApplyMotors(uint32_t id) {
    const float left = std::clamp(m_inputs[2]->GetFloat(id), 0.0f, 1.0f);
    const float right = std::clamp(m_inputs[3]->GetFloat(id), 0.0f, 1.0f);
    m_link.SetVibration(static_cast<uint16_t>(left * 65535.0f), static_cast<uint16_t>(right * 65535.0f));
}

void CInstXBox360::Connect() {
    // An existing connection is kept, so a changed user index needs a disconnect first.
    if (!EnsureXInputDll(true, true) || m_connected)
        return;
    const uint32_t id = NewTriggerId();
    m_connected = m_link.Open(m_inputs[0]->GetInt(id));
    if (m_connected) {
        // Motor inputs that were set before connecting are applied now; with neither linked, no
        // motor command is sent.
        if (m_inputs[2]->GetLinkCount() > 0 || m_inputs[3]->GetLinkCount() > 0)
            ApplyMotors(id);
    }
    m_outputs[0]->SendTrigger(id);
}

void CInstXBox360::Disconnect() {
    if (!m_connected)
        return;
    // Cleared before the triggers, so each reader they cause gets false or 0. The stored buttons
    // and values may stay as they are, since the getters check m_connected first.
    m_connected = false;
    m_link.Close();
    const uint32_t id = NewTriggerId();
    for (const auto& output : m_outputs)
        output->SendTrigger(id);
}

bool CInstXBox360::R2L_GetBoolean(uint32_t, int pin) {
    if (!m_connected)
        return false;
    if (pin == 0)
        return true;
    return pin >= 1 && pin <= 14 && m_buttons[pin - 1];
}

float CInstXBox360::R2L_GetFloat(uint32_t, int pin) {
    return m_connected && pin >= 15 && pin <= 20 ? m_values[pin - 15] : 0.0f;
}

void CInstXBox360::Tick() {
    if (!m_connected)
        return;
    if (!m_link.Poll()) {
        // A pad that stops answering takes the same path as a requested disconnect, so the outputs
        // are announced as off.
        Disconnect();
        return;
    }
    m_link.RenewVibration();
    const XInputGamepad& pad = m_link.State().Gamepad;
    const uint32_t buttonsId = NewTriggerId();
    for (int i = 0; i < 14; ++i) {
        const bool pressed = (pad.wButtons & kPadMasks[i]) != 0;
        if (pressed != m_buttons[i]) {
            m_buttons[i] = pressed;
            m_outputs[1 + i]->SendTrigger(buttonsId);
        }
    }
    // A stick spans -32768 to 32767. Dividing by 32767 makes full right exactly 1, and the lower
    // limit brings -32768, slightly below -1, back to -1. No dead zone is applied.
    auto stick = [](int16_t v) { return std::max(static_cast<float>(v) / 32767.0f, -1.0f); };
    m_values[0] = stick(pad.sThumbLX);
    m_values[1] = stick(pad.sThumbLY);
    m_values[2] = stick(pad.sThumbRX);
    m_values[3] = stick(pad.sThumbRY);
    m_values[4] = static_cast<float>(pad.bLeftTrigger) / 255.0f;
    m_values[5] = static_cast<float>(pad.bRightTrigger) / 255.0f;
    // The six values are stored before the first trigger, so a reader combining X and Y gets one
    // sample. Unlike the buttons, they are triggered every tick, changed or not.
    const uint32_t id = NewTriggerId();
    for (int pin = 15; pin <= 20; ++pin)
        m_outputs[pin]->SendTrigger(id);
}
