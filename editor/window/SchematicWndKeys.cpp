// The authoring keys of the schematic window: letters that place
// primitives, navigation, nudging, zoom keys, bookmarks, and the action
// bar's hover and buttons.
#include <algorithm>
#include <cmath>

#include "base/Preferences.h"
#include "base/RunMode.h"
#include "core/InstCustom.h"
#include "drawing/DrawingHelpers.h"
#include "editor/SchematicWnd.h"
#include "editor/export/TriggerLimitDlg.h"
#include "editor/toolbox/ToolboxWnd.h"
#include "editor/undo/FrontPanelActions.h"
#include "editor/undo/SchematicActions.h"
#include "engine/EngineServices.h"
#include "engine/Synth.h"
#include "platform/win/Diagnostics.h"
#include "platform/win/WindowInput.h"

using Gdiplus::PointF;
using Gdiplus::RectF;

namespace {

// Turns key presses in the schematic window into edits and view changes, and runs and highlights
// the buttons of the action bar. OnAuthoringKeyDown is the way in for keys: it steps aside while a
// mouse gesture is under way, then tries a bare letter as a primitive to place, and after that
// looks the key up among the commands. Nudges and deletions are handed to PerformAction, while
// zoom, navigation and bookmarks act on m_modifier directly. The Delete key and the action bar
// meet in RunActionButtonType, which works on the current selection. UpdateActionBarHover keeps
// the hovered button, its rectangle and the link proposals in step, and the other methods reset
// the button and rectangle together.
enum : unsigned {
    kKeyTab = 0x09,
    kKeyEnter = 0x0D,
    kKeyEscape = 0x1B,
    kKeyPageUp = 0x21,
    kKeyPageDown = 0x22,
    kKeyHome = 0x24,
    kKeyLeft = 0x25,
    kKeyUp = 0x26,
    kKeyRight = 0x27,
    kKeyDown = 0x28,
    kKeyDelete = 0x2E,
    kKeyF1 = 0x70,
    kKeyF24 = 0x87,
    kKeyPlus = 0xBB,
    kKeyMinus = 0xBD,
};
// Sheet edge in grid units; keyboard scrolls go 1.5 units at a time.
constexpr float kKeysSheetUnits = 1024.0f;
constexpr float kKeyScrollUnits = 1.5f;

// The high bit of GetKeyState means the key is down; the low bit is the toggle state and has to be
// masked off.
bool Held(unsigned key) { return (GetKeyState(static_cast<int>(key)) & 0x8000) != 0; }

}  // namespace

// Letter keys arrive as virtual-key codes, which equal the capital letters' character codes, so
// the cases can be written as characters. Zero means that the letter places nothing, and the
// caller then treats the key as a command.
int CSchematicWnd::PrimitiveForLetter(unsigned key) {
    switch (key) {
        case 'M':
            return 1;
        case 'I':
            return 138;
        case 'O':
            return 139;
        case 'A':
            return 236;
        case 'B':
            return 406;
        case 'D':
            return 29;
        case 'F':
            return 11;
        case 'S':
            return 88;
        case 'C':
            return 154;
        case 'Q':
            return 22;
        case 'E':
            return 1110;
        case 'G':
            return 1191;
        case 'P':
            return 1192;
        case 'R':
            return 402;
        case 'T':
            return 401;
        case 'Z':
            return 17;
        default:
            return 0;
    }
}

