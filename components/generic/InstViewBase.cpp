/*
 * Passes view calls along a chain of components: calls named L2R leave through the first output,
 * calls named R2L through the first input, with the id and the remaining arguments as they came.
 * The pin number in the last int parameter is ignored, so a call that arrives at another pin still
 * leaves through pin 0. Where the pin is absent the chain ends here: the methods that return a
 * pointer give null, and the others do nothing, so a list passed in to be filled keeps its
 * contents.
 */
#include "components/generic/InstViewBase.h"

#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"

// The pointer is borrowed from the pin list, which keeps ownership. The relays ask for it on every
// call and store nothing, so a changed pin list needs no update here.
CConnectorIn* CInstViewBase::ViewInput() const {
    return m_inputs.empty() ? nullptr : m_inputs[0].get();
}

CConnectorOut* CInstViewBase::ViewOutput() const {
    return m_outputs.empty() ? nullptr : m_outputs[0].get();
}

CSchematicControlArea* CInstViewBase::R2L_GetWndArea(uint32_t id, const Gdiplus::RectF* area, float zoom, int) {
    CConnectorIn* input = ViewInput();
    return input ? input->R2L_GetWndArea(id, area, zoom) : nullptr;
}

// The link goes no further than this component; the connector's call takes only the id.
void CInstViewBase::R2L_CaptureMouse(uint32_t id, CLink*, int) {
    if (CConnectorIn* input = ViewInput())
        input->R2L_CaptureMouse(id);
}

void CInstViewBase::R2L_ReleaseMouse(uint32_t id, int) {
    if (CConnectorIn* input = ViewInput())
        input->R2L_ReleaseMouse(id);
}

MousePositionInfo* CInstViewBase::L2R_GetMousePositionInfo(uint32_t id, const Gdiplus::PointF& point, int) {
    CConnectorOut* output = ViewOutput();
    return output ? output->L2R_GetMousePositionInfo(id, point) : nullptr;
}

void CInstViewBase::R2L_Redraw(uint32_t id, int) {
    if (CConnectorIn* input = ViewInput())
        input->R2L_Redraw(id);
}

void CInstViewBase::R2L_RedrawArea(uint32_t id, const Gdiplus::RectF& area, int) {
    if (CConnectorIn* input = ViewInput())
        input->R2L_RedrawArea(id, area);
}

void CInstViewBase::L2R_GetGuiItems(uint32_t id, std::vector<GuiItemRef*>& items, int) {
    if (CConnectorOut* output = ViewOutput())
        output->L2R_GetGuiItems(id, items);
}

void CInstViewBase::L2R_Mouse(uint32_t id, GuiMouseEvent* event, int) {
    if (CConnectorOut* output = ViewOutput())
        output->L2R_Mouse(id, event);
}

void CInstViewBase::L2R_Draw(uint32_t id, Gdiplus::Graphics& graphics, float zoom, float x, float y, int,
                             const Gdiplus::RectF* area) {
    if (CConnectorOut* output = ViewOutput())
        output->L2R_Draw(id, graphics, zoom, x, y, area);
}

void CInstViewBase::L2R_GetWirelessOuts(uint32_t id, std::vector<CInstWirelessOut*>& outs, int) {
    if (CConnectorOut* output = ViewOutput())
        output->L2R_GetWirelessOuts(id, outs);
}

Gdiplus::RectF* CInstViewBase::R2L_GetViewArea(uint32_t id, int) {
    CConnectorIn* input = ViewInput();
    return input ? input->R2L_GetViewArea(id) : nullptr;
}

void CInstViewBase::L2R_ViewAreaChanged(uint32_t id, int) {
    if (CConnectorOut* output = ViewOutput())
        output->L2R_ViewAreaChanged(id);
}

CInstModuleGui* CInstViewBase::R2L_GetViewTarget(uint32_t id, int) {
    CConnectorIn* input = ViewInput();
    return input ? input->R2L_GetViewTarget(id) : nullptr;
}
