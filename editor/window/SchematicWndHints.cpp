// Cursor, status hints and tool tips: after every mouse message the window
// decides them from the drag mode and what lies under the pointer. The
// owner hears the hints; with nothing else to say, the hint describes the
// selection.
#include <cmath>

#include "base/Preferences.h"
#include "base/RunMode.h"
#include "core/GuiItems.h"
#include "core/InstCustom.h"
#include "core/InstModuleGui.h"
#include "editor/LinkHandle.h"
#include "editor/SchematicWnd.h"
#include "platform/win/WindowInput.h"

using Gdiplus::PointF;
using Gdiplus::RectF;

namespace {

// Turns a pointer position into a cursor, a status hint and a tool tip. UpdateCursorAndHints
// creates a HintResult, has either the panel or the authoring evaluation fill it in, and then
// applies it to window, owner and tool tip in one place. The evaluators return at the first match,
// so the order of their tests is the priority between overlapping targets. They write their answer
// into the HintResult alone and leave its defaults where nothing matches. The last tip's text and
// rectangle are kept between calls, so that an unchanged tip is not set again.
constexpr int kStatusHintCode = 99999999;

// Windows' own cursors, beside the editor's 5000 to 5025.
constexpr int kSizeNwse = 32642;
constexpr int kSizeNesw = 32643;

// The high bit of the key state means the key is down; the low bit is the toggle state and must be
// masked out.
bool KeyHeld(int key) { return (GetKeyState(key) & 0x8000) != 0; }

// Rounds both edges and subtracts, so the result follows the drawn edges and depends on the
// position. Start 10.3 and length 5.4 at zoom 1 give 16 - 10 = 6, where rounding the length alone
// gives 5.
long RoundedSpan(float start, float length, float zoom) {
    return std::lround((start + length) * zoom) - std::lround(start * zoom);
}

// Left and top edges count as inside, right and bottom do not, so touching rectangles never share
// a point and an empty one contains none.
bool HintsContains(const RectF& rect, const PointF& point) {
    return point.X >= rect.X && point.X < rect.X + rect.Width && point.Y >= rect.Y && point.Y < rect.Y + rect.Height;
}

// The grip reaches one grid unit inwards from the bottom right corner and one pixel outwards. At
// zoom 10 with the right edge at 200, X hits from 190 up to but not including 201.
bool IsOnResizeGrip(const CInstHandle& component, const PointF& point, float zoom) {
    if (component.IsEmpty() || !component.IsResizable())
        return false;
    const RectF rect = component.GetScaledGridRect(zoom);
    const float right = rect.X + rect.Width;
    const float bottom = rect.Y + rect.Height;
    return point.X >= right - zoom && point.X < right + 1.0f && point.Y >= bottom - zoom && point.Y < bottom + 1.0f;
}

// The properties toggle of a module with a properties panel: 2 x 2 grid
// units, 3 left of the right edge and 2 above the bottom (sheet pixels).
RectF PanelToggleBox(const CInstHandle& component, float zoom) {
    const RectF r = component.GetScaledGridRect(zoom);
    // At zoom 10 with the right edge at 200, the box runs from 170 to 190. It ends where the
    // resize grip begins, so the two do not overlap.
    return RectF{r.X + r.Width - 3.0f * zoom, r.Y + r.Height - 2.0f * zoom, 2.0f * zoom, 2.0f * zoom};
}

// True only for a module, so a caller may use its module pointer without a further null test.
bool IsOnPanelToggle(CInst* component, const PointF& point, float zoom) {
    const CInstCustom* module = AsModule(component);
    return module != nullptr && module->HasPropertiesPanel() &&
           HintsContains(PanelToggleBox(CInstHandle(component), zoom), point);
}

// The component's tool tip: title and help, or what a module holds.
CString GetInfoText(CInst* component) {
    // An empty text makes UpdateCursorAndHints hide the tip.
    if (component == nullptr)
        return CString();
    // Defaults for every component; the steps below replace or extend them, and their order
    // decides which text survives.
    CString first = component->GetTitle();
    CString second = component->GetHelpText();
    if (CInstCustom* module = AsModule(component)) {
        // A module with its own help component supplies the whole text: label, title and the
        // general module description are passed over.
        if (module->FindHelpInst() != nullptr) {
            first = module->GetModuleHelpText();
            second.Empty();
        } else {
            if (!module->GetLabel().IsEmpty())
                first = module->GetLabel();
            // A module with nothing inside keeps its own help text, as there is nothing to go
            // into.
            if (!module->GetContents().m_insts.empty())
                second =
                    "Module component - these are built from low-level primitives and other modules. "
                    "Double-click to go inside";
        }
    } else if (component->HasTag("beta")) {
        first += " (R&D)";
    }
    // Comes after the module branch so that it replaces the text chosen there, but before the
    // error warning, which must still be added to it.
    if (component->HasTag("sup"))
        second = "SUPERCEDED\nThis component is either no longer supported or has been replaced by an updated version.";
    // Appended, not assigned. With an empty second part the joined tip reads title, blank line,
    // warning, because the warning brings its own line break.
    if (AsModule(component) != nullptr && component->HasError())
        second +=
            "\nWARNING: module contains one or more errors. Navigate inside and look for any Ruby components "
            "with errors, infinite loops (dotted red links) or sub modules which themselves show an error";
    return second.IsEmpty() ? first : first + "\n" + second;
}

}  // namespace

