#pragma once

#include <atomic>

#include "core/ConnectorOut.h"
#include "core/Inst.h"
#include "engine/AboutToClose.h"
#include "engine/Ticker.h"

// A ticking component the creation table starts once it is whole.
class ITickerStart {
public:
    virtual ~ITickerStart() = default;
    virtual void StartTicking() = 0;
};

// Starts the ticker of a component made off the GUI thread; nothing for
// other components.
void StartTickerOf(CInst* component);

// A component that ticks every N milliseconds on the GUI thread while it is
// attached to an engine. It leaves the ticker when unplugged, disposed,
// destroyed or told that the engine is about to close.
// A pass on the GUI thread must never tick it half built or half destroyed:
// made off the GUI thread it ticks only once the creation table starts it,
// after the derived constructors; disposed, it leaves before any destructor.
template <int N>
class CInstTickerBase : public CInst, public IWindowsTicker<N>, public IAboutToCloseListener, public ITickerStart {
public:
    CInstTickerBase(short id, CSynth* engine, CInstCustom* parent, short x, short y)
        : CInst(id, engine, parent, x, y), IAboutToCloseListener(GetSynth()) {
        RegisterWithModule();
        IAboutToCloseListener::Subscribe();
        if (GetSynth() == nullptr || IsOnGuiThread())
            SubscribeTicker();
        else
            m_startPending = true;
    }

    void StartTicking() override {
        if (!m_startPending) return;
        m_startPending = false;
        SubscribeTicker();
    }

    // A pass may be ticking it on the GUI thread: it leaves before the
    // derived destructors run.
    void Dispose() override {
        m_startPending = false;
        UnsubscribeTicker();
        CInst::Dispose();
    }

    ~CInstTickerBase() override {
        UnsubscribeTicker();
        IAboutToCloseListener::Unsubscribe();
        UnregisterFromModule();
    }

    void Unplug() override {
        OnUnplug();
        IAboutToCloseListener::Unsubscribe();
        UnregisterFromModule();
        CInst::Unplug();
    }

    // The base Replug already runs OnReplug; running it again would subscribe
    // the component twice and make it tick twice per period.
    void Replug() override {
        CInst::Replug();
        IAboutToCloseListener::Subscribe();
        RegisterWithModule();
    }

    void OnUnplug() override {
        m_startPending = false;
        UnsubscribeTicker();
        CInst::OnUnplug();
    }

    void OnReplug() override {
        CInst::OnReplug();
        SubscribeTicker();
    }

    void OnAboutToClose() override { UnsubscribeTicker(); }
    uint8_t IsStillClosing() override { return 0; }

    // Sends a trigger with a fresh id on the first output.
    void Tick() override {
        if (!m_outputs.empty()) m_outputs[0]->SendTrigger(NewTriggerId());
    }

    bool IsTickerSubscribed() const { return m_tickerSubscribed; }

private:
    // Subclasses whose own OnUnplug keeps the subscription still run this
    // OnReplug: a second subscription would tick the component twice a period.
    void SubscribeTicker() {
        CSynth* engine = GetSynth();
        if (engine == nullptr || m_tickerSubscribed) return;
        this->m_tickEngine = engine;
        m_tickerSubscribed = true;
        CentralTicker<N>::Instance().Subscribe(this);
    }

    // A component that never reached an engine never touched the GUI thread's
    // lists, so it may be built and destroyed on any thread.
    void UnsubscribeTicker() {
        m_tickerSubscribed = false;
        if (this->m_tickEngine != nullptr) CentralTicker<N>::Instance().Unsubscribe(this);
    }

    bool m_tickerSubscribed = false;
    // Made off the GUI thread and not yet started.
    bool m_startPending = false;
};

class CInstTicker10 : public CInstTickerBase<10> {
public:
    using CInstTickerBase<10>::CInstTickerBase;
};

class CInstTicker25 : public CInstTickerBase<25> {
public:
    using CInstTickerBase<25>::CInstTickerBase;
    CString GetTitle() override;
    CString GetHelpText() override;
};

class CInstTicker40 : public CInstTickerBase<40> {
public:
    using CInstTickerBase<40>::CInstTickerBase;
    CString GetTitle() override;
    CString GetHelpText() override;
};

// Base of the components that redraw a view at most once per 10 ms tick
// while host or device messages are being delivered, and at once otherwise.
// Off the GUI thread (the audio or a device's thread) a redraw is only
// marked; the tick carries it out on the GUI thread.
class CInstDrawRedraw : public CInstTicker10 {
public:
    using CInstTicker10::CInstTicker10;

    virtual void RedrawNow() {}
    void RequestRedraw();
    // At once on the GUI thread; elsewhere marked for the next tick.
    void RedrawSoon();
    void Tick() override;
    bool IsRedrawPending() const { return m_redrawPending.load(); }

    // Views pass straight through: downstream over output 0, upstream over
    // input 0.
    void L2R_Draw(uint32_t id, Gdiplus::Graphics& graphics, float zoom, float x, float y, int pin,
                  const Gdiplus::RectF* area) override;
    void L2R_GetGuiItems(uint32_t id, std::vector<GuiItemRef*>& items, int pin) override;
    MousePositionInfo* L2R_GetMousePositionInfo(uint32_t id, const Gdiplus::PointF& point, int pin) override;
    void L2R_Mouse(uint32_t id, GuiMouseEvent* event, int pin) override;
    void L2R_ViewAreaChanged(uint32_t id, int pin) override;
    void L2R_GetWirelessOuts(uint32_t id, std::vector<CInstWirelessOut*>& outs, int pin) override;
    CSchematicControlArea* R2L_GetWndArea(uint32_t id, const Gdiplus::RectF* area, float zoom, int pin) override;
    void R2L_CaptureMouse(uint32_t id, CLink* link, int pin) override;
    void R2L_ReleaseMouse(uint32_t id, int pin) override;
    void R2L_Redraw(uint32_t id, int pin) override;
    void R2L_RedrawArea(uint32_t id, const Gdiplus::RectF& area, int pin) override;
    Gdiplus::RectF* R2L_GetViewArea(uint32_t id, int pin) override;
    CInstModuleGui* R2L_GetViewTarget(uint32_t id, int pin) override;

private:
    std::atomic<bool> m_redrawPending{false};
};
