// The authoring view's wheel and scroll bars: Ctrl zooms about the pointer,
// the wheel scrolls (Shift across), the horizontal bar scrolls by its codes.
#include <algorithm>
#include <cmath>

#include "base/RunMode.h"
#include "editor/SchematicWnd.h"
#include "platform/win/WindowInput.h"

using Gdiplus::PointF;

namespace {

constexpr float kNotch = 120.0f;
constexpr float kMaxZoom = 200.0f;
constexpr float kZoomFactor = 1.2f;
constexpr float kWheelUnits = 2.0f;

}  // namespace

// Returns true once the wheel is taken, even if the zoom is already at its limit and nothing
// changes.
bool CSchematicWnd::OnAuthoringWheel(unsigned flags, int delta, int x, int y) {
    if (!IsAuthoringRunMode() || !(m_schematicEditing || m_panelEditing))
        return false;
    const WindowBounds& client = m_window.Bounds();
    if (x < 0 || y < 0 || x >= client.width || y >= client.height)
        return false;
    const float n = static_cast<float>(delta) / kNotch;
    const PointF origin = m_modifier.GetViewOrigin();
    if ((flags & MK_CONTROL) != 0) {
        const float z = m_modifier.GetZoom();
        // Rounding away from the old value keeps each step at least one whole unit, which 1.2
        // alone would not give at small zooms: 3 goes up to 4 (3.6) and down to 2 (2.5). Only the
        // sign of the delta counts here, not its size.
        float zoom = n > 0.0f ? std::ceil(z * kZoomFactor) : std::floor(z / kZoomFactor);
        zoom = std::clamp(zoom, 1.0f, kMaxZoom);
        if (zoom == z)
            return true;
        // The sheet point under the pointer comes to the window's centre.
        const PointF centre{static_cast<float>(client.width) / 2.0f, static_cast<float>(client.height) / 2.0f};
        // The origin is in pixels at the current zoom, so pointer + origin is the sheet pixel
        // under the pointer. It is rescaled to the new zoom before half the window is taken off:
        // pointer 100, origin 50, zoom 10 to 12 and middle 80 give 180 - 80 = 100. A negative
        // origin becomes 0, so near the sheet's start the point stays short of the centre.
        const auto moved = [&](float pointer, float from, float middle) {
            const float value = std::round((pointer + from) * zoom / z) - middle;
            return value > 0.0f ? value : 0.0f;
        };
        const PointF next{moved(static_cast<float>(x), origin.X, centre.X),
                          moved(static_cast<float>(y), origin.Y, centre.Y)};
        EndReadouts();
        m_modifier.SetZoomAndOrigin(next, zoom);
    } else {
        // A delta of 120 is one notch and scrolls by -2, towards the start; smaller deltas scroll
        // by a fraction.
        const float amount = -kWheelUnits * n;
        const bool across = (flags & MK_SHIFT) != 0;
        m_modifier.ScrollFrom(origin, across ? PointF{amount, 0.0f} : PointF{0.0f, amount});
        m_modifier.RefreshNavigator(true);
    }
    Repaint();
    // The sheet has moved under a resting pointer, so what lies beneath it is evaluated again.
    ProcessMouseMove(x, y, flags, false);
    return true;
}

void CSchematicWnd::OnHScroll(int code, int position) {
    if (!(m_schematicEditing || m_panelEditing))
        return;
    const float z = m_modifier.GetZoom();
    const PointF origin = m_modifier.GetViewOrigin();
    // Scroll amounts are in sheet units, pixels divided by the zoom: 800 pixels at zoom 10 make a
    // page of 80.
    const float page = static_cast<float>(m_window.Bounds().width) / z;
    float amount = 0.0f;
    switch (code) {
        // The codes are the Windows scroll bar's: line left and right, page left and right, then
        // thumb released and thumb tracking.
        case 0:
            amount = -1.0f;
            break;
        case 1:
            amount = 1.0f;
            break;
        case 2:
            amount = -page;
            break;
        case 3:
            amount = page;
            break;
        case 4:
        case 5:
            // The thumb position is an absolute pixel origin, turned into a distance from the
            // present one: position 300, origin 100 and zoom 10 scroll by 20 units.
            amount = (static_cast<float>(position) - origin.X) / z;
            break;
        default:
            break;
    }
    m_modifier.ScrollFrom(origin, PointF{amount, 0.0f});
    m_modifier.RefreshNavigator(true);
    Repaint();
}

// The window scrolls vertically only by the wheel: the bar's codes are the
// default processing's.
void CSchematicWnd::OnVScroll(int, int) {}
