// The window's in-place rename box: where it lies over a label or a pin's
// name tab, its outline, and what its end records.
#include <algorithm>
#include <cmath>

#include "drawing/DrawingHelpers.h"
#include "editor/PortTexts.h"
#include "editor/SchematicWnd.h"
#include "editor/undo/SchematicActions.h"
#include "platform/gdiplus/Gdiplus.h"
#include "platform/win/WindowInput.h"

using Gdiplus::PointF;
using Gdiplus::RectF;

namespace {

// Places, draws and ends the box in which a component's label or a pin's name is edited, and the
// hover mark shown over the same spots. Hover and edit share m_renameTarget, m_renameConnector and
// m_renameShown; a connector of 0 or more means that pin's tab, a negative one the component's own
// label. UpdateLabelHover sets them from the pointer while no edit box exists. StartRename sets
// them for an edit, and OpenRenameBox then builds the box from them. OnLabelEditEnd turns a
// changed text into an action, then moves to another target or clears the state.
bool CtrlHeld() { return (GetKeyState(VK_CONTROL) & 0x8000) != 0; }
bool RenameShiftHeld() { return (GetKeyState(VK_SHIFT) & 0x8000) != 0; }

// Halves go away from zero, so 2.5 gives 3 and -2.5 gives -3.
LONG RenameRoundHalfAway(float value) { return static_cast<LONG>(std::lround(value)); }

}  // namespace

RectF CSchematicWnd::RenameLabelRect() const {
    if (m_renameTarget.IsEmpty())
        return RectF{0, 0, 0, 0};
    RectF rect = m_renameConnector >= 0 ? m_modifier.GetPinLabelRect(m_renameTarget, m_renameConnector)
                                        : m_renameTarget.GetLabelRect(m_modifier.GetZoom());
    // The rectangle is in sheet coordinates, as LabelAt uses it; taking off the view origin makes
    // it relative to the window. With the origin at (100, 40), a label at (130, 60) lies at (30,
    // 20).
    const PointF origin = m_modifier.GetViewOrigin();
    rect.X -= origin.X;
    rect.Y -= origin.Y;
    return rect;
}

void CSchematicWnd::StartRename(const CInstHandle& component, int connector) {
    // An open box has to end first: its target must still be in the members, and OpenRenameBox
    // returns at once while a box exists.
    if (m_labelEdit.IsCreated())
        m_labelEdit.EndEdit(false, false);
    m_renameTarget = component;
    m_renameConnector = connector;
    OpenRenameBox();
}

bool CSchematicWnd::StartConnectorRename(const CInstHandle& component, int pin) {
    if (component.IsEmpty() || pin < 0 || pin >= component.GetPinCount() || !m_window.IsCreated())
        return false;
    StartRename(component, pin);
    // OpenRenameBox can give up without a box, so the result comes from the box itself.
    return m_labelEdit.IsCreated();
}

void CSchematicWnd::OpenRenameBox() {
    if (m_labelEdit.IsCreated() || m_renameTarget.IsEmpty())
        return;
    const float z = m_modifier.GetZoom();
    // LabelAt finds pin tabs only on a selected component, so a pin rename selects its component
    // first.
    if (m_renameConnector >= 0 && !m_modifier.IsSelected(m_renameTarget)) {
        m_modifier.SetSelected(m_renameTarget, false);
        Repaint();
    }
    RectF rect = RenameLabelRect();
    // The tab's full height is kept here because rect is narrowed to the text line below.
    const float h = rect.Height;
    {
        // The bitmap exists only to give a Graphics to measure with; nothing is drawn on it.
        Gdiplus::Bitmap scratch(1, 1, Gdiplus::PixelFormat32bppPARGB);
        Gdiplus::Graphics graphics(scratch);
        const RectF measured =
            MeasureTextNamedFont(graphics, CString("Dummy"), u"Arial", 1.1f * z, Gdiplus::FontStyleRegular, 1000.0f);
        // The text line starts 0.3/1.4 of the way down the tab: a height of 14 moves it down by 3.
        rect.Y += h * 0.3f / 1.4f;
        rect.Height = measured.Height;
    }
    m_renameShown = true;
    {
        // The white outline goes straight to the window, ahead of the edit box that will cover its
        // middle.
        WindowGraphics window(m_window);
        if (Gdiplus::Graphics* graphics = window.Get())
            DrawRenameOutline(*graphics, true);
    }
    LONG left = RenameRoundHalfAway(rect.X);
    const LONG top = RenameRoundHalfAway(rect.Y);
    LONG right = left + RenameRoundHalfAway(rect.Width);
    LONG bottom = top + RenameRoundHalfAway(rect.Height);
    // Insets the box within the outline by whole pixels that depend on the zoom. At zoom 16 the
    // shift is 3, so left moves by 3, right by 3 - 5 = -2 and bottom by 1 - 1 = 0. The zoom is
    // also a divisor below and must not be zero.
    const LONG shift = 1 + static_cast<LONG>(std::trunc(z / 8.0f));
    left += shift;
    right += shift - static_cast<LONG>(std::trunc(z / 3.0f));
    bottom += std::max(static_cast<LONG>(std::trunc(8.0f / z)), LONG{1}) - static_cast<LONG>(std::trunc(z / 9.0f));
    // Width and height are kept at 1 pixel or more, even where the insets eat up a tiny label.
    const WindowBounds bounds{static_cast<int>(left), static_cast<int>(top), static_cast<int>(std::max(right - left, LONG{1})),
                              static_cast<int>(std::max(bottom - top, LONG{1}))};
    if (!m_labelEdit.Create(WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL, bounds, m_window.Handle(), kLabelEditControl)) {
        // Without a box the mark must not count as shown, or UpdateLabelHover would take it as
        // already drawn.
        m_renameShown = false;
        return;
    }
    // OnLabelEditEnd reads the old text by the same choice, so an untouched text compares equal
    // there.
    const CString text =
        m_renameConnector >= 0 ? m_renameTarget.GetPinName(m_renameConnector) : GetPortText(m_renameTarget);
    m_labelEdit.SetWindowText(std::string_view(text.GetString(), text.GetLength()));
    m_labelEdit.SetFocus();
    m_labelEdit.SetSel(0, -1);
}

