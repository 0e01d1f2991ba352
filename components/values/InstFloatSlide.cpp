#include "components/values/InstFloatSlide.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <utility>

#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "platform/win/Diagnostics.h"
#include "platform/win/RunLoop.h"

namespace {

enum FloatSlidePin : int {
    kTargetPin = 0,
    kIntervalPin = 1,
    kFloatSlideStepPin = 2,
    kJumpPin = 3,
};

constexpr const char* kInactiveTickText = "Error: Timer trigger when inactive";

bool AnyNan(float a, float b, float c) {
    return std::isnan(a) || std::isnan(b) || std::isnan(c);
}

}  // namespace

// What posted requests and ticks reach the slide through. The mutex guards
// `slide` and the slide's m_timer; it is a leaf: nothing is called out under it.
struct CInstFloatSlide::Anchor {
    std::mutex mutex;
    CInstFloatSlide* slide = nullptr;
    CSynth* engine = nullptr;
};

// The Windows timer of one glide. Its ticks take the engine's tick lock
// before they let go of the anchor, and the destructor of a slide off the
// GUI thread clears the anchor under that lock, so a tick that found the
// slide keeps it alive until the tick ends.
class CInstFloatSlide::RunningTimer : public IWindowsTimer {
public:
    RunningTimer(std::shared_ptr<Anchor> anchor, int32_t interval) : m_anchor(std::move(anchor)) {
        m_timer.Start(*this, interval);
    }

    bool Is(const WindowsTimer& timer) const { return &timer == &m_timer; }

    void OnTimer(WindowsTimer& timer) override {
        // Locals only from here on: the tick may stop and delete this timer.
        const std::shared_ptr<Anchor> anchor = m_anchor;
        CInstFloatSlide* slide = nullptr;
        CSynth* engine = nullptr;
        GuiLockGuard* held = nullptr;
        {
            std::lock_guard<std::mutex> lock(anchor->mutex);
            slide = anchor->slide;
            engine = anchor->engine;
            if (slide == nullptr) return;
            // The GUI thread never waits for a GUI lock: a busy engine (a
            // load, a teardown) skips this tick, and the next one steps.
            if (engine != nullptr && (held = TakeTickEngineLock(engine, false)) == nullptr) return;
        }
        slide->OnTimer(timer);
        ReleaseTickEngineLock(held);
    }

private:
    std::shared_ptr<Anchor> m_anchor;
    WindowsTimer m_timer;
};

CInstFloatSlide::CInstFloatSlide(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y)
    : CInst(primitiveId, synth, parent, x, y), IAboutToCloseListener(synth), m_anchor(std::make_shared<Anchor>()) {
    m_anchor->slide = this;
    m_anchor->engine = synth;
    RegisterWithModule();
    IAboutToCloseListener::Subscribe();
    QueueInitAfterLoad();
}

CInstFloatSlide::~CInstFloatSlide() {
    Detach();
    IAboutToCloseListener::Unsubscribe();
    UnregisterFromModule();
}

// Clears the anchor and stops the timer: at once on the GUI thread, else
// posted there; meanwhile its ticks find no slide.
void CInstFloatSlide::Detach() {
    RunLoop* loop = FindGuiRunLoop();
    const bool onGuiThread = loop == nullptr || loop->IsGuiThread();
    CSynth* engine = m_anchor->engine;
    // Off the GUI thread a tick of this slide may be running: wait it out.
    const bool holdTickLock = !onGuiThread && engine != nullptr;
    GuiLockGuard* held = holdTickLock ? TakeTickEngineLock(engine, true) : nullptr;
    std::shared_ptr<RunningTimer> timer;
    {
        std::lock_guard<std::mutex> lock(m_anchor->mutex);
        m_anchor->slide = nullptr;
        timer = std::move(m_timer);
    }
    ReleaseTickEngineLock(held);
    if (timer == nullptr || onGuiThread) return;
    // The posted task holds the only reference: the timer goes on the GUI thread.
    loop->Post([timer = std::move(timer)] {});
}

void CInstFloatSlide::Unplug() {
    OnUnplug();
    IAboutToCloseListener::Unsubscribe();
    UnregisterFromModule();
    CInst::Unplug();
}

void CInstFloatSlide::Replug() {
    CInst::Replug();
    IAboutToCloseListener::Subscribe();
    RegisterWithModule();
}

