// Components that control the running application and its display: quitting
// the stand-alone application, limiting redraw triggers, the redraw state,
// the mouse cursor, pausing, smoothing and the low-level mark.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "components/generic/InstViewBase.h"
#include "components/generic/TickerInst.h"
#include "core/Inst.h"

// 558: asks the stand-alone application to quit (run mode 1, or with the
// run-mode override).
class CInstQuitExe : public CInst {
public:
    using CInst::CInst;

    void L2R_TriggerId(uint32_t id, int pin) override;
};

// 478: lets one trigger through at once and folds the later ones of the same
// 10 ms tick into one trigger at the next tick.
class CInstRedrawLimiter : public CInstTicker10 {
public:
    using CInstTicker10::CInstTicker10;

    void L2R_TriggerId(uint32_t id, int pin) override;
    void Tick() override;

private:
    // Fires output 0 under the engine's redraw lock; false when the lock may
    // not be taken here (a thread holding the stream or change lock, or a
    // busy lock on the GUI thread), so that the tick passes it instead.
    bool Pass(bool underTickLock);

    std::atomic<uint8_t> m_passed{0};
    std::atomic<uint8_t> m_pending{0};
};

// 477: true while the engine holds redraws back (its init depth is above 0).
class CInstRedrawsSuspended : public CInst {
public:
    using CInst::CInst;

    bool R2L_GetBoolean(uint32_t id, int pin) override;
};

// 329: hides or shows the mouse cursor. One process-wide flag keeps the
// show and hide calls of all cursor components balanced.
class CInstShowCursor : public CInst {
public:
    using CInst::CInst;

    void L2R_TriggerId(uint32_t id, int pin) override;

    static bool IsCursorShown();

private:
    int32_t m_savedX = 0;
    int32_t m_savedY = 0;
    uint8_t m_restore = 0;
};

// 261: pauses the calling thread for the milliseconds of in 1, then passes
// the trigger on.
class CInstSleep : public CInst {
public:
    using CInst::CInst;

    void L2R_TriggerId(uint32_t id, int pin) override;
    bool TriggerOnLink(int pin) override;

    // How the pause is taken; tests put a recorder here. Null restores the
    // real one.
    static void SetSleepFunction(std::function<void(uint32_t milliseconds)> sleep);
};

// 224: draws the view below with or without smoothing.
class CInstSmooth : public CInstViewBase {
public:
    using CInstViewBase::CInstViewBase;

    void L2R_Draw(uint32_t id, Gdiplus::Graphics& graphics, float zoom, float x, float y, int pin,
                  const Gdiplus::RectF* area) override;
};

// 405: marks the module that holds it as low-level (the module's priority
// test looks for it).
class CInstLowLevel : public CInst {
public:
    using CInst::CInst;
};
