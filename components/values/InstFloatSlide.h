// A float that glides towards its target in equal steps, one step per tick of
// a GUI-thread timer, sending a trigger after every step.
//
// Triggers may arrive on any thread (host MIDI reaches components on the
// audio thread), but run-loop timers live on the GUI thread: there the timer
// is started and stopped at once; elsewhere the request is posted and
// evaluated there with the fields as they then are. A posted request or a
// tick finds the slide through a shared anchor that the destructor clears, so
// neither reaches a slide that has gone.
#pragma once

#include <atomic>
#include <memory>

#include "core/Inst.h"
#include "engine/AboutToClose.h"
#include "engine/Ticker.h"

class CInstFloatSlide : public CInst, public IWindowsTimer, public IAboutToCloseListener {
public:
    CInstFloatSlide(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y);
    ~CInstFloatSlide() override;

    void Unplug() override;
    void Replug() override;
    void OnUnplug() override;
    void OnInit() override;
    void OnInputLinksChanged(int pin) override;
    float R2L_GetFloat(uint32_t id, int pin) override;
    void L2R_TriggerId(uint32_t id, int pin) override;

    // One step, on the GUI thread under the engine's tick lock (which the
    // running timer takes around it).
    void OnTimer(WindowsTimer& timer) override;
    void OnAboutToClose() override;
    uint8_t IsStillClosing() override { return 0; }

private:
    struct Anchor;
    class RunningTimer;
    enum class TimerRequest { Stop,
                              StartWhenNeeded,
                              Restart };

    void Request(TimerRequest request);
    void Carry(TimerRequest request);
    void StopTimerLocked();
    void StartWhenNeededLocked();
    void Detach();

    std::shared_ptr<Anchor> m_anchor;
    std::atomic<bool> m_initialised{false};
    // Shared by ticks (GUI thread) and triggers (any thread).
    std::atomic<float> m_current{0.0f};
    std::atomic<float> m_target{0.0f};
    std::atomic<float> m_step{0.0f};
    std::atomic<int32_t> m_interval{0};
    // GUI thread, under the anchor's mutex; null when no timer runs.
    std::unique_ptr<RunningTimer> m_timer;
};
