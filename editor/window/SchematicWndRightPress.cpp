// Right presses in the authoring view: the connector strip on an editable
// pin, and the menus of the front-panel groups, the components, the links
// and the sheet, with the commands they send back to the window.
#include <algorithm>

#include "base/Preferences.h"
#include "base/RunMode.h"
#include "core/InstCustom.h"
#include "core/InstWireless.h"
#include "core/Link.h"
#include "editor/ConnectorStrip.h"
#include "editor/SchematicWnd.h"
#include "editor/toolbox/ToolboxItem.h"
#include "editor/toolbox/ToolboxWnd.h"
#include "editor/undo/FrontPanelActions.h"
#include "editor/undo/SchematicActions.h"
#include "platform/win/WindowInput.h"

using Gdiplus::PointF;

namespace {

// Answers right presses in the editor and carries out the menu commands that follow.
// OnAuthoringRButtonDown hit-tests the sheet and passes the press to a component or to the sheet,
// and the first match there opens a strip or a menu. TrackMenu shows each menu, and the choice
// comes back later through OnMenuCommand. Between the two, m_menuPoint, m_menuLink and the
// overlay's picked group remember what was pressed. As things may change in that time, the command
// handlers check their target again before acting.
constexpr int kSheetMenu = 103;
constexpr int kPrimitiveMenu = 104;
constexpr int kModuleMenu = 105;
constexpr int kSelectionMenu = 106;
constexpr int kLinkMenu = 107;
constexpr int kGroupMenu = 108;
constexpr int kWirelessMenu = 109;

// The screen point of a client point, from where the pointer lies in both.
POINT ScreenPoint(PlatformWindow& window, int x, int y) {
    // The offset between the pointer's two positions is added to the point: with the pointer at
    // screen x 500 and client x 100, client x 30 becomes 430. If the pointer can't be queried, the
    // client point is returned as it is.
    PointerPosition pointer;
    if (window.IsCreated() && window.Backend().QueryPointer(window.Handle(), pointer))
        return POINT{x + pointer.screenX - pointer.clientX, y + pointer.screenY - pointer.clientY};
    return POINT{x, y};
}

UINT Enabled(bool enabled) { return enabled ? MF_STRING : MF_GRAYED; }

// One entry per item, at most kMenuItemsShown; a greyed line when there is none.
HMENU ItemMenu(const std::vector<CGOToolboxItem*>& items, unsigned firstCommand) {
    HMENU menu = CreatePopupMenu();
    // Entry i sends firstCommand + i, so the cap also bounds the range of command ids a list can
    // take up.
    const size_t count = std::min(items.size(), static_cast<size_t>(CSchematicWnd::kMenuItemsShown));
    for (size_t i = 0; i < count; ++i)
        AppendMenuA(menu, MF_STRING, firstCommand + i, items[i]->GetLabel().GetString());
    if (count == 0)
        AppendMenuA(menu, MF_GRAYED, 0, "(none)");
    return menu;
}

}  // namespace

// False leaves the press to the caller; true means it has been dealt with, even if no menu came
// up.
bool CSchematicWnd::OnAuthoringRButtonDown(unsigned flags, int x, int y) {
    if (IsFrontPanelMode() || !IsAuthoringRunMode())
        return false;
    const PointF sheet = SheetPoint(x, y);
    // Kept in sheet coordinates, since OnLinkCommand looks for the bend point at this spot after
    // the menu has closed.
    m_menuPoint = sheet;
    CInstHandle hit;
    if (m_modifier.HitTest(sheet, hit))
        return RightPressOnComponent(flags, hit, sheet, x, y);
    return RightPressOnSheet(sheet, x, y);
}

// Tries the connector strip, then the panel group menu, then the component menu. Drag mode 13
// skips the first two and also keeps a press on a control from being handed on.
bool CSchematicWnd::RightPressOnComponent(unsigned flags, const CInstHandle& hit, const PointF& sheet, int x, int y) {
    m_toolTip.Hide();
    const bool editing = m_schematicEditing && m_dragMode != 13;
    if (editing && OpenConnectorStrip(hit, sheet, x, y))
        return true;
    if (editing && ShowPanelGroupMenu(hit, sheet, x, y))
        return true;
    const float zoom = m_modifier.GetZoom();
    const bool guiItem = HasGuiItemAt(hit.Get(), sheet);
    // A press on a control or on the label leaves the selection as it is. Elsewhere Shift adds the
    // component, an unselected one replaces the selection, and one already selected keeps it
    // whole, so that the menu applies to the group.
    if (!guiItem && !hit.IsOnLabel(sheet, zoom)) {
        if ((flags & MK_SHIFT) != 0) {
            m_modifier.SetSelected(hit, false);
        } else if (!m_modifier.IsSelected(hit)) {
            m_modifier.ClearSelection(true);
            m_modifier.AddToSelection(hit);
        }
    }
    // A control under the pointer takes the press as on a front panel.
    if (guiItem && m_dragMode != 13)
        return false;
    if (!m_schematicEditing)
        return true;
    Repaint();
    ShowComponentMenu(x, y);
    return true;
}