// The owner's callback is optional. It takes the title before the body, the reverse of this
// method's parameters.
void CSchematicWnd::ShowStatusHint(const CString& body, const CString& title) {
    if (m_ownerNotification)
        m_ownerNotification(kStatusHintCode, 1, title, body);
}

// Leaves both strings untouched when nothing is selected. Otherwise the old title is dropped
// first, since some branches set only the body.
void CSchematicWnd::DescribeSelection(CString& title, CString& body) const {
    const std::vector<CInstHandle>& selection = m_modifier.GetSelection();
    if (selection.empty())
        return;
    title.Empty();
    if (selection.size() > 1) {
        body.Format("%d Components Selected", static_cast<int>(selection.size()));
        return;
    }
    const CInstHandle& only = selection.front();
    if (!only.IsModule()) {
        if (m_modifier.IsWirelessNavigationActive()) {
            int count = 0;
            bool isInput = false;
            // Fills count and isInput as well. A count of 0 means no partners, an index from 1 up
            // names the selected partner, as in "2 of 3", and a lower index means the source
            // itself is selected.
            const int index = m_modifier.GetWirelessPartnerIndex(count, isInput);
            if (count == 0) {
                body = "No wireless links for selected";
            } else if (index >= 1) {
                title = CString("Connected wireless ") + (isInput ? "input" : "output") + " selected";
                body.Format("%d of %d", index, count);
            } else {
                // isInput tells the partners' side, so the source is named with the opposite word:
                // when the partners are inputs, the source is an output.
                body = CString("Source wireless ") + (isInput ? "output" : "input") + " selected";
            }
            return;
        }
        CInst* component = only.Get();
        title = CString("Selected Component: ") + component->GetTitle();
        body = component->GetHelpText();
        return;
    }
    // The cast is valid because components that are not modules have returned above.
    const auto* module = static_cast<const CInstCustom*>(only.Get());
    const CInstModuleGui* panel = module->FirstGui(false);
    if (panel == nullptr) {
        body = "1 Module Selected";
        return;
    }
    // Panel sizes are in grid units. At zoom 7.5, x = 10 and a width of 20 give 225 - 75 = 150
    // pixels; the same span at zoom 1 gives the 20 grid squares.
    const float z = m_modifier.GetZoom();
    const auto x = static_cast<float>(module->m_x);
    const auto y = static_cast<float>(module->m_y);
    title = "1 Module Selected";
    body.Format("%ld x %ld pixels (%ld x %ld grid squares)", RoundedSpan(x, panel->m_boxWidth, z),
                RoundedSpan(y, panel->m_boxHeight, z), RoundedSpan(x, panel->m_boxWidth, 1.0f),
                RoundedSpan(y, panel->m_boxHeight, 1.0f));
}

