// The navigator and property panes as the schematic modifier sees them:
// what it tells them, kept in order so that the drawing panes can follow,
// the navigator's strip of level cells with its scrolling, and the property
// pane's zoom position.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/gdiplus/Gdiplus.h"

class CSchematicModifier;

class CNavigatorPane {
public:
    CNavigatorPane();
    ~CNavigatorPane();
    CNavigatorPane(const CNavigatorPane&) = delete;
    CNavigatorPane& operator=(const CNavigatorPane&) = delete;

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

    // The client size; Layout places the scroll bar for it.
    void SetClientSize(float width, float height);
    void Layout();
    // Levels shown while no modifier is attached.
    void SetLevelCount(int count) { m_levelCount = count; }
    int GetLevelCount() const;
    int GetCellWidth() const;
    Gdiplus::RectF GetCellRect(int level) const;
    Gdiplus::RectF GetLabelRect(int level) const;
    float GetContentWidth() const;
    float GetMinimumOffset() const;

    // Answers the change applied to the offset.
    float ScrollBy(float dx);
    // Halves the distance each pass; the steps add up to the whole distance.
    void ScrollAnimated(float distance);
    float GetScrollOffset() const { return m_offset; }
    float GetPositionRatio() const { return m_positionRatio; }
    float GetVisibleFraction() const { return m_visibleFraction; }
    Gdiplus::RectF GetScrollBarRect() const { return m_scrollBar; }
    // The steps of the last animated scroll.
    const std::vector<float>& GetAnimationSteps() const { return m_steps; }

    // Draws the whole pane into the back buffer.
    void Render();
    Gdiplus::Bitmap* GetBackBuffer() const { return m_backBuffer.get(); }

private:
    int CurrentLevel() const;

    CSchematicModifier* m_modifier = nullptr;
    bool m_tracking = false;
    std::vector<std::string> m_calls;
    int m_levelCount = 1;
    float m_width = 0.0f;
    float m_height = 0.0f;
    float m_offset = 0.0f;
    float m_positionRatio = 0.0f;
    float m_visibleFraction = 1.0f;
    Gdiplus::RectF m_scrollBar;
    std::vector<float> m_steps;
    std::unique_ptr<Gdiplus::Bitmap> m_backBuffer;
    bool m_dirty = true;
};

class CPropertyPane {
public:
    void SetModifier(CSchematicModifier* modifier);
    void SetZoom(float zoom);
    void SetItem(int item, int frontPanelEdit);

    CSchematicModifier* GetModifier() const { return m_modifier; }
    const std::vector<std::string>& Calls() const { return m_calls; }
    void ClearCalls() { m_calls.clear(); }
    // 0 at zoom 1, 1 at zoom 200, on a logarithmic scale.
    float GetZoomPosition() const { return m_zoomPosition; }

private:
    CSchematicModifier* m_modifier = nullptr;
    std::vector<std::string> m_calls;
    float m_zoomPosition = 0.0f;
};

// The zoom control's position for a zoom; 0 for a zoom the scale cannot
// take (at or below 1 - 199/99, or not finite).
float ZoomPosition(float zoom);
