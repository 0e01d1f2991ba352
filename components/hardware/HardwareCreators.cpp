/*
 * Fills the creation table with the hardware component classes. Each entry pairs a class name, as
 * a string, with the CreateInstOfClass instantiation for that class, so a component can be created
 * from its name alone. Nothing is registered until RegisterHardwareCreators is called, so that
 * call has to come before any lookup of these names.
 */
#include "components/hardware/HardwareCreators.h"

#include "catalogue/CreationTable.h"
#include "components/hardware/InstComPortString.h"
#include "components/hardware/InstEmacsys.h"
#include "components/hardware/InstEmacsysGSM.h"
#include "components/hardware/InstHID.h"
#include "components/hardware/InstJoystick.h"
#include "components/hardware/InstWiimote.h"
#include "components/hardware/phidgets/InstPhidgetsIfKit.h"
#include "components/hardware/phidgets/InstPhidgetsMotors.h"
#include "components/hardware/phidgets/InstPhidgetsSensors.h"
#include "components/hardware/phidgets/InstPhidgetsSpatial.h"
#include "components/hardware/phidgets/InstPhidgetsText.h"

// A new hardware component needs two changes here: the include that declares its class and a line
// in this function. Without the line the class still compiles, but this function does not make it
// known by name.
void RegisterHardwareCreators() {
    // The compiler does not compare the string with the template argument, so a misspelt name or a
    // wrong pairing builds without complaint. Renaming a class leaves its string as it was; change
    // the string only together with whatever looks it up.
    RegisterCreator("CInstComPortString", CreateInstOfClass<CInstComPortString>);
    RegisterCreator("CInstEmacsys", CreateInstOfClass<CInstEmacsys>);
    RegisterCreator("CInstEmacsysGSM", CreateInstOfClass<CInstEmacsysGSM>);
    RegisterCreator("CInstHID", CreateInstOfClass<CInstHID>);
    RegisterCreator("CInstDirectInputJoystick", CreateInstOfClass<CInstDirectInputJoystick>);
    RegisterCreator("CInstDirectInputJoystickList", CreateInstOfClass<CInstDirectInputJoystickList>);
    RegisterCreator("CInstXBox360", CreateInstOfClass<CInstXBox360>);
    RegisterCreator("CInstWiimote", CreateInstOfClass<CInstWiimote>);
    RegisterCreator("CInstWiimoteIR", CreateInstOfClass<CInstWiimoteIR>);
    RegisterCreator("CInstWiiNunchuck", CreateInstOfClass<CInstWiiNunchuck>);
    RegisterCreator("CInstPhidgets0_0_4", CreateInstOfClass<CInstPhidgets0_0_4>);
    RegisterCreator("CInstPhidgets0_0_8", CreateInstOfClass<CInstPhidgets0_0_8>);
    RegisterCreator("CInstPhidgets0_16_16", CreateInstOfClass<CInstPhidgets0_16_16>);
    RegisterCreator("CInstPhidgets2_2_2", CreateInstOfClass<CInstPhidgets2_2_2>);
    RegisterCreator("CInstPhidgets8_8_8", CreateInstOfClass<CInstPhidgets8_8_8>);
    RegisterCreator("CInstPhidgetsTouch", CreateInstOfClass<CInstPhidgetsTouch>);
    // A separate entry from "CInstPhidgets8_8_8" above: the two names differ only in their ending,
    // and each creates its own class.
    RegisterCreator("CInstPhidgets8_8_8LCD", CreateInstOfClass<CInstPhidgets8_8_8LCD>);
    RegisterCreator("CInstPhidgetsAccel", CreateInstOfClass<CInstPhidgetsAccel>);
    RegisterCreator("CInstPhidgetsTemp", CreateInstOfClass<CInstPhidgetsTemp>);
    RegisterCreator("CInstPhidgetsBridge", CreateInstOfClass<CInstPhidgetsBridge>);
    RegisterCreator("CInstPhidgetsAnalog", CreateInstOfClass<CInstPhidgetsAnalog>);
    RegisterCreator("CInstPhidgetsFreqCtr", CreateInstOfClass<CInstPhidgetsFreqCtr>);
    RegisterCreator("CInstPhidgetsSpatial", CreateInstOfClass<CInstPhidgetsSpatial>);
    RegisterCreator("CInstPhidgetsAdvServo", CreateInstOfClass<CInstPhidgetsAdvServo>);
    RegisterCreator("CInstPhidgetsStepper", CreateInstOfClass<CInstPhidgetsStepper>);
    RegisterCreator("CInstPhidgetsMotorControl", CreateInstOfClass<CInstPhidgetsMotorControl>);
    RegisterCreator("CInstPhidgetsEncoder", CreateInstOfClass<CInstPhidgetsEncoder>);
    RegisterCreator("CInstPhidgetsRFID", CreateInstOfClass<CInstPhidgetsRFID>);
    RegisterCreator("CInstPhidgetsGPS", CreateInstOfClass<CInstPhidgetsGPS>);
    RegisterCreator("CInstPhidgetsIR", CreateInstOfClass<CInstPhidgetsIR>);
    RegisterCreator("CInstPhidgetsLED", CreateInstOfClass<CInstPhidgetsLED>);
}
