// CSynth: the engine that owns one schematic while it runs.
#pragma once

#include <atomic>
#include <list>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/EngineServices.h"
#include "platform/gdiplus/GdiplusFwd.h"
#include "platform/mfc/Object.h"
#include "platform/mfc/Sync.h"

class CInst;
class CInstCustom;
class CInstModuleGui;
class CInstPresetManager;
class CInstWirelessOut;
class CSchematicWnd;
class CSoundProcess;
class CTimedEventBase;
class IPolyStreamStartPoint;
class ProgressCounter;

class CSynth : public CObject {
public:
    using HostCallback = intptr_t (*)(void* context, int code, intptr_t argument);

    CSynth();
    ~CSynth() override;
    CSynth(const CSynth&) = delete;
    CSynth& operator=(const CSynth&) = delete;

    EngineServices* GetServices() const { return m_services.get(); }
    CInstCustom* GetTopModule() const { return m_topModule.get(); }
    CInstCustom* GetRootModule() const { return m_rootModule; }

    // Calls that components make on their engine.
    void AddRedrawArea(CInst* view, const Gdiplus::RectF& area, bool merge);
    void UnregisterComponent(CInst* component);
    double GetCurrentTime();
    // Takes ownership of the event.
    void QueueGuiEvent(CTimedEventBase* event);
    void OnFrontPanelResized(CInstModuleGui* panel);
    short AllocateModuleId();
    CSoundProcess* GetActiveSoundProcess();

    // The plug-in object's notification routine, or the hosting side's in the
    // hosted authoring run modes, by the run-mode rules of each code.
    intptr_t NotifyHost(int code, intptr_t argument = 0);
    // Duplicates allowed; null refused. Remove takes out every equal entry.
    bool AddPresetManager(CInstPresetManager* manager);
    bool RemovePresetManager(CInstPresetManager* manager);

    CMutex m_changeLock;
    // Redraw bookkeeping and painting.
    CMutex m_guiLock;
    // Guards combined value arrays of inputs.
    CMutex m_valueLock;
    std::unique_ptr<CInstCustom> m_topModule;
    CInstCustom* m_rootModule = nullptr;
    // Pre-incremented by every fresh trigger id; taken on any thread.
    std::atomic<uint32_t> m_triggerId{0};
    std::unique_ptr<EngineServices> m_services;
    // While set, components that ask for initialisation are put on m_initAfterLoad.
    uint8_t m_collectInitList = 0;
    uint8_t m_tearingDown = 0;
    std::vector<CInst*> m_initAfterLoad;
    std::vector<CInstWirelessOut*> m_wirelessOutputs;
    std::vector<IPolyStreamStartPoint*> m_polyStartPoints;
    CSchematicWnd* m_schematicWindow = nullptr;
    CInstModuleGui* m_currentPanel = nullptr;
    HostCallback m_hostCallback = nullptr;
    void* m_hostContext = nullptr;
    HostCallback m_hostedCallback = nullptr;
    void* m_hostedContext = nullptr;
    std::list<CInstPresetManager*> m_presetManagers;
    int32_t m_quietChanges = 0;
    // The plug-in's vendor version from its header; stamps the preset chunks.
    int32_t m_vendorVersion = 0;
    int32_t m_initDepth = 0;
    // Raised while an output sends one trigger over two or more links.
    int32_t m_fanOutDepth = 0;
    bool m_ready = false;
    uint8_t m_polyLayout = 0;
    uint8_t m_exportStrip = 0;
    ProgressCounter* m_progress = nullptr;
    // Events handed to QueueGuiEvent, until the scheduler takes them.
    std::vector<std::unique_ptr<CTimedEventBase>> m_queuedGuiEvents;
};
