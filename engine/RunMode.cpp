/*
 * Holds the process-wide run mode and its flags, sorts the modes into groups, and resets them
 * together with state kept by other modules.
 */
#include "engine/RunMode.h"

#include "core/GraphState.h"
#include "engine/Folders.h"
#include "engine/InstHostInfo.h"
#include "engine/Preferences.h"

std::atomic<std::int32_t> RunMode{0};
std::atomic<bool> RunModeOverride{false};
std::atomic<bool> NoWaveTableFiles{false};

bool IsHostedAuthoringMode() {
    const std::int32_t mode = RunMode;
    return mode == 3 || mode == 4;
}

// Mode 0 counts as authoring too, so this is true right after ResetProcessState.
bool IsAuthoringRunMode() {
    const std::int32_t mode = RunMode;
    return mode != 1 && mode != 2;
}

void ResetProcessState() {
    RunMode = 0;
    RunModeOverride = false;
    NoWaveTableFiles = false;
    SetPluginPath(CString());
    ForgetMaxCodeSize();
    DiscardPreferences();
    ResetEnginelessTriggerIds();
    SetReentryThresholdsForMode(1000);
    ForgetHostInformation();
}
