// A panel stand-in for mouse tests: its View output sends records down the
// chain as a front panel does (through the links, so captured links count),
// and it keeps every capture, release and redraw that comes back up.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "catalogue/ConnectorTypes.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "core/GuiMouseEvent.h"
#include "core/Inst.h"
#include "core/InstCustom.h"

class PanelDouble : public CInst {
public:
    PanelDouble(CSynth* engine, CInstCustom* parent, int type = ConnectorType::View)
        : CInst(0, engine, parent, 0, 0) {
        m_outputs.push_back(std::make_unique<CConnectorOut>(this, 0, 0, 0));
        m_outputs.back()->SetType(type);
        parent->GetContents().AddInst(this);
    }

    // One record of the kind at the position, sent with a fresh id; the record
    // as it came back.
    GuiMouseEvent Send(int kind, float x, float y, float wheel = 0.0f, std::vector<std::string> files = {}) {
        GuiMouseEvent event;
        event.kind = kind;
        event.x = x;
        event.y = y;
        event.wheel = wheel;
        event.files = std::move(files);
        m_outputs[0]->L2R_Mouse(NewTriggerId(), &event);
        return event;
    }

    void R2L_CaptureMouse(uint32_t, CLink*, int) override { ++captures; }
    void R2L_ReleaseMouse(uint32_t, int) override { ++releases; }
    void R2L_Redraw(uint32_t, int) override { ++redraws; }
    void R2L_RedrawArea(uint32_t, const Gdiplus::RectF& area, int) override { areas.push_back(area); }

    int captures = 0;
    int releases = 0;
    int redraws = 0;
    std::vector<Gdiplus::RectF> areas;
};

// A component at the end of a chain that keeps the records reaching it.
class MouseSink : public CInst {
public:
    explicit MouseSink(CInstCustom* parent, bool handles = false) : CInst(0, nullptr, parent, 0, 0), m_handles(handles) {
        m_inputs.push_back(std::make_unique<CConnectorIn>(this, 0, 0, 0));
        m_inputs.back()->SetType(ConnectorType::View);
        parent->GetContents().AddInst(this);
    }

    void L2R_Mouse(uint32_t, GuiMouseEvent* event, int) override {
        seen.push_back(*event);
        if (m_handles)
            event->handled = true;
    }
    MousePositionInfo* L2R_GetMousePositionInfo(uint32_t, const Gdiplus::PointF& point, int) override {
        points.push_back(point);
        return nullptr;
    }
    void L2R_Draw(uint32_t, Gdiplus::Graphics&, float, float, float, int, const Gdiplus::RectF*) override { ++draws; }

    std::vector<GuiMouseEvent> seen;
    std::vector<Gdiplus::PointF> points;
    int draws = 0;

private:
    bool m_handles;
};