// Filled means the opaque white backing of an edit; unfilled is the hover mark, which gets a faint
// fill only for an empty text with Ctrl held.
void CSchematicWnd::DrawRenameOutline(Gdiplus::Graphics& graphics, bool filled) {
    if (m_renameTarget.IsEmpty())
        return;
    const float z = m_modifier.GetZoom();
    const RectF r = RenameLabelRect();
    const float h = r.Height;
    const float corner = 2.0f * 0.2f * h;
    Gdiplus::SolidBrush white(0xFFFFFFFF);
    Gdiplus::SolidBrush faint(0x20FFFFFF);
    Gdiplus::Pen pen(0x40404040, 0.15f * z);
    if (m_renameConnector < 0) {
        if (filled)
            FillRoundRect(graphics, white, r, corner);
        else if (m_renameTarget.GetLabel().IsEmpty() && CtrlHeld())
            FillRoundRect(graphics, faint, r, corner);
        DrawRoundRect(graphics, pen, r, corner);
        return;
    }
    const bool empty = m_renameTarget.GetPinName(m_renameConnector).IsEmpty();
    if (empty && CtrlHeld()) {
        FillRoundRect(graphics, filled ? static_cast<Gdiplus::Brush&>(white) : faint, r, corner);
        DrawRoundRect(graphics, pen, r, corner);
    } else if (filled) {
        FillRoundRect(graphics, white, r, corner);
        DrawRoundRect(graphics, pen, r, corner);
    } else {
        // An open tab towards the component.
        const float radius = h / 2.0f;
        Gdiplus::GraphicsPath path;
        // An input's tab is round on the left and open on the right; an output's is the mirror
        // image. StartFigure keeps the path from adding joining lines between the strokes, whose
        // ends already meet the arc at X + radius.
        if (m_renameTarget.IsInputIndex(m_renameConnector)) {
            path.AddLine(r.X + radius, r.Y + h, r.X + r.Width, r.Y + h);
            path.StartFigure();
            path.AddArc(RectF{r.X, r.Y, h, h}, 90.0f, 180.0f);
            path.StartFigure();
            path.AddLine(r.X + r.Width, r.Y, r.X + radius, r.Y);
        } else {
            path.AddLine(r.X + r.Width - radius, r.Y, r.X, r.Y);
            path.StartFigure();
            path.AddArc(RectF{r.X + r.Width - h, r.Y, h, h}, -90.0f, 180.0f);
            path.StartFigure();
            path.AddLine(r.X, r.Y + h, r.X + r.Width - radius, r.Y + h);
        }
        graphics.DrawPath(pen, path);
    }
}

void CSchematicWnd::RepaintRenameBox() {
    if (m_renameTarget.IsEmpty())
        return;
    const float z = m_modifier.GetZoom();
    const RectF r = RenameLabelRect();
    // Grows the area by one zoom unit on each side, which takes in the half of the 0.15-zoom pen
    // that falls outside the rectangle.
    RepaintArea(Gdiplus::Rect{static_cast<int>(RenameRoundHalfAway(r.X - z)), static_cast<int>(RenameRoundHalfAway(r.Y - z)),
                              static_cast<int>(RenameRoundHalfAway(r.Width + 2.0f * z)),
                              static_cast<int>(RenameRoundHalfAway(r.Height + 2.0f * z))});
}

