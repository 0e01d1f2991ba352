// Joysticks and game controllers in the shapes the components read: a
// joystick state of 80 bytes with absolute axes, and a pad state with a
// button word, two 8-bit triggers and four signed sticks. Both are filled
// from SDL (see docs/controllers.md for the mappings).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/win/Guid.h"

class SdlInputUser;
struct _SDL_Joystick;
struct _SDL_GameController;

struct DiJoyState {
    int32_t lX, lY, lZ;
    int32_t lRx, lRy, lRz;
    int32_t rglSlider[2];
    uint32_t rgdwPOV[4];
    uint8_t rgbButtons[32];
};
static_assert(sizeof(DiJoyState) == 80);

constexpr uint32_t kHatCentred = 0xFFFFFFFF;

// SDL's hat bits as hundredths of a degree clockwise from up, or kHatCentred.
uint32_t HatToCentidegrees(uint8_t hat);

struct JoystickEntry {
    int deviceIndex;
    std::string name;
    GUID instanceGuid;
};

// Attached joysticks that are not game controllers, then game controllers,
// each in SDL's order. The instance GUID is the product GUID with its last
// two bytes replaced by the ordinal among attached devices of that product.
// Needs a ready SdlInputUser.
std::vector<JoystickEntry> ListJoysticks();

// The two lists of the list component; false when SDL is missing.
bool EnumGameControllers(std::vector<std::string>& names, std::vector<std::string>& guids);

class JoystickDevice {
public:
    JoystickDevice();
    ~JoystickDevice();
    JoystickDevice(const JoystickDevice&) = delete;
    JoystickDevice& operator=(const JoystickDevice&) = delete;

    // Null: the first attached device.
    bool Open(const GUID* instanceGuid);
    void Close();
    bool IsOpen() const { return m_user != nullptr; }
    // True while the opened device is detached.
    bool IsLost() const { return m_lost; }
    // The state read now, or null: closed, or lost and not back yet. A lost
    // device is looked for once per call.
    const DiJoyState* Poll();

private:
    bool OpenEntry(const JoystickEntry& entry);
    void ReleaseJoystick();

    std::unique_ptr<SdlInputUser> m_user;
    _SDL_Joystick* m_joystick = nullptr;
    GUID m_guid{};
    bool m_lost = false;
    DiJoyState m_state{};
};

struct XInputGamepad {
    uint16_t wButtons;
    uint8_t bLeftTrigger;
    uint8_t bRightTrigger;
    int16_t sThumbLX;
    int16_t sThumbLY;
    int16_t sThumbRX;
    int16_t sThumbRY;
};

struct XInputState {
    uint32_t dwPacketNumber;
    XInputGamepad Gamepad;
};

// SDL's stick y grows downwards; the pad's grows upwards. -(-32768) does not
// fit: it saturates.
int16_t NegateAxis(int16_t value);
// 0 ... 32767 to 0 ... 255, rounded.
uint8_t TriggerByte(int16_t value);

// One pad by user index 0 ... 3.
class XInputLink {
public:
    XInputLink();
    ~XInputLink();
    XInputLink(const XInputLink&) = delete;
    XInputLink& operator=(const XInputLink&) = delete;

    bool Open(int index);
    void Close();
    int Index() const { return m_index; }
    // False when closed or the pad is gone.
    bool Poll();
    const XInputState& State() const { return m_state; }
    // Motor speeds 0 ... 65535; nothing while closed. A running motor is
    // sent again every 30 s (SDL ends a rumble after 65,535 ms).
    void SetVibration(uint16_t left, uint16_t right);
    // Called once per 10 ms poll to renew a running rumble.
    void RenewVibration();

private:
    std::unique_ptr<SdlInputUser> m_user;
    _SDL_GameController* m_pad = nullptr;
    int m_index = -1;
    XInputState m_state{};
    uint16_t m_left = 0;
    uint16_t m_right = 0;
    int m_ticksSinceRumble = 0;
    uint32_t m_packet = 0;
};
