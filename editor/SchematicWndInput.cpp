// The schematic window's front-panel input: buttons, moves, leaving, focus
// loss, the wheel and keys, routed to the module under the pointer and kept
// with the window's capture and hover targets.
#include <cmath>
#include <utility>

#include "base/RunMode.h"
#include "core/GuiItems.h"
#include "core/GuiMouseEvent.h"
#include "core/InstCustom.h"
#include "core/StateData.h"
#include "editor/ConnectorStrip.h"
#include "editor/SchematicWnd.h"
#include "editor/toolbox/ToolboxWnd.h"
#include "editor/undo/SchematicActions.h"
#include "engine/Synth.h"
#include "platform/win/Menu.h"
#include "platform/win/WindowBackend.h"
#include "platform/win/WindowInput.h"

using Gdiplus::PointF;

namespace {

// The point of the last move any schematic window handled.
int LastMoveX = 0;
int LastMoveY = 0;
// Leaving the window sends the hover target this sheet point.
constexpr float kLeftPoint = -999.0f;
// Key flags: the key was already down (an auto-repeat).
constexpr unsigned kRepeatFlag = 1u << 14;

// GetKeyState reports a held key in the high bit. The low bit is the toggle state and must not
// count.
bool ShiftHeld() { return (GetKeyState(VK_SHIFT) & 0x8000) != 0; }

// The left and top edges belong to the rectangle, the right and bottom edges do not. With X 10 and
// width 20 it holds 10 up to just under 30, so a point on an edge shared by two neighbours hits
// only one of them.
bool ContainsPoint(const Gdiplus::RectF& rect, const PointF& point) {
    return point.X >= rect.X && point.X < rect.X + rect.Width && point.Y >= rect.Y && point.Y < rect.Y + rect.Height;
}

}  // namespace

// Adds the scroll offset but does not divide by the zoom: with the origin at 100, 50 the client
// point 10, 20 becomes 110, 70. Whoever compares the result must therefore use bounds taken at the
// current zoom, as ComponentAt does.
PointF CSchematicWnd::SheetPoint(int x, int y) const {
    const PointF origin = m_modifier.GetViewOrigin();
    return PointF{static_cast<float>(x) + origin.X, static_cast<float>(y) + origin.Y};
}

CInst* CSchematicWnd::ComponentAt(const PointF& sheet) const {
    CInstCustom* shown = m_modifier.GetShownModule();
    const float zoom = m_modifier.GetZoom();
    // Written as a negated "greater than" so that a NaN zoom is refused too. The isfinite test
    // then catches infinity.
    if (shown == nullptr || !(zoom > 0.0f) || !std::isfinite(zoom))
        return nullptr;
    // On the front panel only modules can be hit. Other components are passed over, and the search
    // goes on to what lies below them.
    const bool panelsOnly = IsFrontPanelMode();
    const std::vector<CInst*>& contents = shown->GetContents().m_insts;
    // The last drawn lies on top.
    for (auto it = contents.rbegin(); it != contents.rend(); ++it) {
        CInst* component = *it;
        if (component == nullptr || (panelsOnly && !component->IsModule()))
            continue;
        if (ContainsPoint(component->GetBoundsRect(zoom), sheet))
            return component;
    }
    return nullptr;
}

bool CSchematicWnd::HasGuiItemAt(CInst* component, const PointF& sheet) const {
    return CInstHandle(component).GetGuiItemAt(sheet, m_modifier.GetZoom()) != nullptr;
}

// The wheel amount is used for the two wheel kinds alone. The result is the component's own
// answer, which OnMouseWheel needs to decide whether the view may have the wheel.
bool CSchematicWnd::Send(CInst* component, int kind, const PointF& sheet, int wheel) {
    const CInstHandle target(component);
    const float zoom = m_modifier.GetZoom();
    if (kind == GuiMouseEvent::kWheel || kind == GuiMouseEvent::kWheelCaptured)
        return target.SendGuiWheel(kind, wheel, sheet, zoom);
    return target.SendGuiMouse(kind, sheet, zoom);
}

