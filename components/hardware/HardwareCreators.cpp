#include "components/hardware/HardwareCreators.h"

#include "catalogue/CreationTable.h"
#include "components/hardware/InstComPortString.h"
#include "components/hardware/InstDMX.h"
#include "components/hardware/InstEmacsys.h"
#include "components/hardware/InstEmacsysGSM.h"
#include "components/hardware/InstHID.h"
#include "components/hardware/InstJoystick.h"
#include "components/hardware/InstLabJack.h"
#include "components/hardware/InstOWL.h"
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
    RegisterCreator("CInstLabJack", CreateInstOfClass<CInstLabJack>);
    RegisterCreator("CInstLabJackLV", CreateInstOfClass<CInstLabJackLV>);
    RegisterCreator("CInstOWL", CreateInstOfClass<CInstOWL>);
    RegisterCreator("CInstWiimote", CreateInstOfClass<CInstWiimote>);
    RegisterCreator("CInstWiimoteIR", CreateInstOfClass<CInstWiimoteIR>);
    RegisterCreator("CInstWiiNunchuck", CreateInstOfClass<CInstWiiNunchuck>);
    RegisterCreator("CInstXimea", CreateInstOfClass<CInstXimea>);
}
