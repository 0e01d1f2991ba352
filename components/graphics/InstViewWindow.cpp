/*
 * Runs a top-level window whose content is drawn by the chain on output 0. Triggers on the inputs
 * size, title and show the window; backend callbacks report closing, resizing and input. Redraw
 * requests from the chain end in one posted paint, while mouse messages become grid-unit events
 * sent down the same output. Pixels divided by kZoom give grid units, so both directions must use
 * the same factor. Posted work and open menus can outlast the component, so they check m_alive
 * before touching it.
 */
#include "components/graphics/InstViewWindow.h"

#include <algorithm>
#include <cstdint>

#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "core/GuiMouseEvent.h"
#include "drawing/DrawingHelpers.h"
#include "engine/Synth.h"
#include "platform/gdiplus/Brush.h"
#include "platform/gdiplus/Graphics.h"
#include "platform/win/Menu.h"
#include "platform/win/RunLoop.h"

namespace {

// Areas no wider or higher than this count as empty and cause no repaint.
constexpr float kEpsilon = 1.1920929e-7f;
// Where a leaving pointer is reported, in client pixels.
constexpr int kLeftPosition = -999;
// Menu items are numbered from here, so command 64003 reaches the callback as 3.
constexpr unsigned kMenuCommandBase = 64000;
constexpr unsigned kEscapeKey = 0x1B;

}  // namespace

// Each side is limited first, then the height is cut until the area fits the pixel limit. The
// product is taken in 64 bits because two large sides could overflow 32, and the width test keeps
// the division away from zero.
void ClampViewWindowSize(int32_t& width, int32_t& height) {
    width = std::clamp<int32_t>(width, 0, Gdiplus::kMaxBufferSide);
    height = std::clamp<int32_t>(height, 0, Gdiplus::kMaxBufferSide);
    if (width > 0 && int64_t{width} * height > Gdiplus::kMaxBufferPixels)
        height = static_cast<int32_t>(Gdiplus::kMaxBufferPixels / width);
}

CInstViewWindow::CInstViewWindow(short id, CSynth* engine, CInstCustom* parent, short x, short y)
    : CInst(id, engine, parent, x, y) {
    // The zoom stays 0 until R2L_GetWndArea gives the area a real one.
    m_controlArea.SetZoom(0.0f);
    m_controlArea.SetParent(this);
    // The handler goes in before the window is made, so messages sent during creation already
    // arrive.
    m_window.SetMessageHandler([this](const WindowMessage& message) { OnMessage(message); });
    CreateWindow(false);
}

// The flag is cleared first. ShowPopupMenu holds a strong reference to it, so the value, not just
// expiry, has to tell that the component is gone. The message handler is removed before Destroy,
// so that messages caused by destruction do not enter a half-destroyed object.
CInstViewWindow::~CInstViewWindow() {
    *m_alive = false;
    if (CSynth* engine = GetSynth(); engine != nullptr && engine->m_currentPanel == this)
        engine->m_currentPanel = nullptr;
    m_window.SetMessageHandler(nullptr);
    m_window.Destroy();
}

// The window type is the window manager's at creation: a change makes the
// window again, hidden, at the same place.
void CInstViewWindow::CreateWindow(bool applicationWindow) {
    // Read before creation, since the new window takes over the bounds of the old one.
    const WindowBounds bounds = m_window.Bounds();
    TopLevelOptions options;
    options.utility = !applicationWindow;
    m_applicationWindow = applicationWindow;
    if (!m_window.CreateTopLevel("", bounds, options))
        return;
    // The close box hides the window instead of ending it.
    m_window.Backend().SetCloseHandler(m_window.Handle(), [this] { SetShown(false); });
    // Both callbacks are registered for a window handle, so every newly created window needs them
    // again.
    m_window.Backend().SetResizeHandler(m_window.Handle(), [this](int width, int height) { OnResized(width, height); });
}