// Finds the component for a press, but only if one of its GUI items lies under the point. It takes
// the capture only when nobody holds it: a second button pressed during a drag can reach another
// component, while moves and releases stay with the first.
CInst* CSchematicWnd::PressTarget(const PointF& sheet) {
    CInst* component = ComponentAt(sheet);
    if (!HasGuiItemAt(component, sheet))
        return nullptr;
    if (m_captureTarget == nullptr)
        m_captureTarget = component;
    return component;
}

void CSchematicWnd::OnLButtonDown(unsigned flags, int x, int y) {
    // Windows sends a double click in place of the second press, so a flag set by the release of
    // an action button outlives this reset and reaches OnLButtonDblClk. An ordinary new press
    // clears it.
    m_swallowDoubleClick = false;
    m_pressedButton = -1;
    if (m_menuShown) {
        m_menuShown = false;
        Repaint();
    }
    TakeFocusForPress();
    // With the capture the release arrives here even if the pointer has left the window by then.
    // OnLButtonUp gives it back.
    SetCapture();
    m_buttonDown = true;
    m_pointX = x;
    m_pointY = y;
    const PointF sheet = SheetPoint(x, y);
    GuiLockGuard lock(GetEngine(), GuiLockGuard::Wait);
    // A press on a hovered action-bar button only marks it; its release runs it.
    if (!IsFrontPanelMode() && m_hoveredButton >= 0 && m_dragMode == 0) {
        m_pressedButton = m_hoveredButton;
        return;
    }
    // The panel being edited and the painter come before its controls.
    if (OnSyncPainterPress(flags, x, y) || BeginPanelEditGesture(flags, x, y))
        return;
    if (CInst* component = PressTarget(sheet))
        Send(component, GuiMouseEvent::kLeftDown, sheet);
    else
        BeginGesture(flags, x, y);
}

// Settles a press in a fixed order: a marked action button first, then a running gesture, then the
// component that holds the capture, and last whatever lies under the pointer.
void CSchematicWnd::OnLButtonUp(unsigned flags, int x, int y) {
    GuiLockGuard lock(GetEngine(), GuiLockGuard::Wait);
    ReleaseCapture();
    m_pointX = x;
    m_pointY = y;
    const PointF sheet = SheetPoint(x, y);
    if (m_pressedButton >= 0) {
        // The mark is taken off before the button's action runs, so nothing the action sets going
        // can find the button still pressed. The button runs only if the pointer is still on it;
        // sliding off before the release cancels it.
        const int pressed = std::exchange(m_pressedButton, -1);
        m_buttonDown = false;
        if (pressed == m_hoveredButton) {
            m_swallowDoubleClick = true;
            if (DoActionButton(pressed))
                Repaint();
        }
        return;
    }
    // Modes 1 to 12 are gestures. Mode 1 alone goes on after EndGesture, so that a control under
    // the pointer still gets its kLeftUp. The other modes end here.
    if (m_captureTarget == nullptr && m_dragMode >= 1 && m_dragMode <= 12) {
        const bool panning = m_dragMode == 1;
        EndGesture(flags, x, y);
        m_buttonDown = false;
        if (!panning)
            return;
    }
    if (m_captureTarget != nullptr) {
        Send(m_captureTarget, GuiMouseEvent::kLeftUpCaptured, sheet);
        // Tested again because the message just sent can make the component go away, and
        // ForgetComponent then clears the target.
        if (m_captureTarget != nullptr)
            Send(m_captureTarget, GuiMouseEvent::kLeftUp, sheet);
        m_captureTarget = nullptr;
        m_rebuild = true;
        if (CSynth* engine = GetEngine())
            engine->ReleaseMouseWaiters();
    } else if (m_dragMode == 0 || m_dragMode == 1 || m_dragMode == 13) {
        CInst* component = ComponentAt(sheet);
        if (HasGuiItemAt(component, sheet))
            Send(component, GuiMouseEvent::kLeftUp, sheet);
    }
    m_buttonDown = false;
}

