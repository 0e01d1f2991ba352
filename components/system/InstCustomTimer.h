// A trigger at a chosen interval from a GUI-thread timer.
//
// Triggers may arrive on any thread, but run-loop timers live on the GUI
// thread: there the timer is started and stopped at once; elsewhere the
// request is posted and carried out there. Posted requests and ticks find the
// component through a shared anchor that the destructor clears.
#pragma once

#include <atomic>
#include <memory>

#include "core/Inst.h"
#include "engine/AboutToClose.h"
#include "engine/Ticker.h"

// 327: in 0 the interval in milliseconds, in 1 start, in 2 stop; out 0 ticks.
class CInstCustomTimer : public CInst, public IWindowsTimer, public IAboutToCloseListener {
public:
    CInstCustomTimer(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y);
    ~CInstCustomTimer() override;

    void Unplug() override;
    void Replug() override;
    void OnUnplug() override;
    bool TriggerOnLink(int pin) override;
    void L2R_TriggerId(uint32_t id, int pin) override;

    // One tick, on the GUI thread under the engine's tick lock (which the
    // running timer takes around it).
    void OnTimer(WindowsTimer& timer) override;
    void OnAboutToClose() override;
    uint8_t IsStillClosing() override { return 0; }

    bool IsActive() const { return m_active; }
    // The interval of the running timer; 0 when none runs (GUI thread).
    int32_t GetRunningInterval() const;

private:
    struct Anchor;
    class RunningTimer;

    // Stops the running timer, then starts one with the interval when the
    // component is active and the interval is at least 1.
    void Restart(int32_t interval);
    void RestartLocked(int32_t interval);
    void Detach();

    std::shared_ptr<Anchor> m_anchor;
    std::atomic<bool> m_active{false};
    // GUI thread, under the anchor's mutex; null when no timer runs.
    std::unique_ptr<RunningTimer> m_timer;
};
