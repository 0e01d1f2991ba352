/*
 * Keeps one schematic window for the life of the editor and moves it between the host's parent
 * window and a hidden, parentless state. CreateWindow serves both the constructor and open: it
 * makes the window object the first time and afterwards only replaces the system window under it,
 * so the engine binding and the zoom set on first success last. The engine keeps a raw pointer to
 * the window, which the destructor takes back, so the engine must outlive the editor.
 */
#include "plugin/VstEditor.h"

#include <cstdint>

#include "core/InstCustom.h"
#include "core/InstModuleGui.h"
#include "editor/SchematicWnd.h"
#include "engine/Synth.h"
#include "platform/crt/Crt.h"
#include "platform/win/RunLoop.h"

namespace {

constexpr const char* WindowName = "Window name";

NativeWindowId ToWindowId(void* parent) {
    return static_cast<NativeWindowId>(reinterpret_cast<uintptr_t>(parent));
}

}  // namespace

VstEditor::VstEditor(AudioEffect* effect, CSynth* engine, CInstCustom* root, float zoom)
    : AEffEditor(effect), m_root(root), m_engine(engine), m_zoom(zoom) {
    // Made once, parentless, and moved into the host's window at each open.
    if (CreateWindow(nullptr))
        Park();
    m_systemWindow = nullptr;
    if (m_engine != nullptr)
        m_engine->SetEditorOpen(false);
}

VstEditor::~VstEditor() {
    if (m_window != nullptr && m_window->GetSafeHwnd() != 0)
        m_window->DestroyWindow();
    // The engine may point at another window by now, so its pointer is cleared only while it is
    // still ours.
    if (m_engine != nullptr && m_engine->m_schematicWindow == m_window.get())
        m_engine->m_schematicWindow = nullptr;
}

VstEditor::PanelArea VstEditor::ZoomedArea() const {
    PanelArea area;
    if (m_root == nullptr)
        return area;
    const PanelRect panel = m_root->GetGuiArea();
    area.x = panel.x;
    area.y = panel.y;
    // Only the size is scaled; x and y stay in unzoomed panel units. A 400 by 300 panel at zoom
    // 1.5 asks for 600 by 450.
    area.width = FloatToInt32(panel.width * m_zoom);
    area.height = FloatToInt32(panel.height * m_zoom);
    return area;
}

bool VstEditor::getRect(ERect** rect) {
    const PanelArea area = ZoomedArea();
    m_rect.top = 0;
    m_rect.left = 0;
    m_rect.bottom = static_cast<int16_t>(area.height);
    m_rect.right = static_cast<int16_t>(area.width);
    *rect = &m_rect;
    return true;
}

bool VstEditor::CreateWindow(void* parent) {
    const PanelArea area = ZoomedArea();
    const bool first = m_window == nullptr;
    if (first)
        m_window = std::make_unique<CSchematicWnd>();
    else
        m_window->DestroyWindow();
    if (!m_window->CreateEx(0, WindowName, CSchematicWnd::kChildVisibleStyle, 0, 0, area.width, area.height,
                            ToWindowId(parent))) {
        // A failed first attempt drops the object, so the next call counts as the first again and
        // still binds the engine.
        if (first)
            m_window.reset();
        return false;
    }
    if (first) {
        m_window->BindEngine(m_engine);
        if (m_engine != nullptr)
            m_engine->m_schematicWindow = m_window.get();
        // The front panel is operated here, not edited.
        m_window->SetEditing(false, false);
        if (m_engine != nullptr && m_root != nullptr) {
            CInstCustom* top = m_engine->GetTopModule();
            top->m_zoom = m_zoom;
            // The view starts at the panel's corner in zoomed units: a root at 100, a panel offset
            // of 20 and zoom 1.5 give 180.
            top->m_viewX = (static_cast<float>(m_root->m_x) + area.x) * m_zoom;
            top->m_viewY = (static_cast<float>(m_root->m_y) + area.y) * m_zoom;
        }
    }
    return true;
}

bool VstEditor::open(void* parent) {
    m_systemWindow = parent;
    // A window that cannot be made still answers true, but the engine is not told that an editor
    // is open.
    if (!CreateWindow(parent))
        return true;
    if (m_engine != nullptr)
        m_engine->SetEditorOpen(true);
    m_window->StopRedrawTimer();
    m_window->StartRedrawTimer();
    m_window->MarkBackBufferStale();
    m_window->Repaint();
    return true;
}

void VstEditor::close() {
    if (m_window != nullptr) {
        m_window->ReleasePointer();
        Park();
    }
    if (m_engine != nullptr)
        m_engine->SetEditorOpen(false);
}

void VstEditor::Park() {
    m_window->RebuildBackBuffer();
    m_window->MarkBackBufferStale();
    m_window->ShowWindow(false);
    m_window->Detach();
}

void VstEditor::idle() {
    GuiRunLoop().Invoke([this] {
        if (m_window != nullptr)
            m_window->Window().Backend().Sync();
        if (m_engine != nullptr)
            m_engine->DrainGui();
    });
}

void VstEditor::ResizeWindow(int width, int height) {
    if (m_window != nullptr && m_window->GetSafeHwnd() != 0)
        m_window->SetSize(width, height);
}