// Places the primitive under a single selected component, or at the pointer when none or several
// are selected. `placed` is cleared first, so an early return reports that nothing was made and
// the key can still act as a command.
void CSchematicWnd::PlaceByLetter(int id, bool& placed) {
    placed = false;
    // Letters place nothing while a keyboard MIDI listener is present; the digit keys observe the
    // same condition before changing level.
    if (!m_modifier.CanPlacePrimitive(id) || m_modifier.HasKeyboardMidiListener())
        return;
    const float z = m_modifier.GetZoom();
    // The pointer is held in view pixels and has to be converted to sheet pixels before it can
    // serve as a drop point.
    PointF point = SheetPoint(m_pointX, m_pointY);
    const std::vector<CInstHandle>& selection = m_modifier.GetSelection();
    if (selection.size() == 1) {
        const RectF bounds = selection.front().GetScaledGridRect(z);
        // The indent shifts the new component to the right of the selected one's left edge: two
        // grid units for id 1, none for 138 and 402, one for the rest. With z = 8, id 1 and a
        // selection at (80, 40) that is 24 high, the drop point is (80 + 16 + 8, 40 + 24 + 16) =
        // (104, 80), so the new corner lies at (96, 72), one unit below the selection.
        const float indent = id == 1 ? 2.0f * z : (id == 138 || id == 402) ? 0.0f
                                                                           : z;
        // A drop point lies one unit inside the new component's top left corner.
        point = PointF{bounds.X + indent + z, bounds.Y + bounds.Height + 2.0f * z};
    }
    const CInstHandle made = PlaceByCode(id, point);
    if (made.IsEmpty())
        return;
    RecordDroppedItems({made});
    placed = true;
}

