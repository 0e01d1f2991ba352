#pragma once
// The push button of the schematic: a click on its button, or a press of the
// push button in its properties panel, sends a trigger.

#include <cstdint>

#include "components/generic/InstProperty.h"

class CInstButtonTrigger : public CInstProperty {
public:
    static constexpr short kId = 17;
    static constexpr uint16_t kEditorResource = 4002;

    using CInstProperty::CInstProperty;

    void LoadBinData(CArchive& ar, short version) override;
    void OnGuiMouse(GuiMouseEvent* event) override;
    GuiItem* GetGuiItemAt(const Gdiplus::PointF& point) override;
    void OnEditChanged(uint32_t id, uint8_t tag) override;
    void CreateEditor() override;

private:
    int32_t m_guiItem = -1;
};
