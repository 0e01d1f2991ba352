// The steps around an export that both commands share: the device-library
// warnings, the target checks and the overwrite question.
#pragma once

#include <functional>

#include "editor/export/ControlDialog.h"
#include "platform/mfc/String.h"

class CInstCustom;

// One warning per device category the tree uses, unless hidden by the
// preference "Hide DLL Warning"; a ticked "do not show again" hides it.
void WarnAboutDeviceLibraries(CInstCustom& module);

// A missing target is accepted; a writable regular file goes to the
// overwrite question; anything else is in use and refused with a message.
bool CheckExeTarget(const CString& path);
bool CheckVstTarget(const CString& path);

// Starts a written application in a session of its own, with an argument
// vector (no shell sees its path); tests put a recording launcher in place.
using ApplicationLauncher = std::function<bool(const CString& path)>;
bool LaunchApplication(const CString& path);
// Null restores the real launcher.
void SetApplicationLauncher(ApplicationLauncher launcher);

// True to go on: without asking when "Warn Overwrites" is off.
bool ConfirmOverwriteFile(const CString& path);

class COverwriteFileDlg : public ControlDialog {
public:
    static constexpr int kTemplateId = 7200;
    static constexpr int kPath = 7201;
    static constexpr int kDoNotAsk = 7202;

    explicit COverwriteFileDlg(const CString& path);
};

class CDLLWarningDlg : public ControlDialog {
public:
    static constexpr int kDoNotShow = 7509;
    static constexpr int kLink = 7510;

    explicit CDLLWarningDlg(int templateId);
};

// The warning's template for a device category bit; 0 for none.
int DeviceWarningTemplate(int categoryBit);