// Order matters here: gestures come first, then placing by letter, then the command table. The
// result is true after a letter was placed, after the trigger limit dialog, and for an arrow key
// with nothing to move; the other paths return false.
bool CSchematicWnd::OnAuthoringKeyDown(unsigned key, unsigned, unsigned flags) {
    if (!m_schematicEditing || IsFrontPanelMode())
        return false;
    m_toolTip.Hide();
    // Mode 13 lasts beyond a single mouse press, so Escape has to end it here and drop its source;
    // other keys are swallowed without effect while it runs.
    if (m_dragMode == 13) {
        if (key == kKeyEscape) {
            m_dragMode = 0;
            m_syncPainterSource = CInstHandle();
        }
        return false;
    }
    if (m_dragMode == 3) {
        // The preview of a dragged link depends on Shift and Ctrl, so a change of either is
        // handled like a mouse move at the resting pointer. OnAuthoringKeyUp does the same for the
        // release.
        if (key == VK_SHIFT || key == VK_CONTROL)
            ProcessMouseMove(m_pointX, m_pointY, 0, false);
        return false;
    }
    if (m_dragMode != 0)
        return false;
    const bool shift = Held(VK_SHIFT);
    const bool ctrl = Held(VK_CONTROL);
    const bool alt = Held(VK_MENU);
    // A modifier reserves the letter for the commands below. A bare letter that could not be
    // placed also goes on to the switch, so the cases there test their modifiers again.
    if (!shift && !ctrl && !alt) {
        if (const int id = PrimitiveForLetter(key)) {
            bool placed = false;
            PlaceByLetter(id, placed);
            if (placed)
                return true;
        }
    }
    const std::vector<CInstHandle>& selection = m_modifier.GetSelection();
    switch (key) {
        case kKeyTab:
            if (m_modifier.IsWirelessNavigationActive()) {
                // A navigation already running gets an empty handle in place of a start; the
                // branch below passes the selected wireless component to begin one.
                shift ? m_modifier.PrevWirelessPartner(CInstHandle()) : m_modifier.NextWirelessPartner(CInstHandle());
                Repaint();
            } else if (selection.size() == 1 && selection.front().IsWireless()) {
                // A handle of its own, so the starting component does not depend on the selection
                // list while the step is carried out.
                const CInstHandle from = selection.front();
                shift ? m_modifier.PrevWirelessPartner(from) : m_modifier.NextWirelessPartner(from);
                Repaint();
            } else {
                shift ? m_modifier.TabBackward(CInstHandle()) : m_modifier.TabForward(CInstHandle());
            }
            break;
        case kKeyEnter:
            m_modifier.OfferKeyText(0);
            Repaint();
            m_modifier.RefreshNavigator(false);
            break;
        case kKeyEscape:
            if (shift) {
                Repaint();
                m_modifier.RefreshNavigator(false);
            } else if (!selection.empty()) {
                m_modifier.ClearSelection(true);
                m_modifier.EndNavigation();
                Repaint();
            }
            break;
        case kKeyPageUp:
        case kKeyPageDown: {
            const bool outOfModule = GetPreferences().m_pageUpOutOfModule != 0;
            // The preference swaps the two keys. At zero, Page Up gives true != false and leaves
            // the module while Page Down goes in; at nonzero the roles are reversed.
            const bool up = (key == kKeyPageUp) != outOfModule;
            if (up) {
                m_modifier.LeaveModule();
            } else if (selection.size() == 1 && selection.front().IsModule()) {
                // A selected module that may not be opened ends the key here; it does not fall
                // back to GoDownOneLevel.
                if (selection.front().MayBeOpened())
                    m_modifier.EnterModule(selection.front());
            } else {
                m_modifier.GoDownOneLevel();
            }
            break;
        }
        case kKeyHome:
            ResetViewFromKey();
            break;
        case kKeyLeft:
        case kKeyUp:
        case kKeyRight:
        case kKeyDown:
            // Selected panel items have priority over the components on the sheet. Only when
            // NudgePanelItems declines does the arrow move the selection itself.
            if (NudgePanelItems(key))
                break;
            if (selection.empty())
                return true;
            NudgeSelection(key);
            break;
        case kKeyDelete:
            // Delete runs as button type 0, so it passes the same edit check and ends a pending
            // gesture just as the button does.
            RunActionButtonType(0);
            break;
        case 'S':
            // The message box is the last operand, so the question appears only for Ctrl+Shift+S
            // without Alt, and nothing is cleared unless the answer is Yes.
            if (ctrl && shift && !alt &&
                ShowMessageBox(kClearSyncText, "", MB_YESNO) == IDYES) {
                if (CSynth* engine = GetEngine())
                    engine->ClearModuleSyncIds();
                Repaint();
                m_modifier.RefreshNavigator(false);
            }
            break;
        case 'T':
            // Has to be tested before Ctrl+Shift alone, because that test ignores Alt and would
            // switch the toolbox view as well.
            if (ctrl && shift && alt) {
                CTriggerLimitDlg dialog(GetEngine());
                dialog.DoModal();
                return true;
            }
            if (ctrl && shift)
                ToggleToolboxSelectionView();
            break;
        case 'X':
            // Without Shift, X hides or shows the panel overlay whatever Ctrl and Alt are; with
            // Shift it joins C, D and F in capturing the selection.
            if (!shift) {
                m_panelOverlay.ToggleHidden();
                Repaint();
                break;
            }
            [[fallthrough]];
        case 'C':
        case 'D':
        case 'F':
            if (shift && !alt)
                CaptureSelection();
            break;
        case kKeyPlus:
        case kKeyMinus:
            if (m_schematicEditing || m_panelEditing) {
                // One step is one pixel per grid unit, as the zoom is the size of a grid unit in
                // pixels.
                m_modifier.SetZoom(m_modifier.GetZoom() + (key == kKeyPlus ? 1.0f : -1.0f), true);
                Repaint();
                // After zooming, a different part of the sheet lies under the resting pointer, so
                // what depends on the pointer is worked out again.
                ProcessMouseMove(m_pointX, m_pointY, 0, false);
            }
            break;
        default:
            // Levels count from zero: '1' goes to level 0 and '9' to level 8.
            if (key >= '1' && key <= '9') {
                if (!m_modifier.HasKeyboardMidiListener())
                    m_modifier.GoToLevel(static_cast<int>(key - '1'));
            } else if (key >= kKeyF1 && key <= kKeyF24) {
                // The key code itself names the bookmark, so F1 sets and recalls number 0x70; both
                // calls have to use the same numbering.
                if (shift)
                    m_modifier.SetBookmark(static_cast<int>(key));
                else
                    m_modifier.GoToBookmark(static_cast<int>(key));
            }
            break;
    }
    (void)flags;
    return false;
}

// Ends the state that the nudges switch on: m_arrowRepaint from NudgePanelItems and m_keyboardMove
// from NudgeSelection. Any released key clears both, not just an arrow.
void CSchematicWnd::OnAuthoringKeyUp(unsigned key) {
    m_arrowRepaint = false;
    m_keyboardMove = false;
    if (m_schematicEditing && m_dragMode == 3 && (key == VK_SHIFT || key == VK_CONTROL))
        ProcessMouseMove(m_pointX, m_pointY, 0, false);
}

