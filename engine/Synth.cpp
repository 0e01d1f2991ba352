#include "engine/Synth.h"

#include "core/InstCustom.h"
#include "engine/TimedEvent.h"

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
