/*
 * Carries out application-level actions for components when triggers, value requests or draw calls
 * reach them. The redraw limiter is the involved one: its trigger handler sends at once or marks
 * work as pending, and Tick later sends the pending trigger and opens the gate again. Cursor
 * visibility and the replaceable sleep function are process-wide, each behind its own mutex, while
 * the limiter's two flags are atomics because triggers and ticks may come from different threads.
 */
#include "components/system/InstAppControl.h"

#include <chrono>
#include <mutex>
#include <thread>
#include <utility>

#include "base/ApplicationQuit.h"
#include "base/LockOrder.h"
#include "base/RunMode.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "drawing/DrawingHelpers.h"
#include "engine/EngineServices.h"
#include "engine/Synth.h"
#include "platform/win/CursorServices.h"
#include "platform/win/RunLoop.h"

// ---------------------------------------------------------------------------
// CInstQuitExe

void CInstQuitExe::L2R_TriggerId(uint32_t, int) {
    if (RunMode.load() != 1 && !RunModeOverride.load())
        return;
    RequestApplicationQuit();
}

// ---------------------------------------------------------------------------
// CInstRedrawLimiter

namespace {

// With no GUI run loop the caller counts as the GUI thread, so Pass tries the lock instead of
// waiting for it.
bool OnGuiThread() {
    RunLoop* loop = FindGuiRunLoop();
    return loop == nullptr || loop->IsGuiThread();
}

// Run modes 2 to 4 need an open editor, or the override, for a redraw to be worth sending; other
// modes pass without either.
bool PassesTriggers(const CSynth* engine) {
    const int32_t mode = RunMode.load();
    const bool pluginMode = mode >= 2 && mode <= 4;
    return !pluginMode || RunModeOverride.load() || (engine != nullptr && engine->m_editorOpen != 0);
}

}  // namespace

bool CInstRedrawLimiter::Pass(bool underTickLock) {
    CSynth* engine = GetSynth();
    // Without an engine there is no lock to take, and under the tick the caller already holds it,
    // so both cases send directly.
    if (engine == nullptr || underTickLock) {
        m_outputs[0]->SendTrigger(NewTriggerId());
        return true;
    }
    // Taking the GUI lock while holding one ranked after it would reverse the lock order and could
    // deadlock.
    if (HoldsLockAfter(LockRank::Gui))
        return false;
    // The GUI thread must not block here, so a busy lock makes it return false; other threads wait
    // their turn.
    GuiLockGuard lock(engine, OnGuiThread() ? GuiLockGuard::Try : GuiLockGuard::Wait);
    if (!lock.OwnsLock())
        return false;
    m_outputs[0]->SendTrigger(NewTriggerId());
    return true;
}

void CInstRedrawLimiter::L2R_TriggerId(uint32_t, int) {
    CSynth* engine = GetSynth();
    // A preset or program change in progress redraws at once; nothing else changes.
    if (engine != nullptr && engine->GetServices() != nullptr && engine->GetServices()->m_programChanging != 0) {
        // Where the lock may not be taken (under the stream lock), the next
        // tick passes it rather than losing it.
        if (!Pass(false)) {
            // Both flags are needed: Tick returns early when m_passed is 0, whatever m_pending
            // says.
            m_pending = 1;
            m_passed = 1;
        }
        return;
    }
    if (!PassesTriggers(engine))
        return;
    // Closing the gate beforehand sends this trigger down the pending branch, so it waits for the
    // tick.
    if (g_deferRedraw.load() != 0)
        m_passed = 1;
    if (engine == nullptr) {
        m_passed = 0;
        return;
    }
    // Three triggers within one tick: the first is sent and sets m_passed to 1, the next two just
    // set m_pending, and Tick sends one more. Three in, two out.
    if (m_passed == 0) {
        m_pending = Pass(false) ? 0 : 1;
    } else {
        m_pending = 1;
    }
    // While the init depth is not 0 the gate stays open, so the next trigger tries Pass again
    // instead of being folded.
    m_passed = engine->m_initDepth == 0 ? 1 : 0;
}

// The ticker holds the engine's redraw lock around this.
void CInstRedrawLimiter::Tick() {
    if (m_passed == 0)
        return;
    CSynth* engine = GetSynth();
    if (engine != nullptr && m_pending != 0) {
        if (engine->m_initDepth == 0)
            Pass(true);
        // Cleared even when the init depth held the trigger back; it is not carried over to a
        // later tick.
        m_pending = 0;
    }
    m_passed = 0;
}