// The user sized the window: the chain hears of its new area.
void CInstViewWindow::OnResized(int width, int height) {
    // A copy, not a reference: Resized changes the stored bounds that are compared below.
    const WindowBounds old = m_window.Bounds();
    m_window.Resized(width, height);
    if (old.width != width || old.height != height)
        OnSize();
}

bool CInstViewWindow::TriggerOnLink(int) { return false; }

void CInstViewWindow::L2R_TriggerId(uint32_t id, int) { ApplySettings(id); }

// A false show input hides the window without reading the other pins. Otherwise all pins are read
// before the window is touched, and showing comes last, so it appears with its final type, title
// and size.
void CInstViewWindow::ApplySettings(uint32_t id) {
    if (!m_inputs[0]->GetBoolean(id)) {
        SetShown(false);
        return;
    }
    int32_t width = m_inputs[1]->GetInt(id);
    int32_t height = m_inputs[2]->GetInt(id);
    ClampViewWindowSize(width, height);
    const bool applicationWindow = m_inputs[3]->GetBoolean(id);
    const CString title = m_inputs[4]->GetString(id);
    m_outputs[0]->L2R_ViewAreaChanged(NewTriggerId());
    if (applicationWindow != m_applicationWindow || !m_window.IsCreated())
        CreateWindow(applicationWindow);
    if (!m_window.IsCreated())
        return;
    m_window.Backend().SetTitle(m_window.Handle(), title.GetString());
    // The size asked for is the client's: the frame comes on top of it.
    const WindowBounds old = m_window.Bounds();
    // Each accepted trigger centres the window again, even when its size is unchanged.
    m_window.SetBounds(CentreOnWorkArea(m_window.Backend().WorkArea(), width, height));
    if (old.width != width || old.height != height)
        OnSize();
    SetShown(true);
}

// Shared by the inputs, the close box and Escape, so all three update the visible state and output
// 1 alike.
void CInstViewWindow::SetShown(bool shown) {
    m_window.Show(shown);
    OnShown(shown);
    if (shown)
        Invalidate();
}

// Only a real change sends a trigger. The state is stored first, because a receiver may ask
// R2L_GetBoolean during the trigger and must get the new value.
void CInstViewWindow::OnShown(bool shown) {
    if (shown == m_visible)
        return;
    m_visible = shown;
    if (!shown)
        m_trackingLeave = false;
    m_outputs[1]->SendTrigger(NewTriggerId());
}

void CInstViewWindow::OnSize() {
    if (m_visible && GetSynth() != nullptr)
        Invalidate();
    m_outputs[0]->L2R_ViewAreaChanged(NewTriggerId());
}

bool CInstViewWindow::R2L_GetBoolean(uint32_t, int pin) { return pin == 1 && m_visible; }

// The result points at a member that the next call overwrites. A client 400 pixels wide answers 50
// units.
Gdiplus::RectF* CInstViewWindow::R2L_GetViewArea(uint32_t, int) {
    const WindowBounds& client = m_window.Bounds();
    m_viewArea = Gdiplus::RectF{0.0f, 0.0f, static_cast<float>(client.width) / kZoom,
                                static_cast<float>(client.height) / kZoom};
    return &m_viewArea;
}

void CInstViewWindow::R2L_Redraw(uint32_t id, int pin) {
    const WindowBounds& client = m_window.Bounds();
    R2L_RedrawArea(id,
                   Gdiplus::RectF{0.0f, 0.0f, static_cast<float>(client.width) / kZoom,
                                  static_cast<float>(client.height) / kZoom},
                   pin);
}

// The rectangle only decides whether the window repaints: it repaints whole.
void CInstViewWindow::R2L_RedrawArea(uint32_t, const Gdiplus::RectF& area, int) {
    // Written as negated comparisons so that a NaN side is refused too.
    if (!(area.Width > kEpsilon) || !(area.Height > kEpsilon))
        return;
    if (!m_visible || GetSynth() == nullptr)
        return;
    Invalidate();
}