void CSchematicWnd::UpdateCursorAndHints(int x, int y) {
    HintResult hint;
    // Outside the authoring run mode the panel rules apply too, even if the window is not in
    // front-panel mode.
    if (IsFrontPanelMode() || !IsAuthoringRunMode())
        EvaluatePanelHints(x, y, hint);
    else
        EvaluateAuthoringHints(x, y, hint);
    m_window.SetCursor(hint.cursor);
    // Only the body is tested. An evaluator that sets a title without a body loses it as soon as
    // something is selected.
    if (hint.body.IsEmpty()) {
        // Described only while something is selected; else the hint stays as it was.
        DescribeSelection(hint.title, hint.body);
    }
    ShowStatusHint(hint.body, hint.title);
    constexpr float kEpsilon = 1.1920929e-7f;
    const RectF& area = hint.tipArea;
    // The negated comparisons also turn away NaN sizes, which a plain "less or equal" test would
    // let through.
    if (hint.tipText.IsEmpty() || !(area.Width > kEpsilon) || !(area.Height > kEpsilon)) {
        m_toolTip.Hide();
        // Forgetting the text makes the same tip count as new when the pointer comes back to it.
        m_tipText.Empty();
    } else {
        // Rounded to whole client pixels before the comparison, so that shifts below a pixel do
        // not pass for a new tip.
        const RECT rect{static_cast<LONG>(std::lround(area.X)), static_cast<LONG>(std::lround(area.Y)),
                        static_cast<LONG>(std::lround(area.X + area.Width)),
                        static_cast<LONG>(std::lround(area.Y + area.Height))};
        // The same tip again is no new tip: a tip hidden by a move stays
        // hidden until the pointer finds another.
        if (hint.tipText != m_tipText || rect.left != m_tipRect.left || rect.top != m_tipRect.top ||
            rect.right != m_tipRect.right || rect.bottom != m_tipRect.bottom) {
            m_tipText = hint.tipText;
            m_tipRect = rect;
            m_toolTip.SetTip(hint.tipText, rect);
        }
    }
    m_lastHintId = hint.cursor;
}

// Front-panel mode: a control under the pointer gives its own cursor and
// tool tip; anything else shows the arrow and no tip.
void CSchematicWnd::EvaluatePanelHints(int x, int y, HintResult& hint) {
    const float zoom = m_modifier.GetZoom();
    const PointF sheet = SheetPoint(x, y);
    // During a drag no component is looked up, which leaves the default cursor and no tip.
    CInst* component = m_dragMode == 0 ? ComponentAt(sheet) : nullptr;
    if (component == nullptr || !component->IsModule() || !(zoom > 0.0f) || !std::isfinite(zoom))
        return;
    // From sheet pixels to the module's own grid units: at zoom 10, sheet X 250 over a module at x
    // = 20 gives 5. The zoom test above keeps this division valid.
    const PointF local{sheet.X / zoom - component->m_x, sheet.Y / zoom - component->m_y};
    if (GuiItem* item = component->GetGuiItemAt(local)) {
        // The cast takes for granted that what GetGuiItemAt returns has the layout of
        // MousePositionInfo; any new kind of item must keep to that.
        const auto* info = reinterpret_cast<const MousePositionInfo*>(item);
        hint.cursor = GetCursorResourceId(info->m_cursor);
        if (!info->m_toolTip.IsEmpty()) {
            // Bounds are in sheet pixels and the tip area in client pixels, hence the subtraction.
            // The area is the whole module, so between two of its items only a different text
            // makes a new tip.
            const PointF origin = m_modifier.GetViewOrigin();
            const RectF bounds = component->GetBoundsRect(zoom);
            hint.tipText = info->m_toolTip;
            hint.tipArea = RectF{bounds.X - origin.X, bounds.Y - origin.Y, bounds.Width, bounds.Height};
        }
    }
}