void CInstFloatSlide::OnUnplug() {
    CInst::OnUnplug();
    Request(TimerRequest::Stop);
}

void CInstFloatSlide::OnAboutToClose() {
    Request(TimerRequest::Stop);
}

void CInstFloatSlide::OnInit() {
    const float target = m_inputs[kTargetPin]->GetFloat(NewTriggerId());
    m_target = target;
    m_initialised = true;
    m_current = target;
    m_interval = std::max(m_inputs[kIntervalPin]->GetInt(NewTriggerId()), 0);
    m_step = m_inputs[kFloatSlideStepPin]->GetFloat(NewTriggerId());
}

void CInstFloatSlide::OnInputLinksChanged(int) {
    for (int pin : {kTargetPin, kIntervalPin, kFloatSlideStepPin}) {
        if (m_inputs[pin]->GetLinkCount() == 0) {
            Request(TimerRequest::Stop);
            return;
        }
    }
}

float CInstFloatSlide::R2L_GetFloat(uint32_t, int) {
    return m_current;
}

void CInstFloatSlide::L2R_TriggerId(uint32_t id, int pin) {
    switch (pin) {
        case kTargetPin: {
            m_target = m_inputs[kTargetPin]->GetFloat(id);
            if (m_initialised.exchange(true)) {
                Request(TimerRequest::Restart);
                return;
            }
            // The first target is taken at once.
            Request(TimerRequest::Stop);
            m_current = m_target.load();
            m_outputs[0]->SendTrigger(NextTriggerId(id));
            return;
        }
        case kIntervalPin:
            m_interval = std::max(m_inputs[kIntervalPin]->GetInt(id), 0);
            Request(TimerRequest::Restart);
            return;
        case kFloatSlideStepPin:
            m_step = m_inputs[kFloatSlideStepPin]->GetFloat(id);
            Request(TimerRequest::StartWhenNeeded);
            return;
        case kJumpPin:
            m_current = m_inputs[kJumpPin]->GetFloat(id);
            return;
        default:
            return;
    }
}

void CInstFloatSlide::OnTimer(WindowsTimer& timer) {
    if (m_timer == nullptr || !m_timer->Is(timer)) {
        ShowMessageBox(kInactiveTickText, "", MB_OK);
        return;
    }
    const float current = m_current;
    const float target = m_target;
    const float step = std::fabs(m_step.load());
    if (AnyNan(current, target, step)) {
        Carry(TimerRequest::Stop);
        return;
    }
    const float signedStep = current > target ? -step : step;
    float next = signedStep > 0.0f ? std::min(current + signedStep, target) : std::max(current + signedStep, target);
    // A step too small to move the float would tick for ever.
    if (step != 0.0f && next == current) next = target;
    m_current = next;
    if (next == target || step == 0.0f) Carry(TimerRequest::Stop);
    m_outputs[0]->SendTrigger(NewTriggerId());
}

void CInstFloatSlide::Request(TimerRequest request) {
    RunLoop& loop = GuiRunLoop();
    if (loop.IsGuiThread()) {
        Carry(request);
        return;
    }
    loop.Post([anchor = m_anchor, request] {
        std::lock_guard<std::mutex> lock(anchor->mutex);
        if (anchor->slide == nullptr) return;
        if (request != TimerRequest::StartWhenNeeded) anchor->slide->StopTimerLocked();
        if (request != TimerRequest::Stop) anchor->slide->StartWhenNeededLocked();
    });
}

void CInstFloatSlide::Carry(TimerRequest request) {
    std::lock_guard<std::mutex> lock(m_anchor->mutex);
    if (request != TimerRequest::StartWhenNeeded) StopTimerLocked();
    if (request != TimerRequest::Stop) StartWhenNeededLocked();
}

void CInstFloatSlide::StopTimerLocked() {
    m_timer.reset();
}

void CInstFloatSlide::StartWhenNeededLocked() {
    const float current = m_current;
    const float target = m_target;
    const float step = m_step;
    const int32_t interval = m_interval;
    if (m_timer != nullptr || AnyNan(current, target, step)) return;
    if (current == target || step == 0.0f || interval == 0) return;
    m_timer = std::make_unique<RunningTimer>(m_anchor, interval);
}