// Gives the keyboard back to the window that had it before, in front-panel mode only. The stored
// handle may have outlived its window, so it is checked before use.
void CSchematicWnd::HandFocusBack() {
    if (!IsFrontPanelMode() || RunMode.load() == 1 || m_previousFocus == 0 || !m_window.IsCreated())
        return;
    WindowBackend& backend = m_window.Backend();
    if (backend.IsWindow(m_previousFocus))
        backend.SetInputFocus(m_previousFocus);
}

void CSchematicWnd::OnMButtonDown(unsigned, int, int) {
    // The authoring view goes back to the default zoom at the sheet's corner, as Home does.
    if (IsAuthoringRunMode() && m_schematicEditing)
        ResetViewFromKey();
}

void CSchematicWnd::OnLButtonDblClk(unsigned flags, int x, int y) {
    HandFocusBack();
    if (m_swallowDoubleClick) {
        m_swallowDoubleClick = false;
        return;
    }
    const PointF sheet = SheetPoint(x, y);
    // In the authoring view a hovered action-bar button ends the double click here, and
    // PanelDoubleClick gets its turn before the controls do.
    if (!IsFrontPanelMode() && IsAuthoringRunMode() && (m_hoveredButton >= 0 || PanelDoubleClick(flags, sheet)))
        return;
    if (m_dragMode == 0) {
        if (CInst* component = PressTarget(sheet)) {
            // The double click replaced the second press message, so the component is sent the
            // press first. PressTarget has also given it the capture if that was free, and so the
            // release that follows finds it.
            Send(component, GuiMouseEvent::kLeftDown, sheet);
            Send(component, GuiMouseEvent::kLeftDoubleClick, sheet);
            return;
        }
    }
    OnAuthoringDoubleClick(flags, x, y);
}

void CSchematicWnd::OnRButtonDown(unsigned flags, int x, int y) {
    HandFocusBack();
    // These two gestures and a component that holds the capture are not disturbed by a right
    // press.
    if (m_dragMode == 3 || m_dragMode == 6 || m_captureTarget != nullptr)
        return;
    // In mode 2 a right press makes the proposed links at once and leaves the gesture running,
    // unless putBack is set.
    if (m_dragMode == 2) {
        if (!m_gesture.putBack)
            MakeProposedLinksNow();
        return;
    }
    if (OnAuthoringRButtonDown(flags, x, y))
        return;
    const PointF sheet = SheetPoint(x, y);
    if (CInst* component = PressTarget(sheet))
        Send(component, GuiMouseEvent::kRightDown, sheet);
}

// A right release goes only to the component that holds the capture. It also ends a mode 1
// gesture, as a left release does.
void CSchematicWnd::OnRButtonUp(unsigned flags, int x, int y) {
    if (m_dragMode == 1 && m_captureTarget == nullptr) {
        EndGesture(flags, x, y);
        return;
    }
    if (m_captureTarget == nullptr)
        return;
    Send(m_captureTarget, GuiMouseEvent::kRightUp, SheetPoint(x, y));
    CSynth* engine = GetEngine();
    // A component that took the capture explicitly keeps the target until the left release.
    if (engine == nullptr || engine->m_mouseCaptureInst == nullptr)
        m_captureTarget = nullptr;
}

void CSchematicWnd::OnRButtonDblClk(unsigned flags, int x, int y) {
    HandFocusBack();
    const PointF sheet = SheetPoint(x, y);
    if (m_dragMode == 0 && !m_linkReadout.active) {
        if (CInst* component = PressTarget(sheet)) {
            Send(component, GuiMouseEvent::kRightDown, sheet);
            Send(component, GuiMouseEvent::kRightDoubleClick, sheet);
            return;
        }
    }
    // If the double click means nothing here, it counts as the second of two plain presses, so
    // quick right clicks are not lost.
    if (!OnAuthoringRightDoubleClick(x, y))
        OnRButtonDown(flags, x, y);
}

