/*
 * Keeps one loader for each optional device library and offers the checks that bind them.
 * GetDeviceLibrary builds the loaders together on its first call, each from its files and the
 * entry points its users call. A check passes its library and its notice to Ensure, which binds
 * the loader and, on failure, may hand the loader's problem text to TellLibraryMissing. HidApi and
 * XWiimote have a loader but neither notice nor check here, so they are reached through
 * GetDeviceLibrary alone. Settings value names appear both in the notices and in MakeLibrary, and
 * the two must agree.
 */
#include "platform/dynlib/DeviceLibraries.h"

#include <array>
#include <memory>

#include "platform/arch/BuildArchitecture.h"
#include "platform/dynlib/MissingLibraryNotice.h"

namespace {

using File = OptionalLibrary::File;

// The texts of the checks' messages. "%s" stands for what went wrong; it is
// replaced, never used as a format.
MissingLibraryNotice g_ftdi{19207,
                            "DMX512 output over an FTDI adapter needs the library libftdi1.so.2 (Debian package "
                            "libftdi1-2).\n%s.\nInstall it, or set the library's full path under the settings key "
                            "Devices\\Libraries, value Ftdi."};
// Both value names are the first texts of the File entries that MakeLibrary gives the LabJack
// loader. Renaming one there without changing this text would send the user to a setting with no
// effect.
MissingLibraryNotice g_labJack{19208,
                               "LabJack devices need the vendor libraries liblabjackud.so and liblabjackusb.so.\n%s.\n"
                               "Install the LabJack driver, or set the full paths under the settings key "
                               "Devices\\Libraries, values LabJackUD and LabJackUSB."};
// Names three files because the loader has three. The problem text put in place of "%s" is what
// tells the user about the actual failure.
MissingLibraryNotice g_owl{19211,
                           "OWL devices need the .NET host libmonosgen-2.0.so.1 (Debian package libmonosgen-2.0-1) and "
                           "the vendor libraries libtheowl_api.so and libtenxhid.so.\n%s.\nInstall them, or set the full "
                           "paths under the settings key Devices\\Libraries, values OwlHost, OwlApi and TenxHid."};
// Each notice is a separate, modifiable object, since the told-once state is kept per check: a
// message about one library must not silence the message about another.
MissingLibraryNotice g_phidgets{19212,
                                "Phidgets devices need the vendor library libphidget21.so.0.\n%s.\nInstall the Phidgets "
                                "driver, or set its full path under the settings key Devices\\Libraries, value Phidgets."};
// The settings value is XInput although the file is SDL2; the message names both so that the user
// can connect them.
MissingLibraryNotice g_xInput{19215,
                              "Game controllers need the library libSDL2-2.0.so.0 (Debian package libsdl2-2.0-0).\n%s.\n"
                              "Install it, or set its full path under the settings key Devices\\Libraries, value XInput."};
MissingLibraryNotice g_ximea{19216,
                             "XIMEA cameras need the vendor library libm3api.so.2.\n%s.\nInstall the XIMEA package, or "
                             "set its full path under the settings key Devices\\Libraries, value Ximea."};

// The entry points the components of each library call; they grow with the
// components that use them.
// In the order of DmxSender's table (platform/ftdi/DmxSender.cpp).
std::vector<std::string> FtdiEntryPoints() {
    // The order is a contract: a name's place must be the place of its pointer in the user's
    // table. Here ftdi_new is entry 0 and ftdi_write_data entry 12, so a name inserted in the
    // middle shifts the later ones and needs the same insertion there.
    return {"ftdi_new", "ftdi_free", "ftdi_usb_find_all", "ftdi_list_free", "ftdi_usb_open_dev",
            "ftdi_usb_close", "ftdi_usb_reset", "ftdi_set_baudrate", "ftdi_set_line_property2",
            "ftdi_setflowctrl", "ftdi_setrts", "ftdi_tcioflush", "ftdi_write_data"};
}

// In the order of LabJackDevice's table (components/hardware/LabJackDevice.cpp).
std::vector<std::string> LabJackEntryPoints() {
    // One list serves the two LabJack files together; it does not record which file a name belongs
    // to. OpenLabJack is entry 0 and eDO entry 8.
    return {"OpenLabJack", "ePut", "eTCConfig", "AddRequest", "GoOne", "GetResult", "eTCValues", "eDAC", "eDO"};
}

// In the order of the camera component's table (components/hardware/InstXimea.cpp).
std::vector<std::string> XimeaEntryPoints() {
    // A new camera call has to be added here and in the component's table at the same position; at
    // the end is simplest, as the other four then keep their places.
    return {"xiOpenDevice", "xiCloseDevice", "xiSetParam", "xiGetImage"};
}

// In the order of the bridge's table (components/hardware/OwlBridge.cpp).
std::vector<std::string> OwlEntryPoints() {
    // These are functions of Mono's embedding interface, which the host library provides. The two
    // vendor files of the OWL loader add no name to the list. mono_gchandle_new comes with
    // mono_gchandle_free, and mono_string_to_utf8 with mono_free, because the caller must release
    // what the first of each pair returns.
    return {"mono_jit_init_version", "mono_domain_assembly_open", "mono_assembly_get_image",
            "mono_class_from_name", "mono_object_new", "mono_runtime_object_init",
            "mono_class_get_method_from_name", "mono_runtime_invoke", "mono_object_get_class",
            "mono_object_unbox", "mono_string_to_utf8", "mono_free",
            "mono_get_int32_class", "mono_get_string_class", "mono_gchandle_new",
            "mono_gchandle_get_target", "mono_gchandle_free"};
}

// The functions that release are listed with those that acquire: hid_exit for hid_init,
// hid_free_enumeration for hid_enumerate, hid_close for hid_open_path. Dropping one would leave
// its user no way to give the resource back.
std::vector<std::string> HidApiEntryPoints() {
    return {"hid_init", "hid_exit", "hid_enumerate", "hid_free_enumeration",
            "hid_open_path", "hid_close", "hid_read_timeout", "hid_write",
            "hid_set_nonblocking", "hid_get_feature_report", "hid_send_feature_report"};
}

// Two groups of libxwiimote: the monitor functions find devices, the iface functions work on one
// device. Both kinds of object are reference counted, hence an unref function for each.
std::vector<std::string> XWiimoteEntryPoints() {
    return {"xwii_monitor_new", "xwii_monitor_poll", "xwii_monitor_unref", "xwii_iface_new",
            "xwii_iface_unref", "xwii_iface_open", "xwii_iface_close", "xwii_iface_get_fd",
            "xwii_iface_watch", "xwii_iface_dispatch", "xwii_iface_rumble", "xwii_iface_set_led"};
}

// In the order of PhidgetsApi's members (components/hardware/phidgets/PhidgetsApi.h).
std::vector<std::string> PhidgetsEntryPoints() {
    // The order is general functions first (entries 0 to 7), then one create function for each of
    // the 16 device classes (8 to 23), then the remaining functions grouped by class.
    // CPhidgetInterfaceKit_create is therefore entry 8 and
    // CPhidgetInterfaceKit_set_OnSensorChange_Handler entry 24. Exchanging two names would put the
    // wrong function behind a member without any complaint from the compiler, as these are only
    // texts.
    return {"CPhidget_open", "CPhidget_openRemote", "CPhidget_openRemoteIP", "CPhidget_close", "CPhidget_delete", "CPhidget_getDeviceID", "CPhidget_set_OnAttach_Handler", "CPhidget_set_OnDetach_Handler", "CPhidgetInterfaceKit_create", "CPhidgetTextLCD_create", "CPhidgetAccelerometer_create", "CPhidgetAdvancedServo_create", "CPhidgetAnalog_create", "CPhidgetBridge_create", "CPhidgetEncoder_create", "CPhidgetFrequencyCounter_create", "CPhidgetGPS_create", "CPhidgetIR_create", "CPhidgetLED_create", "CPhidgetMotorControl_create", "CPhidgetRFID_create", "CPhidgetSpatial_create", "CPhidgetStepper_create", "CPhidgetTemperatureSensor_create", "CPhidgetInterfaceKit_set_OnSensorChange_Handler", "CPhidgetInterfaceKit_set_OnInputChange_Handler", "CPhidgetInterfaceKit_setOutputState", "CPhidgetInterfaceKit_setSensorChangeTrigger", "CPhidgetTextLCD_setDisplayString", "CPhidgetTextLCD_setDisplayCharacter", "CPhidgetTextLCD_setCursorOn", "CPhidgetTextLCD_setCursorBlink", "CPhidgetTextLCD_setBacklight", "CPhidgetTextLCD_setContrast", "CPhidgetTextLCD_setBrightness", "CPhidgetTextLCD_setScreen", "CPhidgetTextLCD_setScreenSize", "CPhidgetAccelerometer_set_OnAccelerationChange_Handler", "CPhidgetAccelerometer_setAccelerationChangeTrigger", "CPhidgetTemperatureSensor_set_OnTemperatureChange_Handler", "CPhidgetTemperatureSensor_setThermocoupleType", "CPhidgetTemperatureSensor_setTemperatureChangeTrigger", "CPhidgetTemperatureSensor_getAmbientTemperature", "CPhidgetBridge_set_OnBridgeData_Handler", "CPhidgetBridge_setDataRate", "CPhidgetBridge_setEnabled", "CPhidgetBridge_setGain", "CPhidgetAnalog_setEnabled", "CPhidgetAnalog_setVoltage", "CPhidgetFrequencyCounter_set_OnCount_Handler", "CPhidgetFrequencyCounter_getFrequency", "CPhidgetFrequencyCounter_getTotalCount", "CPhidgetFrequencyCounter_getTotalTime", "CPhidgetFrequencyCounter_setEnabled", "CPhidgetFrequencyCounter_setFilter", "CPhidgetFrequencyCounter_setTimeout", "CPhidgetFrequencyCounter_reset", "CPhidgetSpatial_set_OnSpatialData_Handler", "CPhidgetSpatial_getAccelerationAxisCount", "CPhidgetSpatial_getGyroAxisCount", "CPhidgetSpatial_getCompassAxisCount", "CPhidgetSpatial_setDataRate", "CPhidgetSpatial_zeroGyro", "CPhidgetAdvancedServo_set_OnPositionChange_Handler", "CPhidgetAdvancedServo_set_OnVelocityChange_Handler", "CPhidgetAdvancedServo_setServoType", "CPhidgetAdvancedServo_getVelocityMin", "CPhidgetAdvancedServo_getVelocityMax", "CPhidgetAdvancedServo_getAccelerationMin", "CPhidgetAdvancedServo_getAccelerationMax", "CPhidgetAdvancedServo_getPositionMin", "CPhidgetAdvancedServo_getPositionMax", "CPhidgetAdvancedServo_setEngaged", "CPhidgetAdvancedServo_setSpeedRampingOn", "CPhidgetAdvancedServo_setPosition", "CPhidgetAdvancedServo_setVelocityLimit", "CPhidgetAdvancedServo_setAcceleration", "CPhidgetAdvancedServo_setPositionMin", "CPhidgetAdvancedServo_setPositionMax", "CPhidgetAdvancedServo_getStopped", "CPhidgetAdvancedServo_getMotorCount", "CPhidgetStepper_set_OnPositionChange_Handler", "CPhidgetStepper_set_OnVelocityChange_Handler", "CPhidgetStepper_set_OnInputChange_Handler", "CPhidgetStepper_setEngaged", "CPhidgetStepper_setTargetPosition", "CPhidgetStepper_setVelocityLimit", "CPhidgetStepper_setAcceleration", "CPhidgetStepper_setCurrentLimit", "CPhidgetStepper_setCurrentPosition", "CPhidgetStepper_getStopped", "CPhidgetStepper_getCurrentPosition", "CPhidgetStepper_getVelocity", "CPhidgetStepper_getVelocityMin", "CPhidgetStepper_getVelocityMax", "CPhidgetStepper_getAccelerationMin", "CPhidgetStepper_getAccelerationMax", "CPhidgetStepper_getCurrentMin", "CPhidgetStepper_getCurrentMax", "CPhidgetStepper_getPositionMin", "CPhidgetStepper_getPositionMax", "CPhidgetStepper_getMotorCount", "CPhidgetMotorControl_set_OnVelocityChange_Handler", "CPhidgetMotorControl_set_OnInputChange_Handler", "CPhidgetMotorControl_set_OnSensorUpdate_Handler", "CPhidgetMotorControl_set_OnEncoderPositionChange_Handler", "CPhidgetMotorControl_set_OnBackEMFUpdate_Handler", "CPhidgetMotorControl_getEncoderPosition", "CPhidgetMotorControl_setVelocity", "CPhidgetMotorControl_setAcceleration", "CPhidgetMotorControl_setBraking", "CPhidgetMotorControl_setEncoderPosition", "CPhidgetMotorControl_setBackEMFSensingState", "CPhidgetMotorControl_getVelocity", "CPhidgetMotorControl_getAccelerationMin", "CPhidgetMotorControl_getAccelerationMax", "CPhidgetMotorControl_getMotorCount", "CPhidgetEncoder_set_OnPositionChange_Handler", "CPhidgetEncoder_set_OnInputChange_Handler", "CPhidgetEncoder_getPosition", "CPhidgetEncoder_getIndexPosition", "CPhidgetEncoder_setEnabled", "CPhidgetEncoder_setPosition", "CPhidgetEncoder_getEncoderCount", "CPhidgetEncoder_getInputCount", "CPhidgetRFID_set_OnTag2_Handler", "CPhidgetRFID_set_OnTagLost2_Handler", "CPhidgetRFID_setAntennaOn", "CPhidgetRFID_setLEDOn", "CPhidgetRFID_setOutputState", "CPhidgetRFID_getAntennaOn", "CPhidgetGPS_set_OnPositionChange_Handler", "CPhidgetGPS_set_OnPositionFixStatusChange_Handler", "CPhidgetGPS_getHeading", "CPhidgetGPS_getVelocity", "CPhidgetIR_set_OnCode_Handler", "CPhidgetIR_set_OnLearn_Handler", "CPhidgetIR_Transmit", "CPhidgetLED_getLEDCount", "CPhidgetLED_getBrightness", "CPhidgetLED_setBrightness", "CPhidgetLED_setVoltage", "CPhidgetLED_setCurrentLimit"};
}

// In the order of SdlApi's members (platform/input/SdlInput.h).
std::vector<std::string> XInputEntryPoints() {
    // SDL2 functions, whatever the function's name suggests. Both interfaces are needed: the
    // GameController calls serve devices that SDL has a button mapping for, the Joystick calls the
    // raw axes, hats and buttons of others.
    return {"SDL_InitSubSystem", "SDL_QuitSubSystem", "SDL_NumJoysticks",
            "SDL_IsGameController", "SDL_GameControllerOpen", "SDL_GameControllerClose",
            "SDL_GameControllerGetAxis", "SDL_GameControllerGetButton", "SDL_GameControllerRumble",
            "SDL_GameControllerGetAttached", "SDL_GameControllerEventState", "SDL_JoystickUpdate",
            "SDL_JoystickEventState", "SDL_JoystickOpen", "SDL_JoystickClose",
            "SDL_JoystickGetAttached", "SDL_JoystickNumAxes", "SDL_JoystickNumHats",
            "SDL_JoystickNumButtons", "SDL_JoystickGetAxis", "SDL_JoystickGetHat",
            "SDL_JoystickGetButton", "SDL_JoystickGetDeviceGUID", "SDL_JoystickNameForIndex",
            "SDL_JoystickGetDevicePlayerIndex", "SDL_GetError"};
}

// Creates the loader of one library; Bind is called later, by Ensure. In each File the first text
// is the settings value that can replace the path, the second the file name used by default.
std::unique_ptr<OptionalLibrary> MakeLibrary(DeviceLibrary library) {
    // There is no default case, so a compiler that checks switches over enums can report a new
    // enumerator that has no loader yet.
    switch (library) {
        case DeviceLibrary::Ftdi:
            return std::make_unique<OptionalLibrary>(std::vector<File>{{"Ftdi", "libftdi1.so.2"}}, FtdiEntryPoints());
        // Two files in one loader, so that a single Bind answers for both.
        case DeviceLibrary::LabJack:
            return std::make_unique<OptionalLibrary>(
                std::vector<File>{{"LabJackUD", "liblabjackud.so"}, {"LabJackUSB", "liblabjackusb.so"}},
                LabJackEntryPoints());
        // The host comes first, followed by the two vendor libraries, in the order in which the
        // notice names them.
        case DeviceLibrary::Owl:
            return std::make_unique<OptionalLibrary>(std::vector<File>{{"OwlHost", "libmonosgen-2.0.so.1"},
                                                                       {"OwlApi", "libtheowl_api.so"},
                                                                       {"TenxHid", "libtenxhid.so"}},
                                                     OwlEntryPoints());
        case DeviceLibrary::Phidgets:
            return std::make_unique<OptionalLibrary>(std::vector<File>{{"Phidgets", "libphidget21.so.0"}},
                                                     PhidgetsEntryPoints());
        case DeviceLibrary::XInput:
            return std::make_unique<OptionalLibrary>(std::vector<File>{{"XInput", "libSDL2-2.0.so.0"}},
                                                     XInputEntryPoints());
        // This file name is taken from the build's own set of names; the other libraries use the
        // same fixed name in each build.
        case DeviceLibrary::Ximea:
            return std::make_unique<OptionalLibrary>(std::vector<File>{{"Ximea", kBuildNames.cameraLibrary}},
                                                     XimeaEntryPoints());
        // The variant of hidapi that goes through the kernel's hidraw devices, not the one built
        // on libusb.
        case DeviceLibrary::HidApi:
            return std::make_unique<OptionalLibrary>(std::vector<File>{{"HidApi", "libhidapi-hidraw.so.0"}},
                                                     HidApiEntryPoints());
        case DeviceLibrary::XWiimote:
            return std::make_unique<OptionalLibrary>(std::vector<File>{{"XWiimote", "libxwiimote.so.2"}},
                                                     XWiimoteEntryPoints());
    }
    // Reached only by a value outside the enum. The loop in GetDeviceLibrary stays below
    // kLibraryCount and so never gets here.
    return nullptr;
}

// Relies on XWiimote being the last enumerator and on values running from 0 without gaps: 7 + 1 =
// 8. A library added after it would have no slot, and GetDeviceLibrary would index past the array.
constexpr size_t kLibraryCount = static_cast<size_t>(DeviceLibrary::XWiimote) + 1;

// The common body of the checks. The result depends on Bind alone; the two flags only govern the
// message.
bool Ensure(DeviceLibrary library, MissingLibraryNotice& notice, bool showMessage, bool onlyOnce) {
    OptionalLibrary& loader = GetDeviceLibrary(library);
    if (loader.Bind())
        return true;
    // GetProblem is asked after the failed Bind, so its text describes this failure. A silent
    // check does not reach TellLibraryMissing and thus does not use up the one message that
    // onlyOnce allows.
    if (showMessage)
        TellLibraryMissing(notice, loader.GetProblem(), onlyOnce);
    return false;
}

}  // namespace

