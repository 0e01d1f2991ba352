/*
 * Shares one table of SDL functions and one subsystem start among counted users. The first user
 * binds the library, starts the subsystems and turns events off; the last one stops them. All
 * state is in plain globals without a lock, so calls must stay on one thread.
 */
#include "platform/input/SdlInput.h"

#include <cstddef>

#include "platform/dynlib/DeviceLibraries.h"
#include "platform/win/Clock.h"

namespace {

// Same order as the XInput library's entry point table.
SdlApi g_api{};
int g_users = 0;
bool g_started = false;
bool g_updated = false;
uint32_t g_lastUpdate = 0;

// Treats the struct as an array of pointers: entry point i lands in member i, so a new member
// needs its name at the same place in the library's table.
void Fill(OptionalLibrary& library) {
    void** slots = reinterpret_cast<void**>(&g_api);
    const size_t count = sizeof(SdlApi) / sizeof(void*);
    for (size_t i = 0; i < count; ++i)
        slots[i] = library.GetEntryPoint(i);
}

}  // namespace

SdlInputUser::SdlInputUser(bool showMessage) {
    if (g_users == 0) {
        // A failed start leaves the count at 0, so the next user tries again.
        if (!EnsureXInputDll(showMessage, true))
            return;
        OptionalLibrary& library = GetDeviceLibrary(DeviceLibrary::XInput);
        if (library.GetEntryPointNames().size() != sizeof(SdlApi) / sizeof(void*))
            return;
        Fill(library);
        if (g_api.InitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER) != 0)
            return;
        // States are read directly; queued events would only pile up.
        g_api.JoystickEventState(SDL_IGNORE);
        g_api.GameControllerEventState(SDL_IGNORE);
        g_started = true;
        g_updated = false;
    }
    ++g_users;
    m_ready = true;
}

SdlInputUser::~SdlInputUser() {
    if (!m_ready)
        return;
    if (--g_users == 0 && g_started) {
        g_api.QuitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER);
        g_started = false;
    }
}

const SdlApi& Sdl() { return g_api; }

void SdlUpdateOnce() {
    if (!g_started)
        return;
    const uint32_t now = GetTickCount();
    // The flag is needed because a tick count may equal the initial 0.
    if (g_updated && now == g_lastUpdate)
        return;
    g_updated = true;
    g_lastUpdate = now;
    g_api.JoystickUpdate();
}

int SdlInputUserCount() { return g_users; }