// The hovered button's rectangle belongs to the old view, so it is cleared before repainting, and
// the closing mouse move can find what now lies under the pointer.
void CSchematicWnd::ResetViewFromKey() {
    m_modifier.ResetView();
    m_hoveredButton = -1;
    m_hoveredButtonRect = RectF{0, 0, 0, 0};
    m_actionBarHoverActive = 0;
    if (IsHostedAuthoringMode() && m_ownerNotification)
        m_ownerNotification(100200, 1, CString(), CString());
    Repaint();
    ProcessMouseMove(m_pointX, m_pointY, 0, false);
}

// Moves the items selected on a module's panel and returns true, or returns false untouched so
// that the caller may nudge the components instead.
bool CSchematicWnd::NudgePanelItems(unsigned key) {
    const CInstHandle& panel = m_panelOverlay.GetShownModule();
    // The tests build on one another: the handle must be filled and be a module before the cast to
    // CInstCustom is valid. The module must also be selected and in panel edit mode, with at least
    // one panel item selected.
    if (panel.IsEmpty() || !m_modifier.IsSelected(panel) || !panel.IsModule() ||
        !static_cast<CInstCustom*>(panel.Get())->m_panelEditMode || m_panelOverlay.GetSelection().empty())
        return false;
    m_arrowRepaint = true;
    m_toolTip.Hide();
    const float z = m_modifier.GetZoom();
    // A plain arrow moves by one grid unit, and Ctrl by an eighth of one. Shift without Ctrl
    // replaces this step below.
    float step = Held(VK_CONTROL) ? z / 8.0f : z;
    float dx = 0.0f;
    float dy = 0.0f;
    const bool horizontal = key == kKeyLeft || key == kKeyRight;
    const bool forward = key == kKeyRight || key == kKeyDown;
    // Has to be read before the action moves the items; joined with the area afterwards, it lets
    // one repaint remove the old picture and draw the new one.
    const RectF before = m_panelOverlay.SelectionScreenRect(z);
    if (Held(VK_SHIFT) && !Held(VK_CONTROL) && z > 0.0f) {
        // To the previous or next whole grid unit.
        const float at = (horizontal ? m_panelOverlay.SelectionBounds(z).X : m_panelOverlay.SelectionBounds(z).Y) / z;
        // Adding or taking one after rounding makes an aligned item move too. From 3.4 units,
        // forward gives 4 and backward 3, so steps of 0.6 and 0.4 units; from exactly 3 they give
        // 4 and 2.
        const float target = forward ? std::floor(at) + 1.0f : std::ceil(at) - 1.0f;
        step = std::fabs(target - at) * z;
    }
    const float signedStep = forward ? step : -step;
    (horizontal ? dx : dy) = signedStep;
    PerformAction(new CActionOffsetGuiSelection(&m_modifier, m_panelOverlay.GetSelection(), dx, dy));
    const RectF after = m_panelOverlay.SelectionScreenRect(z);
    RECT area = RoundedViewRect(UnionRects(before, after));
    // One extra pixel on every side covers what rounding the rectangle may cut off.
    RepaintArea(Gdiplus::Rect{area.left - 1, area.top - 1, area.right - area.left + 2, area.bottom - area.top + 2});
    m_modifier.RefreshNavigator(true);
    return true;
}