// Brings hover, capture and gestures up to date for a pointer position. Windows can repeat a move
// message without any movement, and such repeats are dropped. The key handlers pass false for
// fromMessage to get past that test, since they ask for the same point again.
void CSchematicWnd::ProcessMouseMove(int x, int y, unsigned flags, bool fromMessage) {
    if (fromMessage && x == LastMoveX && y == LastMoveY)
        return;
    LastMoveX = x;
    LastMoveY = y;
    // An open in-place editor (a child window) takes the pointer meanwhile.
    if (CountChildWindows(m_window.Handle()) > 0)
        return;
    GuiLockGuard lock(GetEngine(), GuiLockGuard::Wait);
    m_pointX = x;
    m_pointY = y;
    const PointF sheet = SheetPoint(x, y);
    // The old hover target is told first, even if the pointer is no longer on it: a point outside
    // its bounds is how it learns that the pointer left.
    if (m_hoverTarget != nullptr && m_captureTarget == nullptr)
        Send(m_hoverTarget, GuiMouseEvent::kMove, sheet);
    // In mode 2 nothing counts as hovered, so the hover target is dropped below and no component
    // is entered.
    CInst* component = m_dragMode == 2 ? nullptr : ComponentAt(sheet);
    if (component == nullptr) {
        m_hoverTarget = nullptr;
    } else if (component != m_hoverTarget) {
        Send(component, GuiMouseEvent::kMove, sheet);
        m_hoverTarget = component;
    }
    // While a component holds the capture, it gets the move and neither gestures nor hover hints
    // are updated.
    if (m_captureTarget != nullptr) {
        Send(m_captureTarget, GuiMouseEvent::kMoveCaptured, sheet);
        return;
    }
    // A gesture takes the move before any control does. The hover is updated afterwards, from what
    // the gesture has just changed.
    if (m_dragMode >= 1 && m_dragMode <= 12) {
        ContinueGesture(flags, x, y);
        UpdateHover(sheet);
        return;
    }
    if (m_dragMode == 0 && HasGuiItemAt(component, sheet))
        Send(component, GuiMouseEvent::kMove, sheet);
    if (!IsFrontPanelMode() && IsAuthoringRunMode())
        UpdateActionBarHover(sheet);
    UpdateHover(sheet);
    // The Ctrl state is read at this point, which is why OnKeyDown and OnKeyUp replay the last
    // move: pressing or releasing Ctrl changes the hints without the pointer moving.
    if (!IsFrontPanelMode() && IsAuthoringRunMode())
        UpdateLabelHover(sheet, (GetKeyState(VK_CONTROL) & 0x8000) != 0);
}

void CSchematicWnd::OnMouseLeave() {
    // During a capture the hover target stays, because the drag goes on outside the window.
    if (m_hoverTarget == nullptr || m_captureTarget != nullptr)
        return;
    CInst* hover = m_hoverTarget;
    Send(hover, GuiMouseEvent::kMove, SheetPoint(m_pointX, m_pointY));
    Send(hover, GuiMouseEvent::kMove, PointF{kLeftPoint, kLeftPoint});
    m_hoverTarget = nullptr;
}