bool CSchematicWnd::OpenConnectorStrip(const CInstHandle& component, const PointF& sheet, int x, int y) {
    // A negative pin means none was hit; that or a pin that can't be modified lets the press go on
    // to the menus.
    const int pin = component.GetPinAt(sheet, m_modifier.GetZoom());
    if (pin < 0 || !component.CanModifyPin(pin))
        return false;
    m_window.SetCursor(0);
    // Clears the readout, which would otherwise go on blocking label hover in UpdateLabelHover.
    m_connectorReadout = ConnectorReadout{};
    const POINT screen = ScreenPoint(m_window, x, y);
    // The receiver captures this window, so the window must outlive the strip's use of it. The
    // press counts as handled even if no strip opens.
    if (CIOModifierWnd* strip = CIOModifierWnd::Open(*this, component, pin, screen.x, screen.y))
        strip->SetHintReceiver([this](const CString& hint) { ShowStatusHint(hint, CString()); });
    return true;
}

bool CSchematicWnd::ShowPanelGroupMenu(const CInstHandle& module, const PointF& sheet, int x, int y) {
    // IsModule has to be tested first, as the cast to CInstCustom relies on it.
    if (!module.IsModule() || !m_modifier.IsSelected(module) || !static_cast<CInstCustom*>(module.Get())->m_panelEditMode)
        return false;
    const float zoom = m_modifier.GetZoom();
    if (!(m_panelOverlay.GetShownModule() == module))
        m_panelOverlay.SetShownModule(module);
    // SelectGroupAt both tests the point and picks the group, and OnGroupCommand later asks the
    // overlay for that pick.
    if (!m_panelOverlay.IsNearPanel(sheet, zoom) || !m_panelOverlay.SelectGroupAt(sheet, zoom))
        return false;
    Repaint();
    const bool raise = m_panelOverlay.CanRaisePickedGroup();
    const bool lower = m_panelOverlay.CanLowerPickedGroup();
    HMENU menu = CreatePopupMenu();
    AppendMenuA(menu, Enabled(raise), kRaiseGroup, "Bring Forward");
    AppendMenuA(menu, Enabled(raise), kGroupToTop, "Bring to Front");
    AppendMenuA(menu, Enabled(lower), kLowerGroup, "Send Backward");
    AppendMenuA(menu, Enabled(lower), kGroupToBottom, "Send to Back");
    TrackMenu(kGroupMenu, menu, x, y);
    return true;
}

void CSchematicWnd::ShowComponentMenu(int x, int y) {
    const std::vector<CInstHandle>& selection = m_modifier.GetSelection();
    int resource = kSelectionMenu;
    // Wireless is tested before module, so a component that is both gets the wireless id. The id
    // doesn't change the entries; TrackMenu records it in m_lastMenu.
    if (selection.size() == 1)
        resource = selection.front().IsWireless() ? kWirelessMenu
                   : selection.front().IsModule() ? kModuleMenu
                                                  : kPrimitiveMenu;
    // The buttons the action bar shows for the selection, by name: the menu
    // offers nothing the bar does not.
    HMENU menu = CreatePopupMenu();
    // The command carries the button's type, not its place in the bar, so OnMenuCommand can look
    // it up again after the bar has changed.
    for (const int type : m_modifier.GetActionButtons())
        AppendMenuA(menu, MF_STRING, kActionButtonCommand + static_cast<unsigned>(type),
                    CSchematicModifier::GetActionButtonName(type).GetString());
    m_menuShown = true;
    TrackMenu(resource, menu, x, y);
}

bool CSchematicWnd::RightPressOnSheet(const PointF& sheet, int x, int y) {
    if (!m_schematicEditing)
        return false;
    const float zoom = m_modifier.GetZoom();
    CLink* link = nullptr;
    if (m_dragMode != 13) {
        // The hovered link first, then whatever link lies under the pointer.
        if (m_linkReadout.active && m_linkReadout.link != nullptr && CLinkHandle(m_linkReadout.link).HitTest(sheet, zoom))
            link = m_linkReadout.link;
        // The null test keeps the first link found, so a hovered link takes precedence over the
        // list.
        for (const CLinkHandle& candidate : m_modifier.GetModuleLinks()) {
            if (link == nullptr && candidate.HitTest(sheet, zoom))
                link = candidate.Get();
        }
    }
    if (link != nullptr) {
        ShowLinkMenu(link, x, y);
    } else if (GetPreferences().m_rightClickOutOfModule) {
        // With this preference a press on the empty sheet leaves the module in place of opening
        // the sheet menu.
        if (m_modifier.LeaveModule())
            Repaint();
    } else {
        ShowSheetMenu(x, y);
    }
    return true;
}

