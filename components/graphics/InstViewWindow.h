// The view window: a top-level window of the schematic's own that shows the
// view chain on its View output at 8 pixels per grid unit, passes the mouse
// into the chain and reports whether it is shown.
#pragma once

#include <memory>

#include "core/GuiItems.h"
#include "core/Inst.h"
#include "core/InstModuleGui.h"
#include "platform/win/Window.h"

// Inputs: 0 show, 1 width, 2 height (client pixels), 3 application window,
// 4 title. Outputs: 0 View, 1 visible.
class CInstViewWindow : public CInst, public ISchematicControlParent {
public:
    static constexpr short kId = 1189;
    static constexpr float kZoom = 8.0f;

    CInstViewWindow(short id, CSynth* engine, CInstCustom* parent, short x, short y);
    ~CInstViewWindow() override;

    CString GetTitle() override { return CString(); }
    CString GetHelpText() override { return CString(); }
    bool TriggerOnLink(int pin) override;
    void L2R_TriggerId(uint32_t id, int pin) override;
    bool R2L_GetBoolean(uint32_t id, int pin) override;
    Gdiplus::RectF* R2L_GetViewArea(uint32_t id, int pin) override;
    void R2L_Redraw(uint32_t id, int pin) override;
    void R2L_RedrawArea(uint32_t id, const Gdiplus::RectF& area, int pin) override;
    CSchematicControlArea* R2L_GetWndArea(uint32_t id, const Gdiplus::RectF* area, float zoom, int pin) override;

    NativeWindowId GetWnd() override { return m_window.Handle(); }
    bool ShowPopupMenu(ITrackPopupMenu* callback, const POINT& point, HMENU menu) override;

    PlatformWindow& Window() { return m_window; }
    // Draws the chain into the window now (what a pending repaint does).
    void Paint();

private:
    void CreateWindow(bool applicationWindow);
    void ApplySettings(uint32_t id);
    void SetShown(bool shown);
    void OnShown(bool shown);
    void OnSize();
    void OnResized(int width, int height);
    void Invalidate();
    void OnMessage(const WindowMessage& message);
    bool DeliversMouse();
    void SendMouse(int kind, int x, int y, float wheel = 0.0f);
    void UpdateCursor(int x, int y);
    void OnMenuCommand(unsigned command);

    bool m_visible = false;
    Gdiplus::RectF m_viewArea{};
    PlatformWindow m_window;
    CSchematicControlArea m_controlArea{nullptr};
    bool m_applicationWindow = false;
    bool m_trackingLeave = false;
    bool m_paintPending = false;
    ITrackPopupMenu* m_pendingMenu = nullptr;
    std::weak_ptr<void> m_pendingMenuLifetime;
    // Expires with the component: posted repaints and menus check it.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// The client size a view window is given for the pins' width and height:
// negatives count as 0, and sizes stay within what a window surface may be.
void ClampViewWindowSize(int32_t& width, int32_t& height);
