#include "components/hardware/HardwareCreators.h"

#include "catalogue/CreationTable.h"
#include "components/hardware/InstComPortString.h"
#include "components/hardware/InstDMX.h"
#include "components/hardware/InstEmacsys.h"
#include "components/hardware/InstEmacsysGSM.h"
#include "components/hardware/InstGripPeripherals.h"
#include "components/hardware/InstHID.h"
#include "components/hardware/InstJoystick.h"
#include "components/hardware/InstLabJack.h"
#include "components/hardware/InstOWL.h"
#include "components/hardware/InstTessgrip.h"
#include "components/hardware/InstWiimote.h"
#include "components/hardware/InstXimea.h"

void RegisterHardwareCreators() {
    RegisterCreator("CInstComPortString", CreateInstOfClass<CInstComPortString>);
    RegisterCreator("CInstDMX", CreateInstOfClass<CInstDMX>);
    RegisterCreator("CInstEmacsys", CreateInstOfClass<CInstEmacsys>);
    RegisterCreator("CInstEmacsysGSM", CreateInstOfClass<CInstEmacsysGSM>);
    RegisterCreator("CInstHID", CreateInstOfClass<CInstHID>);
    RegisterCreator("CInstDirectInputJoystick", CreateInstOfClass<CInstDirectInputJoystick>);
    RegisterCreator("CInstDirectInputJoystickList", CreateInstOfClass<CInstDirectInputJoystickList>);
    RegisterCreator("CInstXBox360", CreateInstOfClass<CInstXBox360>);
    RegisterCreator("CInstTessgrip", CreateInstOfClass<CInstTessgrip>);
    RegisterCreator("CInstGrip7SegLED", CreateInstOfClass<CInstGrip7SegLED>);
    RegisterCreator("CInstGripBuzzer", CreateInstOfClass<CInstGripBuzzer>);
    RegisterCreator("CInstGripCapSense", CreateInstOfClass<CInstGripCapSense>);
    RegisterCreator("CInstGrip8x8LED", CreateInstOfClass<CInstGrip8x8LED>);
    RegisterCreator("CInstGripProximity", CreateInstOfClass<CInstGripProximity>);
    RegisterCreator("CInstGripTempIR", CreateInstOfClass<CInstGripTempIR>);
    RegisterCreator("CInstGripRelay", CreateInstOfClass<CInstGripRelay>);
    RegisterCreator("CInstGripAccel", CreateInstOfClass<CInstGripAccel>);
    RegisterCreator("CInstGripDigitalIO", CreateInstOfClass<CInstGripDigitalIO>);
    RegisterCreator("CInstGripSpeakup", CreateInstOfClass<CInstGripSpeakup>);
    RegisterCreator("CInstGripGyro", CreateInstOfClass<CInstGripGyro>);
    RegisterCreator("CInstGripRFID", CreateInstOfClass<CInstGripRFID>);
    RegisterCreator("CInstGripSegway", CreateInstOfClass<CInstGripSegway>);
    RegisterCreator("CInstGripLEDStrip", CreateInstOfClass<CInstGripLEDStrip>);
    RegisterCreator("CInstLabJack", CreateInstOfClass<CInstLabJack>);
    RegisterCreator("CInstLabJackLV", CreateInstOfClass<CInstLabJackLV>);
    RegisterCreator("CInstOWL", CreateInstOfClass<CInstOWL>);
    RegisterCreator("CInstWiimote", CreateInstOfClass<CInstWiimote>);
    RegisterCreator("CInstWiimoteIR", CreateInstOfClass<CInstWiimoteIR>);
    RegisterCreator("CInstWiiNunchuck", CreateInstOfClass<CInstWiiNunchuck>);
    RegisterCreator("CInstXimea", CreateInstOfClass<CInstXimea>);
}
