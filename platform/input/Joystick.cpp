/*
 * Translates SDL joysticks and game controllers into fixed state structures. JoystickDevice finds
 * its device by instance GUID through ListJoysticks and, after a loss, searches again at each
 * poll; XInputLink picks a pad by index and does not reopen it. Both hold an SdlInputUser from
 * opening to closing, since SDL handles are usable only while the subsystems run. Polls go through
 * SdlUpdateOnce and then read SDL's current values.
 */
#include "platform/input/Joystick.h"

#include <algorithm>
#include <cstdio>

#include "platform/input/SdlInput.h"

// SDL sets two bits for a diagonal: up (1) with right (2) arrives as SDL_HAT_RIGHTUP and gives
// 4500. The centre and impossible pairs such as up with down give kHatCentred.
uint32_t HatToCentidegrees(uint8_t hat) {
    switch (hat) {
        case SDL_HAT_UP:
            return 0;
        case SDL_HAT_RIGHTUP:
            return 4500;
        case SDL_HAT_RIGHT:
            return 9000;
        case SDL_HAT_RIGHTDOWN:
            return 13500;
        case SDL_HAT_DOWN:
            return 18000;
        case SDL_HAT_LEFTDOWN:
            return 22500;
        case SDL_HAT_LEFT:
            return 27000;
        case SDL_HAT_LEFTUP:
            return 31500;
        default:
            return kHatCentred;
    }
}

std::vector<JoystickEntry> ListJoysticks() {
    std::vector<JoystickEntry> entries;
    const SdlApi& sdl = Sdl();
    SdlUpdateOnce();
    const int count = sdl.NumJoysticks();
    std::vector<GUID> products;
    // Two passes over the same indices: plain joysticks first, then game controllers. The device
    // index in an entry is therefore not its place in the list.
    for (bool controllers : {false, true}) {
        for (int i = 0; i < count; ++i) {
            if ((sdl.IsGameController(i) == SDL_TRUE) != controllers)
                continue;
            const SDL_JoystickGUID sdlGuid = sdl.JoystickGetDeviceGUID(i);
            std::array<uint8_t, 16> bytes;
            std::copy(std::begin(sdlGuid.data), std::end(sdlGuid.data), bytes.begin());
            const GUID product = GuidFromBytes(bytes);
            // Counts equal products already listed in this call. The second of two identical
            // devices gets ordinal 1, so its GUID ends in the bytes 0 and 1; ordinal 258 would end
            // in 1 and 2. The products list keeps the unchanged GUIDs, as altered ones would no
            // longer compare equal.
            const auto ordinal = static_cast<uint16_t>(std::count(products.begin(), products.end(), product));
            products.push_back(product);
            GUID instance = product;
            instance.Data4[6] = static_cast<uint8_t>(ordinal >> 8);
            instance.Data4[7] = static_cast<uint8_t>(ordinal & 0xFF);
            const char* name = sdl.JoystickNameForIndex(i);
            // The name may be null, which a std::string cannot be built from.
            entries.push_back({i, name != nullptr ? name : "", instance});
        }
    }
    return entries;
}

bool EnumGameControllers(std::vector<std::string>& names, std::vector<std::string>& guids) {
    names.clear();
    guids.clear();
    // Keeps the subsystems running for this call; they stop again afterwards if nobody else uses
    // them.
    SdlInputUser user;
    if (!user.Ready())
        return false;
    for (const JoystickEntry& entry : ListJoysticks()) {
        names.push_back(entry.name);
        guids.push_back(GuidText(entry.instanceGuid));
    }
    return true;
}

JoystickDevice::JoystickDevice() = default;

JoystickDevice::~JoystickDevice() { Close(); }

bool JoystickDevice::Open(const GUID* instanceGuid) {
    Close();
    m_user = std::make_unique<SdlInputUser>();
    if (!m_user->Ready()) {
        m_user.reset();
        return false;
    }
    for (const JoystickEntry& entry : ListJoysticks()) {
        // Only the first match is tried. If it does not open, Close also drops the user, so that
        // IsOpen reports false.
        if (instanceGuid == nullptr || entry.instanceGuid == *instanceGuid)
            return OpenEntry(entry) || (Close(), false);
    }
    Close();
    return false;
}

bool JoystickDevice::OpenEntry(const JoystickEntry& entry) {
    m_joystick = Sdl().JoystickOpen(entry.deviceIndex);
    if (m_joystick == nullptr)
        return false;
    m_guid = entry.instanceGuid;
    m_lost = false;
    return true;
}

