#include "components/generic/GenericCreators.h"

#include "catalogue/CreationTable.h"
#include "components/generic/InstAllAbs.h"
#include "components/generic/InstAllArithmetic.h"
#include "components/generic/InstAllSum.h"

void RegisterGenericCreators() {
    RegisterCreator("CInstAllAdd", CreateInstOfClass<CInstAllAdd>);
    RegisterCreator("CInstAllSubtract", CreateInstOfClass<CInstAllSubtract>);
    RegisterCreator("CInstAllMultiply", CreateInstOfClass<CInstAllMultiply>);
    RegisterCreator("CInstAllDivide", CreateInstOfClass<CInstAllDivide>);
    RegisterCreator("CInstAllModulo", CreateInstOfClass<CInstAllModulo>);
    RegisterCreator("CInstAllMax", CreateInstOfClass<CInstAllMax>);
    RegisterCreator("CInstAllMin", CreateInstOfClass<CInstAllMin>);
    RegisterCreator("CInstAllAtan2", CreateInstOfClass<CInstAllAtan2>);
    RegisterCreator("CInstAllHypot", CreateInstOfClass<CInstAllHypot>);
    RegisterCreator("CInstAllAbs", CreateInstOfClass<CInstAllAbs>);
    RegisterCreator("CInstAllSum", CreateInstOfClass<CInstAllSum>);
}
