#include "engine/EngineServices.h"

#include "core/GraphSettings.h"
#include "core/GraphState.h"

EngineServices::EngineServices() : EngineServices(ReadTriggerLimitPreference()) {}

EngineServices::EngineServices(int triggerLimitMode)
{
    SetTriggerLimitMode(triggerLimitMode);
}

void EngineServices::SetTriggerLimitMode(int mode)
{
    m_triggerLimitMode = mode;
    SetReentryThresholdsForMode(mode);
}