void JoystickDevice::ReleaseJoystick() {
    if (m_joystick != nullptr)
        Sdl().JoystickClose(m_joystick);
    m_joystick = nullptr;
}

void JoystickDevice::Close() {
    // The joystick goes before the user, whose end may stop the subsystems.
    ReleaseJoystick();
    m_lost = false;
    m_user.reset();
}

const DiJoyState* JoystickDevice::Poll() {
    if (m_user == nullptr)
        return nullptr;
    const SdlApi& sdl = Sdl();
    SdlUpdateOnce();
    // A lost device gives up its handle but keeps m_user and m_guid. IsOpen stays true, and the
    // search below can find the device again within this same poll; OpenEntry then clears m_lost.
    if (m_joystick != nullptr && sdl.JoystickGetAttached(m_joystick) != SDL_TRUE) {
        ReleaseJoystick();
        m_lost = true;
    }
    if (m_joystick == nullptr) {
        // One attempt per poll: a device that is gone stays gone until the
        // next tick.
        for (const JoystickEntry& entry : ListJoysticks()) {
            if (entry.instanceGuid == m_guid) {
                OpenEntry(entry);
                break;
            }
        }
        if (m_joystick == nullptr)
            return nullptr;
    }
    const int axes = sdl.JoystickNumAxes(m_joystick);
    const int hats = sdl.JoystickNumHats(m_joystick);
    const int buttons = sdl.JoystickNumButtons(m_joystick);
    auto axis = [&](int index, int32_t missing) {
        // Shifts SDL's -32768 ... 32767 to 0 ... 65535, so a resting 0 becomes 32768. An axis the
        // device lacks gets the given substitute instead.
        return index < axes ? static_cast<int32_t>(sdl.JoystickGetAxis(m_joystick, index)) + 32768 : missing;
    };
    // SDL axes 0 to 5 fill these fields in this order; axes 6 and 7 become the sliders.
    int32_t* fields[] = {&m_state.lX, &m_state.lY, &m_state.lZ, &m_state.lRx, &m_state.lRy, &m_state.lRz};
    for (int i = 0; i < 6; ++i)
        *fields[i] = axis(i, 32767);
    for (int i = 0; i < 2; ++i)
        m_state.rglSlider[i] = axis(6 + i, 0);
    // A missing hat must read as centred, because 0 would mean up.
    for (int i = 0; i < 4; ++i)
        m_state.rgdwPOV[i] = i < hats ? HatToCentidegrees(sdl.JoystickGetHat(m_joystick, i)) : kHatCentred;
    // A pressed button is 0x80. Buttons beyond the 32nd are not reported.
    for (int i = 0; i < 32; ++i)
        m_state.rgbButtons[i] = i < buttons && sdl.JoystickGetButton(m_joystick, i) != 0 ? 0x80 : 0;
    return &m_state;
}

int16_t NegateAxis(int16_t value) { return value == INT16_MIN ? INT16_MAX : static_cast<int16_t>(-value); }

// Negative input counts as 0. Adding 16383, half the divisor, rounds to the nearest step: 64 gives
// 0, 65 gives 1, 16384 gives 128 and 32767 gives 255.
uint8_t TriggerByte(int16_t value) {
    const int clamped = std::max<int>(value, 0);
    return static_cast<uint8_t>((clamped * 255 + 16383) / 32767);
}

XInputLink::XInputLink() = default;

XInputLink::~XInputLink() { Close(); }

bool XInputLink::Open(int index) {
    Close();
    m_state = {};
    if (index < 0 || index > 3)
        return false;
    m_user = std::make_unique<SdlInputUser>();
    if (!m_user->Ready()) {
        m_user.reset();
        return false;
    }
    const SdlApi& sdl = Sdl();
    SdlUpdateOnce();
    std::vector<int> pads;
    int chosen = -1;
    for (int i = 0; i < sdl.NumJoysticks(); ++i) {
        if (sdl.IsGameController(i) != SDL_TRUE)
            continue;
        pads.push_back(i);
        // The first controller that SDL assigns this player index wins.
        if (chosen < 0 && sdl.JoystickGetDevicePlayerIndex(i) == index)
            chosen = i;
    }
    // Otherwise the index counts controllers only: with controllers at device indices 0 and 2,
    // index 1 picks device 2.
    if (chosen < 0 && static_cast<size_t>(index) < pads.size())
        chosen = pads[static_cast<size_t>(index)];
    if (chosen >= 0)
        m_pad = sdl.GameControllerOpen(chosen);
    // Set before the trial poll, which refuses a negative index.
    m_index = index;
    if (m_pad == nullptr || !Poll()) {
        Close();
        return false;
    }
    return true;
}

