#include "engine/EngineServices.h"

#include "engine/Preferences.h"
#include "core/GraphState.h"

EngineServices::EngineServices() : EngineServices(GetPreferences().m_triggerLimit) {}

EngineServices::EngineServices(int triggerLimitMode)
{
    SetTriggerLimitMode(triggerLimitMode);
}

void EngineServices::SetTriggerLimitMode(int mode)
{
    m_triggerLimitMode = mode;
    SetReentryThresholdsForMode(mode);
}