// Moves the selected components by one grid unit within the sheet and scrolls the view after them.
// The scroll uses the frame where it will be, so the limits have to be applied to dx and dy first.
void CSchematicWnd::NudgeSelection(unsigned key) {
    const float z = m_modifier.GetZoom();
    float dx = key == kKeyLeft ? -z : key == kKeyRight ? z
                                                       : 0.0f;
    float dy = key == kKeyUp ? -z : key == kKeyDown ? z
                                                    : 0.0f;
    const RectF frame = m_modifier.GetSelectionFrame(true, false, false);
    const float sheet = kKeysSheetUnits * z;
    // A step that would cross the sheet's edge is dropped whole rather than shortened. At z = 10
    // the sheet is 10240 pixels wide, so a frame ending at 10235 stays put, since 10245 is past
    // the edge.
    if (frame.X + dx < 0.0f || frame.X + frame.Width + dx > sheet)
        dx = 0.0f;
    if (frame.Y + dy < 0.0f || frame.Y + frame.Height + dy > sheet)
        dy = 0.0f;
    m_keyboardMove = true;
    // The view follows a frame that leaves it.
    const PointF origin = m_modifier.GetViewOrigin();
    const WindowBounds& client = m_window.Bounds();
    PointF scroll{0.0f, 0.0f};
    // The left and top edges are tested first, so a frame larger than the view that sticks out on
    // both sides scrolls towards its left or top.
    if (frame.X + dx < origin.X)
        scroll.X = -kKeyScrollUnits;
    else if (frame.X + frame.Width + dx > origin.X + static_cast<float>(client.width))
        scroll.X = kKeyScrollUnits;
    if (frame.Y + dy < origin.Y)
        scroll.Y = -kKeyScrollUnits;
    else if (frame.Y + frame.Height + dy > origin.Y + static_cast<float>(client.height))
        scroll.Y = kKeyScrollUnits;
    if (scroll.X != 0.0f || scroll.Y != 0.0f)
        m_modifier.ScrollFrom(origin, scroll);
    // A move blocked by the sheet's edge performs no action, though the view may still have
    // scrolled to the frame.
    if (dx != 0.0f || dy != 0.0f)
        PerformAction(new CActionOffsetSelected(&m_modifier, dx, dy));
    m_modifier.RefreshNavigator(true);
    Repaint();
}

// Chooses a new view origin after a zoom change: with nothing selected the middle of the view
// stays where it was, otherwise the selection is brought to the middle.
void CSchematicWnd::ZoomAboutCentre(float oldZoom, float newZoom) {
    CInstCustom* module = m_modifier.GetShownModule();
    // Written as a negated comparison so that NaN is refused along with zero and negative values;
    // the ratio below divides by the old zoom.
    if (!module || !(oldZoom > 0.0f))
        return;
    const WindowBounds& client = m_window.Bounds();
    const PointF half{static_cast<float>(client.width) / 2.0f, static_cast<float>(client.height) / 2.0f};
    const PointF origin = m_modifier.GetViewOrigin();
    PointF moved;
    if (m_modifier.GetSelection().empty()) {
        // The sheet point in the middle of the view at the old zoom. With a view 800 wide at
        // origin 100 it is 500; doubling the zoom gives 100 + 1000 - 500 = 600, and 600 + 400 =
        // 1000 is that same point at the new zoom.
        const PointF c{half.X + origin.X, half.Y + origin.Y};
        moved = PointF{origin.X + c.X * (newZoom / oldZoom) - c.X, origin.Y + c.Y * (newZoom / oldZoom) - c.Y};
    } else {
        // The frame is measured at the new zoom, already set.
        const RectF frame = m_modifier.GetSelectionFrame(true, false, false);
        moved = PointF{frame.X + frame.Width / 2.0f - half.X, frame.Y + frame.Height / 2.0f - half.Y};
    }
    const float sheet = std::round(kKeysSheetUnits * newZoom);
    // A sheet narrower than the view is held at the left edge, and the negated test also turns
    // negative values and NaN into zero. The height is treated likewise.
    if (sheet < static_cast<float>(client.width) || !(moved.X > 0.0f))
        moved.X = 0.0f;
    if (sheet < static_cast<float>(client.height) || !(moved.Y > 0.0f))
        moved.Y = 0.0f;
    m_modifier.SetViewOrigin(PointF{std::round(moved.X), std::round(moved.Y)});
    Repaint();
}