// Drag modes with a case below answer for themselves and return. Only the others reach the hover
// tests, where an action button comes before a link and a link before a component.
void CSchematicWnd::EvaluateAuthoringHints(int x, int y, HintResult& hint) {
    const float zoom = m_modifier.GetZoom();
    if (!(zoom > 0.0f) || !std::isfinite(zoom))
        return;
    const PointF sheet = SheetPoint(x, y);
    const bool ctrl = KeyHeld(VK_CONTROL);
    // Tested before Alt, so pressing Alt does not change the cursor of this drag; in the other
    // drag modes Alt wins while the schematic is edited.
    if (m_dragMode == 1) {
        hint.cursor = 5005;
        return;
    }
    // The key state tracks Alt without its side.
    if (m_schematicEditing && KeyHeld(VK_MENU)) {
        hint.cursor = 5006;
        return;
    }
    switch (m_dragMode) {
        case 2: {
            // Compared with the raw x and y, which are client coordinates like this rectangle, not
            // with the sheet point.
            const RectF client = ClientRect();
            if (HintsContains(client, PointF{static_cast<float>(x), static_cast<float>(y)}))
                hint.cursor = m_buttonDown || KeyHeld(VK_LBUTTON) ? 5012 : 0;
            else
                // Only the toolbox's item list takes modules dropped outside.
                hint.cursor = IsOverToolboxItems(x, y) && DragListHasModule() ? 5018 : 5004;
            if (!m_gesture.putBack && GetPreferences().m_enableAutoLink)
                hint.body =
                    "Auto link by holding connectors opposite each other. Right-click to create the link "
                    "immediately";
            return;
        }
        case 3:
            // A refused link outranks the pin under the pointer, and a pin outranks the preview.
            // In this mode UpdateHover sets pulse only for input pins, so an output shows 5009.
            if (!m_gesture.canLink)
                hint.cursor = 5009;
            else if (m_connectorReadout.active)
                hint.cursor = m_connectorReadout.pulse ? 5010 : 5009;
            else if (IsLinkPreviewShown())
                hint.cursor = 5025;
            else
                hint.cursor = 5008;
            return;
        case 4:
        case 12:
            hint.cursor = 5001;
            return;
        case 6:
            hint.cursor = kSizeNwse;
            return;
        case 7:
            return;
        case 8:
            // Edges 0 and 2 share a cursor, paired as in EvaluateComponentHints; the two places
            // must agree or the cursor changes when the drag starts.
            hint.cursor = m_gesture.panelEdge == 0 || m_gesture.panelEdge == 2 ? 5022 : 5023;
            return;
        case 11:
            // Corners 1 and 8 lie on one diagonal, the remaining ones on the other, as in the
            // hover test of the overlay.
            hint.cursor = m_gesture.itemCorner == 1 || m_gesture.itemCorner == 8 ? kSizeNwse : kSizeNesw;
            return;
        case 13: {
            // Set before the Ctrl test so that the text shows either way; Ctrl only leaves the
            // cursor at its default.
            hint.title = "Synchronise Painter On";
            hint.body = "Press Escape to exit";
            if (ctrl)
                return;
            CInstHandle over;
            hint.cursor = m_modifier.HitTest(sheet, over) && over.IsModule() ? 5015 : 5016;
            return;
        }
        default:
            break;
    }
    // Hover evaluation.
    if (m_hoveredButton >= 0 && !m_linkReadout.active) {
        const int type = m_modifier.GetActionButtonType(m_hoveredButton);
        // The buttons' help texts are not ours: the hint stays empty.
        const PointF origin = m_modifier.GetViewOrigin();
        hint.tipText = CSchematicModifier::GetActionButtonName(type);
        hint.tipArea = RectF{m_hoveredButtonRect.X - origin.X, m_hoveredButtonRect.Y - origin.Y,
                             m_hoveredButtonRect.Width, m_hoveredButtonRect.Height};
        return;
    }
    // The component test can be skipped here: UpdateHover starts this readout only away from pins,
    // resize grips and selected components.
    if (m_linkReadout.active) {
        EvaluateLinkHints(sheet, hint);
        return;
    }
    CInstHandle hit;
    // Over empty sheet the hint stays blank, and the caller falls back to describing the
    // selection.
    if (m_modifier.HitTest(sheet, hit))
        EvaluateComponentHints(hit.Get(), sheet, hint);
}

