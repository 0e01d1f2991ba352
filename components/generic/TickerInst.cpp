/*
 * Supplies the ticker components' titles and help texts, and a redraw component that merges
 * repeated requests. A redraw either runs at once or sets the atomic m_redrawPending, which the
 * periodic Tick takes and carries out, so many requests between two ticks cost one redraw. View
 * calls are handed on unchanged, downstream through the first output and upstream through the
 * first input.
 */
#include "components/generic/TickerInst.h"

#include "base/RunMode.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "engine/Synth.h"
#include "platform/win/RunLoop.h"
#include "platform/win/StringTable.h"

void StartTickerOf(CInst* component) {
    // ITickerStart is no base of CInst, so a runtime cast is needed; it gives null for other
    // components and for a null pointer. A second call does nothing, because StartTicking clears
    // its pending flag.
    if (auto* ticker = dynamic_cast<ITickerStart*>(component)) ticker->StartTicking();
}

CString CInstTicker25::GetTitle() { return LoadResourceString(25749); }

CString CInstTicker25::GetHelpText() { return LoadResourceString(25750); }

CString CInstTicker40::GetTitle() { return LoadResourceString(26247); }

CString CInstTicker40::GetHelpText() { return LoadResourceString(26248); }

namespace {

// Without a GUI run loop nothing else paints, so the caller may.
bool OnGuiThread() {
    RunLoop* loop = FindGuiRunLoop();
    return loop == nullptr || loop->IsGuiThread();
}

}  // namespace

void CInstDrawRedraw::RequestRedraw() {
    CSynth* engine = GetSynth();
    // Without an engine, or while m_initDepth is not 0, the request is dropped together with any
    // mark set earlier.
    if (engine == nullptr || engine->m_initDepth != 0) {
        m_redrawPending.store(false);
        return;
    }
    if (g_deferRedraw.load() != 0 || !OnGuiThread()) {
        m_redrawPending.store(true);
        return;
    }
    // Cleared before drawing, so the next tick does not repeat this redraw, while a request marked
    // during it survives.
    m_redrawPending.store(false);
    RedrawNow();
}

// Unlike RequestRedraw, this checks neither g_deferRedraw nor m_initDepth, and an immediate redraw
// leaves an existing mark in place. Off the GUI thread, a call without an engine is dropped.
void CInstDrawRedraw::RedrawSoon() {
    if (OnGuiThread())
        RedrawNow();
    else if (GetSynth() != nullptr)
        m_redrawPending.store(true);
}

// The mark is taken before the redraw, so a trigger during it marks again.
void CInstDrawRedraw::Tick() {
    if (!m_redrawPending.exchange(false)) return;
    CSynth* engine = GetSynth();
    // The mark is already gone here, so when these conditions fail the redraw is lost, not
    // postponed. The base Tick is not called, so this component sends no periodic trigger.
    if (engine != nullptr && engine->m_initDepth == 0 && (RunMode.load() < 2 || engine->m_editorOpen != 0)) RedrawNow();
}

void CInstDrawRedraw::L2R_Draw(uint32_t id, Gdiplus::Graphics& graphics, float zoom, float x, float y, int,
                               const Gdiplus::RectF* area) {
    if (!m_outputs.empty()) m_outputs[0]->L2R_Draw(id, graphics, zoom, x, y, area);
}

void CInstDrawRedraw::L2R_GetGuiItems(uint32_t id, std::vector<GuiItemRef*>& items, int) {
    if (!m_outputs.empty()) m_outputs[0]->L2R_GetGuiItems(id, items);
}

MousePositionInfo* CInstDrawRedraw::L2R_GetMousePositionInfo(uint32_t id, const Gdiplus::PointF& point, int) {
    // Null also stands for a missing output, so callers must check the result; the upstream
    // getters below do the same when there is no input.
    return m_outputs.empty() ? nullptr : m_outputs[0]->L2R_GetMousePositionInfo(id, point);
}

void CInstDrawRedraw::L2R_Mouse(uint32_t id, GuiMouseEvent* event, int) {
    if (!m_outputs.empty()) m_outputs[0]->L2R_Mouse(id, event);
}

void CInstDrawRedraw::L2R_ViewAreaChanged(uint32_t id, int) {
    if (!m_outputs.empty()) m_outputs[0]->L2R_ViewAreaChanged(id);
}

void CInstDrawRedraw::L2R_GetWirelessOuts(uint32_t id, std::vector<CInstWirelessOut*>& outs, int) {
    if (!m_outputs.empty()) m_outputs[0]->L2R_GetWirelessOuts(id, outs);
}

CSchematicControlArea* CInstDrawRedraw::R2L_GetWndArea(uint32_t id, const Gdiplus::RectF* area, float zoom, int) {
    return m_inputs.empty() ? nullptr : m_inputs[0]->R2L_GetWndArea(id, area, zoom);
}

void CInstDrawRedraw::R2L_CaptureMouse(uint32_t id, CLink*, int) {
    // The link is not passed on; the input connector receives only the id.
    if (!m_inputs.empty()) m_inputs[0]->R2L_CaptureMouse(id);
}

void CInstDrawRedraw::R2L_ReleaseMouse(uint32_t id, int) {
    if (!m_inputs.empty()) m_inputs[0]->R2L_ReleaseMouse(id);
}

void CInstDrawRedraw::R2L_Redraw(uint32_t id, int) {
    if (!m_inputs.empty()) m_inputs[0]->R2L_Redraw(id);
}

void CInstDrawRedraw::R2L_RedrawArea(uint32_t id, const Gdiplus::RectF& area, int) {
    if (!m_inputs.empty()) m_inputs[0]->R2L_RedrawArea(id, area);
}

Gdiplus::RectF* CInstDrawRedraw::R2L_GetViewArea(uint32_t id, int) {
    return m_inputs.empty() ? nullptr : m_inputs[0]->R2L_GetViewArea(id);
}

CInstModuleGui* CInstDrawRedraw::R2L_GetViewTarget(uint32_t id, int) {
    return m_inputs.empty() ? nullptr : m_inputs[0]->R2L_GetViewTarget(id);
}
