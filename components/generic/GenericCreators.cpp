/*
 * Fills the creation table with the generic components, pairing each class name as text with a
 * function instantiated for that class. The table can then produce an instance from a name alone,
 * without its users including the component headers listed here.
 */
#include "components/generic/GenericCreators.h"

#include "catalogue/CreationTable.h"
#include "components/generic/InstAllAbs.h"
#include "components/generic/InstAllArithmetic.h"
#include "components/generic/InstAllArrayBuilder.h"
#include "components/generic/InstAllArrayTools.h"
#include "components/generic/InstAllEdit.h"
#include "components/generic/InstAllCompare.h"
#include "components/generic/InstAllSum.h"
#include "components/generic/InstAllSwitches.h"
#include "components/generic/InstAllTeachingGoal.h"
#include "components/generic/InstAllTriggerGates.h"
#include "components/generic/InstBusEnd.h"
#include "components/generic/InstBusGroup.h"
#include "components/generic/InstMultiplexer.h"

// A new generic component needs its header above and a line here. The function keeps no state and
// has no guard against a second call, so what a repeated name does is decided by RegisterCreator.
void RegisterGenericCreators() {
    // The text and the template argument are written separately, and the compiler checks just the
    // argument. A misspelt text still compiles but registers the class under the wrong name, so
    // both have to be changed with care when a class is renamed or a line is copied.
    RegisterCreator("CInstAllEdit", CreateInstOfClass<CInstAllEdit>);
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
    RegisterCreator("CInstAllTeachingGoal", CreateInstOfClass<CInstAllTeachingGoal>);
    RegisterCreator("CInstAllCompare", CreateInstOfClass<CInstAllCompare>);
    RegisterCreator("CInstAllChanged", CreateInstOfClass<CInstAllChanged>);
    RegisterCreator("CInstAllLSwitch", CreateInstOfClass<CInstAllLSwitch>);
    RegisterCreator("CInstAllSelect", CreateInstOfClass<CInstAllSelect>);
    RegisterCreator("CInstAllTSwitch", CreateInstOfClass<CInstAllTSwitch>);
    RegisterCreator("CInstAllTriggerSwitch", CreateInstOfClass<CInstAllTriggerSwitch>);
    RegisterCreator("CInstAllTriggerBlocker", CreateInstOfClass<CInstAllTriggerBlocker>);
    RegisterCreator("CInstAllArrayAppend", CreateInstOfClass<CInstAllArrayAppend>);
    RegisterCreator("CInstAllLength", CreateInstOfClass<CInstAllLength>);
    RegisterCreator("CInstAllSort", CreateInstOfClass<CInstAllSort>);
    RegisterCreator("CInstAllArrayBuilder", CreateInstOfClass<CInstAllArrayBuilder>);
    RegisterCreator("CInstAllArraySplit", CreateInstOfClass<CInstAllArraySplit>);
    // These last three names lack the CInstAll prefix, so a search for that prefix does not find
    // them.
    RegisterCreator("CInstBusGroup", CreateInstOfClass<CInstBusGroup>);
    RegisterCreator("CInstBusEnd", CreateInstOfClass<CInstBusEnd>);
    RegisterCreator("CInstMultiplexer", CreateInstOfClass<CInstMultiplexer>);
}