// ---------------------------------------------------------------------------
// CInstRedrawsSuspended

bool CInstRedrawsSuspended::R2L_GetBoolean(uint32_t, int) {
    const CSynth* engine = GetSynth();
    return engine != nullptr && engine->m_initDepth > 0;
}

// ---------------------------------------------------------------------------
// CInstShowCursor

namespace {

// True at start; a new cursor component leaves it alone, or a cursor hidden
// by another component would stay hidden for good.
std::mutex g_cursorLock;
bool g_cursorShown = true;

}  // namespace

bool CInstShowCursor::IsCursorShown() {
    std::lock_guard<std::mutex> lock(g_cursorLock);
    return g_cursorShown;
}

void CInstShowCursor::L2R_TriggerId(uint32_t, int pin) {
    if (pin != 0)
        return;
    const bool show = m_inputs[0]->GetBoolean(NewTriggerId());
    std::lock_guard<std::mutex> lock(g_cursorLock);
    // With nothing linked to in 0, a trigger brings a hidden cursor back where it is, without
    // restoring a saved position.
    if (m_inputs[0]->GetLinkCount() == 0 && !g_cursorShown) {
        ShowCursor(true);
        g_cursorShown = true;
        return;
    }
    if (show) {
        if (g_cursorShown)
            return;
        // Moved before it is shown, so the cursor reappears already in place.
        if (m_restore != 0)
            SetCursorPos(m_savedX, m_savedY);
        ShowCursor(true);
        g_cursorShown = true;
        m_restore = 0;
        return;
    }
    if (!g_cursorShown)
        return;
    // Whether to restore is decided when hiding, from in 1; a later change of that input does not
    // affect the next show.
    m_restore = m_inputs[1]->GetBoolean(NewTriggerId()) ? 1 : 0;
    if (m_restore != 0) {
        POINT point{m_savedX, m_savedY};
        if (GetCursorPos(&point)) {
            m_savedX = point.x;
            m_savedY = point.y;
        }
    }
    ShowCursor(false);
    g_cursorShown = false;
}

// ---------------------------------------------------------------------------
// CInstSleep

namespace {

std::mutex g_sleepLock;
std::function<void(uint32_t)> g_sleep;

void SleepFor(uint32_t milliseconds) {
    std::function<void(uint32_t)> sleep;
    {
        // Copied under the lock and called after its release, so a long pause blocks neither other
        // sleepers nor SetSleepFunction.
        std::lock_guard<std::mutex> lock(g_sleepLock);
        sleep = g_sleep;
    }
    if (sleep) {
        sleep(milliseconds);
        return;
    }
    if (milliseconds > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

}  // namespace

void CInstSleep::SetSleepFunction(std::function<void(uint32_t)> sleep) {
    std::lock_guard<std::mutex> lock(g_sleepLock);
    g_sleep = std::move(sleep);
}

bool CInstSleep::TriggerOnLink(int) { return false; }

void CInstSleep::L2R_TriggerId(uint32_t id, int pin) {
    if (pin != 0)
        return;
    const int32_t milliseconds = m_inputs[1]->GetInt(NewTriggerId());
    // A negative pause is no pause.
    SleepFor(milliseconds > 0 ? static_cast<uint32_t>(milliseconds) : 0u);
    // Sent after the pause on the same thread with the incoming id, so whatever follows is delayed
    // as well.
    m_outputs[0]->SendTrigger(id);
}

// ---------------------------------------------------------------------------
// CInstSmooth

void CInstSmooth::L2R_Draw(uint32_t id, Gdiplus::Graphics& graphics, float zoom, float x, float y, int,
                           const Gdiplus::RectF* area) {
    CConnectorOut* output = ViewOutput();
    if (output == nullptr)
        return;
    const bool smooth = m_inputs[1]->GetBoolean(id);
    // An unlinked in 2 makes ClearType the opposite of smoothing: smoothing on gives false, off
    // gives true.
    const bool clearType = m_inputs[2]->GetLinkCount() != 0 ? m_inputs[2]->GetBoolean(id) : !smooth;
    if (smooth) {
        SmoothingScope scope(graphics, clearType);
        output->L2R_Draw(id, graphics, zoom, x, y, area);
    } else {
        SmoothingScope scope = SmoothingScope::ConstructNoSmoothing(graphics, clearType);
        output->L2R_Draw(id, graphics, zoom, x, y, area);
    }
}