void CSchematicWnd::OnKillFocus() {
    // A gesture cut off leaves the schematic as the undo stack knows it.
    CancelGesture();
    if (m_captureTarget != nullptr) {
        CInst* target = m_captureTarget;
        // Cleared before the message goes out, so code that runs because of it finds no capture.
        // Only kLeftUpCaptured is sent, without the kLeftUp that a real release adds.
        m_captureTarget = nullptr;
        Send(target, GuiMouseEvent::kLeftUpCaptured, SheetPoint(m_pointX, m_pointY));
    }
    m_pressedButton = -1;
    // Proposals of a hovered "Link Selected" button stay with the button.
    if (m_hoveredButton < 0 && !m_shownProposals.empty()) {
        KillWindowTimer(m_proposalTimerId);
        m_shownProposals.clear();
        Repaint();
    }
    EndReadouts();
    m_buttonDown = false;
    m_forcePaint = 1;
    if (RunMode.load() == 1)
        NotifyParent(3);
}

// Returns whether the wheel was used. A component with the capture takes it whatever it answers,
// while a hovered one must accept it or the authoring view gets it.
bool CSchematicWnd::OnMouseWheel(unsigned flags, int delta, int x, int y) {
    // An open rename box keeps the view; a gesture's running values are at
    // the zoom of its press, so no gesture sees the zoom change.
    if (m_labelEdit.IsCreated() || (m_dragMode >= 1 && m_dragMode <= 12))
        return false;
    const PointF sheet = SheetPoint(x, y);
    if (m_captureTarget != nullptr) {
        Send(m_captureTarget, GuiMouseEvent::kWheelCaptured, sheet, delta);
        return true;
    }
    if (m_hoverTarget != nullptr && Send(m_hoverTarget, GuiMouseEvent::kWheel, sheet, delta))
        return true;
    // Only the authoring view scrolls and zooms.
    return OnAuthoringWheel(flags, delta, x, y);
}

// A key that the authoring view uses never reaches the engine.
void CSchematicWnd::OnKeyDown(unsigned key, unsigned repeat, unsigned flags) {
    if (OnAuthoringKeyDown(key, repeat, flags))
        return;
    if (CSynth* engine = GetEngine())
        engine->KeyDown(static_cast<int>(key), static_cast<int>(repeat), static_cast<int>(flags));
    // Auto-repeats change nothing about the hover, so only the first press replays the move.
    if ((flags & kRepeatFlag) == 0)
        ProcessMouseMove(m_pointX, m_pointY, 0, false);
}

void CSchematicWnd::OnKeyUp(unsigned key, unsigned repeat, unsigned flags) {
    OnAuthoringKeyUp(key);
    // Unlike a press, a release goes to the engine in every case, whatever the authoring view did
    // with it.
    if (CSynth* engine = GetEngine())
        engine->KeyUp(static_cast<int>(key), static_cast<int>(repeat), static_cast<int>(flags));
    ProcessMouseMove(m_pointX, m_pointY, 0, false);
}

// Drops capture, hover and gesture at once. Unlike OnKillFocus, it sends the captured component no
// release.
void CSchematicWnd::ReleasePointer() {
    CancelGesture();
    ReleaseCapture();
    m_captureTarget = nullptr;
    m_hoverTarget = nullptr;
    m_buttonDown = false;
}

// Must run before the component is freed: the capture, hover and drag targets are raw pointers and
// would dangle otherwise. The handlers also count on it when they test a target again after
// sending to it. Another member that points to a component has to be cleared here too.
void CSchematicWnd::ForgetComponent(const CInst* component) {
    CIOModifierWnd::ForgetComponent(component);
    ForgetReadoutsOf(component);
    if (m_captureTarget == component)
        m_captureTarget = nullptr;
    if (m_hoverTarget == component)
        m_hoverTarget = nullptr;
    if (m_dragTarget == component) {
        m_dragTarget = nullptr;
        m_dragAccepted = false;
    }
    // A link dragged from a component that went away has no end to keep.
    if (m_gesture.pressed.Get() == component)
        m_gesture.pressed = CInstHandle();
    if (m_gesture.source.Get() == component)
        m_gesture.source = CInstHandle();
}

