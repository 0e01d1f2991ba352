#include "engine/Synth.h"

#include "core/InstCustom.h"
#include "engine/RunMode.h"
#include "engine/TimedEvent.h"

namespace {

// Codes 0, 5 and 6 reach the plug-in object in run modes 1 and 2, the
// others in run mode 2 only; the hosted run modes have their own routine.
bool HostTakesCode(int runMode, int code)
{
    if (runMode == 2)
        return true;
    return runMode == 1 && (code == 0 || code == 5 || code == 6);
}

}  // namespace

CSynth::CSynth() : m_services(std::make_unique<EngineServices>())
{
    m_topModule = std::make_unique<CInstCustom>(0, this, nullptr, 0, 0);
    m_rootModule = m_topModule.get();
}

CSynth::~CSynth()
{
    m_tearingDown = 1;
    m_queuedGuiEvents.clear();
    m_topModule.reset();
}

void CSynth::AddRedrawArea(CInst*, const Gdiplus::RectF&, bool) {}

void CSynth::UnregisterComponent(CInst*) {}

double CSynth::GetCurrentTime()
{
    return 0.0;
}

void CSynth::QueueGuiEvent(CTimedEventBase* event)
{
    m_queuedGuiEvents.emplace_back(event);
}

void CSynth::OnFrontPanelResized(CInstModuleGui*) {}

short CSynth::AllocateModuleId()
{
    return 0;
}

CSoundProcess* CSynth::GetActiveSoundProcess()
{
    return nullptr;
}

intptr_t CSynth::NotifyHost(int code, intptr_t argument)
{
    const int runMode = RunMode.load();
    if (runMode == 3 || runMode == 4) {
        if (m_hostedCallback == nullptr || m_hostedContext == nullptr)
            return 0;
        return m_hostedCallback(m_hostedContext, code, argument);
    }
    if (!HostTakesCode(runMode, code) || m_hostCallback == nullptr || m_hostContext == nullptr)
        return 0;
    return m_hostCallback(m_hostContext, code, argument);
}

bool CSynth::AddPresetManager(CInstPresetManager* manager)
{
    if (manager == nullptr)
        return false;
    m_presetManagers.push_back(manager);
    return true;
}

bool CSynth::RemovePresetManager(CInstPresetManager* manager)
{
    if (manager == nullptr)
        return false;
    m_presetManagers.remove(manager);
    return true;
}
