#include "components/system/InstCustomTimer.h"

#include <mutex>
#include <utility>

#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "platform/win/Diagnostics.h"
#include "platform/win/RunLoop.h"

namespace {

enum CustomTimerPin : int {
    kIntervalPin = 0,
    kStartPin = 1,
    kStopPin = 2,
};

constexpr const char* kInactiveTickText = "Error: Timer trigger when inactive";

}  // namespace

// What posted requests and ticks reach the component through. The mutex
// guards `timer` and the component's m_timer; it is a leaf: nothing is called
// out under it.
struct CInstCustomTimer::Anchor {
    std::mutex mutex;
    CInstCustomTimer* timer = nullptr;
    CSynth* engine = nullptr;
};

// The Windows timer while one runs. Its ticks take the engine's tick lock
// before they let go of the anchor, and a destructor off the GUI thread
// clears the anchor under that lock, so a tick that found the component keeps
// it alive until the tick ends.
class CInstCustomTimer::RunningTimer : public IWindowsTimer {
public:
    RunningTimer(std::shared_ptr<Anchor> anchor, int32_t interval) : m_anchor(std::move(anchor)) {
        m_timer.Start(*this, interval);
    }

    bool Is(const WindowsTimer& timer) const { return &timer == &m_timer; }
    int32_t GetInterval() const { return m_timer.GetInterval(); }

    void OnTimer(WindowsTimer& timer) override {
        // Locals only from here on: the tick may stop and delete this timer.
        const std::shared_ptr<Anchor> anchor = m_anchor;
        CInstCustomTimer* component = nullptr;
        GuiLockGuard* held = nullptr;
        {
            std::lock_guard<std::mutex> lock(anchor->mutex);
            component = anchor->timer;
            if (component == nullptr)
                return;
            // The GUI thread never waits for a GUI lock: a busy engine (a
            // load, a teardown) skips this tick.
            if (anchor->engine != nullptr && (held = TakeTickEngineLock(anchor->engine, false)) == nullptr)
                return;
        }
        component->OnTimer(timer);
        ReleaseTickEngineLock(held);
    }

private:
    std::shared_ptr<Anchor> m_anchor;
    WindowsTimer m_timer;
};

CInstCustomTimer::CInstCustomTimer(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y)
    : CInst(primitiveId, synth, parent, x, y), IAboutToCloseListener(synth), m_anchor(std::make_shared<Anchor>()) {
    m_anchor->timer = this;
    m_anchor->engine = synth;
    RegisterWithModule();
    IAboutToCloseListener::Subscribe();
}

CInstCustomTimer::~CInstCustomTimer() {
    Detach();
    IAboutToCloseListener::Unsubscribe();
    UnregisterFromModule();
}

// Clears the anchor and stops the timer: at once on the GUI thread, else
// posted there; meanwhile its ticks find no component.
void CInstCustomTimer::Detach() {
    RunLoop* loop = FindGuiRunLoop();
    const bool onGuiThread = loop == nullptr || loop->IsGuiThread();
    CSynth* engine = m_anchor->engine;
    // Off the GUI thread a tick of this component may be running: wait it out.
    GuiLockGuard* held = !onGuiThread && engine != nullptr ? TakeTickEngineLock(engine, true) : nullptr;
    std::shared_ptr<RunningTimer> timer;
    {
        std::lock_guard<std::mutex> lock(m_anchor->mutex);
        m_anchor->timer = nullptr;
        timer = std::move(m_timer);
    }
    ReleaseTickEngineLock(held);
    if (timer == nullptr || onGuiThread)
        return;
    // The posted task holds the only reference: the timer goes on the GUI thread.
    loop->Post([timer = std::move(timer)] {});
}

void CInstCustomTimer::Unplug() {
    OnUnplug();
    IAboutToCloseListener::Unsubscribe();
    UnregisterFromModule();
    CInst::Unplug();
}

// The timer is not restarted here: the next interval or start does that.
void CInstCustomTimer::Replug() {
    CInst::Replug();
    IAboutToCloseListener::Subscribe();
    RegisterWithModule();
}

void CInstCustomTimer::OnUnplug() {
    CInst::OnUnplug();
    Restart(0);
}

void CInstCustomTimer::OnAboutToClose() { Restart(0); }

bool CInstCustomTimer::TriggerOnLink(int) { return false; }

void CInstCustomTimer::L2R_TriggerId(uint32_t id, int pin) {
    switch (pin) {
        case kIntervalPin:
            Restart(m_inputs[kIntervalPin]->GetInt(id));
            return;
        case kStartPin: {
            const int32_t interval = m_inputs[kIntervalPin]->GetInt(id);
            m_active = true;
            Restart(interval);
            return;
        }
        case kStopPin:
            m_active = false;
            Restart(0);
            return;
        default:
            return;
    }
}

void CInstCustomTimer::OnTimer(WindowsTimer& timer) {
    if (m_timer == nullptr || !m_timer->Is(timer)) {
        // A tick on the GUI thread's timer may not wait for anyone.
        LogUnshownMessageBox(kInactiveTickText, "", MB_OK);
        return;
    }
    m_outputs[0]->SendTrigger(NewTriggerId());
}

int32_t CInstCustomTimer::GetRunningInterval() const {
    std::lock_guard<std::mutex> lock(m_anchor->mutex);
    return m_timer ? m_timer->GetInterval() : 0;
}

void CInstCustomTimer::Restart(int32_t interval) {
    RunLoop& loop = GuiRunLoop();
    if (loop.IsGuiThread()) {
        std::lock_guard<std::mutex> lock(m_anchor->mutex);
        RestartLocked(interval);
        return;
    }
    loop.Post([anchor = m_anchor, interval] {
        std::lock_guard<std::mutex> lock(anchor->mutex);
        if (anchor->timer != nullptr)
            anchor->timer->RestartLocked(interval);
    });
}

void CInstCustomTimer::RestartLocked(int32_t interval) {
    m_timer.reset();
    if (m_active && interval >= 1)
        m_timer = std::make_unique<RunningTimer>(m_anchor, interval);
}
