// Switching a module between its front panel, its properties panel and its
// plain symbol, optionally animated, and the questions about the current panel.
#include <algorithm>
#include <cmath>

#include "base/Preferences.h"
#include "core/InstCustom.h"
#include "core/InstModuleGui.h"
#include "editor/SchematicWnd.h"
#include "engine/Synth.h"
#include "platform/crt/Arithmetic.h"

namespace {

// Whole grid squares of a panel size (the fraction cut off).
int WholeSize(float size) {
    // Sizes of the plain symbol are kept as whole numbers, so 7.9 becomes 7.
    return FloatToInt32(size);
}

}  // namespace

void CInstCustom::SetGuiArea(const PanelRect& rect) {
    // While the plain symbol shows there is no panel to take the area, and the call does nothing.
    if (m_currentGui)
        m_currentGui->SetInnerRect(rect, true);
}

bool CInstCustom::IsGuiFramed() const {
    // The plain symbol counts as framed, so the answer is false only while a frameless panel is
    // current.
    return m_currentGui == nullptr || m_currentGui->IsFramed();
}

bool CInstCustom::TestGuiSnapBits(uint8_t mask) const {
    // One shared bit is enough: mask 6 passes when the panel has bit 2 or bit 4. Without a panel
    // the answer is false.
    return m_currentGui && (m_currentGui->m_snap.m_bits & mask) != 0;
}

void CInstCustom::SetFrontPanelDrawn(bool drawn) {
    if (CInstModuleGui* front = FirstGui(false))
        front->m_drawFlag = drawn;
}

// Goes to the front panel from the plain symbol or the properties panel, and from a front panel
// back to the plain symbol, which a null target stands for.
void CInstCustom::ToggleFrontPanel() {
    CInstModuleGui* target = nullptr;
    const bool showsProperties = ShowsPropertiesPanel();
    if (m_currentGui == nullptr || showsProperties)
        target = FirstGui(false);
    // Kept so that ToggleProperties can return to this state when the properties panel closes;
    // null then means the plain symbol.
    m_frontPanel = target;
    if (showsProperties) {
        // The editors go before the relink, because the wireless search enters the editor modules
        // that exist at that moment.
        DestroyAllEditors();
        RelinkPropertiesWireless();
    }
    SwitchGui(target, false);
    UpdateGuiLayout();
}

void CInstCustom::ToggleProperties() {
    m_pinned = false;
    const bool showsProperties = ShowsPropertiesPanel();
    // Closing returns to whatever ToggleFrontPanel stored last. When opening finds no properties
    // panel, the target is null and the plain symbol shows.
    CInstModuleGui* target = showsProperties ? m_frontPanel : FirstGui(true);
    if (target && target->IsPropertiesPanel()) {
        // The editors must exist before the relink, or the search for inputs would not find their
        // modules, and they are told of the change once they are linked.
        CreateAllEditors();
        RelinkPropertiesWireless();
        NotifyEditors();
    }
    if (showsProperties) {
        DestroyAllEditors();
        RelinkPropertiesWireless();
    }
    SwitchGui(target, true);
    UpdateGuiLayout();
}

// The step grows with the larger of the two areas, so that big panels do not take many more
// frames. From 20 x 30 to 40 x 50 at speed 2, the larger area 2000 gives factor 5 and a step of
// 10. Areas below 800 keep factor 1.
int PanelAnimationStep(int speed, float width, float height, float newWidth, float newHeight) {
    const double larger = std::max(double{width} * height, double{newWidth} * newHeight);
    const int areaFactor = std::max(1, DoubleToInt32(std::trunc(larger / 400.0)));
    // A stored speed of 0 or below would never reach the new size.
    return std::max(1, speed) * areaFactor;
}

Gdiplus::RectF CInstCustom::GetWindowRect() {
    const CInstCustom* parent = GetParent();
    // A module inside another is drawn at its parent's zoom and scroll position; the topmost one
    // has only its own zoom and no scroll to take off.
    const float zoom = parent ? parent->m_zoom : m_zoom;
    Gdiplus::RectF rect = GetBoundsRect(zoom);
    if (parent) {
        rect.X -= parent->m_viewX;
        rect.Y -= parent->m_viewY;
    }
    return rect;
}

