// Drag and file-drop components. The drags (all but the absolute one) take
// the mouse at the left press and let it go at the release; the accumulating
// ones turn the distance dragged into values between limits and may hide the
// cursor and put it back at its start whenever it nears the screen's edge.
#pragma once

#include <cstdint>
#include <vector>

#include "core/GuiMouseEvent.h"
#include "core/Inst.h"
#include "engine/AboutToClose.h"
#include "platform/mfc/String.h"
#include "platform/win/CursorServices.h"

// What every capturing drag shares: the cursor hidden for the drag, and
// giving everything back when the drag is cut short (destroyed, unplugged,
// the engine closing) so that no hidden cursor or stale holder stays behind.
class CInstMouseDragBase : public CInst, public IAboutToCloseListener {
public:
    CInstMouseDragBase(short id, CSynth* engine, CInstCustom* parent, short x, short y);
    ~CInstMouseDragBase() override;

    void Unplug() override;
    void Replug() override;
    void OnAboutToClose() override;

    bool IsDragging() const { return m_dragging != 0; }
    int CursorMode() const { return m_cursorMode; }

protected:
    // Reads the start point and, for modes other than 0, hides the cursor.
    void BeginCursor(int mode);
    // Shows the cursor again and, in mode 1, puts it back at the start.
    void EndCursor();
    void Abandon();

    POINT m_startCursor;
    uint8_t m_dragging = 0;
    int m_cursorMode = 0;
    bool m_cursorHidden = false;
};

// Position while dragged; output 2 tells whether a drag runs.
class CInstMouseDrag : public CInstMouseDragBase {
public:
    using CInstMouseDragBase::CInstMouseDragBase;

    void L2R_Mouse(uint32_t id, GuiMouseEvent* event, int pin) override;
    float R2L_GetFloat(uint32_t id, int pin) override;
    int32_t R2L_GetInt(uint32_t id, int pin) override;
    bool R2L_GetBoolean(uint32_t id, int pin) override;

private:
    float m_x = 0.0f;
    float m_y = 0.0f;
};

// Position while dragged, taking no capture: it hears the drag only over a
// link that another component's capture flagged.
class CInstMouseDragAbs : public CInst {
public:
    using CInst::CInst;

    void L2R_Mouse(uint32_t id, GuiMouseEvent* event, int pin) override;
    float R2L_GetFloat(uint32_t id, int pin) override;
    int32_t R2L_GetInt(uint32_t id, int pin) override;

private:
    uint8_t m_dragging = 0;
    float m_x = 0.0f;
    float m_y = 0.0f;
};

// One axis: the value moves by the distance dragged times the scale.
class CInstMouseDragAcu : public CInstMouseDragBase {
public:
    CInstMouseDragAcu(short id, CSynth* engine, CInstCustom* parent, short x, short y, int axis);

    void L2R_Mouse(uint32_t id, GuiMouseEvent* event, int pin) override;
    void L2R_TriggerId(uint32_t id, int pin) override;
    float R2L_GetFloat(uint32_t id, int pin) override;
    int32_t R2L_GetInt(uint32_t id, int pin) override;
    bool R2L_GetBoolean(uint32_t id, int pin) override;
    void LoadBinData(CArchive& archive, short version) override;
    void SaveBinData(CArchive& archive) override;

    float GetValue() const { return m_value; }

private:
    float Coordinate(const GuiMouseEvent& event) const { return m_axis == 0 ? event.x : event.y; }
    // The screen cursor lies at or beyond the work area's near edge, or
    // within 5 pixels of its far edge, on this axis.
    bool NearEdge(const POINT& cursor) const;

    int m_axis;
    float m_base = 0.0f;
    float m_value = 0.0f;
    float m_start = 0.0f;
    float m_scaleInUse = 0.0f;
    int32_t m_lastTrigger = -1;
    RECT m_workArea;
};

class CInstMouseDragAcuX : public CInstMouseDragAcu {
public:
    CInstMouseDragAcuX(short id, CSynth* engine, CInstCustom* parent, short x, short y)
        : CInstMouseDragAcu(id, engine, parent, x, y, 0) {}
};

class CInstMouseDragAcuY : public CInstMouseDragAcu {
public:
    CInstMouseDragAcuY(short id, CSynth* engine, CInstCustom* parent, short x, short y)
        : CInstMouseDragAcu(id, engine, parent, x, y, 1) {}
};

// Both axes at once.
class CInstMouseDragAcuXY : public CInstMouseDragBase {
public:
    using CInstMouseDragBase::CInstMouseDragBase;

    void L2R_Mouse(uint32_t id, GuiMouseEvent* event, int pin) override;
    void L2R_TriggerId(uint32_t id, int pin) override;
    float R2L_GetFloat(uint32_t id, int pin) override;
    int32_t R2L_GetInt(uint32_t id, int pin) override;
    bool R2L_GetBoolean(uint32_t id, int pin) override;
    void LoadBinData(CArchive& archive, short version) override;
    void SaveBinData(CArchive& archive) override;

    float GetValue(int axis) const { return m_value[axis]; }

private:
    float m_base[2] = {0.0f, 0.0f};
    float m_value[2] = {0.0f, 0.0f};
    float m_start[2] = {0.0f, 0.0f};
    float m_scaleInUse[2] = {0.0f, 0.0f};
    int32_t m_lastTrigger[2] = {-1, -1};
    RECT m_workArea;
};

// Files dragged from the desktop over an area: offers to take those whose
// extension the filter names, up to a limit, and triggers when they drop.
class CInstMouseDropFiles : public CInst {
public:
    using CInst::CInst;

    void L2R_Mouse(uint32_t id, GuiMouseEvent* event, int pin) override;
    float R2L_GetFloat(uint32_t id, int pin) override;
    bool R2L_GetBoolean(uint32_t id, int pin) override;
    std::vector<CString>* R2L_GetStringArray(uint32_t id, int pin) override;

private:
    std::vector<CString> Accepted(uint32_t id, const GuiMouseEvent& event);

    float m_x = 0.0f;
    float m_y = 0.0f;
    std::vector<CString> m_files;
    uint8_t m_hovering = 0;
};

// The filter text as the drop component reads it: lower-case extensions
// with their full stop (".wav"); empty when every file is taken.
std::vector<CString> ParseExtensionFilter(const CString& text);