// Zeroing the motor values keeps an old rumble from being renewed on a pad opened later. The pad
// is closed before the user is released.
void XInputLink::Close() {
    if (m_pad != nullptr)
        Sdl().GameControllerClose(m_pad);
    m_pad = nullptr;
    m_index = -1;
    m_left = m_right = 0;
    m_user.reset();
}

bool XInputLink::Poll() {
    // Cleared first, so a failed poll leaves a neutral state with packet number 0.
    m_state = {};
    if (m_index < 0 || m_pad == nullptr)
        return false;
    const SdlApi& sdl = Sdl();
    SdlUpdateOnce();
    if (sdl.GameControllerGetAttached(m_pad) != SDL_TRUE)
        return false;
    // The masks are XInput's button bits, combined by OR: A with up on the pad gives 0x1001.
    static constexpr std::pair<SDL_GameControllerButton, uint16_t> kButtons[] = {
        {SDL_CONTROLLER_BUTTON_DPAD_UP, 0x0001},
        {SDL_CONTROLLER_BUTTON_DPAD_DOWN, 0x0002},
        {SDL_CONTROLLER_BUTTON_DPAD_LEFT, 0x0004},
        {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, 0x0008},
        {SDL_CONTROLLER_BUTTON_START, 0x0010},
        {SDL_CONTROLLER_BUTTON_BACK, 0x0020},
        {SDL_CONTROLLER_BUTTON_LEFTSTICK, 0x0040},
        {SDL_CONTROLLER_BUTTON_RIGHTSTICK, 0x0080},
        {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, 0x0100},
        {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, 0x0200},
        {SDL_CONTROLLER_BUTTON_A, 0x1000},
        {SDL_CONTROLLER_BUTTON_B, 0x2000},
        {SDL_CONTROLLER_BUTTON_X, 0x4000},
        {SDL_CONTROLLER_BUTTON_Y, 0x8000},
    };
    XInputGamepad& pad = m_state.Gamepad;
    for (const auto& [button, mask] : kButtons) {
        if (sdl.GameControllerGetButton(m_pad, button) != 0)
            pad.wButtons = static_cast<uint16_t>(pad.wButtons | mask);
    }
    pad.bLeftTrigger = TriggerByte(sdl.GameControllerGetAxis(m_pad, SDL_CONTROLLER_AXIS_TRIGGERLEFT));
    pad.bRightTrigger = TriggerByte(sdl.GameControllerGetAxis(m_pad, SDL_CONTROLLER_AXIS_TRIGGERRIGHT));
    pad.sThumbLX = sdl.GameControllerGetAxis(m_pad, SDL_CONTROLLER_AXIS_LEFTX);
    pad.sThumbLY = NegateAxis(sdl.GameControllerGetAxis(m_pad, SDL_CONTROLLER_AXIS_LEFTY));
    pad.sThumbRX = sdl.GameControllerGetAxis(m_pad, SDL_CONTROLLER_AXIS_RIGHTX);
    pad.sThumbRY = NegateAxis(sdl.GameControllerGetAxis(m_pad, SDL_CONTROLLER_AXIS_RIGHTY));
    // Counts successful polls, whether or not the state changed, and runs on across Close and
    // Open.
    m_state.dwPacketNumber = ++m_packet;
    return true;
}

void XInputLink::SetVibration(uint16_t left, uint16_t right) {
    if (m_index < 0 || m_pad == nullptr)
        return;
    m_left = left;
    m_right = right;
    // Every send restarts the renewal count, including one made by RenewVibration.
    m_ticksSinceRumble = 0;
    Sdl().GameControllerRumble(m_pad, left, right, 0xFFFF);
}

void XInputLink::RenewVibration() {
    // With both motors at 0 there is nothing to keep running.
    if (m_pad == nullptr || (m_left == 0 && m_right == 0))
        return;
    // 3,000 polls of 10 ms: 30 s, well inside SDL's limit.
    if (++m_ticksSinceRumble >= 3000)
        SetVibration(m_left, m_right);
}
