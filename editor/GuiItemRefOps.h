// What the editor does with a front-panel item reference: its area in the
// edited panel's grid squares (through the chain of enclosing panel items),
// its edge-alignment bits and the label of the module that owns it. Every
// operation is safe on a reference without a panel.
#pragma once

#include <cstdint>
#include <vector>

#include "core/GuiItems.h"
#include "core/InstModuleGui.h"
#include "platform/mfc/String.h"

namespace gui_item {

// All zeros without a panel.
PanelRect GetArea(const GuiItemRef& item);
void SetArea(const GuiItemRef& item, const PanelRect& area);
void OffsetAll(const std::vector<GuiItemRef>& items, float dx, float dy);
bool HasEdgeFlag(const GuiItemRef& item, uint8_t bits);
void SetEdgeFlag(const GuiItemRef& item, uint8_t bits, bool on);
CString GetModuleLabel(const GuiItemRef& item);
// Everything a panel stores of itself. An edit that goes through the
// panel's setters also refits its box, snap bits and anchor; giving the
// record back returns the stored bytes exactly.
struct GuiRecord {
    CInstModuleGui* gui = nullptr;
    float positionX = 0.0f;
    float positionY = 0.0f;
    float boxWidth = 0.0f;
    float boxHeight = 0.0f;
    uint8_t alignment = 0;
    uint8_t snap = 0;
    PanelRect inner;
    bool hasAnchor = false;
    PanelRect anchor;
    bool draw = true;
};
GuiRecord SaveRecord(CInstModuleGui* gui);
void RestoreRecord(const GuiRecord& record);

inline bool SameItem(const GuiItemRef& a, const GuiItemRef& b) { return a.m_panel == b.m_panel; }

}  // namespace gui_item