// Compares the button under the pointer with the remembered one and repaints on a change, so
// ordinary mouse moves over the same button cost only the hit test.
void CSchematicWnd::UpdateActionBarHover(const PointF& sheetPoint) {
    if (IsFrontPanelMode())
        return;
    const int hit = m_modifier.HitTestActionBar(sheetPoint);
    const float z = m_modifier.GetZoom();
    // The highlight's outline is z/8 wide and straddles the button's edge, so the repaint area
    // needs a margin. At z = 16 it is 2 + 1 = 3 pixels.
    const int grow = static_cast<int>(z / 8.0f + 0.5f) + 1;
    const auto grown = [&](const RectF& sheet) {
        const RECT area = RoundedViewRect(sheet);
        return Gdiplus::Rect{area.left - grow, area.top - grow, area.right - area.left + 2 * grow,
                             area.bottom - area.top + 2 * grow};
    };
    // A gesture, or Alt while editing, counts as hovering over nothing, even when the pointer is
    // on a button.
    if (m_dragMode != 0 || (m_schematicEditing && Held(VK_MENU)) || hit < 0) {
        if (m_hoveredButton < 0)
            return;
        const RectF old = m_hoveredButtonRect;
        m_hoveredButton = -1;
        m_actionBarHoverActive = 0;
        m_hoveredButtonRect = RectF{0, 0, 0, 0};
        m_shownProposals.clear();
        m_rebuild = true;
        Repaint();
        RepaintArea(grown(old));
        return;
    }
    // This return also keeps LinkSelected from working out the proposals again on every move over
    // the button.
    if (hit == m_hoveredButton)
        return;
    const RectF old = m_hoveredButtonRect;
    m_hoveredButton = hit;
    m_actionBarHoverActive = 1;
    m_hoveredButtonRect = m_modifier.GetActionButtonRect(hit);
    // The old count shows whether proposals appeared or went. Their lines reach beyond the
    // buttons, so a changed count repaints the whole view; otherwise the two button areas are
    // enough, except for type 5.
    const size_t before = m_shownProposals.size();
    const int type = m_modifier.GetActionButtonType(hit);
    if (type == 4)
        m_shownProposals = m_modifier.LinkSelected();
    else
        m_shownProposals.clear();
    if (m_shownProposals.size() != before || type == 5)
        Repaint();
    else
        RepaintArea(UnionRectsInt(grown(old), grown(m_hoveredButtonRect)));
}

bool CSchematicWnd::DoActionButton(int index) {
    return RunActionButtonType(m_modifier.GetActionButtonType(index));
}

// Carries out a button's command by type, for the action bar and the Delete key alike. False means
// a negative type, a command not allowed at present, or type 1, which starts a rename; the other
// types return true even when the selection gave them nothing to do.
bool CSchematicWnd::RunActionButtonType(int type) {
    if (type < 0)
        return false;
    // The highlight stays while proposals are on show, and for the two toggles 9 and 10; otherwise
    // running a command removes it.
    if (m_shownProposals.empty() && type != 9 && type != 10) {
        m_hoveredButton = -1;
        m_actionBarHoverActive = 0;
        m_hoveredButtonRect = RectF{0, 0, 0, 0};
    }
    // Types 2 and 13 are also available when only the panel is being edited; the others need
    // CanEdit.
    const bool allowed = ((type == 2 || type == 13) && m_panelEditing) || CanEdit();
    if (!allowed)
        return false;
    // A copy, because the commands below may change the selection while its handles are still in
    // use.
    const std::vector<CInstHandle> selection = m_modifier.GetSelection();
    const bool single = selection.size() == 1;
    const bool singleModule = single && selection.front().IsModule();
    switch (type) {
        case 0:
            // A pending gesture or painter source could refer to a component about to be deleted,
            // so both are dropped before the action.
            m_dragMode = 0;
            m_syncPainterSource = CInstHandle();
            if (!selection.empty())
                PerformAction(new CActionDeleteSelected(&m_modifier));
            Repaint();
            m_modifier.RefreshNavigator(false);
            RepaintToolboxList();
            return true;
        case 1:
            Repaint();
            if (!selection.empty())
                StartRename(selection.front(), -1);
            return false;
        case 2:
            // EnterModule stands last because it does the work; the repaints follow only if it
            // succeeded.
            if (singleModule && selection.front().MayBeOpened() && m_modifier.EnterModule(selection.front())) {
                Repaint();
                RepaintToolboxList();
            }
            return true;
        case 3:
            if (!selection.empty()) {
                m_dragMode = 0;
                m_syncPainterSource = CInstHandle();
                PerformAction(new CActionMakeModule(&m_modifier));
                Repaint();
            }
            return true;
        case 4:
            // The window's timer chain flashes the proposals and then makes them.
            m_shownProposals = m_modifier.LinkSelected();
            // An even count makes DrawProposals start with dashed lines; odd counts draw them
            // solid.
            m_blinkCount = 2;
            StartProposalTimer(kBlinkTimer, 50);
            return true;
        case 5:
            if (m_toolbox)
                m_toolbox->AddToToolbox(selection);
            return true;
        case 6:
        case 7:
            if (singleModule) {
                if (type == 6)
                    PerformAction(new CActionToggleAutoPGUI(&m_modifier, selection.front()));
                else
                    PerformAction(new CActionToggleAutoMGUI(&m_modifier, selection.front()));
                Repaint();
                m_modifier.RefreshNavigator(false);
            }
            return true;
        case 8:
            // Only the first selected component is toggled, and a single module that shows its
            // properties panel is left alone.
            if (!selection.empty() && selection.front().HasFrontPanel() &&
                !(singleModule && selection.front().ShowsPropertiesPanel())) {
                selection.front().ToggleMinimize();
                Repaint();
            }
            return true;
        case 9:
            m_modifier.ToggleShowInParent();
            Repaint();
            return true;
        case 10:
            m_modifier.ToggleEditPanel();
            Repaint();
            return true;
        case 11:
            m_modifier.ExportSelectedAsPlugin();
            return true;
        case 12:
            if (singleModule)
                static_cast<CInstCustom*>(selection.front().Get())->CreateStandalone();
            return true;
        case 13:
            if (IsHostedAuthoringMode() && m_ownerNotification)
                m_ownerNotification(100100, 1, CString(), CString());
            return true;
        default:
            return true;
    }
}

