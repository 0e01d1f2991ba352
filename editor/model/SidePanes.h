// The navigator and property panes as the schematic modifier sees them:
// what it tells them, kept in order so that the drawing panes can follow.
#pragma once

#include <string>
#include <vector>

class CSchematicModifier;

class CNavigatorPane {
public:
    void SetModifier(CSchematicModifier* modifier);
    void RebuildLevels();
    void ScrollToLevel(int level, bool animate);
    // All levels, or the current level only.
    void Refresh(bool currentLevelOnly);
    void SetTracking(bool tracking);

    CSchematicModifier* GetModifier() const { return m_modifier; }
    bool IsTracking() const { return m_tracking; }
    // One line per call: "modifier", "rebuild", "level 2 animated", ...
    const std::vector<std::string>& Calls() const { return m_calls; }
    void ClearCalls() { m_calls.clear(); }

private:
    CSchematicModifier* m_modifier = nullptr;
    bool m_tracking = false;
    std::vector<std::string> m_calls;
};

class CPropertyPane {
public:
    void SetModifier(CSchematicModifier* modifier);
    void SetZoom(float zoom);
    void SetItem(int item, int frontPanelEdit);

    CSchematicModifier* GetModifier() const { return m_modifier; }
    const std::vector<std::string>& Calls() const { return m_calls; }
    void ClearCalls() { m_calls.clear(); }

private:
    CSchematicModifier* m_modifier = nullptr;
    std::vector<std::string> m_calls;
};