// Makes the target current and, when animated, runs every frame before it returns, the width first
// and then the height. With shiftRule the module also moves to keep an opening properties panel in
// view, and moves back on closing.
void CInstCustom::SwitchGui(CInstModuleGui* target, bool shiftRule) {
    CSynth* synth = GetSynth();
    const Preferences& preferences = GetPreferences();
    const auto finite = [](const CInstModuleGui* gui) {
        return gui == nullptr || (std::isfinite(gui->m_boxWidth) && std::isfinite(gui->m_boxHeight));
    };
    // A size that is not finite has to leave here, because the loops below end only when the goal
    // is reached exactly, which a NaN goal never is.
    if (synth == nullptr || !preferences.m_animateModules || !finite(m_currentGui) || !finite(target)) {
        m_currentGui = target;
        return;
    }
    CSchematicWnd* window = synth->m_schematicWindow;
    const CInstCustom* parent = GetParent();
    const float parentZoom = parent ? parent->m_zoom : m_zoom;
    const float margin = std::trunc(parentZoom / 2.0f);
    // Both sizes are read before the first frame, since the frames write the growing size into the
    // same fields that hold the goal.
    float w = m_currentGui ? m_currentGui->m_boxWidth : static_cast<float>(m_panelWidth);
    float h = m_currentGui ? m_currentGui->m_boxHeight : static_cast<float>(m_panelHeight);
    Gdiplus::RectF before = GetWindowRect();

    m_currentGui = target;
    const float w1 = target ? target->m_boxWidth : static_cast<float>(m_panelWidth);
    const float h1 = target ? target->m_boxHeight : static_cast<float>(m_panelHeight);
    const PanelRect targetInner = target ? target->m_inner : PanelRect{};
    const int step = PanelAnimationStep(preferences.m_moduleAnimationSpeed, w, h, w1, h1);
    const bool opening = target && target->IsPropertiesPanel();

    const auto shift = [&](bool widthPhase) {
        if (!shiftRule)
            return;
        uint8_t& shifted = widthPhase ? m_shiftX : m_shiftY;
        if (opening) {
            if (window == nullptr || !(parentZoom > 0.0f))
                return;
            const Gdiplus::RectF rect = GetWindowRect();
            const WindowBounds& client = window->Window().Bounds();
            // The overflow is how far the module reaches past the right or bottom edge of the
            // window, in pixels.
            const float overflow = widthPhase ? rect.X + rect.Width - static_cast<float>(client.width)
                                              : rect.Y + rect.Height - static_cast<float>(client.height);
            if (!(overflow > 0.0f))
                return;
            // The move is one square more than the whole squares of overflow: 35 pixels at zoom 10
            // give u = 3 and a move of 4. It is skipped if the position would not stay above 0, so
            // a module at 4 stays and one at 5 goes to 1.
            const int u = FloatToInt32(overflow / parentZoom);
            const int position = widthPhase ? m_x : m_y;
            if (position - u - 1 <= 0)
                return;
            const short by = static_cast<short>(u + 1);
            Offset(widthPhase ? static_cast<short>(-by) : short{0}, widthPhase ? short{0} : static_cast<short>(-by));
            // The moved distance is remembered in a byte, hence the cap at 255.
            shifted = static_cast<uint8_t>(std::min(255, shifted + u + 1));
        } else if (shifted > 0) {
            // A frame gives back at most one step, so a shift of 5 with step 2 returns as 2, 2 and
            // 1.
            const int by = std::min(step, static_cast<int>(shifted));
            Offset(widthPhase ? static_cast<short>(by) : short{0}, widthPhase ? short{0} : static_cast<short>(by));
            shifted = static_cast<uint8_t>(shifted - by);
        }
    };
    const auto apply = [&](bool widthPhase) {
        if (m_currentGui) {
            m_currentGui->m_boxWidth = w;
            m_currentGui->m_boxHeight = h;
            m_currentGui->SetInnerRect(targetInner, false);
        } else {
            m_panelWidth = WholeSize(w);
            m_panelHeight = WholeSize(h);
        }
        // The shift comes after the new size is stored, because it measures the window rectangle
        // with that size.
        shift(widthPhase);
        UpdateGuiLayout();
        const Gdiplus::RectF after = GetWindowRect();
        if (window != nullptr) {
            // The repaint covers the old and the new rectangle together, so that a shrinking or
            // moving module leaves no remains, with half a grid square around them.
            const float left = std::min(before.X, after.X) - margin;
            const float top = std::min(before.Y, after.Y) - margin;
            const float right = std::max(before.X + before.Width, after.X + after.Width) + margin;
            const float bottom = std::max(before.Y + before.Height, after.Y + after.Height) + margin;
            const int x = FloatToInt32(std::floor(left));
            const int y = FloatToInt32(std::floor(top));
            window->RepaintArea(Gdiplus::Rect{x, y, FloatToInt32(std::ceil(right)) - x,
                                              FloatToInt32(std::ceil(bottom)) - y});
        }
        before = after;
    };
    // Stops at the goal instead of passing it, which lets the loops compare floats for equality:
    // 10 to 15 with step 2 goes 12, 14, 15.
    const auto towards = [step](float value, float goal) {
        return value < goal ? std::min(goal, value + static_cast<float>(step))
                            : std::max(goal, value - static_cast<float>(step));
    };
    while (w != w1) {
        w = towards(w, w1);
        apply(true);
    }
    while (h != h1) {
        h = towards(h, h1);
        apply(false);
    }
}