// The engine's services keep the list the view shows, so every window of
// the engine and a window that gets the focus show the same one.
void CSchematicWnd::ToggleToolboxSelectionView() {
    if (!m_toolbox)
        return;
    CSynth* engine = GetEngine();
    EngineServices* services = engine != nullptr ? engine->GetServices() : nullptr;
    const std::vector<CInstHandle> selection = m_modifier.GetSelection();
    // Read before the collection replaces it: the new kinds are compared with it.
    const std::vector<CInst*> kept = services != nullptr ? services->m_toolboxFilter : std::vector<CInst*>{};
    const std::vector<CInstHandle> kinds =
        selection.empty() ? std::vector<CInstHandle>{} : m_modifier.CollectDistinctKinds(selection);
    // Primitives match by type id alone, so two instances of one type count as the same kind.
    // Modules, and pairs the id does not match, are compared by structure.
    auto sameKind = [](const CInstHandle& a, const CInstHandle& b) {
        if (a == b)
            return true;
        if (!a.IsModule() && !b.IsModule() && a.GetTypeId() == b.GetTypeId())
            return true;
        return a.CompareStructure(b);
    };
    // The order of the lists does not matter: kept {A, B} equals kinds {B, A}. Two empty lists are
    // equal as well.
    const bool equal = kinds.size() == kept.size() && std::all_of(kept.begin(), kept.end(), [&](CInst* entry) {
                           return std::any_of(kinds.begin(), kinds.end(),
                                              [&](const CInstHandle& kind) { return sameKind(CInstHandle(entry), kind); });
                       });
    // A selection of different kinds is shown at once. With the same kinds, or nothing selected,
    // the key works as a switch: it ends a view that is on, or brings back the kept list when the
    // view is off.
    if (!selection.empty() && !equal) {
        m_toolbox->ShowSelection(kinds);
        m_toolboxSelectionView = !kinds.empty();
        if (services != nullptr) {
            services->m_toolboxFilter.clear();
            for (const CInstHandle& kind : kinds)
                services->m_toolboxFilter.push_back(kind.Get());
            services->m_toolboxFilterActive = !kinds.empty();
        }
    } else if (m_toolboxSelectionView || (services != nullptr && services->m_toolboxFilterActive)) {
        // The kept list is not cleared here, only marked inactive, so the next press can show it
        // again.
        m_toolbox->EndSelectionView();
        m_toolboxSelectionView = false;
        if (services != nullptr)
            services->m_toolboxFilterActive = false;
    } else if (!kept.empty()) {
        m_toolbox->ShowSelection(std::vector<CInstHandle>(kept.begin(), kept.end()));
        m_toolboxSelectionView = true;
        if (services != nullptr)
            services->m_toolboxFilterActive = true;
    }
    m_toolbox->OnSchematicSelectionChanged();
}
