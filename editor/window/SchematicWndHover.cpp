// The hover steps of the authoring view on each pointer move: the pin
// under the pointer is highlighted with its value readout, or else the link
// under it shows its readout. At most one of the two is active after a move.
#include <cmath>

#include "base/RunMode.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "core/Inst.h"
#include "drawing/DrawingHelpers.h"
#include "editor/LinkHandle.h"
#include "editor/SchematicWnd.h"
#include "platform/win/WindowInput.h"

using Gdiplus::PointF;
using Gdiplus::RectF;

namespace {

// Keeps the pin and link readouts in step with the pointer and repaints only what changed.
// UpdateHover hit-tests the sheet point, settles the pin first and looks for a link only if no pin
// is found. Each change follows the same order: take the readout's rectangle, change the readout,
// then hand the old and new rectangles to RepaintEither. Taken later, the old rectangle would be
// lost and its drawing would stay on the screen.
bool IsEmptyRect(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

Gdiplus::Rect ToRect(const RECT& r) {
    return Gdiplus::Rect{static_cast<INT>(r.left), static_cast<INT>(r.top), static_cast<INT>(r.right - r.left),
                         static_cast<INT>(r.bottom - r.top)};
}

// Pins are numbered inputs first, then outputs: with 3 inputs, pin 4 is output 1. The component
// keeps ownership of the connector; a negative or unknown index gives null.
CConnectorBase* PinOf(const CInstHandle& component, int pin) {
    CInst* inst = component.Get();
    if (!inst || pin < 0)
        return nullptr;
    if (component.IsInputIndex(pin))
        return inst->m_inputs[static_cast<size_t>(pin)].get();
    if (component.IsOutputIndex(pin))
        return inst->m_outputs[static_cast<size_t>(pin - component.GetInputCount())].get();
    return nullptr;
}

// Must cover the same area as IsOnResizeGrip in the hints, or a pin could light up under the
// resize cursor.
bool IsOnGrip(const CInstHandle& component, const PointF& point, float zoom) {
    if (component.IsEmpty() || !component.IsResizable())
        return false;
    // As the resize gesture finds it.
    const RectF rect = component.GetScaledGridRect(zoom);
    const float right = rect.X + rect.Width;
    const float bottom = rect.Y + rect.Height;
    return point.X >= right - zoom && point.X < right + 1.0f && point.Y >= bottom - zoom && point.Y < bottom + 1.0f;
}

}  // namespace

// An empty rectangle is kept out of the union, so its position cannot stretch the repainted area.
void CSchematicWnd::RepaintEither(const RECT& before, const RECT& after) {
    if (IsEmptyRect(before) && IsEmptyRect(after))
        return;
    if (IsEmptyRect(before))
        RepaintArea(ToRect(after));
    else if (IsEmptyRect(after))
        RepaintArea(ToRect(before));
    else
        RepaintArea(UnionRectsInt(ToRect(before), ToRect(after)));
}

void CSchematicWnd::UpdateHover(const PointF& sheet) {
    // The early returns leave both readouts as they are; they do not end them.
    if (IsFrontPanelMode() || !IsAuthoringRunMode() || (m_dragMode != 0 && m_dragMode != 3))
        return;
    if ((m_schematicEditing && (GetKeyState(VK_MENU) & 0x8000) != 0) || m_hoveredButton >= 0)
        return;
    const float zoom = m_modifier.GetZoom();
    if (!(zoom > 0.0f) || !std::isfinite(zoom))
        return;
    CInstHandle hit;
    const bool onComponent = m_modifier.HitTest(sheet, hit);
    const bool onGrip = onComponent && IsOnGrip(hit, sheet, zoom);

    // The pin highlight.
    CConnectorBase* pin = nullptr;
    int index = -1;
    if (onComponent && !onGrip) {
        index = hit.GetPinAt(sheet, zoom);
        pin = PinOf(hit, index);
    }
    // The second test catches a readout still active without a connector, which the pointer
    // comparison alone would take for unchanged.
    if (pin != m_connectorReadout.connector || (pin == nullptr && m_connectorReadout.active)) {
        const RECT before = GetConnectorReadoutRect();
        bool pulse = false;
        if (pin != nullptr) {
            const bool input = hit.IsInputIndex(index);
            // Without a drag, outputs and linked inputs pulse; in drag mode 3 only inputs do,
            // linked or not.
            pulse = m_dragMode == 0 ? (!input || hit.IsInputLinked(index)) : input;
        }
        // Also called with a null pin, when the pointer has left the last one.
        StartConnectorReadout(pin, pulse);
        RepaintEither(before, GetConnectorReadoutRect());
    }
    if (pin != nullptr) {
        EndLinkHover();
        return;
    }

    // The link hover: not over a selected component or a resize grip.
    CLinkHandle link;
    if (m_dragMode == 0 && !onGrip && !(onComponent && m_modifier.IsSelected(hit))) {
        // The current link is tried first, so where two links cross the readout stays on it
        // instead of jumping to the one earlier in the list.
        if (m_linkReadout.active && CLinkHandle(m_linkReadout.link).HitTest(sheet, zoom)) {
            link = CLinkHandle(m_linkReadout.link);
        } else {
            for (const CLinkHandle& candidate : m_modifier.GetModuleLinks()) {
                if (candidate.HitTest(sheet, zoom)) {
                    link = candidate;
                    break;
                }
            }
        }
    }
    if (link.IsEmpty()) {
        EndLinkHover();
        return;
    }
    PointF nearest;
    PointF side;
    // The sign of the dot product below tells whether side points away from the pointer. With
    // nearest (100, 100), side (0, 1) and the pointer at (100, 96) it is -4, so side becomes (0,
    // -1).
    link.GetNearestPoint(sheet, zoom, nearest, side);
    // The side vector points towards the pointer.
    if ((sheet.X - nearest.X) * side.X + (sheet.Y - nearest.Y) * side.Y < 0.0f)
        side = PointF{-side.X, -side.Y};
    const RECT before = GetLinkReadoutRect();
    if (link.Get() != m_linkReadout.link) {
        StartLinkReadout(link.Get(), nearest, side);
        RepaintEither(before, GetLinkReadoutRect());
    } else if (nearest.X != m_linkReadout.point.X || nearest.Y != m_linkReadout.point.Y) {
        // On the same link only the point and side move and the rest of the readout is kept. An
        // unchanged nearest point costs no repaint.
        m_linkReadout.point = nearest;
        m_linkReadout.side = side;
        RepaintEither(before, GetLinkReadoutRect());
    }
}

// Does nothing without an active readout, so UpdateHover can call it on every move.
void CSchematicWnd::EndLinkHover() {
    if (!m_linkReadout.active)
        return;
    const RECT before = GetLinkReadoutRect();
    m_linkReadout = LinkReadout{};
    RepaintEither(before, RECT{0, 0, 0, 0});
}