void CSchematicWnd::ShowLinkMenu(CLink* link, int x, int y) {
    m_menuLink = link;
    const CLinkHandle handle(link);
    const float zoom = m_modifier.GetZoom();
    PointF at{0, 0};
    // A bend point within half a zoom unit counts as hit. It decides between adding and removing,
    // so exactly one of those two entries is enabled.
    const bool onBend = handle.HitBendPoint(m_menuPoint, zoom / 2.0f, zoom, at) >= 0;
    const bool bent = handle.HasBendPoints();
    HMENU menu = CreatePopupMenu();
    AppendMenuA(menu, Enabled(!onBend), kAddBendPoint, "Add Bend Point");
    AppendMenuA(menu, Enabled(onBend), kRemoveBendPoint, "Remove Bend Point");
    AppendMenuA(menu, Enabled(bent), kStraightenLink, "Remove All Bend Points");
    // The tick needs bend points as well as a link that isn't straight; without bend points the
    // entry is greyed and unticked.
    AppendMenuA(menu, Enabled(bent) | (bent && !handle.IsStraight() ? MF_CHECKED : MF_UNCHECKED), kToggleCurved,
                "Curved");
    AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuA(menu, MF_STRING, kDeleteLink, "Delete Link");
    TrackMenu(kLinkMenu, menu, x, y);
}

void CSchematicWnd::ShowSheetMenu(int x, int y) {
    // Placement takes the client point, unlike m_menuPoint, which holds the sheet point.
    m_modifier.SetPlacementPoint(PointF{static_cast<float>(x), static_cast<float>(y)});
    HMENU menu = CreatePopupMenu();
    std::vector<CGOToolboxItem*> favourites;
    std::vector<CGOToolboxItem*> recent;
    // Without a toolbox both lists stay empty and each submenu shows its greyed line.
    if (m_toolbox != nullptr) {
        favourites = m_toolbox->CollectFavourites();
        recent = m_toolbox->GetRecentList();
    }
    // The submenus belong to the menu they are appended to, so the DestroyMenu in TrackMenu frees
    // them as well.
    AppendMenuA(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(ItemMenu(favourites, kFavouriteItemCommand)),
                "Favourites");
    AppendMenuA(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(ItemMenu(recent, kRecentItemCommand)), "Recent");
    // Set before TrackMenu, which doesn't return until the menu has closed.
    m_toolboxMenuPending = true;
    TrackMenu(kSheetMenu, menu, x, y);
}

// Takes over the menu and destroys it, whether or not it could be shown. The button state and the
// mouse capture are given up beforehand, because TrackPopupMenu runs its own message loop.
void CSchematicWnd::TrackMenu(int resource, HMENU menu, int x, int y) {
    m_lastMenu = resource;
    // Our commands come back as WM_COMMAND; no component's menu waits for them.
    m_pendingMenu = nullptr;
    m_pendingMenuLifetime.reset();
    m_buttonDown = false;
    ReleaseCapture();
    const POINT screen = ScreenPoint(m_window, x, y);
    // The command is posted to the window; the menu itself is ours to destroy.
    if (m_window.IsCreated())
        TrackPopupMenu(menu, TPM_RIGHTBUTTON, screen.x, screen.y, 0, &m_window, nullptr);
    DestroyMenu(menu);
}

bool CSchematicWnd::OnMenuCommand(unsigned id) {
    // The range tests need the group ids to run without foreign ids from kRaiseGroup to
    // kGroupToBottom, and the link ids from kAddBendPoint to kStraightenLink. An id in a range
    // counts as handled even when its command does nothing.
    if (id >= kRaiseGroup && id <= kGroupToBottom)
        return OnGroupCommand(id);
    if (id >= kAddBendPoint && id <= kStraightenLink)
        return OnLinkCommand(id);
    if (id >= kActionButtonCommand && id < kActionButtonCommand + CSchematicModifier::kActionButtonTypes) {
        const int type = static_cast<int>(id - kActionButtonCommand);
        const std::vector<int> buttons = m_modifier.GetActionButtons();
        // The selection may have changed since the menu showed: only a button
        // the bar still shows runs.
        const auto found = std::find(buttons.begin(), buttons.end(), type);
        // DoActionButton wants the position in the bar: with buttons 2, 7, 4, type 7 runs position
        // 1.
        if (found != buttons.end() && DoActionButton(static_cast<int>(found - buttons.begin()))) {
            m_modifier.RefreshNavigator(false);
            Repaint();
        }
        return true;
    }
    // The sheet menu's items (64000 up) are inserted by WindowProc.
    return false;
}