intptr_t CSchematicWnd::OnLabelEditEnd(const CString& text, bool byTab, bool byClickOutside) {
    m_renameShown = false;
    // A copy, because the member is reassigned below while the old target is still needed.
    const CInstHandle target = m_renameTarget;
    if (target.IsEmpty())
        return 0;
    const int connector = m_renameConnector;
    const CString old = connector >= 0 ? target.GetPinName(connector) : GetPortText(target);
    // An unchanged text records no action.
    if (text != old) {
        if (connector >= 0)
            PerformAction(new CActionRenameConnector(&m_modifier, target, connector, text));
        else
            PerformAction(new CActionRenameComponent(&m_modifier, target, text));
    }
    if (connector >= 0) {
        m_captureTarget = nullptr;
        if (byTab) {
            const int count = target.GetPinCount();
            // Guards the modulo below against a pin count of zero.
            if (count <= 0) {
                m_renameConnector = -1;
                m_renameTarget = CInstHandle();
                Repaint();
                return 0;
            }
            // Tab wraps round the pins: of 3, pin 2 goes on to 0, and with Shift pin 0 goes back
            // to 2. Adding count - 1 avoids a negative remainder.
            m_renameConnector = RenameShiftHeld() ? (connector + count - 1) % count : (connector + 1) % count;
            Repaint();
            OpenRenameBox();
        } else {
            m_renameConnector = -1;
            m_renameTarget = CInstHandle();
            Repaint();
        }
        return 0;
    }
    if (byTab) {
        m_captureTarget = nullptr;
        m_renameTarget = RenameShiftHeld() ? m_modifier.GetPrevInTabOrder(target) : m_modifier.GetNextInTabOrder(target);
        Repaint();
        // An empty handle from the tab order simply ends the renaming, as OpenRenameBox ignores
        // it.
        OpenRenameBox();
        return 0;
    }
    m_renameTarget = CInstHandle();
    if (!byClickOutside) {
        Repaint();
        return 0;
    }
    m_captureTarget = nullptr;
    Repaint();
    // The click that closed the box is replayed at the last pointer position, with the move first
    // so that hover state is current when the press arrives.
    ProcessMouseMove(m_pointX, m_pointY, 0, false);
    OnLButtonDown(0, m_pointX, m_pointY);
    m_buttonDown = false;
    return 0;
}

// Returns -1 for the component's own label, a pin index for a name tab, or kNoLabel, which must
// differ from both. Ctrl makes empty texts count too, so that they can be given a name.
int CSchematicWnd::LabelAt(const CInstHandle& component, const PointF& sheet, bool ctrl) const {
    if (component.IsEmpty())
        return kNoLabel;
    const float z = m_modifier.GetZoom();
    if ((ctrl || !component.GetLabel().IsEmpty()) && component.IsOnLabel(sheet, z))
        return -1;
    if (!component.HasExternalCode() || !m_modifier.IsSelected(component))
        return kNoLabel;
    for (int pin = 0; pin < component.GetPinCount(); ++pin) {
        if (!ctrl && component.GetPinName(pin).IsEmpty())
            continue;
        const RectF tab = m_modifier.GetPinLabelRect(component, pin);
        // Left and top edges belong to the tab, right and bottom do not; where tabs overlap, the
        // lowest pin wins.
        if (sheet.X >= tab.X && sheet.X < tab.X + tab.Width && sheet.Y >= tab.Y && sheet.Y < tab.Y + tab.Height)
            return pin;
    }
    return kNoLabel;
}

void CSchematicWnd::UpdateLabelHover(const PointF& sheet, bool ctrl) {
    // An open rename box owns the mark.
    if (m_labelEdit.IsCreated())
        return;
    CInstHandle hit;
    int label = kNoLabel;
    const bool alt = (GetKeyState(VK_MENU) & 0x8000) != 0;
    if (m_dragMode == 0 && m_schematicEditing && !alt && !m_connectorReadout.active && m_hoveredButton < 0 &&
        m_modifier.HitTest(sheet, hit))
        label = LabelAt(hit, sheet, ctrl);
    if (label == kNoLabel) {
        EndLabelHover();
        return;
    }
    // The same mark is left alone, which spares a repaint on each pointer move.
    if (m_renameShown && hit == m_renameTarget && label == m_renameConnector)
        return;
    // The old mark is erased while the members still say where it lies; only then do they take the
    // new one.
    EndLabelHover();
    m_renameTarget = hit;
    m_renameConnector = label;
    m_renameShown = true;
    RepaintRenameBox();
}

void CSchematicWnd::EndLabelHover() {
    if (!m_renameShown || m_labelEdit.IsCreated())
        return;
    // Repainted without the mark, then forgotten.
    m_renameShown = false;
    RepaintRenameBox();
    m_renameTarget = CInstHandle();
    m_renameConnector = -1;
}
