/*
 * Turns the panel's mouse records into stored values and triggers. A record enters through
 * L2R_Mouse, which tests its kind, stores what it carries and only then fires outputs, so a
 * receiver that pulls during the trigger reads the new state. Taking and ending capture are free
 * functions over the engine's waiter list and input 0, so other mouse components can use them too.
 * The capture component instead sends the record itself on, changed in place.
 */
#include "components/graphics/InstMouse.h"

#include <cmath>

#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "engine/Synth.h"

namespace {

bool IsMove(const GuiMouseEvent* event) {
    return event->kind == GuiMouseEvent::kMove || event->kind == GuiMouseEvent::kMoveCaptured;
}

// An output the component lacks is skipped, and each call sends its own fresh id.
void Fire(CInst& component, int output) {
    if (output < component.GetOutputCount())
        component.m_outputs[output]->SendTrigger(component.NewTriggerId());
}

// The limit is the largest float below 2^31; casting a float beyond the int32 range is undefined,
// so such values, NaN and infinities give 0. Otherwise the fraction is cut towards zero: 2.9 gives
// 2 and -2.9 gives -2.
int32_t Truncated(float value) {
    if (!std::isfinite(value) || std::fabs(value) >= 2147483520.0f)
        return 0;
    return static_cast<int32_t>(value);
}

}  // namespace

// With X 10 and Width 5, x from 10 up to but not including 15 is inside, so areas that touch never
// share a point.
bool IsInsideArea(const Gdiplus::RectF& area, float x, float y) {
    return x >= area.X && x < area.X + area.Width && y >= area.Y && y < area.Y + area.Height;
}

void TakeMouseCapture(CInst& component) {
    if (CSynth* engine = component.GetSynth())
        engine->AddMouseUpWaiter(&component);
    if (component.GetInputCount() > 0)
        component.m_inputs[0]->R2L_CaptureMouse(component.NewTriggerId());
}

void EndMouseCapture(CInst& component) {
    if (CSynth* engine = component.GetSynth())
        engine->RemoveMouseUpWaiter(&component);
    if (component.GetInputCount() > 0)
        component.m_inputs[0]->R2L_ReleaseMouse(component.NewTriggerId());
}

void CInstMouseButton::L2R_Mouse(uint32_t, GuiMouseEvent* event, int) {
    if (event == nullptr || event->kind != m_kind)
        return;
    m_x = event->x;
    m_y = event->y;
    Fire(*this, 0);
    Fire(*this, 1);
    Fire(*this, 2);
    event->handled = true;
}

float CInstMouseButton::R2L_GetFloat(uint32_t, int pin) { return pin == 0 ? m_x : pin == 1 ? m_y
                                                                                           : 0.0f; }

void CInstMouseMove::L2R_Mouse(uint32_t, GuiMouseEvent* event, int) {
    if (event == nullptr || !IsMove(event))
        return;
    m_x = event->x;
    m_y = event->y;
    Fire(*this, 0);
    Fire(*this, 1);
}

float CInstMouseMove::R2L_GetFloat(uint32_t, int pin) { return pin == 0 ? m_x : pin == 1 ? m_y
                                                                                         : 0.0f; }

int32_t CInstMouseMove::R2L_GetInt(uint32_t id, int pin) { return pin < 2 ? Truncated(R2L_GetFloat(id, pin)) : 0; }

void CInstMouseOver::L2R_Mouse(uint32_t, GuiMouseEvent* event, int) {
    if (event == nullptr || !IsMove(event) || GetInputCount() < 2)
        return;
    // Pulled anew on each move, so an area that has moved or grown counts at once. Without an area
    // the flag keeps its value.
    const Gdiplus::RectF* area = m_inputs[1]->R2L_GetArea(NewTriggerId());
    if (area == nullptr)
        return;
    const bool inside = IsInsideArea(*area, event->x, event->y);
    if (inside == m_inside)
        return;
    m_inside = inside;
    Fire(*this, 0);
}

bool CInstMouseOver::R2L_GetBoolean(uint32_t, int pin) { return pin == 0 && m_inside; }

void CInstMouseWheel::L2R_Mouse(uint32_t, GuiMouseEvent* event, int) {
    if (event == nullptr || (event->kind != GuiMouseEvent::kWheel && event->kind != GuiMouseEvent::kWheelCaptured))
        return;
    m_wheel = event->wheel;
    event->handled = true;
    Fire(*this, 0);
}

float CInstMouseWheel::R2L_GetFloat(uint32_t, int pin) { return pin == 0 ? m_wheel : 0.0f; }

int32_t CInstMouseWheel::R2L_GetInt(uint32_t, int pin) { return pin == 0 ? Truncated(m_wheel) : 0; }

CInstMouseCapture::~CInstMouseCapture() {
    if (m_captured != 0)
        if (CSynth* engine = GetSynth())
            engine->ReleaseMouseCapture();
}

// Both pins share one last id, so an id that reaches pin 1 and then pin 2 acts only on the first.
void CInstMouseCapture::L2R_TriggerId(uint32_t id, int pin) {
    if (!IsNewTriggerId(id, m_lastTrigger))
        return;
    if (pin == 1) {
        m_captured = 1;
        if (CSynth* engine = GetSynth())
            engine->CaptureMouse();
        TakeMouseCapture(*this);
    } else if (pin == 2) {
        Release();
    }
}

void CInstMouseCapture::Release() {
    if (CSynth* engine = GetSynth())
        engine->ReleaseMouseCapture();
    EndMouseCapture(*this);
    m_captured = 0;
}

// Taken out of the schematic while it holds the mouse: it lets go, so the
// window does not keep the pointer for a component that is gone.
void CInstMouseCapture::Unplug() {
    if (m_captured != 0) {
        if (CSynth* engine = GetSynth()) {
            engine->ReleaseMouseCapture();
            engine->RemoveMouseUpWaiter(this);
        }
        m_captured = 0;
    }
    CInst::Unplug();
}

void CInstMouseCapture::L2R_Mouse(uint32_t id, GuiMouseEvent* event, int) {
    if (event == nullptr)
        return;
    // The kinds are rewritten for what follows: CInstMouseLUp, for example, accepts kLeftUp but
    // not kLeftUpCaptured. While nothing is held here, captured kinds pass unchanged.
    if (m_captured != 0) {
        if (event->kind == GuiMouseEvent::kMoveCaptured)
            event->kind = GuiMouseEvent::kMove;
        else if (event->kind == GuiMouseEvent::kLeftUpCaptured)
            event->kind = GuiMouseEvent::kLeftUp;
    }
    if (!m_outputs.empty())
        m_outputs[0]->L2R_Mouse(id, event);
}
