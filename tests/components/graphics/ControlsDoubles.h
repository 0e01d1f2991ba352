// Doubles for the front-panel control tests: the headless window backend
// installed for a test, a schematic window child of a made-up host window, and
// a View output that answers window areas in that window (the asked grid
// rectangle times its zoom) and keeps the captures that come back up.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "catalogue/ConnectorTypes.h"
#include "core/ConnectorOut.h"
#include "core/GuiMouseEvent.h"
#include "core/Inst.h"
#include "core/InstCustom.h"
#include "core/InstModuleGui.h"
#include "editor/SchematicWnd.h"
#include "platform/win/Menu.h"
#include "platform/win/WindowBackend.h"
#include "tests/support/InstalledBackend.h"

constexpr NativeWindowId kHostWindow = 0x4a00011;

class WindowAreaSource : public CInst {
public:
    WindowAreaSource(CInstCustom* parent, ISchematicControlParent* window, float zoom = 8.0f)
        : CInst(0, nullptr, parent, 0, 0), m_area(nullptr), m_zoom(zoom) {
        m_outputs.push_back(std::make_unique<CConnectorOut>(this, 0, 0, 0));
        m_outputs.back()->SetType(ConnectorType::View);
        parent->GetContents().AddInst(this);
        m_area.SetParent(window);
        m_hasWindow = window != nullptr;
    }

    // As a panel: the rectangle in pixels, the zoom the scale factor asked with.
    CSchematicControlArea* R2L_GetWndArea(uint32_t, const Gdiplus::RectF* area, float scale, int) override {
        if (!m_hasWindow)
            return nullptr;
        const Gdiplus::RectF asked = area != nullptr ? *area : Gdiplus::RectF{};
        m_area.SetRect(Gdiplus::RectF{asked.X * m_zoom, asked.Y * m_zoom, asked.Width * m_zoom, asked.Height * m_zoom});
        m_area.SetZoom(scale);
        return &m_area;
    }
    void R2L_CaptureMouse(uint32_t, CLink*, int) override { ++captures; }

    // One mouse record sent down the View output with a fresh id.
    GuiMouseEvent Send(int kind, float x, float y) {
        GuiMouseEvent event;
        event.kind = kind;
        event.x = x;
        event.y = y;
        m_outputs[0]->L2R_Mouse(NewTriggerId(), &event);
        return event;
    }

    int captures = 0;

private:
    CSchematicControlArea m_area;
    float m_zoom;
    bool m_hasWindow = false;
};

// The point at the middle of an item of an open menu level, in the level's
// client pixels.
inline void MenuItemPoint(const OpenMenuLevel& level, int item, int& x, int& y) {
    const WindowBounds& rect = level.layout.items[static_cast<size_t>(item)].rect;
    x = 1 + rect.x + rect.width / 2;
    y = 1 + rect.y + rect.height / 2;
}

// Moves over the item of the open level and clicks it (press and release).
inline void ClickMenuItem(HeadlessWindowBackend& backend, int level, int item) {
    const std::vector<OpenMenuLevel> levels = OpenMenuLevels();
    if (static_cast<size_t>(level) >= levels.size())
        return;
    int x = 0;
    int y = 0;
    MenuItemPoint(levels[static_cast<size_t>(level)], item, x, y);
    const NativeWindowId window = levels[static_cast<size_t>(level)].window;
    backend.Move(window, x, y);
    backend.Press(window, 1, x, y);
    backend.Release(window, 1, x, y);
}

// Moves over the item of the open level (a heading opens its submenu).
inline void HoverMenuItem(HeadlessWindowBackend& backend, int level, int item) {
    const std::vector<OpenMenuLevel> levels = OpenMenuLevels();
    if (static_cast<size_t>(level) >= levels.size())
        return;
    int x = 0;
    int y = 0;
    MenuItemPoint(levels[static_cast<size_t>(level)], item, x, y);
    backend.Move(levels[static_cast<size_t>(level)].window, x, y);
}