OptionalLibrary& GetDeviceLibrary(DeviceLibrary library) {
    // A local static is initialized once, on the first call, even when several threads arrive
    // together. It also works for callers that run during static initialization, when a global
    // array in this file might not be built yet.
    static std::array<std::unique_ptr<OptionalLibrary>, kLibraryCount> libraries = [] {
        std::array<std::unique_ptr<OptionalLibrary>, kLibraryCount> made;
        // The slot number is the enumerator's value, which the lookup below depends on: slot 3
        // holds the Phidgets loader.
        for (size_t i = 0; i < kLibraryCount; ++i)
            made[i] = MakeLibrary(static_cast<DeviceLibrary>(i));
        return made;
    }();
    // There is no range check, so the argument must be a real enumerator. The array keeps
    // ownership; callers hold only a reference.
    return *libraries[static_cast<size_t>(library)];
}

// The public checks differ only in the library and notice they pass. The two must belong together,
// or the message would name the wrong files.
bool EnsureFtdiDll(bool showMessage, bool onlyOnce) {
    return Ensure(DeviceLibrary::Ftdi, g_ftdi, showMessage, onlyOnce);
}

bool EnsureLabJackDlls(bool showMessage, bool onlyOnce) {
    return Ensure(DeviceLibrary::LabJack, g_labJack, showMessage, onlyOnce);
}

bool EnsureOwlDlls(bool showMessage, bool onlyOnce) {
    return Ensure(DeviceLibrary::Owl, g_owl, showMessage, onlyOnce);
}

// True means that the library is bound, not that a device is attached; opening the device is still
// the component's job and can fail by itself.
bool EnsurePhidgetsDll(bool showMessage, bool onlyOnce) {
    return Ensure(DeviceLibrary::Phidgets, g_phidgets, showMessage, onlyOnce);
}

bool EnsureXInputDll(bool showMessage, bool onlyOnce) {
    return Ensure(DeviceLibrary::XInput, g_xInput, showMessage, onlyOnce);
}

bool EnsureXimeaDll(bool showMessage, bool onlyOnce) {
    return Ensure(DeviceLibrary::Ximea, g_ximea, showMessage, onlyOnce);
}
