// The device libraries that hardware components open on first use, and the
// checks a component calls before it opens its device. A check binds its
// library; when that fails it may tell the user once per run, naming the
// Linux library and the setting that replaces its path.
#pragma once

#include "platform/dynlib/OptionalLibrary.h"

enum class DeviceLibrary { Ftdi,
                           LabJack,
                           Owl,
                           Phidgets,
                           XInput,
                           Ximea,
                           HidApi,
                           XWiimote };

// The one loader of each library, for the process.
OptionalLibrary& GetDeviceLibrary(DeviceLibrary library);

// (show message, only once) -> bound. The message goes through the
// application's message box (TellLibraryMissing); each check has its own
// told-once flag.
bool EnsureFtdiDll(bool showMessage, bool onlyOnce);
bool EnsureLabJackDlls(bool showMessage, bool onlyOnce);
bool EnsureOwlDlls(bool showMessage, bool onlyOnce);
bool EnsurePhidgetsDll(bool showMessage, bool onlyOnce);
bool EnsureXInputDll(bool showMessage, bool onlyOnce);
bool EnsureXimeaDll(bool showMessage, bool onlyOnce);

// The checks of the 32-bit build's image, video and wireless-sensor
// components; they are defined together with those components.
bool EnsureOpenCVDlls(bool showMessage, bool onlyOnce);
bool EnsureZBDeviceDll(bool showMessage, bool onlyOnce);
bool EnsureVlcAudioDlls(bool showMessage, bool onlyOnce);
bool EnsureVlcVideoDlls(bool showMessage, bool onlyOnce);
