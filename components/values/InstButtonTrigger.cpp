#include "components/values/InstButtonTrigger.h"

#include "core/ConnectorOut.h"
#include "core/GuiMouseEvent.h"
#include "core/PropertyPanel.h"
#include "platform/gdiplus/Graphics.h"

namespace {

// Older records hold no property record: the button has no panel.
constexpr short kPropertyRecordVersion = 59;

}  // namespace

void CInstButtonTrigger::LoadBinData(CArchive& ar, short version) {
    if (version >= kPropertyRecordVersion)
        CInstProperty::LoadBinData(ar, version);
}

GuiItem* CInstButtonTrigger::GetGuiItemAt(const Gdiplus::PointF& point) {
    if (point.X < 1.0f || point.X >= 3.0f || point.Y < 2.0f || point.Y >= 4.0f)
        return nullptr;
    // The editor hands the item back unread: it only routes the click to OnGuiMouse.
    m_guiItem = -1;
    return reinterpret_cast<GuiItem*>(&m_guiItem);
}

void CInstButtonTrigger::OnGuiMouse(GuiMouseEvent* event) {
    if (event != nullptr && event->kind == GuiMouseEvent::kLeftDown)
        m_outputs[0]->SendTrigger(NewTriggerId());
}

void CInstButtonTrigger::OnEditChanged(uint32_t id, uint8_t) {
    if (m_panel)
        m_outputs[0]->SendTrigger(id);
}

void CInstButtonTrigger::CreateEditor() {
    CreateEditorFrom(kEditorResource);
}
