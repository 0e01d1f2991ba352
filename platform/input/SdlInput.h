// SDL's joystick and game-controller calls, bound at run time from the
// library behind EnsureXInputDll. The subsystems start at the first user and
// stop when the last one goes. Every call runs on the GUI thread; the event
// queue is not used: states are read after SDL_JoystickUpdate.
#pragma once

#include <SDL2/SDL.h>

struct SdlApi {
    decltype(&SDL_InitSubSystem) InitSubSystem;
    decltype(&SDL_QuitSubSystem) QuitSubSystem;
    decltype(&SDL_NumJoysticks) NumJoysticks;
    decltype(&SDL_IsGameController) IsGameController;
    decltype(&SDL_GameControllerOpen) GameControllerOpen;
    decltype(&SDL_GameControllerClose) GameControllerClose;
    decltype(&SDL_GameControllerGetAxis) GameControllerGetAxis;
    decltype(&SDL_GameControllerGetButton) GameControllerGetButton;
    decltype(&SDL_GameControllerRumble) GameControllerRumble;
    decltype(&SDL_GameControllerGetAttached) GameControllerGetAttached;
    decltype(&SDL_GameControllerEventState) GameControllerEventState;
    decltype(&SDL_JoystickUpdate) JoystickUpdate;
    decltype(&SDL_JoystickEventState) JoystickEventState;
    decltype(&SDL_JoystickOpen) JoystickOpen;
    decltype(&SDL_JoystickClose) JoystickClose;
    decltype(&SDL_JoystickGetAttached) JoystickGetAttached;
    decltype(&SDL_JoystickNumAxes) JoystickNumAxes;
    decltype(&SDL_JoystickNumHats) JoystickNumHats;
    decltype(&SDL_JoystickNumButtons) JoystickNumButtons;
    decltype(&SDL_JoystickGetAxis) JoystickGetAxis;
    decltype(&SDL_JoystickGetHat) JoystickGetHat;
    decltype(&SDL_JoystickGetButton) JoystickGetButton;
    decltype(&SDL_JoystickGetDeviceGUID) JoystickGetDeviceGUID;
    decltype(&SDL_JoystickNameForIndex) JoystickNameForIndex;
    decltype(&SDL_JoystickGetDevicePlayerIndex) JoystickGetDevicePlayerIndex;
    decltype(&SDL_GetError) GetError;
};

// One user of the subsystems while it lives. Ready() is false when the
// library could not be bound or the subsystems did not start.
class SdlInputUser {
public:
    // showMessage: let EnsureXInputDll tell the user, once per run.
    explicit SdlInputUser(bool showMessage = false);
    ~SdlInputUser();
    SdlInputUser(const SdlInputUser&) = delete;
    SdlInputUser& operator=(const SdlInputUser&) = delete;

    bool Ready() const { return m_ready; }

private:
    bool m_ready = false;
};

// The bound calls; valid while a ready user lives.
const SdlApi& Sdl();

// SDL_JoystickUpdate at most once per millisecond tick, so that every
// component of one ticker pass reads the same states.
void SdlUpdateOnce();

// Users alive now (tests check that the subsystems stop).
int SdlInputUserCount();
