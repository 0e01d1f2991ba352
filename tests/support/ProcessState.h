// Puts the process-wide state back to how a new process finds it, so each
// test case starts from there: the run mode, the flags, the render switch,
// the plug-in path, the code-size cache, the preferences, the trigger ids of
// components without an engine, the link thresholds and the host information.
#pragma once

#include "base/Folders.h"
#include "base/Preferences.h"
#include "base/RunMode.h"
#include "core/GraphState.h"
#include "engine/HostInformation.h"
#include "platform/mfc/String.h"

inline void ResetProcessState() {
    ResetRunModeState();
    SetPluginPath(CString());
    OverrideInstallFolder(CString());
    ForgetMaxCodeSize();
    DiscardPreferences();
    ResetEnginelessTriggerIds();
    SetReentryThresholdsForMode(1000);
    ForgetHostInformation();
}
