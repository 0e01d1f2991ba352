/*
 * Opens an engine change, then takes the stream lock, and undoes both in reverse order, at the
 * latest in the destructor.
 */
#include "components/midi/PresetLoadBracket.h"

#include "base/StreamLock.h"
#include "core/ConnectorOut.h"
#include "engine/Synth.h"

PresetLoadBracket::PresetLoadBracket(CSynth* engine, int32_t flags) : m_engine(engine), m_flags(flags) {
    if (!m_engine)
        return;
    m_engine->BeginChange(true, (flags & 1) == 0, (flags & 2) == 0);
    m_open = true;
    LockStreamMutex();
    m_locked = true;
}

PresetLoadBracket::~PresetLoadBracket() {
    Unlock();
    End();
}

void PresetLoadBracket::Unlock() {
    if (m_locked)
        UnlockStreamMutex();
    m_locked = false;
}

void PresetLoadBracket::ShowProgram(CConnectorOut& presetOutput, int32_t program) {
    Unlock();
    presetOutput.L2R_SetCurrentProg(program, true);
    if (!m_engine)
        return;
    StreamLockGuard lock;
    m_engine->m_rebuildSuspended = 0;
}

void PresetLoadBracket::End() {
    Unlock();
    // m_open is set only when there is an engine, so this test also covers the null pointer and
    // makes a second End harmless.
    if (!m_open)
        return;
    m_open = false;
    m_engine->EndChange(true, true, (m_flags & 4) == 0);
}
