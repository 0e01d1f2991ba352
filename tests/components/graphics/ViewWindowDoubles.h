// A component below a view window: keeps the mouse records, draws and
// area changes that reach its View input, answers cursor questions with a
// cursor code, and sends redraws and area questions up to the window.
#pragma once

#include <memory>
#include <vector>

#include "catalogue/ConnectorTypes.h"
#include "core/ConnectorIn.h"
#include "core/GuiItems.h"
#include "core/GuiMouseEvent.h"
#include "core/Inst.h"
#include "core/InstCustom.h"
#include "core/InstModuleGui.h"

class ViewWindowSink : public CInst {
public:
    struct Draw {
        float zoom, x, y;
        Gdiplus::RectF update;
    };

    explicit ViewWindowSink(CInstCustom* parent) : CInst(0, nullptr, parent, 0, 0) {
        m_inputs.push_back(std::make_unique<CConnectorIn>(this, 0, 0, 0));
        m_inputs.back()->SetType(ConnectorType::View);
        parent->GetContents().AddInst(this);
    }

    // A press takes the capture, as the capture component does: captured
    // releases and moves follow only capturing links.
    void L2R_Mouse(uint32_t id, GuiMouseEvent* event, int) override {
        seen.push_back(*event);
        if (event->kind == GuiMouseEvent::kLeftDown)
            m_inputs[0]->R2L_CaptureMouse(id);
    }
    void L2R_Draw(uint32_t, Gdiplus::Graphics&, float zoom, float x, float y, int,
                  const Gdiplus::RectF* update) override {
        draws.push_back({zoom, x, y, update != nullptr ? *update : Gdiplus::RectF{}});
    }
    void L2R_ViewAreaChanged(uint32_t, int) override { ++areaChanges; }
    MousePositionInfo* L2R_GetMousePositionInfo(uint32_t, const Gdiplus::PointF&, int) override {
        if (cursorCode < 0)
            return nullptr;
        m_info.m_owner = this;
        m_info.m_cursor = cursorCode;
        return &m_info;
    }

    void Redraw() { m_inputs[0]->R2L_Redraw(NewTriggerId()); }
    void RedrawArea(const Gdiplus::RectF& area) { m_inputs[0]->R2L_RedrawArea(NewTriggerId(), area); }
    Gdiplus::RectF* ViewArea() { return m_inputs[0]->R2L_GetViewArea(NewTriggerId()); }
    CSchematicControlArea* WndArea(const Gdiplus::RectF& area, float zoom) {
        return m_inputs[0]->R2L_GetWndArea(NewTriggerId(), &area, zoom);
    }

    std::vector<GuiMouseEvent> seen;
    std::vector<Draw> draws;
    int areaChanges = 0;
    // The cursor code answered; none below 0.
    int cursorCode = -1;

private:
    MousePositionInfo m_info;
};
