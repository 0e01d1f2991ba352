// The base of components on a view chain: every view operation it does not
// handle itself goes on unchanged, downstream through output 0 and upstream
// through input 0. A component without such a pin overrides what would use it.
#pragma once

#include "core/Inst.h"

class CInstViewBase : public CInst {
public:
    using CInst::CInst;

    CSchematicControlArea* R2L_GetWndArea(uint32_t id, const Gdiplus::RectF* area, float zoom, int pin) override;
    void R2L_CaptureMouse(uint32_t id, CLink* link, int pin) override;
    void R2L_ReleaseMouse(uint32_t id, int pin) override;
    MousePositionInfo* L2R_GetMousePositionInfo(uint32_t id, const Gdiplus::PointF& point, int pin) override;
    void R2L_Redraw(uint32_t id, int pin) override;
    void R2L_RedrawArea(uint32_t id, const Gdiplus::RectF& area, int pin) override;
    void L2R_GetGuiItems(uint32_t id, std::vector<GuiItemRef*>& items, int pin) override;
    void L2R_Mouse(uint32_t id, GuiMouseEvent* event, int pin) override;
    void L2R_Draw(uint32_t id, Gdiplus::Graphics& graphics, float zoom, float x, float y, int pin,
                  const Gdiplus::RectF* area) override;
    void L2R_GetWirelessOuts(uint32_t id, std::vector<CInstWirelessOut*>& outs, int pin) override;
    Gdiplus::RectF* R2L_GetViewArea(uint32_t id, int pin) override;
    void L2R_ViewAreaChanged(uint32_t id, int pin) override;
    CInstModuleGui* R2L_GetViewTarget(uint32_t id, int pin) override;

protected:
    // The pins the relays use; null when the component has none.
    CConnectorIn* ViewInput() const;
    CConnectorOut* ViewOutput() const;
};