// Expects a component that was really hit, as it is used without a null test. Small targets such
// as edges, grip and toggle are tested before the component's body, which would otherwise cover
// them.
void CSchematicWnd::EvaluateComponentHints(CInst* component, const PointF& sheet, HintResult& hint) {
    const float zoom = m_modifier.GetZoom();
    const PointF origin = m_modifier.GetViewOrigin();
    const CInstHandle handle(component);
    const bool ctrl = KeyHeld(VK_CONTROL);
    CInstCustom* module = AsModule(component);
    const bool selected = m_modifier.IsSelected(handle);
    const bool editedPanel = module != nullptr && selected && module->m_panelEditMode;
    // The client-area edge handles of an edited panel.
    if (editedPanel || !m_panelOverlay.GetShownModule().IsEmpty()) {
        const int edge = m_panelOverlay.PanelEdgeAt(sheet, zoom);
        if (edge >= 0) {
            hint.cursor = edge == 0 || edge == 2 ? 5022 : 5023;
            return;
        }
    }
    if (IsOnResizeGrip(handle, sheet, zoom)) {
        hint.cursor = kSizeNwse;
        return;
    }
    if (IsOnPanelToggle(component, sheet, zoom)) {
        hint.cursor = 5020;
        const bool shows = module->ShowsPropertiesPanel();
        hint.body = shows ? "Click to hide the module properties"
                          : "Click to show the module properties, CTRL + click to pin properties open";
        hint.tipText = shows ? "Hide Module Properties" : "Show Module Properties";
        const RectF box = PanelToggleBox(handle, zoom);
        hint.tipArea = RectF{box.X - origin.X, box.Y - origin.Y, box.Width, box.Height};
        return;
    }
    // The overlay's handles count only over the module it is shown for.
    if (editedPanel && m_panelOverlay.GetShownModule() == handle) {
        if (m_panelOverlay.IsOnLabel(sheet, zoom) || m_panelOverlay.EdgeToggleAt(sheet, zoom) != 0) {
            hint.cursor = 5017;
            return;
        }
        const int corner = m_panelOverlay.ResizeCornerAt(sheet, zoom);
        if (corner != 0) {
            hint.cursor = corner == 1 || corner == 8 ? kSizeNwse : kSizeNesw;
            return;
        }
        if (m_panelOverlay.IsOnItem(sheet, zoom)) {
            hint.cursor = 5002;
            return;
        }
        const PointF local{sheet.X / zoom - component->m_x, sheet.Y / zoom - component->m_y};
        // Stops here with the default cursor, so that a panel being edited does not answer with
        // its items' own cursors and tips further down.
        if (component->HitTestGui(local))
            return;
    }
    // The label hover for renaming: no pin highlighted.
    if (!m_connectorReadout.active && m_schematicEditing && m_dragMode == 0) {
        // An empty label gives no hint of its own accord; holding Ctrl makes it reachable so that
        // a first name can be set. Pin names below follow the same rule.
        if ((!handle.GetLabel().IsEmpty() || ctrl) && handle.IsOnLabel(sheet, zoom)) {
            hint.cursor = 5000;
            hint.body = "Click to set or change the name for the component. You can then tab between name fields";
            return;
        }
        if (selected && handle.HasExternalCode()) {
            for (int pin = 0; pin < handle.GetPinCount(); ++pin) {
                if ((handle.GetPinName(pin).IsEmpty() && !ctrl) ||
                    !HintsContains(m_modifier.GetPinLabelRect(handle, pin), sheet))
                    continue;
                hint.cursor = 5000;
                hint.body = "Click to set or change the name for the connector.";
                return;
            }
        }
    }
    // A module's panel answers with the item's pointer record.
    const PointF local{sheet.X / zoom - component->m_x, sheet.Y / zoom - component->m_y};
    // Stands before the editing test below, so panel items answer even when the schematic cannot
    // be edited.
    if (GuiItem* item = module != nullptr ? component->GetGuiItemAt(local) : nullptr) {
        const auto* info = reinterpret_cast<const MousePositionInfo*>(item);
        hint.cursor = GetCursorResourceId(info->m_cursor);
        if (!info->m_toolTip.IsEmpty()) {
            const RectF bounds = component->GetBoundsRect(zoom);
            hint.tipText = info->m_toolTip;
            hint.tipArea = RectF{bounds.X - origin.X, bounds.Y - origin.Y, bounds.Width, bounds.Height};
        }
        return;
    }
    if (!m_schematicEditing)
        return;
    if (m_connectorReadout.active) {
        // With no drag running, UpdateHover sets pulse for outputs and linked inputs; an unlinked
        // input shows 5009.
        hint.cursor = m_connectorReadout.pulse ? 5010 : 5009;
        return;
    }
    if (m_buttonDown || KeyHeld(VK_LBUTTON)) {
        // The same cursor as drag mode 2 inside the window, so passing from press to drag brings
        // no change.
        hint.cursor = 5012;
        return;
    }
    hint.cursor = 5014;
    hint.tipText = GetInfoText(component);
    const RectF bounds = component->GetBoundsRect(zoom);
    hint.tipArea = RectF{bounds.X - origin.X, bounds.Y - origin.Y, bounds.Width, bounds.Height};
}

