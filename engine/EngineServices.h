// EngineServices: the companion object of an engine that holds state
// components reach through it.
#pragma once

#include <cstdint>

class CInst;

class EngineServices {
public:
    // Takes the trigger-limit mode from the "Trigger Limit" preference.
    EngineServices();
    explicit EngineServices(int triggerLimitMode);

    // Stores the mode and sets the process-wide re-entry thresholds of links.
    void SetTriggerLimitMode(int mode);
    int GetTriggerLimitMode() const { return m_triggerLimitMode; }

    int32_t m_triggerLimitMode = 1000;
    // Set while the engine builds editor modules of property components and
    // while it counts wireless connections.
    uint8_t m_countingStats = 0;
    // Set and cleared together by the editor's keyboard handling.
    CInst* m_rememberedFirst = nullptr;
    CInst* m_rememberedSecond = nullptr;
    uint8_t m_exportInProgress = 0;
};
