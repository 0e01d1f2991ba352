// The window's side of front-panel editing: the overlay it owns, and the
// gestures on the panel of a selected module in panel edit mode (drag modes
// 7 to 12). While a gesture runs the panel changes only for the time being;
// its release takes the live change back and records one front-panel edit.
#include <algorithm>
#include <cmath>

#include "base/Preferences.h"
#include "base/RunMode.h"
#include "core/InstCustom.h"
#include "drawing/DrawingHelpers.h"
#include "editor/SchematicWnd.h"
#include "editor/undo/FrontPanelActions.h"
#include "editor/undo/SchematicActions.h"
#include "platform/win/WindowInput.h"

using Gdiplus::PointF;
using Gdiplus::RectF;

namespace {

bool PanelEditHeld(unsigned flags, unsigned bit) { return (flags & bit) != 0; }

// The top bit of GetKeyState tells whether the key is down; the low bit holds the toggle state and
// is masked out.
bool KeyDown(int key) { return (GetKeyState(key) & 0x8000) != 0; }

// Exact comparison is enough here: it serves to skip steps whose snapped area has not changed and
// to record nothing when the final area equals the starting one.
bool SameArea(const PanelRect& a, const PanelRect& b) {
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

// Turns grid units into pixels at zoom z: x 3, width 10 at zoom 8 becomes x 24, width 80. With z =
// 1 it only changes the type.
RectF Scaled(const PanelRect& area, float z) { return RectF{area.x * z, area.y * z, area.width * z, area.height * z}; }

PanelRect ToPanelRect(const RectF& area) { return PanelRect{area.X, area.Y, area.Width, area.Height}; }

// Whole grid units of a pixel travel.
float Units(float pixels, float z) { return std::round(pixels / z); }

}  // namespace

void CSchematicWnd::ResetFrontPanelOverlay() { m_panelOverlay.SetShownModule(CInstHandle()); }

// Returns false to leave the press to the caller's other handling. The tests run from cheap state
// checks to hit tests, and m_gesture is touched only once all of them pass; PanelEditPress then
// picks the drag mode.
bool CSchematicWnd::BeginPanelEditGesture(unsigned flags, int x, int y) {
    if (IsFrontPanelMode() || !IsAuthoringRunMode() || !m_schematicEditing || m_dragMode != 0)
        return false;
    // Left Alt leaves the press alone, so the Alt state that PanelEditPress later hands to
    // ClickItem can only come from the right Alt key.
    if (KeyDown(VK_LMENU) || m_hoveredButton >= 0)
        return false;
    const float z = m_modifier.GetZoom();
    // The zoom is a divisor in Units, so zero, negative, NaN and infinite values are turned away
    // before a gesture starts. Writing !(z > 0) also catches NaN.
    if (m_modifier.GetShownModule() == nullptr || !(z > 0.0f) || !std::isfinite(z))
        return false;
    const PointF sheet = SheetPoint(x, y);
    CInstHandle hit;
    if (!m_modifier.HitTest(sheet, hit) || !m_modifier.IsSelected(hit))
        return false;
    const CInstCustom* module = AsModule(hit);
    if (module == nullptr || !module->m_panelEditMode || hit.IsOnResizeGrip(sheet, z))
        return false;
    // Pins that start a link drag come first.
    const int pin = hit.GetPinAt(sheet, z);
    if (pin >= 0 && (hit.IsOutputIndex(pin) || hit.IsInputLinked(pin)))
        return false;
    // The overlay has to know the module before it can answer for it. It keeps this module even
    // when the press turns out to be too far from the panel and the method returns false.
    m_panelOverlay.SetShownModule(hit);
    if (!m_panelOverlay.IsNearPanel(sheet, z))
        return false;
    // A fresh state drops the records, offset and band of the previous gesture; a record left over
    // would be restored over the panel by the first step of this one.
    m_gesture = GestureState{};
    m_gesture.press = sheet;
    m_gesture.last = sheet;
    return PanelEditPress(flags, sheet);
}

// The tests below are in order of priority and the first hit wins: panel edge, size label, edge
// toggle, resize corner, item, and at last a selection band. Each branch fills the part of
// m_gesture that its drag mode needs, so the press is always taken.
bool CSchematicWnd::PanelEditPress(unsigned flags, const PointF& sheet) {
    const float z = m_modifier.GetZoom();
    CFrontPanelEditOverlay& overlay = m_panelOverlay;
    const bool shift = PanelEditHeld(flags, MK_SHIFT);
    if (m_rebuild)
        RebuildBackBuffer();
    const int edge = overlay.PanelEdgeAt(sheet, z);
    if (edge >= 0) {
        CInstCustom* module = AsModule(overlay.GetShownModule());
        m_gesture.panelEdge = edge;
        // Zoom 1 gives the area in grid units, the unit in which ContinuePanelEdge does its
        // arithmetic.
        m_gesture.areaBefore = ToPanelRect(overlay.GetShownModule().GetGuiArea(1.0f));
        m_gesture.liveArea = m_gesture.areaBefore;
        // The snapshot is taken before the first change. Each live step and the release go back to
        // it, so it must hold the panel as it was at the press.
        m_gesture.records = {gui_item::SaveRecord(module->m_currentGui)};
        m_dragMode = 8;
        return true;
    }
    if (overlay.IsOnLabel(sheet, z)) {
        Preferences& preferences = GetPreferences();
        preferences.m_showMeasurementsInPixels = !preferences.m_showMeasurementsInPixels;
        Repaint();
        // Modes 9 and 10 finish their work at the press. They have no case in ContinuePanelGesture
        // and build no action at the release; they just keep the drag occupied until the button
        // comes up.
        m_dragMode = 9;
        return true;
    }
    if (const int side = overlay.EdgeToggleAt(sheet, z); side != 0) {
        // Reading front() relies on the overlay reporting a toggle only while an item is selected.
        // The same holds for the resize corner below.
        const GuiItemRef item = overlay.GetSelection().front();
        const auto bit = static_cast<uint8_t>(side);
        // The flag is flipped by a recorded edit at once, not at the release: a side that is set
        // now gets cleared, and a clear one gets set.
        PerformAction(new CActionToggleGuiItemEdgeAlignement(&m_modifier, item, bit, !gui_item::HasEdgeFlag(item, bit)));
        overlay.SetPanelModule(overlay.GetPanelModule());
        Repaint();
        m_dragMode = 10;
        return true;
    }
    if (const int corner = overlay.ResizeCornerAt(sheet, z); corner != 0) {
        m_gesture.itemCorner = corner;
        m_gesture.item = overlay.GetSelection().front();
        m_gesture.areaBefore = gui_item::GetArea(m_gesture.item);
        m_gesture.liveArea = m_gesture.areaBefore;
        m_gesture.records = {gui_item::SaveRecord(m_gesture.item.m_panel)};
        m_dragMode = 11;
        return true;
    }
    // A click can succeed and still leave no selected item under the pointer. The second test
    // catches that, and the press goes on to start a band instead of a move.
    if (overlay.ClickItem(sheet, z, shift, KeyDown(VK_MENU)) && overlay.IsOnSelectedItem(sheet, z)) {
        // One record is kept per selected item, so two items of the same panel save that panel
        // twice. Both copies are taken before anything moves, so they agree.
        for (const GuiItemRef& item : overlay.GetSelection())
            m_gesture.records.push_back(gui_item::SaveRecord(item.m_panel));
        m_gesture.boundsBefore = overlay.SelectionBounds(z);
        m_dragMode = 12;
        Repaint();
        return true;
    }
    if (!shift)
        overlay.SetSelection({});
    // Saved after the clearing above: without Shift the band starts from an empty selection, with
    // Shift from the items already selected. Every band step, and a cancel, returns to this list.
    m_gesture.savedItems = overlay.GetSelection();
    m_gesture.panelBand = RectF{sheet.X, sheet.Y, 0, 0};
    m_gesture.panelBandShift = shift;
    m_dragMode = 7;
    Repaint();
    return true;
}

void CSchematicWnd::ContinuePanelGesture(unsigned flags, const PointF& sheet) {
    switch (m_dragMode) {
        case 7:
            ContinuePanelBand(sheet);
            break;
        case 8:
            ContinuePanelEdge(sheet);
            break;
        case 11:
            ContinueItemResize(sheet);
            break;
        case 12:
            ContinueItemMove(flags, sheet);
            break;
        default:
            break;
    }
}

void CSchematicWnd::ContinuePanelBand(const PointF& sheet) {
    const float z = m_modifier.GetZoom();
    const PointF& from = m_gesture.press;
    // The width and height keep their sign, which tells the drag direction. From X 100 to X 60 the
    // band has width -40, while the area below is normalised to X 60, width 40.
    m_gesture.panelBand = RectF{from.X, from.Y, sheet.X - from.X, sheet.Y - from.Y};
    // Each step starts again from the saved selection, so items that the band has left drop out.
    m_panelOverlay.SetSelection(m_gesture.savedItems);
    const RectF area{std::min(from.X, sheet.X), std::min(from.Y, sheet.Y), std::fabs(sheet.X - from.X),
                     std::fabs(sheet.Y - from.Y)};
    // Dragging to the right, or straight up or down, uses SelectInRect; dragging to the left uses
    // SelectTouchingRect.
    if (m_gesture.panelBand.Width >= 0.0f)
        m_panelOverlay.SelectInRect(area, z, m_gesture.panelBandShift);
    else
        m_panelOverlay.SelectTouchingRect(area, z, m_gesture.panelBandShift);
    Repaint();
}

// The dragged edge follows the pointer's travel in whole grid units; the
// panel keeps at least one unit on each axis.
void CSchematicWnd::ContinuePanelEdge(const PointF& sheet) {
    CInstCustom* module = AsModule(m_panelOverlay.GetShownModule());
    if (module == nullptr)
        return;
    const float z = m_modifier.GetZoom();
    const PanelRect& before = m_gesture.areaBefore;
    // Travel is measured from the press and not from the previous step, so rounding errors do not
    // add up. At zoom 8, 13 pixels are 1.625 units and round to 2.
    const float dx = Units(sheet.X - m_gesture.press.X, z);
    const float dy = Units(sheet.Y - m_gesture.press.Y, z);
    PanelRect area = before;
    switch (m_gesture.panelEdge) {
        case 0:
            // The right edge stays put. With x 10, width 20 and a travel of 25 units, x stops at
            // 29 instead of 35 and the width becomes 1.
            area.x = std::min(before.x + dx, before.x + before.width - 1.0f);
            area.width = before.x + before.width - area.x;
            break;
        case 1:
            area.y = std::min(before.y + dy, before.y + before.height - 1.0f);
            area.height = before.y + before.height - area.y;
            break;
        case 2:
            area.width = std::max(before.width + dx, 1.0f);
            break;
        default:
            area.height = std::max(before.height + dy, 1.0f);
            break;
    }
    // Moves within the same grid unit end here, without a restore or a repaint.
    if (SameArea(area, m_gesture.liveArea))
        return;
    m_gesture.liveArea = area;
    // Taken before the change, so that the place the panel leaves is repainted along with the one
    // it takes.
    const RectF old = m_panelOverlay.RepaintRect(PointF{0, 0}, z);
    // Each step starts from the panel as it was, as the recorded edit will.
    RestorePanelRecords(false);
    m_panelOverlay.GetShownModule().SetGuiArea(Scaled(area, 1.0f), 1.0f);
    m_panelOverlay.SetPanelModule(m_panelOverlay.GetPanelModule());
    RepaintPanelChange(old);
}

// The handle's corner follows the pointer in whole grid units; each side
// stays at least one unit from the opposite one.
void CSchematicWnd::ContinueItemResize(const PointF& sheet) {
    const float z = m_modifier.GetZoom();
    const PanelRect& before = m_gesture.areaBefore;
    const float dx = Units(sheet.X - m_gesture.press.X, z);
    const float dy = Units(sheet.Y - m_gesture.press.Y, z);
    const int corner = m_gesture.itemCorner;
    float left = before.x;
    float top = before.y;
    float right = before.x + before.width;
    float bottom = before.y + before.height;
    // The corner is one bit: 1 and 4 lie on the left side, 1 and 2 on the top. So 1 is top left, 2
    // top right, 4 bottom left, and any other value moves the right and bottom sides. An item from
    // 10 to 14 dragged by corner 4 with dx 6 stops at left 13.
    if ((corner & (1 | 4)) != 0)
        left = std::min(left + dx, right - 1.0f);
    else
        right = std::max(right + dx, left + 1.0f);
    if ((corner & (1 | 2)) != 0)
        top = std::min(top + dy, bottom - 1.0f);
    else
        bottom = std::max(bottom + dy, top + 1.0f);
    const PanelRect area{left, top, right - left, bottom - top};
    if (SameArea(area, m_gesture.liveArea))
        return;
    m_gesture.liveArea = area;
    const RectF old = m_panelOverlay.RepaintRect(PointF{0, 0}, z);
    RestorePanelRecords(false);
    gui_item::SetArea(m_gesture.item, area);
    RepaintPanelChange(old);
}

// The offset goes in steps of a grid unit (Ctrl: an eighth of one); Shift
// alone puts the selection's corner on whole units instead.
void CSchematicWnd::ContinueItemMove(unsigned flags, const PointF& sheet) {
    const float z = m_modifier.GetZoom();
    const PointF travel{sheet.X - m_gesture.press.X, sheet.Y - m_gesture.press.Y};
    const bool ctrl = PanelEditHeld(flags, MK_CONTROL);
    const bool shift = PanelEditHeld(flags, MK_SHIFT);
    PointF target;
    if (shift && !ctrl) {
        const RectF& bounds = m_gesture.boundsBefore;
        // Solves for the offset that lands the corner on the grid. At zoom 8, a corner at 37 with
        // 10 pixels of travel would be at 47, which rounds to 48, so the offset is 11.
        target = PointF{Units(bounds.X + travel.X, z) * z - bounds.X, Units(bounds.Y + travel.Y, z) * z - bounds.Y};
    } else {
        // At zoom 16, 7 pixels of travel round to 0 in whole units; with Ctrl the step is 2 pixels
        // and the same travel gives 8. Ctrl and Shift together also come here.
        const float step = ctrl ? z / 8.0f : z;
        target = PointF{std::round(travel.X / step) * step, std::round(travel.Y / step) * step};
    }
    if (target.X == m_gesture.offset.X && target.Y == m_gesture.offset.Y)
        return;
    const RectF old = m_panelOverlay.RepaintRect(PointF{0, 0}, z);
    RestorePanelRecords(false);
    // The target is the whole offset since the press. It is right only because the records were
    // restored just before; without that, each step would add to the last.
    m_panelOverlay.MoveSelectionLive(target.X, target.Y, z);
    m_gesture.offset = target;
    RepaintPanelChange(old);
}

void CSchematicWnd::RepaintPanelChange(const RectF& before) {
    const RectF after = m_panelOverlay.RepaintRect(PointF{0, 0}, m_modifier.GetZoom());
    // The union covers both the old and the new outline, so a panel that shrinks or moves leaves
    // no remains on the sheet.
    const RECT area = RoundedViewRect(UnionRects(before, after));
    RepaintArea(Gdiplus::Rect{area.left, area.top, area.right - area.left, area.bottom - area.top});
}

// Puts the saved panels back, last record first. With forget the records are dropped, so a later
// call does nothing; the live steps pass false because they need them again.
void CSchematicWnd::RestorePanelRecords(bool forget) {
    for (auto it = m_gesture.records.rbegin(); it != m_gesture.records.rend(); ++it)
        gui_item::RestoreRecord(*it);
    if (forget)
        m_gesture.records.clear();
}

void CSchematicWnd::EndPanelGesture(unsigned flags, const PointF& sheet) {
    const float z = m_modifier.GetZoom();
    CFrontPanelEditOverlay& overlay = m_panelOverlay;
    const int mode = m_dragMode;
    // One last step with the release point brings the live area, offset or band up to date. It
    // must run before m_dragMode is cleared, since that selects the step.
    ContinuePanelGesture(flags, sheet);
    m_dragMode = 0;
    CAction* action = nullptr;
    if (mode == 8) {
        const CInstHandle module = overlay.GetShownModule();
        const PanelRect after = m_gesture.liveArea;
        // The result is copied first and the panel then put back, so the action meets the panel in
        // its state from before the gesture and its undo leads there.
        RestorePanelRecords(true);
        if (!SameArea(after, m_gesture.areaBefore))
            action = new CActionResizeGuiClientArea(&m_modifier, module, Scaled(m_gesture.areaBefore, z),
                                                    Scaled(after, z));
    } else if (mode == 11) {
        const PanelRect after = m_gesture.liveArea;
        RestorePanelRecords(true);
        if (!SameArea(after, m_gesture.areaBefore))
            action = new CActionChangeGuiItemArea(&m_modifier, m_gesture.item, after);
    } else if (mode == 12) {
        const PointF offset = m_gesture.offset;
        RestorePanelRecords(true);
        // A click that merely selects an item ends here with a zero offset and adds no edit.
        if (offset.X != 0.0f || offset.Y != 0.0f)
            action = new CActionOffsetGuiSelection(&m_modifier, overlay.GetSelection(), offset.X, offset.Y);
    }
    m_gesture.panelBand = RectF{0, 0, 0, 0};
    m_gesture.savedItems.clear();
    if (action != nullptr) {
        PerformAction(action);
        m_modifier.RefreshNavigator(true);
    }
    overlay.SetPanelModule(overlay.GetPanelModule());
}

// Focus or grab loss: the live change goes back exactly; a band gives the
// item selection back.
void CSchematicWnd::CancelPanelGesture() {
    // Reads m_dragMode and leaves it as it is, so it has to be called while the mode still names
    // the gesture. For a gesture without records the restore below does nothing.
    if (m_dragMode == 7)
        m_panelOverlay.SetSelection(m_gesture.savedItems);
    RestorePanelRecords(true);
    if (!m_panelOverlay.GetPanelModule().IsEmpty())
        m_panelOverlay.SetPanelModule(m_panelOverlay.GetPanelModule());
}

void CSchematicWnd::TogglePropertiesPanels(const CInstHandle& module, bool ctrl) {
    const CInstCustom* pressed = AsModule(module);
    if (pressed == nullptr)
        return;
    RebuildBackBuffer();
    if (!ctrl) {
        m_modifier.ToggleSelectedProperties();
    } else if (pressed->ShowsPropertiesPanel()) {
        // The pressed module decides for the whole selection: if it is unpinned, the call asks for
        // all selected modules to be pinned, whatever each one's state.
        m_modifier.PinSelectedProperties(!pressed->m_pinned);
    } else {
        // Ctrl on a module whose panel is hidden both toggles the panels and pins them in one
        // press.
        m_modifier.ToggleSelectedProperties();
        m_modifier.PinSelectedProperties(true);
    }
    Repaint();
    m_modifier.RefreshNavigator(false);
}

// ---------------------------------------------------------------------------
// The synchronise painter.

bool CSchematicWnd::StartSyncPainter() {
    const std::vector<CInstHandle>& selection = m_modifier.GetSelection();
    // Needs exactly one selected module and no running gesture. The source is kept in its own
    // member because the presses that follow move the selection to other modules.
    if (!m_schematicEditing || m_dragMode != 0 || selection.size() != 1 || !selection.front().IsModule())
        return false;
    m_syncPainterSource = selection.front();
    m_dragMode = 13;
    return true;
}

bool CSchematicWnd::OnSyncPainterPress(unsigned flags, int x, int y) {
    if (m_dragMode != 13 || IsFrontPanelMode())
        return false;
    const PointF sheet = SheetPoint(x, y);
    CInstHandle hit;
    // True means the press is used up. A press on the empty sheet is swallowed too, and the
    // painter stays active.
    if (!m_modifier.HitTest(sheet, hit))
        return true;
    // A control of a primitive keeps the selection as it is.
    if (hit.IsModule() || !HasGuiItemAt(hit.Get(), sheet)) {
        if (PanelEditHeld(flags, MK_SHIFT)) {
            m_modifier.SetSelected(hit, false);
        } else if (!m_modifier.IsSelected(hit)) {
            m_modifier.ClearSelection(true);
            m_modifier.AddToSelection(hit);
        }
        Repaint();
    }
    // Ctrl only changes the selection. Shift on the sole selected module empties the selection,
    // and PaintSync then finds no single module and does nothing.
    if (hit.IsModule() && !PanelEditHeld(flags, MK_CONTROL))
        PaintSync(hit);
    return true;
}

// The module joins the source's group when its structure matches, or
// leaves it when it is in it already. A source without an id gets its new
// id in the same recorded edit, so undoing gives the loaded schematic back.
void CSchematicWnd::PaintSync(const CInstHandle& module) {
    CInstHandle source = m_syncPainterSource;
    const std::vector<CInstHandle>& selection = m_modifier.GetSelection();
    if (source.IsEmpty() || module == source || selection.size() != 1 || !selection.front().IsModule() ||
        !CanEdit())
        return;
    if (module.SameSyncGroup(source)) {
        // Id 0 stands for no group, so this takes the module out; the source stays as it is.
        PerformAction(new CActionChangeSync(&m_modifier, {module}, 0, true));
    } else if (source.CompareStructure(module)) {
        std::vector<CInstHandle> members{module};
        int id = source.GetSyncId();
        if (id <= 0) {
            // The new id is only borrowed here: it is made, read, and set back to 0. The action
            // then finds the source without an id and assigns it to both members itself.
            source.EnsureSyncId();
            id = source.GetSyncId();
            source.SetSyncId(0);
            members.insert(members.begin(), source);
        }
        if (id <= 0)
            return;
        PerformAction(new CActionChangeSync(&m_modifier, members, static_cast<int16_t>(id), true));
    } else {
        return;
    }
    Repaint();
}