// One control area serves all callers, so each call replaces the rectangle and zoom of the one
// before. No area gives an empty rectangle.
CSchematicControlArea* CInstViewWindow::R2L_GetWndArea(uint32_t, const Gdiplus::RectF* area, float zoom, int) {
    const Gdiplus::RectF asked = area != nullptr ? *area : Gdiplus::RectF{};
    m_controlArea.SetRect(
        Gdiplus::RectF{asked.X * kZoom, asked.Y * kZoom, asked.Width * kZoom, asked.Height * kZoom});
    m_controlArea.SetZoom(zoom);
    return &m_controlArea;
}

// Several requests before the run loop gets round to painting collapse into one paint.
void CInstViewWindow::Invalidate() {
    if (m_paintPending)
        return;
    m_paintPending = true;
    const std::weak_ptr<bool> alive = m_alive;
    GuiRunLoop().Post([this, alive] {
        const std::shared_ptr<bool> living = alive.lock();
        if (!living || !*living)
            return;
        // Cleared before painting, so a redraw requested while the chain draws posts a further
        // paint instead of being lost.
        m_paintPending = false;
        Paint();
    });
}

void CInstViewWindow::Paint() {
    Gdiplus::Bitmap* surface = m_window.Surface();
    if (surface == nullptr)
        return;
    const WindowBounds& client = m_window.Bounds();
    const Gdiplus::RectF whole{0.0f, 0.0f, static_cast<float>(client.width), static_cast<float>(client.height)};
    {
        // The inner scope ends the drawing objects before the surface is presented.
        Gdiplus::Graphics graphics(*surface);
        graphics.FillRectangle(Gdiplus::SolidBrush(0xFFFFFFFF), whole);
        SmoothingScope smoothing(graphics, false);
        graphics.SetClip(whole);
        m_outputs[0]->L2R_Draw(NewTriggerId(), graphics, kZoom, 0.0f, 0.0f, &whole);
        graphics.ResetClip();
    }
    m_window.Present(client.width > 0 ? WindowBounds{0, 0, client.width, client.height} : WindowBounds{});
}

bool CInstViewWindow::DeliversMouse() { return m_visible && GetSynth() != nullptr; }

// Uses the synth unchecked, so DeliversMouse must have passed first. The panel is made current
// before the chain sees the event, which lives only for this call.
void CInstViewWindow::SendMouse(int kind, int x, int y, float wheel) {
    GuiMouseEvent event;
    event.kind = kind;
    event.x = static_cast<float>(x) / kZoom;
    event.y = static_cast<float>(y) / kZoom;
    event.zoom = kZoom;
    event.wheel = wheel;
    GetSynth()->m_currentPanel = this;
    m_outputs[0]->L2R_Mouse(NewTriggerId(), &event);
}

void CInstViewWindow::UpdateCursor(int x, int y) {
    const Gdiplus::PointF point{static_cast<float>(x) / kZoom, static_cast<float>(y) / kZoom};
    int cursor = 0;
    if (MousePositionInfo* info = m_outputs[0]->L2R_GetMousePositionInfo(NewTriggerId(), point))
        cursor = GetCursorResourceId(info->m_cursor);
    m_window.SetCursor(cursor);
}

