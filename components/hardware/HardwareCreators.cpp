#include "components/hardware/HardwareCreators.h"

#include "catalogue/CreationTable.h"
#include "components/hardware/InstComPortString.h"
#include "components/hardware/InstEmacsys.h"
#include "components/hardware/InstEmacsysGSM.h"
#include "components/hardware/InstHID.h"

void RegisterHardwareCreators() {
    RegisterCreator("CInstComPortString", CreateInstOfClass<CInstComPortString>);
    RegisterCreator("CInstEmacsys", CreateInstOfClass<CInstEmacsys>);
    RegisterCreator("CInstEmacsysGSM", CreateInstOfClass<CInstEmacsysGSM>);
    RegisterCreator("CInstHID", CreateInstOfClass<CInstHID>);
}
