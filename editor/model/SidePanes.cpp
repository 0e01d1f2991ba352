#include "editor/model/SidePanes.h"

#include <cstdio>

namespace {

std::string Number(float value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", static_cast<double>(value));
    return text;
}

}  // namespace

void CNavigatorPane::SetModifier(CSchematicModifier* modifier) {
    m_modifier = modifier;
    m_calls.push_back(modifier ? "modifier" : "no modifier");
}

void CNavigatorPane::RebuildLevels() {
    m_calls.push_back("rebuild");
}

void CNavigatorPane::ScrollToLevel(int level, bool animate) {
    m_calls.push_back("level " + std::to_string(level) + (animate ? " animated" : ""));
}

void CNavigatorPane::Refresh(bool currentLevelOnly) {
    m_calls.push_back(currentLevelOnly ? "redraw current" : "redraw all");
}

void CNavigatorPane::SetTracking(bool tracking) {
    m_tracking = tracking;
    m_calls.push_back(tracking ? "tracking on" : "tracking off");
}

void CPropertyPane::SetModifier(CSchematicModifier* modifier) {
    m_modifier = modifier;
    m_calls.push_back(modifier ? "modifier" : "no modifier");
}

void CPropertyPane::SetZoom(float zoom) {
    m_calls.push_back("zoom " + Number(zoom));
}

void CPropertyPane::SetItem(int item, int frontPanelEdit) {
    m_calls.push_back("item " + std::to_string(item) + " " + std::to_string(frontPanelEdit));
}
