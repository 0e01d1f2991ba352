#pragma once

#include <cstdint>

class CSynth;

// Components that own timers, threads or devices stop them here before the
// schematic is torn down, while the engine and the graph still exist.
class IAboutToCloseListener {
public:
    explicit IAboutToCloseListener(CSynth* engine) : m_aboutToCloseEngine(engine) {}
    // Does not unsubscribe: implementers do that in their destructor or unplug.
    virtual ~IAboutToCloseListener() = default;

    virtual void OnAboutToClose() {}
    virtual uint8_t IsStillClosing() { return 0; }

    // Appends to the engine's list unless present; nothing without an engine.
    void Subscribe();
    void Unsubscribe();

    CSynth* GetAboutToCloseEngine() const { return m_aboutToCloseEngine; }
    void SetAboutToCloseEngine(CSynth* engine) { m_aboutToCloseEngine = engine; }

private:
    CSynth* m_aboutToCloseEngine;
};
