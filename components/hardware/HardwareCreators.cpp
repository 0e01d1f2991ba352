#include "components/hardware/HardwareCreators.h"

#include "catalogue/CreationTable.h"
#include "components/hardware/InstComPortString.h"

void RegisterHardwareCreators() { RegisterCreator("CInstComPortString", CreateInstOfClass<CInstComPortString>); }