bool CSchematicWnd::OnGroupCommand(unsigned id) {
    const GuiGroupRef group = m_panelOverlay.GetPickedGroup();
    if (group.IsEmpty() || !CanEdit())
        return true;
    // The group's place is its input's index among the output's targets, and raising moves it
    // towards the end. Of 4 targets, one at place 1 goes to 2 when raised, 3 to the top, and 0
    // when lowered or sent to the bottom.
    const std::vector<CInstWirelessIn*>& targets = group.output->m_targets;
    const auto found = std::find(targets.begin(), targets.end(), group.input);
    if (found == targets.end())
        return true;
    const int place = static_cast<int>(found - targets.begin());
    const int count = static_cast<int>(targets.size());
    const bool raise = id == kRaiseGroup || id == kGroupToTop;
    // Besides repeating the menu's greying, this keeps the new place in range: raising the last
    // target would give an index equal to count.
    if (raise ? !m_panelOverlay.CanRaisePickedGroup() : !m_panelOverlay.CanLowerPickedGroup())
        return true;
    int to = 0;
    switch (id) {
        case kRaiseGroup:
            to = place + 1;
            break;
        case kGroupToTop:
            to = count - 1;
            break;
        case kLowerGroup:
            to = place - 1;
            break;
        default:
            to = 0;
            break;
    }
    if (to != place)
        PerformAction(new CActionReorderGuiItem(&m_modifier, group, to));
    return true;
}

bool CSchematicWnd::OnLinkCommand(unsigned id) {
    // The menu is tracked while components run: a script may have removed
    // the link with its pin meanwhile. Only a link still shown is touched.
    const std::vector<CLinkHandle> links = m_modifier.GetModuleLinks();
    CLinkHandle link(m_menuLink);
    // Cleared at once, so a menu's link serves one command only.
    m_menuLink = nullptr;
    if (link.IsEmpty() || std::find(links.begin(), links.end(), link) == links.end() || !CanEdit())
        return true;
    const float zoom = m_modifier.GetZoom();
    std::vector<PointF> before = link.GetBendPoints(zoom);
    bool done = true;
    switch (id) {
        case kAddBendPoint:
        case kRemoveBendPoint: {
            PointF at{0, 0};
            const int index = link.HitBendPoint(m_menuPoint, zoom / 2.0f, zoom, at);
            // Adding needs a spot without a bend point and removing needs one with it. For
            // kAddBendPoint and index 2 both sides are true, so nothing is done.
            if ((id == kAddBendPoint) == (index >= 0)) {
                done = false;
                break;
            }
            if (id == kAddBendPoint)
                link.AddBendPoint(m_menuPoint, zoom);
            else
                link.RemoveBendPoint(index);
            // The edit is made on the link just to learn the resulting points, then taken back, so
            // that the action starts from the old points and makes the change itself. The copy
            // keeps before intact for the action.
            std::vector<PointF> after = link.GetBendPoints(zoom);
            std::vector<PointF> restore = before;
            link.SetBendPoints(restore, zoom);
            PerformAction(new CActionChangeLinkPoints(&m_modifier, link, before, after));
            break;
        }
        case kToggleCurved:
            // Without bend points there is nothing to curve, in line with the greyed menu entry.
            done = !before.empty();
            if (done)
                link.ToggleStraight();
            break;
        case kDeleteLink: {
            // The hover readout holds a plain pointer to the link, so it is dropped before the
            // link goes.
            if (m_linkReadout.link == link.Get())
                m_linkReadout = LinkReadout{};
            const CInstHandle start = link.GetStartHandle();
            const CInstHandle end = link.GetEndHandle();
            // The action describes the link by its two ends and their pins, so both components
            // must be present.
            if (!start.IsEmpty() && !end.IsEmpty())
                PerformAction(new CActionDeleteLink(&m_modifier, start, link.GetStartPin(), end, link.GetEndPin()));
            m_modifier.NotifyPanes(this);
            break;
        }
        // Straightening replaces the points with an empty list; a link that has none is left
        // alone.
        default: {
            done = !before.empty();
            std::vector<PointF> after;
            if (done)
                PerformAction(new CActionChangeLinkPoints(&m_modifier, link, before, after));
            break;
        }
    }
    // A command that changed nothing skips the rebuild and the repaint.
    if (done) {
        m_rebuild = true;
        Repaint();
        m_modifier.RefreshNavigator(true);
    }
    return true;
}