void CInstViewWindow::OnMessage(const WindowMessage& message) {
    if (message.message == WM_COMMAND) {
        OnMenuCommand(message.key);
        return;
    }
    // Escape cancels, as the close box does: the window hides.
    if (message.message == WM_KEYDOWN && message.key == kEscapeKey) {
        // Handled ahead of the mouse check, which would otherwise drop it when there is no synth.
        SetShown(false);
        return;
    }
    if (!DeliversMouse())
        return;
    const int x = message.x;
    const int y = message.y;
    switch (message.message) {
        case WM_LBUTTONDOWN:
            m_window.SetCapture();
            SendMouse(GuiMouseEvent::kLeftDown, x, y);
            break;
        // The double-click message replaces the second button-down, so the press is sent first and
        // the chain sees a complete click.
        case WM_LBUTTONDBLCLK:
            m_window.SetCapture();
            SendMouse(GuiMouseEvent::kLeftDown, x, y);
            SendMouse(GuiMouseEvent::kLeftDoubleClick, x, y);
            break;
        case WM_LBUTTONUP:
            // Capture is queried before it is released, since it decides which kind of event is
            // sent.
            SendMouse(m_window.HasCapture() ? GuiMouseEvent::kLeftUpCaptured : GuiMouseEvent::kLeftUp, x, y);
            m_window.ReleaseCapture();
            break;
        case WM_RBUTTONDOWN:
            m_window.SetCapture();
            SendMouse(GuiMouseEvent::kRightDown, x, y);
            break;
        case WM_RBUTTONDBLCLK:
            m_window.SetCapture();
            SendMouse(GuiMouseEvent::kRightDown, x, y);
            SendMouse(GuiMouseEvent::kRightDoubleClick, x, y);
            break;
        case WM_RBUTTONUP:
            SendMouse(GuiMouseEvent::kRightUp, x, y);
            m_window.ReleaseCapture();
            break;
        case WM_MOUSEMOVE:
            SendMouse(m_window.HasCapture() ? GuiMouseEvent::kMoveCaptured : GuiMouseEvent::kMove, x, y);
            UpdateCursor(x, y);
            m_trackingLeave = true;
            break;
        case WM_MOUSELEAVE: {
            // Only a move arms this, so a leave after hiding or a repeated leave is ignored.
            if (!m_trackingLeave)
                break;
            m_trackingLeave = false;
            PointerPosition pointer;
            // The true position goes first, then a point far outside: -999 pixels is -124.875
            // units.
            if (m_window.Backend().QueryPointer(m_window.Handle(), pointer))
                SendMouse(GuiMouseEvent::kMove, pointer.clientX, pointer.clientY);
            SendMouse(GuiMouseEvent::kMove, kLeftPosition, kLeftPosition);
            break;
        }
        case WM_MOUSEWHEEL:
            // The delta is a signed 16-bit value with 120 per notch: 0xFF88 is -120 and gives -1.
            SendMouse(m_window.HasCapture() ? GuiMouseEvent::kWheelCaptured : GuiMouseEvent::kWheel, x, y,
                      static_cast<float>(static_cast<int16_t>(message.delta)) / 120.0f);
            break;
        default:
            break;
    }
}

bool CInstViewWindow::ShowPopupMenu(ITrackPopupMenu* callback, const POINT& point, HMENU menu) {
    m_pendingMenu = callback;
    m_pendingMenuLifetime = callback != nullptr ? callback->Lifetime() : std::weak_ptr<void>();
    m_window.ReleaseCapture();
    // The component may go while the menu is open: nothing of it is touched then.
    const std::shared_ptr<bool> alive = m_alive;
    const BOOL shown = TrackPopupMenuAtClientPoint(menu, m_window, point);
    if (!*alive)
        return false;
    return shown == 1;
}

// The pending fields are emptied before the call, so the callback may open another menu. It runs
// only if its lifetime can still be locked, and that lock keeps it alive meanwhile. The
// subtraction is done in 64 bits, because an unsigned one would wrap for commands below the base.
void CInstViewWindow::OnMenuCommand(unsigned command) {
    if (m_pendingMenu == nullptr)
        return;
    ITrackPopupMenu* callback = m_pendingMenu;
    const std::shared_ptr<void> lifetime = m_pendingMenuLifetime.lock();
    m_pendingMenu = nullptr;
    m_pendingMenuLifetime.reset();
    if (lifetime)
        callback->OnMenuCommand(static_cast<int>(static_cast<int64_t>(command) - kMenuCommandBase));
}