void CSchematicWnd::OnMessage(const WindowMessage& message) {
    const unsigned flags = message.flags;
    const int x = message.x;
    const int y = message.y;
    if (PreTranslateMessage(message))
        return;
    // This range of message numbers covers moves, buttons and the wheel, but not WM_MOUSELEAVE,
    // which lies outside it.
    const bool mouse = message.message >= WM_MOUSEMOVE && message.message <= WM_MOUSEWHEEL;
    if (mouse)
        m_toolTip.RelayMouse(message.message);
    // Cases that break go on to UpdateCursorAndHints; those that return skip it. A mouse message
    // without a case of its own takes the default and skips it too.
    switch (message.message) {
        case WM_LBUTTONDOWN:
            OnLButtonDown(flags, x, y);
            break;
        case WM_LBUTTONUP:
            OnLButtonUp(flags, x, y);
            break;
        case WM_LBUTTONDBLCLK:
            OnLButtonDblClk(flags, x, y);
            break;
        case WM_RBUTTONDOWN:
            OnRButtonDown(flags, x, y);
            break;
        case WM_RBUTTONUP:
            OnRButtonUp(flags, x, y);
            break;
        case WM_RBUTTONDBLCLK:
            OnRButtonDblClk(flags, x, y);
            break;
        case WM_MBUTTONDOWN:
            OnMButtonDown(flags, x, y);
            break;
        case WM_MOUSEMOVE:
            OnMouseMove(flags, x, y);
            break;
        case WM_MOUSEWHEEL:
            OnMouseWheel(flags, message.delta, x, y);
            break;
        case WM_MOUSELEAVE:
            OnMouseLeave();
            // The pointer is elsewhere: nothing of ours lies under it.
            m_toolTip.Hide();
            m_tipText.Empty();
            return;
        case WM_SETFOCUS:
            OnSetFocus(0);
            return;
        case WM_KILLFOCUS:
            OnKillFocus();
            return;
        case WM_KEYDOWN:
            // An accelerator that takes the key keeps it from OnKeyDown. The handler may be unset,
            // so it is tested before the call.
            if (!m_accelerators || !m_accelerators(message.key))
                OnKeyDown(message.key, message.repeat, flags);
            return;
        case WM_KEYUP:
            OnKeyUp(message.key, message.repeat, flags);
            return;
        case WM_COMMAND:
            WindowProc(WM_COMMAND, message.key, 0);
            return;
        default:
            return;
    }
    if (mouse)
        UpdateCursorAndHints(x, y);
}

bool CSchematicWnd::ShowPopupMenu(ITrackPopupMenu* callback, const POINT& point, HMENU menu) {
    // Stored before the menu opens, because WindowProc needs it when the chosen command arrives.
    // The weak pointer tells it later whether the callback still exists.
    m_pendingMenu = callback;
    m_pendingMenuLifetime = callback != nullptr ? callback->Lifetime() : std::weak_ptr<void>();
    // The press that led here is over for the window: its button state and capture are dropped
    // before the menu takes the pointer.
    m_buttonDown = false;
    m_captureTarget = nullptr;
    ReleaseCapture();
    // The window may be destroyed while the menu is open (the editor closes):
    // then nothing of it is touched afterwards.
    const std::shared_ptr<bool> alive = m_alive;
    const BOOL shown = TrackPopupMenuAtClientPoint(menu, m_window, point);
    if (!*alive)
        return false;
    return shown == 1;
}

