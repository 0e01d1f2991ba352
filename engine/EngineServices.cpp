#include "engine/EngineServices.h"

#include <ctime>

#include "core/GraphState.h"
#include "engine/Preferences.h"

EngineServices::EngineServices() : EngineServices(GetPreferences().m_triggerLimit) {}

EngineServices::EngineServices(int triggerLimitMode)
{
    Reset();
    SetTriggerLimitMode(triggerLimitMode);
}

void EngineServices::Reset()
{
    SetTriggerLimitMode(GetPreferences().m_triggerLimit);
    m_programChanging = 0;
    m_clearedByte = 0;
    m_clearedInt = 0;
    m_suspended = 0;
    m_audioResetDone = 0;
    m_countingStats = 0;
    m_rememberedFirst = nullptr;
    m_rememberedSecond = nullptr;
    m_exportInProgress = 0;
    m_playing = 0;
    m_resetTime = static_cast<int64_t>(std::time(nullptr));
}

void EngineServices::SetTriggerLimitMode(int mode)
{
    m_triggerLimitMode = mode;
    SetReentryThresholdsForMode(mode);
}
