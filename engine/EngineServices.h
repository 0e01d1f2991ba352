// EngineServices: the companion object of an engine that holds state
// components reach through it.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <vector>

#include "engine/MemoryDllLoader.h"
#include "platform/gdiplus/GdiplusFwd.h"
#include "platform/mfc/String.h"
#include "platform/mfc/Sync.h"

class CInst;
class ITimerCallback;

class EngineServices {
public:
    // Takes the trigger-limit mode from the "Trigger Limit" preference.
    EngineServices();
    explicit EngineServices(int triggerLimitMode);
    EngineServices(const EngineServices&) = delete;
    EngineServices& operator=(const EngineServices&) = delete;

    // Takes the "Trigger Limit" preference again, clears the flags and
    // values and notes the time of the reset.
    void Reset();

    // Stores the mode and sets the process-wide re-entry thresholds of links.
    void SetTriggerLimitMode(int mode);
    int GetTriggerLimitMode() const { return m_triggerLimitMode; }

    // Set by the preset manager for the duration of a program change.
    uint8_t m_programChanging = 0;
    uint8_t m_clearedByte = 0;
    int32_t m_triggerLimitMode = 1000;
    int32_t m_clearedInt = 0;
    // Guards m_redrawAreas and the engine's redraw set.
    CMutex m_lock;
    // Set while the schematic is being loaded.
    uint8_t m_suspended = 0;
    std::list<CInst*> m_playingComponents;
    uint8_t m_audioResetDone = 0;
    std::map<CInst*, std::vector<Gdiplus::RectF>> m_redrawAreas;
    // Set while the engine builds editor modules of property components and
    // while it counts wireless connections.
    uint8_t m_countingStats = 0;
    // Set and cleared together by the editor's keyboard handling.
    CInst* m_rememberedFirst = nullptr;
    CInst* m_rememberedSecond = nullptr;
    // Libraries loaded for user-DLL components, by the name they were asked for.
    std::map<CString, void*> m_libraries;
    // The libraries that the plug-in's appended archive carried, loaded from memory.
    LoadedLibraryMap m_loadedLibraries;
    // Seconds since 1970 at the last reset.
    int64_t m_resetTime = 0;
    uint8_t m_exportInProgress = 0;
    // Guards m_timerCallbacks.
    CMutex m_callbackLock;
    uint8_t m_playing = 0;
    std::list<ITimerCallback*> m_timerCallbacks;
};