// The record behind lParam depends on the control id in wParam, so each cast stands behind its own
// id and a test for zero. Of the other messages only WM_COMMAND is handled.
intptr_t CSchematicWnd::WindowProc(unsigned message, uintptr_t wParam, intptr_t lParam) {
    if (message == kNotifyMessage && wParam == kEditFinishedControl && lParam != 0)
        return OnEditFinished(*reinterpret_cast<const EditFinishedNotification*>(lParam));
    if (message == kNotifyMessage && wParam == kRebuildControl) {
        RebuildBackBuffer();
        return 1;
    }
    if (message == kNotifyMessage && wParam == kCodeChangeControl && lParam != 0) {
        OnCodeChange(*reinterpret_cast<CodeChangeNotification*>(lParam));
        return 0;
    }
    if (message != WM_COMMAND)
        return 0;
    // Without a callback, ids from 64000 may come from the toolbox menu. 64003 inserts recent
    // entry 3 and 64102 inserts favourite 2, which leaves room for 100 recent entries.
    // OnMenuCommand gets the id afterwards in either case.
    if (m_pendingMenu == nullptr) {
        if (wParam >= 64000 && m_toolboxMenuPending) {
            m_toolboxMenuPending = false;
            if (m_toolbox != nullptr) {
                const int id = static_cast<int>(wParam);
                if (id >= 64100)
                    m_toolbox->InsertFavourite(id - 64100, 1);
                else
                    m_toolbox->InsertRecent(id - 64000, 1);
            }
        }
        OnMenuCommand(static_cast<unsigned>(wParam));
        return 0;
    }
    OnMenuCommand(static_cast<unsigned>(wParam));
    // After the window's own commands the callback gets it, once, if it
    // still exists.
    ITrackPopupMenu* callback = m_pendingMenu;
    // The lock keeps the callback's lifetime object alive during the call. The members are cleared
    // first, so the callback can open another menu without having its entry wiped out on return.
    const std::shared_ptr<void> lifetime = m_pendingMenuLifetime.lock();
    m_pendingMenu = nullptr;
    m_pendingMenuLifetime.reset();
    // The callback gets ids counted from 64000: 64005 arrives as 5. The signed cast comes before
    // the subtraction, so a smaller id gives a negative number and not a huge unsigned one.
    if (lifetime)
        callback->OnMenuCommand(static_cast<int>(static_cast<int64_t>(wParam) - 64000));
    return 0;
}

// Finishes an in-place edit. Its end decides the next step: Tab moves on to another component, a
// click outside is passed on as a press, and anything else only repaints. Returns 1 if the record
// was taken, 0 if not.
intptr_t CSchematicWnd::OnEditFinished(const EditFinishedNotification& record) {
    if (record.controlId != kEditFinishedControl || record.component == nullptr)
        return 0;
    ++m_finishedEdits;
    const CInstHandle component(record.component);
    CSynth* engine = GetEngine();
    // A component that took the capture itself keeps the target.
    const auto dropCaptureTarget = [&] {
        if (engine == nullptr || engine->m_mouseCaptureInst == nullptr)
            m_captureTarget = nullptr;
    };
    // Unchanged text makes no action, so just opening and closing an editor leaves no undo step.
    if (record.oldText != record.newText)
        PerformAction(new CActionChangeEdit(&m_modifier, component, record.oldText, record.newText));
    if (record.byTab) {
        RebuildBackBuffer();
        dropCaptureTarget();
        if (ShiftHeld())
            m_modifier.TabBackward(component);
        else
            m_modifier.TabForward(component);
    } else if (record.byClickOutside) {
        // Must come before the passed-on press: PressTarget takes the capture only when it is
        // free, and the component now under the cursor could not get it otherwise.
        dropCaptureTarget();
        RebuildBackBuffer();
        // The click that ended the edit goes on to what lies under the cursor.
        PointerPosition pointer;
        // The last stored point is the fallback. The click ended the edit without passing through
        // this window's own press handler, so the current position is asked for where possible.
        int x = m_pointX;
        int y = m_pointY;
        if (m_window.IsCreated() && m_window.Backend().QueryPointer(m_window.Handle(), pointer)) {
            x = pointer.clientX;
            y = pointer.clientY;
        }
        OnLButtonDown(0, x, y);
        m_buttonDown = false;
    } else {
        Repaint();
    }
    m_modifier.RefreshNavigator(false);
    return 1;
}
