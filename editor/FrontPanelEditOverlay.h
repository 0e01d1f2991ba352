// CFrontPanelEditOverlay: the front panel being edited where the schematic
// draws it on a module's symbol. It keeps the edited panel, its items (the
// panels of the sub-modules shown in it) and the selected ones, draws the
// selection marks, and answers the window's hit tests. Points are sheet
// pixels; z is the shown module's zoom, passed to every operation.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "core/GuiItems.h"
#include "editor/InstHandle.h"
#include "platform/gdiplus/GdiplusFwd.h"
#include "platform/mfc/String.h"

class CInstModuleGui;
class CInstWirelessIn;
class CInstWirelessOut;
namespace Gdiplus {
class Graphics;
}

// A wireless input that the edited panel's single wireless output feeds: it
// shows what it receives in the panels below it, in the output's order.
struct GuiGroupRef {
    CInstWirelessIn* input = nullptr;
    CInstWirelessOut* output = nullptr;
    bool operator==(const GuiGroupRef&) const = default;
    bool IsEmpty() const { return input == nullptr || output == nullptr; }
};

class CFrontPanelEditOverlay {
public:
    // Edges and toggles are found within this many pixels.
    static constexpr float kEdgeReach = 3.0f;

    // Set-up and navigation.
    void SetShownModule(const CInstHandle& module);
    void SetPanelModule(const CInstHandle& module);
    void GoBack();
    const CInstHandle& GetShownModule() const { return m_shownModule; }
    const CInstHandle& GetPanelModule() const { return m_panelModule; }
    const std::vector<CInstHandle>& GetHistory() const { return m_history; }
    bool IsHidden() const { return m_hidden; }
    void ToggleHidden() { m_hidden = !m_hidden; }

    const std::vector<GuiItemRef>& GetItems() const { return m_items; }
    const std::vector<GuiItemRef>& GetSelection() const { return m_selection; }
    const std::vector<GuiGroupRef>& GetGroups() const { return m_groups; }
    const GuiGroupRef& GetPickedGroup() const { return m_pickedGroup; }
    bool IsSelected(const GuiItemRef& item) const;

    // Selection. The window reads the keys and passes them.
    bool PressItem(const Gdiplus::PointF& point, float z);
    bool ClickItem(const Gdiplus::PointF& point, float z, bool shift, bool alt);
    void SelectInRect(const Gdiplus::RectF& rect, float z, bool adding);
    void SelectTouchingRect(const Gdiplus::RectF& rect, float z, bool adding);
    bool SelectGroupAt(const Gdiplus::PointF& point, float z);
    void ToggleItem(const GuiItemRef& item);
    // A gesture taken back restores the selection it started from.
    void SetSelection(std::vector<GuiItemRef> selection) { m_selection = std::move(selection); }
    // Pixels, moved at once and unrecorded (a drag under way).
    void MoveSelectionLive(float dx, float dy, float z);
    CInstHandle GetSingleSelectedGui() const;
    bool CanRaisePickedGroup() const;
    bool CanLowerPickedGroup() const;

    // Geometry: rectangles relative to the panel origin unless said.
    Gdiplus::PointF GetPanelOrigin(float z) const;
    Gdiplus::RectF GetPanelRect(float z) const;
    Gdiplus::RectF SelectionBounds(float z) const;
    Gdiplus::RectF SelectionScreenRect(float z) const;
    Gdiplus::RectF LabelBox(float z) const;
    // Sheet pixels to repaint after a live move by `offset` pixels.
    Gdiplus::RectF RepaintRect(const Gdiplus::PointF& offset, float z) const;
    bool IsNearPanel(const Gdiplus::PointF& point, float z) const;
    // 0 left, 1 top, 2 right, 3 bottom, -1 none.
    int PanelEdgeAt(const Gdiplus::PointF& point, float z) const;
    // 1 left, 2 top, 4 right, 8 bottom, 0 none.
    int EdgeToggleAt(const Gdiplus::PointF& point, float z) const;
    // 1 top-left, 2 top-right, 4 bottom-left, 8 bottom-right, 0 none.
    int ResizeCornerAt(const Gdiplus::PointF& point, float z) const;
    bool IsOnItem(const Gdiplus::PointF& point, float z) const;
    bool IsOnSelectedItem(const Gdiplus::PointF& point, float z) const;
    bool IsOnLabel(const Gdiplus::PointF& point, float z) const;
    CString GetLabelText() const;
    // The toggle squares (relative), present only when the item is large enough.
    bool GetToggleSquare(int bit, float z, Gdiplus::RectF& square) const;

    void Draw(Gdiplus::Graphics& graphics, float z, const Gdiplus::PointF& scrollOrigin) const;

private:
    void Clear();
    void Collect(CInstModuleGui* gui);
    int ItemIndexAt(const Gdiplus::PointF& point, float z) const;
    bool ItemUnder(size_t index, const Gdiplus::PointF& point, float z) const;
    Gdiplus::PointF ToPanel(const Gdiplus::PointF& point, float z) const;
    Gdiplus::RectF ScaledArea(const GuiItemRef& item, float z) const;
    Gdiplus::RectF GroupBounds(const GuiGroupRef& group, float z, int* count = nullptr) const;
    bool GroupContains(const GuiGroupRef& group, const GuiItemRef& item) const;
    float MeasureLabel(float z) const;
    void DrawItems(Gdiplus::Graphics& graphics, float z) const;
    void DrawSingleSelected(Gdiplus::Graphics& graphics, const GuiItemRef& item, float z) const;
    void DrawLabel(Gdiplus::Graphics& graphics, float z) const;
    void DrawPanelBorder(Gdiplus::Graphics& graphics, float z) const;
    void DrawOutOfPanelMarks(Gdiplus::Graphics& graphics, float z) const;

    CInstHandle m_shownModule;
    CInstHandle m_panelModule;
    std::vector<CInstHandle> m_history;
    bool m_hidden = false;
    std::vector<GuiItemRef> m_items;
    std::vector<GuiItemRef> m_selection;
    std::vector<GuiGroupRef> m_groups;
    GuiGroupRef m_pickedGroup;
    // The panel the items were collected from.
    CInstModuleGui* m_panelGui = nullptr;
};
