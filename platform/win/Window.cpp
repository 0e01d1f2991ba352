#include "platform/win/Window.h"

PlatformWindow::PlatformWindow(WindowBackend& backend) : m_backend(backend) {}

PlatformWindow::~PlatformWindow() {
    Destroy();
}

bool PlatformWindow::Create(NativeWindowId parent, const WindowBounds& bounds, bool visible, uint32_t backgroundRgb) {
    Destroy();
    m_handle = m_backend.CreateChild(parent, bounds, visible, backgroundRgb);
    if (m_handle == 0)
        return false;
    m_parent = parent;
    m_bounds = bounds;
    m_visible = visible && parent != 0;
    m_background = backgroundRgb;
    return true;
}

void PlatformWindow::Destroy() {
    if (m_handle == 0)
        return;
    m_backend.Destroy(m_handle);
    m_handle = 0;
    m_parent = 0;
    m_visible = false;
}

void PlatformWindow::Show(bool visible) {
    if (m_handle == 0 || visible == m_visible)
        return;
    m_backend.Show(m_handle, visible);
    m_visible = visible;
}

void PlatformWindow::Park() {
    if (m_handle == 0)
        return;
    Show(false);
    m_backend.SetParent(m_handle, 0);
    m_parent = 0;
}

void PlatformWindow::Attach(NativeWindowId parent) {
    if (m_handle == 0 || parent == m_parent)
        return;
    if (parent == 0) {
        Park();
        return;
    }
    m_backend.SetParent(m_handle, parent);
    m_parent = parent;
}

void PlatformWindow::SetBounds(const WindowBounds& bounds) {
    m_bounds = bounds;
    if (m_handle != 0)
        m_backend.SetBounds(m_handle, bounds);
}

void PlatformWindow::SetSize(int width, int height) {
    WindowBounds bounds = m_bounds;
    bounds.width = width;
    bounds.height = height;
    SetBounds(bounds);
}

void PlatformWindow::FillBackground(uint32_t rgb) {
    m_background = rgb;
    if (m_handle != 0)
        m_backend.FillBackground(m_handle, rgb);
}