// Called only while the link readout is active, which is what makes its link usable here.
void CSchematicWnd::EvaluateLinkHints(const PointF& sheet, HintResult& hint) const {
    const float zoom = m_modifier.GetZoom();
    const CLinkHandle link(m_linkReadout.link);
    hint.body = "Click and drag to bend the link; CTRL + click to delete; SHIFT + click to straighten";
    if (link.IsInError()) {
        const PointF origin = m_modifier.GetViewOrigin();
        hint.tipText = kFrozenLinkText;
        // A square of 6 pixels centred on the pointer: at 100 it spans 97 to 103. It travels with
        // the pointer, so each move to another pixel sets the tip anew.
        hint.tipArea = RectF{sheet.X - origin.X - 3.0f, sheet.Y - origin.Y - 3.0f, 6.0f, 6.0f};
    }
    const bool ctrl = KeyHeld(VK_CONTROL);
    const bool shift = KeyHeld(VK_SHIFT);
    // Shift matters only for a link with bends. A straight link with Shift, or Ctrl and Shift
    // together, ends in the last branch.
    const bool bent = !link.GetBendPoints(zoom).empty();
    if (shift && !ctrl && bent) {
        hint.cursor = 5024;
    } else if (ctrl && !shift) {
        hint.cursor = 0;
    } else {
        PointF at{0, 0};
        // The reach is half a grid unit in sheet pixels. A negative result means no bend point was
        // hit; the position returned in "at" is not needed.
        hint.cursor = link.HitBendPoint(sheet, zoom / 2.0f, zoom, at) >= 0 ? 5002 : 5003;
    }
}
