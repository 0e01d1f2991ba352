// EngineServices: the companion object of an engine that holds state
// components reach through it.
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <vector>

#include "platform/dynlib/MemoryDllLoader.h"
#include "platform/gdiplus/GdiplusFwd.h"
#include "platform/mfc/String.h"
#include "platform/mfc/Sync.h"

class CInst;
class CSynth;
class ITimerCallback;

// A library loaded for user-DLL components: a system library, or one that
// the in-memory loader placed (from the appended archive).
struct LibraryHandle {
    void* system = nullptr;
    void* memory = nullptr;
    bool IsLoaded() const { return system != nullptr || memory != nullptr; }
};

class EngineServices {
public:
    static constexpr short kExternalDllPrimitiveId = 1070;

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

    // The host transport changed; under the global stream lock.
    void SetPlaying(uint8_t playing);
    void ResetPlayingComponents();

    // Null is refused. Add allows duplicates; remove takes every equal entry.
    bool AddTimerCallback(ITimerCallback* callback);
    bool RemoveTimerCallback(ITimerCallback* callback);
    // Removes the callbacks that answer true.
    void RunTimerCallbacks();

    // Keeps the libraries from the plug-in's appended archive; their functions
    // are then found through the in-memory loader under their entry names.
    void AdoptLoadedLibraries(const LoadedLibraryMap& libraries);
    // Authoring run modes only; always false.
    bool UnloadLibrary(const CString& path, CSynth* engine);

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
    // Read by device MIDI threads, cleared by voice components on the audio thread.
    std::atomic<uint8_t> m_audioResetDone{0};
    std::map<CInst*, std::vector<Gdiplus::RectF>> m_redrawAreas;
    // Set while the engine builds editor modules of property components and
    // while it counts wireless connections.
    uint8_t m_countingStats = 0;
    // Set and cleared together by the editor's keyboard handling.
    CInst* m_rememberedFirst = nullptr;
    CInst* m_rememberedSecond = nullptr;
    // Libraries loaded for user-DLL components, by the name they were asked
    // for. Guarded by m_libraryLock: components ask from any thread.
    std::map<CString, LibraryHandle> m_libraries;
    CMutex m_libraryLock;
    // The libraries that the plug-in's appended archive carried, loaded from memory.
    LoadedLibraryMap m_loadedLibraries;
    // Seconds since 1970 at the last reset.
    int64_t m_resetTime = 0;
    uint8_t m_exportInProgress = 0;
    // Guards m_timerCallbacks.
    CMutex m_callbackLock;
    uint8_t m_playing = 0;
    std::list<ITimerCallback*> m_timerCallbacks;

    // The editor's keyboard navigations, which the sheet marks: a wireless
    // component and the partner reached from it, and the synchronised copy
    // reached by tabbing. Null when inactive.
    CInst* m_wirelessSource = nullptr;
    CInst* m_wirelessTarget = nullptr;
    CInst* m_currentCopy = nullptr;
    int32_t m_copyIndex = 0;
    int32_t m_copyCount = 0;
    // The distinct kinds of the selection that the toolbox filters by.
    std::vector<CInst*> m_toolboxFilter;
    bool m_toolboxFilterActive = false;

    // Ends the navigations that name a component of the tree under
    // `removed` and drops its components from the filter list.
    void ForgetNavigationWithin(const CInst* removed);
};
