// The navigator and property panes as the schematic modifier sees them:
// what it tells them, kept in order so that the drawing panes can follow,
// the navigator's strip of level cells with its scrolling, and the property
// pane's zoom position.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "editor/toolbox/Button.h"
#include "platform/gdiplus/Gdiplus.h"
#include "platform/mfc/String.h"
#include "platform/win/WindowBackend.h"

class CSchematicModifier;
class PlatformWindow;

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
    bool IsDirty() const { return m_dirty; }

    // The pane's window: a click on a cell shows that level, the wheel
    // scrolls the strip, and a move marks the level under the pointer.
    bool CreateWindow(NativeWindowId parent, const WindowBounds& bounds, WindowBackend& backend);
    PlatformWindow* GetWindow() const { return m_window.get(); }
    void SetWindowBounds(const WindowBounds& bounds);
    // Renders first when dirty, then shows the back buffer on the window.
    void Paint();
    // The level whose cell holds the client point; -1 for none.
    int LevelAt(float x, float y) const;
    int GetHoverLevel() const { return m_hoverLevel; }
    // The frame of the cell under the pointer, unless it is the current level.
    static constexpr uint32_t kHoverFrameColour = 0xFF8C8C8C;
    // The scale at which a level's module fits its cell, and where a grid
    // point of that module lands in the pane; 1 and the cell's corner for a
    // level without content. Known once rendered.
    float GetLevelZoom(int level) const;
    Gdiplus::PointF LevelPoint(int level, const Gdiplus::PointF& grid) const;
    // The rectangles drawn last: the disc marking the next level's module in
    // a cell, the wireless mark, and the visible sheet area of the current
    // level; empty when not drawn.
    Gdiplus::RectF GetNextLevelDisc(int level) const;
    Gdiplus::RectF GetWirelessDisc(int level) const;
    Gdiplus::RectF GetVisibleArea() const { return m_visibleArea; }
    // The label of the root level.
    static const char* RootLabel() { return "Schematic"; }
    // Pixels one wheel notch scrolls the strip.
    static constexpr float kWheelStep = 30.0f;

private:
    // What a level's cell shows: the module's content bounds in grid units,
    // the scale that fits them, and the picture made at that scale.
    struct LevelPicture {
        const void* module = nullptr;
        Gdiplus::RectF bounds;
        float zoom = 1.0f;
        std::unique_ptr<Gdiplus::Bitmap> picture;
        Gdiplus::RectF nextDisc;
        Gdiplus::RectF wirelessDisc;
    };

    int CurrentLevel() const;
    void OnMessage(const WindowMessage& message);
    // Draws the pane again when the hovered level changes.
    void SetHoverLevel(int level);
    void UpdateLevelPicture(int level);
    Gdiplus::RectF MarkRect(int level, const Gdiplus::RectF& gridBounds) const;
    void DrawLevelLabels(Gdiplus::Graphics& g, int level);
    void MarkNextLevel(Gdiplus::Graphics& g, int level);
    void MarkWireless(Gdiplus::Graphics& g, int level);
    void DrawWirelessLine(Gdiplus::Graphics& g);
    void ShadeVisibleArea(Gdiplus::Graphics& g);
    void DrawScrollBar(Gdiplus::Graphics& g);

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
    std::unique_ptr<PlatformWindow> m_window;
    int m_hoverLevel = -1;
    std::vector<LevelPicture> m_levels;
    Gdiplus::RectF m_visibleArea;
};

class CPropertyPane {
public:
    // The notification the hosting frame hears when the modifier goes.
    static constexpr int kNotificationCode = 99999999;
    using NotificationHandler = std::function<void(int code, int kind, const CString& first, const CString& second)>;

    CPropertyPane();
    ~CPropertyPane();
    CPropertyPane(const CPropertyPane&) = delete;
    CPropertyPane& operator=(const CPropertyPane&) = delete;

    void SetModifier(CSchematicModifier* modifier);
    void SetZoom(float zoom);
    void SetItem(int item, int frontPanelEdit);

    void SetNotificationHandler(NotificationHandler handler) { m_notify = std::move(handler); }
    // The client size the items are laid out in (the window's, once made).
    void SetClientSize(float width, float height);
    void Layout();
    // Paints on the window; counts also without one.
    void Repaint();
    int GetRepaintCount() const { return m_repaints; }

    // The pane's window; a press or drag on the zoom control zooms the view.
    bool CreateWindow(NativeWindowId parent, const WindowBounds& bounds, WindowBackend& backend);
    PlatformWindow* GetWindow() const { return m_window.get(); }
    void SetWindowBounds(const WindowBounds& bounds);

    // The items: an optional top bar, three row items (the second a list
    // whose entry is the item number, the third the zoom control), a filler,
    // two switchable items and the item hidden while no modifier is attached.
    CGraphicsObj& GetTopBar() { return m_topBar; }
    CGraphicsObj& GetRowItem(int index) { return index == 0 ? m_zoomText : index == 1 ? m_list
                                                                                      : m_zoomControl; }
    CGraphicsObj& GetFiller() { return m_filler; }
    CGraphicsObj& GetModifierItem() { return m_modifierItem; }
    bool IsSwitchedOn(int index) const { return m_switchedOn[index == 0 ? 0 : 1]; }
    int GetListEntry() const { return m_listEntry; }
    int GetFrontPanelEdit() const { return m_frontPanelEdit; }
    bool IsDetached() const { return m_detached; }

    CSchematicModifier* GetModifier() const { return m_modifier; }
    const std::vector<std::string>& Calls() const { return m_calls; }
    void ClearCalls() { m_calls.clear(); }
    // 0 at zoom 1, 1 at zoom 200, on a logarithmic scale.
    float GetZoomPosition() const { return m_zoomPosition; }

private:
    void OnMessage(const WindowMessage& message);
    void ZoomFromControl(int x);

    CSchematicModifier* m_modifier = nullptr;
    std::vector<std::string> m_calls;
    float m_zoomPosition = 0.0f;
    float m_width = 0.0f;
    float m_height = 0.0f;
    CGOPaneElement m_topBar;
    CGOPaneElement m_zoomText;
    CGOPaneElement m_list;
    CGOPaneElement m_zoomControl;
    CGOPaneElement m_filler;
    CGOPaneElement m_modifierItem;
    bool m_switchedOn[2] = {true, true};
    int m_listEntry = -1;
    int m_frontPanelEdit = 0;
    // Set while no modifier is attached.
    bool m_detached = true;
    bool m_zoomDragging = false;
    int m_repaints = 0;
    NotificationHandler m_notify;
    std::unique_ptr<PlatformWindow> m_window;
};

// The zoom control's position for a zoom; 0 for a zoom the scale cannot
// take (at or below 1 - 199/99, or not finite).
float ZoomPosition(float zoom);
// The zoom at a position of the control (0 gives 1, 1 gives 200).
float ZoomForPosition(float position);
