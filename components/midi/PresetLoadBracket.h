// The engine change around a load into the preset components: the change is
// opened and the global stream lock taken while values are read; the lock is
// let go while the program is made current, since that sends triggers into
// the schematic.
#pragma once

#include <cstdint>

class CConnectorOut;
class CSynth;

class PresetLoadBracket {
public:
    // Flags: bit 0 keeps the host out of it (no audio pause), bit 1 keeps the
    // stream listeners, bit 2 asks for a relink instead of a full rebuild.
    // Without an engine nothing happens.
    PresetLoadBracket(CSynth* engine, int32_t flags);
    ~PresetLoadBracket();
    PresetLoadBracket(const PresetLoadBracket&) = delete;
    PresetLoadBracket& operator=(const PresetLoadBracket&) = delete;

    // Outside the lock: the program made current through the Preset output;
    // then the change-open mark is cleared under the lock.
    void ShowProgram(CConnectorOut& presetOutput, int32_t program);
    // Closes the change (changed, with a redraw).
    void End();

private:
    void Unlock();

    CSynth* m_engine;
    int32_t m_flags;
    bool m_locked = false;
    bool m_open = false;
};
