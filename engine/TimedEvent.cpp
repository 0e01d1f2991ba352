#include "engine/TimedEvent.h"

#include <atomic>

#include "core/ConnectorOut.h"
#include "core/Inst.h"

namespace {

// Breaks ties between events due at the same time; events are made on
// several threads.
std::atomic<int32_t> g_nextSequence{0};

}  // namespace

CTimedEventBase::CTimedEventBase(CInst* target, double time)
    : m_sequence(g_nextSequence.fetch_add(1, std::memory_order_relaxed)), m_target(target), m_time(time)
{
}

int CTimedEventBase::GetKind() const
{
    return kKindNone;
}

const char* CTimedEventBase::GetName() const
{
    return "None";
}

CInst* CTimedEventBase::GetTarget() const
{
    return m_target;
}

void CTimedEventBase::OnBeforeExecute() {}

void CTimedEventBase::OnAfterExecute() {}

void CTimedEventBase::Execute()
{
    if (m_targetPin) {
        m_targetPin->ExecuteTimedEvent(this);
        return;
    }
    if (m_target)
        m_target->T_Event(this, m_code);
}

void CTimedEventBase::Run() {}

CTimedEventMIDI::CTimedEventMIDI(CInst* target) : CTimedEventBase(target, 0.0)
{
    m_message.port = -1;
}

int CTimedEventMIDI::GetKind() const
{
    return kKindMidi;
}

const char* CTimedEventMIDI::GetName() const
{
    return "MIDI";
}
