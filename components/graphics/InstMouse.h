// Mouse event components: each takes the panel's mouse records that reach
// its Mouse input and turns them into positions, wheel notches, a hover flag
// and triggers. The capture component holds the mouse between two triggers.
#pragma once

#include <cstdint>

#include "components/generic/InstViewBase.h"
#include "core/GuiMouseEvent.h"

// A button component: on its one accepted kind it keeps the position and
// triggers x, y and its trigger output, then marks the record handled.
class CInstMouseButton : public CInst {
public:
    CInstMouseButton(short id, CSynth* engine, CInstCustom* parent, short x, short y, int kind)
        : CInst(id, engine, parent, x, y), m_kind(kind) {}

    void L2R_Mouse(uint32_t id, GuiMouseEvent* event, int pin) override;
    float R2L_GetFloat(uint32_t id, int pin) override;

private:
    int m_kind;
    float m_x = 0.0f;
    float m_y = 0.0f;
};

class CInstMouseLDown : public CInstMouseButton {
public:
    CInstMouseLDown(short id, CSynth* engine, CInstCustom* parent, short x, short y)
        : CInstMouseButton(id, engine, parent, x, y, GuiMouseEvent::kLeftDown) {}
};

class CInstMouseLUp : public CInstMouseButton {
public:
    CInstMouseLUp(short id, CSynth* engine, CInstCustom* parent, short x, short y)
        : CInstMouseButton(id, engine, parent, x, y, GuiMouseEvent::kLeftUp) {}
};

class CInstMouseRDown : public CInstMouseButton {
public:
    CInstMouseRDown(short id, CSynth* engine, CInstCustom* parent, short x, short y)
        : CInstMouseButton(id, engine, parent, x, y, GuiMouseEvent::kRightDown) {}
};

class CInstMouseRUp : public CInstMouseButton {
public:
    CInstMouseRUp(short id, CSynth* engine, CInstCustom* parent, short x, short y)
        : CInstMouseButton(id, engine, parent, x, y, GuiMouseEvent::kRightUp) {}
};

class CInstMouseLDoubleClick : public CInstMouseButton {
public:
    CInstMouseLDoubleClick(short id, CSynth* engine, CInstCustom* parent, short x, short y)
        : CInstMouseButton(id, engine, parent, x, y, GuiMouseEvent::kLeftDoubleClick) {}
};

class CInstMouseRDoubleClick : public CInstMouseButton {
public:
    CInstMouseRDoubleClick(short id, CSynth* engine, CInstCustom* parent, short x, short y)
        : CInstMouseButton(id, engine, parent, x, y, GuiMouseEvent::kRightDoubleClick) {}
};

// Follows plain and pressed moves; never marks them handled, so components
// after it on the same output still see them.
class CInstMouseMove : public CInst {
public:
    using CInst::CInst;

    void L2R_Mouse(uint32_t id, GuiMouseEvent* event, int pin) override;
    float R2L_GetFloat(uint32_t id, int pin) override;
    int32_t R2L_GetInt(uint32_t id, int pin) override;

private:
    float m_x = 0.0f;
    float m_y = 0.0f;
};

// Whether the last move lay inside the area; triggers when that changes.
class CInstMouseOver : public CInstViewBase {
public:
    using CInstViewBase::CInstViewBase;

    void L2R_Mouse(uint32_t id, GuiMouseEvent* event, int pin) override;
    bool R2L_GetBoolean(uint32_t id, int pin) override;

private:
    bool m_inside = false;
};

// The wheel in notches (one notch away from the user is 1.0).
class CInstMouseWheel : public CInst {
public:
    using CInst::CInst;

    void L2R_Mouse(uint32_t id, GuiMouseEvent* event, int pin) override;
    float R2L_GetFloat(uint32_t id, int pin) override;
    int32_t R2L_GetInt(uint32_t id, int pin) override;

private:
    float m_wheel = 0.0f;
};

// Takes the mouse on a trigger and releases it on another; while it holds
// it, pressed moves and releases pass on as plain ones.
class CInstMouseCapture : public CInst {
public:
    using CInst::CInst;
    ~CInstMouseCapture() override;

    void L2R_TriggerId(uint32_t id, int pin) override;
    void L2R_Mouse(uint32_t id, GuiMouseEvent* event, int pin) override;
    void Unplug() override;

    bool IsCaptured() const { return m_captured != 0; }

private:
    void Release();

    int32_t m_lastTrigger = -1;
    int m_captured = 0;
};

// Capture as the mouse components take and end it: the engine's holder and
// waiter list, and the request up through the Mouse input (input 0).
void TakeMouseCapture(CInst& component);
void EndMouseCapture(CInst& component);

// Position inside an area: left and top edges inside, right and bottom outside.
bool IsInsideArea(const Gdiplus::RectF& area, float x, float y);
