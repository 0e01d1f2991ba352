#include "editor/SchematicWnd.h"

namespace {

constexpr uint32_t PanelBackground = 0x303030;

}  // namespace

bool CSchematicWnd::CreateEx(uint32_t /*extendedStyle*/, const char* windowName, uint32_t style, int x, int y,
                             int width, int height, NativeWindowId parent) {
    m_name = windowName != nullptr ? windowName : "";
    const bool visible = (style & kVisibleStyle) != 0;
    return m_window.Create(parent, WindowBounds{x, y, width, height}, visible, PanelBackground);
}

void CSchematicWnd::DestroyWindow() {
    m_window.Destroy();
}

void CSchematicWnd::Repaint() {
    if (m_window.IsCreated())
        m_window.FillBackground(PanelBackground);
    m_backBufferStale = false;
}
