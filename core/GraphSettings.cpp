/*
 * Answers each settings query from one shared struct, read afresh every time, so a change made
 * through the reference shows at the next call.
 */
#include "core/GraphSettings.h"

GraphSettingsStandIn& GetGraphSettingsStandIn()
{
    static GraphSettingsStandIn values;
    return values;
}

int ReadTriggerLimitPreference()
{
    return GetGraphSettingsStandIn().triggerLimit;
}

bool ReadSavePositionsAsBytes()
{
    return GetGraphSettingsStandIn().savePositionsAsBytes;
}

bool ReadDisplayExactFloats()
{
    return GetGraphSettingsStandIn().displayExactFloats;
}

int ReadRunMode()
{
    return GetGraphSettingsStandIn().runMode;
}
