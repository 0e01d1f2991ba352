/*
 * Runs the life, timers and painting of a schematic window. Drawing goes through two buffers:
 * DrawSchematic takes the sheet and unselected components from m_background, adds selection and
 * overlays, and PresentBuffer copies the finished m_fullPicture to the window. Invalidate posts
 * one OnPaint to the GUI loop, while the Repaint calls draw at once. Single-component repaints
 * bypass the full picture and set m_rebuild, so the next paint that runs rebuilds both buffers
 * first. The drag mode, the run mode and m_sheetSnapshot decide how much of this is drawn.
 */
#include "editor/SchematicWnd.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "base/RunMode.h"
#include "core/InstCustom.h"
#include "drawing/DrawingHelpers.h"
#include "engine/EngineServices.h"
#include "engine/Synth.h"
#include "platform/crt/Arithmetic.h"
#include "platform/win/Diagnostics.h"
#include "platform/win/RunLoop.h"

using namespace Gdiplus;

namespace {

// A width or height at or below this counts as empty, both for the hovered button's rectangle and
// for the visible part of the sheet snapshot.
constexpr float kFloatEpsilon = 1.1920929e-7f;
constexpr Gdiplus::ARGB kPanBackground = 0xFFD8D8D8;
constexpr int kAddToToolboxButton = 5;

// The pixels a bitmap is made of come from hosts and stored panels.
bool IsDrawableSize(int64_t width, int64_t height) {
    // Sizes arrive as 64-bit differences of 32-bit edges, so they cannot overflow on the way in.
    // The range tests must stay ahead of the buffer test, because only they make the casts to int
    // lossless.
    return width > 0 && height > 0 && width <= INT32_MAX && height <= INT32_MAX &&
           IsAcceptedBufferSize(static_cast<int>(width), static_cast<int>(height));
}

// A whole pixel count, clamped to int.
LONG ToPixel(float whole) { return DoubleToInt32(std::clamp(static_cast<double>(whole), -1073741824.0, 1073741824.0)); }

// An id of 0 means no timer, so killing twice is harmless. The id is copied for the loop's
// callback and zeroed even when no loop is left, which lets the start methods, which test for 0,
// start the timer again.
void KillLoopTimer(uintptr_t& id) {
    if (id == 0) return;
    if (RunLoop* loop = FindGuiRunLoop()) {
        const uintptr_t timer = id;
        loop->Invoke([loop, timer] { loop->KillTimer(timer); });
    }
    id = 0;
}

// Modules draw without decorations and pins while it lives.
class PlainDrawingScope {
public:
    // With plain false the engine pointer is kept null, which turns both constructor and
    // destructor into no-ops. Callers can therefore declare the scope unconditionally.
    PlainDrawingScope(CSynth* engine, bool plain) : m_engine(plain ? engine : nullptr) {
        if (m_engine == nullptr) return;
        m_before = m_engine->m_plainDrawing;
        m_engine->m_plainDrawing = true;
    }
    ~PlainDrawingScope() {
        // The earlier value is put back instead of false, so a scope nested in another leaves the
        // outer one's setting in force.
        if (m_engine != nullptr) m_engine->m_plainDrawing = m_before;
    }
    PlainDrawingScope(const PlainDrawingScope&) = delete;
    PlainDrawingScope& operator=(const PlainDrawingScope&) = delete;

private:
    CSynth* m_engine;
    bool m_before = false;
};

}  // namespace

CSchematicWnd::CSchematicWnd() {
    m_modifier.SetEngine(nullptr);
    m_window.SetMessageHandler([this](const WindowMessage& message) { OnMessage(message); });
    m_dropTarget.Register(m_window);
}

// Posted paints hold a weak reference to m_alive and do nothing once it is false or gone. The
// timers must be killed here as well, because their callbacks hold a bare pointer to this window.
CSchematicWnd::~CSchematicWnd() {
    *m_alive = false;
    // Closing the tooltip or releasing the pointer can hand this window the
    // focus again, which would make it the active window after it is gone.
    m_window.SetMessageHandler(nullptr);
    ForgetActiveWindow();
    SetToolbox(nullptr);
    // In every run mode: what a plug-in's dialogs recorded would leak.
    EmptyUndoStack();
    ReleasePointer();
    m_toolTip.Destroy();
    KillLoopTimer(m_redrawTimerId);
    KillLoopTimer(m_animationTimerId);
    KillLoopTimer(m_crashCheckTimerId);
    KillLoopTimer(m_proposalTimerId);
    m_fullPicture.Release();
    m_background.Release();
}

// The order matters: no timer starts unless the window exists, and OnSize gives the buffers their
// size before the first paint is posted. The extended style is ignored.
bool CSchematicWnd::CreateEx(uint32_t /*extendedStyle*/, const char* windowName, uint32_t style, int x, int y,
                             int width, int height, NativeWindowId parent) {
    // Only the pointer is stored, so the caller's string has to outlive this window or the next
    // CreateEx.
    m_name = windowName != nullptr ? windowName : "";
    const bool visible = (style & kVisibleStyle) != 0;
    if (!m_window.Create(parent, WindowBounds{x, y, width, height}, visible, 0xD8D8D8))
        return false;
    m_toolTip.Create();
    OnCreate();
    OnSize(0, width, height);
    Invalidate();
    return true;
}

void CSchematicWnd::OnCreate() {
    StartCrashCheck();
    StartRedrawTimer();
    if (m_animationTimerId == 0) {
        RunLoop& loop = GuiRunLoop();
        // Invoke hands back the id that SetTimer gave. The callback ignores the loop's own id and
        // passes the window's constant instead, so OnTimer can tell the timers apart.
        m_animationTimerId = loop.Invoke([this, &loop] {
            return loop.SetTimer(0, kAnimationPeriod, [this](uintptr_t, uint32_t) { OnTimer(kAnimationTimer); });
        });
    }
}

// The object itself survives this. The redraw and animation ids go back to 0, so a later CreateEx
// can start those timers again.
void CSchematicWnd::DestroyWindow() {
    ReleasePointer();
    m_toolTip.Destroy();
    KillWindowTimer(m_crashCheckTimerId);
    KillWindowTimer(m_proposalTimerId);
    KillLoopTimer(m_redrawTimerId);
    KillLoopTimer(m_animationTimerId);
    m_window.Destroy();
}

void CSchematicWnd::ShowWindow(bool visible) {
    // Read before Show changes the state: only a step from hidden to visible posts a paint, and
    // showing a visible window again costs nothing.
    const bool shown = visible && !m_window.IsVisible();
    m_window.Show(visible);
    if (shown) Invalidate();
}

void CSchematicWnd::SetSize(int width, int height) {
    m_window.SetSize(width, height);
    OnSize(0, width, height);
    Invalidate();
}

// Does nothing while the timer runs. DrawSchematic also calls this, so after StopRedrawTimer the
// timer lasts stopped only until the next drawing pass.
void CSchematicWnd::StartRedrawTimer() {
    if (m_redrawTimerId != 0) return;
    RunLoop& loop = GuiRunLoop();
    m_redrawTimerId = loop.Invoke([this, &loop] {
        return loop.SetTimer(0, kRedrawPeriod, [this](uintptr_t, uint32_t) { OnTimer(kRedrawTimer); });
    });
}

void CSchematicWnd::StopRedrawTimer() { KillLoopTimer(m_redrawTimerId); }

void CSchematicWnd::OnTimer(uintptr_t id) {
    if (id == kCrashCheckTimer) {
        OnCrashCheck();
        return;
    }
    // Any id other than the crash check, animation and redraw ones belongs to the proposal chain.
    // These two branches come before the engine test, so they run without an engine too.
    if (id != kAnimationTimer && id != kRedrawTimer) {
        OnProposalTimer(id);
        return;
    }
    CSynth* engine = GetEngine();
    if (engine == nullptr) return;
    if (id == kRedrawTimer) {
        engine->DrainGui();
    } else if (id == kAnimationTimer) {
        engine->GetServices()->RunTimerCallbacks();
        AnimateReadouts();
    }
}

Gdiplus::RectF CSchematicWnd::ClientRect() const {
    const WindowBounds& bounds = m_window.Bounds();
    return RectF{0, 0, static_cast<float>(bounds.width), static_cast<float>(bounds.height)};
}

bool CSchematicWnd::IsFrontPanelMode() const {
    const int runMode = RunMode.load();
    return GetEngine() != nullptr && (runMode == 1 || runMode == 2);
}

bool CSchematicWnd::IsPanelSurface() const {
    return IsFrontPanelMode() && !m_schematicEditing && !m_panelEditing;
}

// While this holds, RepaintComponent and RepaintComponentArea return without drawing and without
// setting m_rebuild. RepaintPinStrips does not ask it.
bool CSchematicWnd::SkipsSingleRepaints() const {
    return (m_dragMode >= 1 && m_dragMode <= 6) || m_actionBarHoverActive != 0;
}

// A full pass nests: DrawSchematic calls back here for m_background while m_fullPicture is being
// drawn. The cached copy is tried first, so a buffer that is still valid costs no drawing.
bool CSchematicWnd::PresentBuffer(OffscreenCache& buffer, Graphics& target, bool fullPass) {
    if (buffer.DrawCached(target)) return true;
    // A buffer that cannot be made would ask for ever: draw and present
    // twice at most, then give the frame up.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (Graphics* graphics = buffer.GetGraphics()) {
            if (fullPass) {
                DrawSchematic(*graphics, nullptr);
            } else {
                m_modifier.DrawSheetView(*graphics, ClientRect(), false);
                m_baseLayerPixels += int64_t{buffer.GetWidth()} * buffer.GetHeight();
            }
        }
        if (buffer.DrawCached(target)) return true;
    }
    ++m_skippedFrames;
    // Each lost frame is counted, but the message is written once per window, so a buffer that
    // keeps failing does not flood the debug output.
    if (!m_skipLogged) {
        m_skipLogged = true;
        OutputDebugStringA(("schematic window: no back buffer of " + std::to_string(buffer.GetWidth()) + " x " +
                            std::to_string(buffer.GetHeight()) + " pixels could be made; frames are skipped\n")
                               .c_str());
    }
    return false;
}

// The base layer (sheet and unselected components) comes from its own
// buffer; the selection and the window's overlays are drawn over it.
void CSchematicWnd::DrawSchematic(Graphics& graphics, const RectF* area) {
    if (m_redrawTimerId == 0) StartRedrawTimer();
    CSynth* engine = GetEngine();
    // Repaint and RepaintArea already hold this lock when they get here, so it must let the same
    // thread in again.
    GuiLockGuard guiLock(engine, GuiLockGuard::Wait);
    const PlainDrawingScope plain(engine, IsPanelSurface());
    ++m_drawingPasses;
    // During a pan the snapshot stands in for base layer and selection alike, so neither buffer
    // nor modifier drawing is needed below.
    if (m_sheetSnapshot) {
        DrawSheetSnapshot(graphics);
        return;
    }
    const RectF client = ClientRect();
    const RectF view = area != nullptr ? *area : client;
    // While a gesture repaints parts of the window the base layer is copied
    // from its buffer for that part only.
    const bool partial = (m_dragMode == 2 && !m_gesture.moveStarted) || (m_dragMode >= 3 && m_dragMode <= 7);
    if (partial && area != nullptr && m_background.GetGraphics() != nullptr) {
        // The extra pixel makes up for rounding the left edge down. With X 10.9 and width 20 the
        // area ends at 30.9; 10 plus 20 would stop at 30, while 10 plus 21 reaches 31.
        const Gdiplus::Rect part{FloatToInt32(std::floor(view.X)), FloatToInt32(std::floor(view.Y)),
                                 FloatToInt32(std::ceil(view.Width)) + 1, FloatToInt32(std::ceil(view.Height)) + 1};
        m_background.DrawArea(graphics, &part);
    } else {
        PresentBuffer(m_background, graphics, false);
    }
    if (IsFrontPanelMode()) {
        DrawOverlays(graphics);
        return;
    }
    // Panel previews are not rendered again while components move.
    if (m_dragMode == 2 && engine != nullptr)
        engine->m_panelPreviews = false;
    if (m_dragMode == 5)
        m_modifier.DrawComponents(graphics, m_gesture.bandList);
    // An empty rectangle means no button is hovered, and the tests run left to right, so the
    // button index is looked up only when there is one.
    const bool addToToolboxHovered = m_hoveredButtonRect.Width > kFloatEpsilon &&
                                     m_hoveredButtonRect.Height > kFloatEpsilon &&
                                     m_modifier.GetActionButtonType(m_hoveredButton) == kAddToToolboxButton &&
                                     !m_modifier.AllSelectedAreModules();
    m_modifier.DrawSelectionOverlay(graphics, view, m_dragMode != 5, addToToolboxHovered, m_dragMode != 2);
    // The flag belongs to the engine, not to this window, so it has to be set again as soon as the
    // moving selection is drawn. It is set to true whatever it was before.
    if (m_dragMode == 2 && engine != nullptr)
        engine->m_panelPreviews = true;
    DrawOverlays(graphics);
}

void CSchematicWnd::DrawSheetSnapshot(Graphics& graphics) {
    const RectF client = ClientRect();
    SolidBrush outside(kPanBackground);
    graphics.FillRectangle(outside, client);
    const PointF origin = m_modifier.GetViewOrigin();
    const float left = std::max(origin.X, 0.0f);
    const float top = std::max(origin.Y, 0.0f);
    // Only the part of the snapshot that exists is copied. With a snapshot 1000 wide, a client 600
    // wide and an origin at 700, 300 pixels are drawn and the rest keeps the background. Scrolled
    // past the edge, the width turns negative and nothing is copied.
    const float width = std::min(client.Width, static_cast<float>(m_sheetSnapshot->GetWidth()) - left);
    const float height = std::min(client.Height, static_cast<float>(m_sheetSnapshot->GetHeight()) - top);
    if (width > kFloatEpsilon && height > kFloatEpsilon)
        graphics.DrawImage(*m_sheetSnapshot, RectF{0, 0, width, height}, RectF{left, top, width, height}, UnitPixel, nullptr);
    DrawExtras(graphics);
}

void CSchematicWnd::AnimateReadouts() {
    if (!m_connectorReadout.active && !m_linkReadout.active)
        return;
    // The phases advance before the rectangles are read, so the areas repainted match the state
    // about to be drawn.
    AdvanceReadouts();
    const RECT connector = GetConnectorReadoutRect();
    const RECT link = GetLinkReadoutRect();
    for (const RECT& area : {connector, link})
        if (area.right > area.left && area.bottom > area.top)
            RepaintArea(Rect{area.left, area.top, area.right - area.left, area.bottom - area.top});
}

void CSchematicWnd::OnPaint() {
    // Cleared before anything is drawn, so an Invalidate during the paint can post another one.
    m_paintPosted = false;
    if (m_forcePaint == 0 && !IsFrontPanelMode()) {
        const bool gesture = m_dragMode >= 2 && m_dragMode <= 12;
        // A paint skipped here leaves m_rebuild set, so the rebuild is only put off until a later
        // paint runs. In front-panel mode, or with m_forcePaint set, painting goes ahead even in
        // mid-gesture.
        if (gesture || m_hasCapture || m_suppressPaint != 0) return;
    }
    m_forcePaint = 0;
    if (m_rebuild) {
        RebuildBackBuffer();
        m_rebuild = false;
    }
    // The whole client is presented in every run mode.
    WindowGraphics window(m_window);
    if (Graphics* graphics = window.Get()) PresentBuffer(m_fullPicture, *graphics, true);
}

void CSchematicWnd::Invalidate() {
    if (m_paintPosted || !m_window.IsCreated()) return;
    RunLoop* loop = FindGuiRunLoop();
    if (loop == nullptr) return;
    m_paintPosted = true;
    // The weak reference covers both ends: the flag is false while the destructor runs and expired
    // once the window is gone. Either way the posted call never touches the window.
    std::weak_ptr<bool> alive = m_alive;
    loop->Post([this, alive] {
        const std::shared_ptr<bool> still = alive.lock();
        if (still && *still) OnPaint();
    });
}

void CSchematicWnd::OnSize(int /*type*/, int width, int height) {
    m_fullPicture.SetSize(width, height);
    m_background.SetSize(width, height);
    m_modifier.RefreshNavigator(true);
}

void CSchematicWnd::Repaint() {
    CSynth* engine = GetEngine();
    if (engine == nullptr) return;
    GuiLockGuard guiLock(engine, GuiLockGuard::Wait);
    if (m_sheetSnapshot) {
        const RectF client = ClientRect();
        RepaintArea(Rect{0, 0, FloatToInt32(client.Width), FloatToInt32(client.Height)});
        return;
    }
    m_paintedPixels += int64_t{m_fullPicture.GetWidth()} * m_fullPicture.GetHeight();
    WindowGraphics window(m_window);
    // Both buffers are dropped so that PresentBuffer finds no cached picture and has to draw the
    // base layer and the full picture afresh.
    m_fullPicture.Release();
    m_background.Release();
    Graphics* graphics = window.Get();
    // A whole new picture: nothing is stale any more.
    if (graphics != nullptr && PresentBuffer(m_fullPicture, *graphics, true)) m_rebuild = false;
}

void CSchematicWnd::RepaintArea(const Rect& requested) {
    if (requested.Width == 0 || requested.Height == 0) return;
    const Rect area = NormalizeRect(requested);
    CSynth* engine = GetEngine();
    if (engine == nullptr) return;
    GuiLockGuard guiLock(engine, GuiLockGuard::Wait);
    m_paintedPixels += int64_t{area.Width} * area.Height;
    WindowGraphics window(m_window, WindowBounds{area.X, area.Y, area.Width, area.Height});
    Graphics* target = window.Get();
    Graphics* buffer = m_fullPicture.GetGraphics();
    if (target == nullptr || buffer == nullptr) return;
    const RectF areaF{static_cast<float>(area.X), static_cast<float>(area.Y), static_cast<float>(area.Width),
                      static_cast<float>(area.Height)};
    // The area is drawn into the full picture first and then copied from there, so the buffer and
    // the window stay in step and m_rebuild need not be set.
    DrawSchematic(*buffer, &areaF);
    m_fullPicture.DrawArea(*target, &area);
}

RECT CSchematicWnd::RoundedViewRect(const RectF& sheetRect) const {
    const PointF origin = m_modifier.GetViewOrigin();
    const RectF rounded =
        RoundRectF(RectF{sheetRect.X - origin.X, sheetRect.Y - origin.Y, sheetRect.Width, sheetRect.Height});
    const LONG x = ToPixel(rounded.X);
    const LONG y = ToPixel(rounded.Y);
    const LONG width = ToPixel(rounded.Width);
    const LONG height = ToPixel(rounded.Height);
    return RECT{x, y, x + width, y + height};
}

void CSchematicWnd::RepaintComponent(const CInstHandle& component) {
    if (SkipsSingleRepaints() || component.IsEmpty()) return;
    const float z = m_modifier.GetZoom();
    RectF padded = component.GetScaledGridRect(z);
    // The margin is a quarter grid unit left, above and below, and three quarters on the right. At
    // zoom 8 a rectangle at 100, 100 of 80 by 40 becomes 98, 98 of 88 by 44, or 88 by 78 with
    // external code.
    padded.X -= z / 4;
    padded.Y -= z / 4;
    padded.Width += z;
    padded.Height += z / 2 + (component.HasExternalCode() ? 4.25f * z : 0.0f);
    DrawComponentPatch(component, RoundedViewRect(padded));
    // The patch went straight to the window, so m_fullPicture still shows the old component until
    // it is rebuilt.
    m_rebuild = true;
}

void CSchematicWnd::RepaintComponentArea(const CInstHandle& component, RECT& area) {
    if (SkipsSingleRepaints() || component.IsEmpty()) return;
    const float z = m_modifier.GetZoom();
    const LONG grow = std::max(FloatToInt32(z / 8), 1);
    const RECT symbol = RoundedViewRect(component.GetSymbolRect(z));
    // Grown first, then cut to the symbol. At zoom 16 the growth is 2, so an area from 10 to 20
    // over a symbol from 9 to 40 becomes 9 to 22. The sums are done in 64 bits so edges near the
    // limits of LONG cannot wrap. The caller sees the new edges even if nothing is left to draw.
    area.left = std::max<int64_t>(int64_t{area.left} - grow, symbol.left);
    area.top = std::max<int64_t>(int64_t{area.top} - grow, symbol.top);
    area.right = std::min<int64_t>(int64_t{area.right} + grow, symbol.right);
    area.bottom = std::min<int64_t>(int64_t{area.bottom} + grow, symbol.bottom);
    if (area.right <= area.left || area.bottom <= area.top) return;
    DrawComponentPatch(component, area);
    m_rebuild = true;
}

void CSchematicWnd::DrawComponentPatch(const CInstHandle& component, const RECT& area) {
    const int64_t width = int64_t{area.right} - area.left;
    const int64_t height = int64_t{area.bottom} - area.top;
    if (!IsDrawableSize(width, height) || m_window.Surface() == nullptr) return;
    ++m_componentRepaints;
    const PlainDrawingScope plain(GetEngine(), IsPanelSurface());
    Bitmap patch(static_cast<int>(width), static_cast<int>(height), PixelFormat32bppPARGB);
    {
        Graphics graphics(patch);
        // Shifts the area's corner to the bitmap's origin, so the modifier and the overlays can
        // keep drawing in view pixels.
        graphics.TranslateTransform(static_cast<float>(-area.left), static_cast<float>(-area.top));
        const RectF view{static_cast<float>(area.left), static_cast<float>(area.top), static_cast<float>(width),
                         static_cast<float>(height)};
        m_modifier.RedrawComponentArea(graphics, view, component);
        DrawOverlays(graphics);
    }
    CopyPatchToWindow(patch, static_cast<int>(area.left), static_cast<int>(area.top));
}

void CSchematicWnd::CopyPatchToWindow(Bitmap& patch, int x, int y) {
    const int width = static_cast<int>(patch.GetWidth());
    const int height = static_cast<int>(patch.GetHeight());
    WindowGraphics window(m_window, WindowBounds{x, y, width, height});
    Graphics* target = window.Get();
    if (target == nullptr)
        return;
    // A source copy is unbounded: outside the clip it would clear the rest of the window.
    target->SetClip(RectF{static_cast<float>(x), static_cast<float>(y), static_cast<float>(width),
                          static_cast<float>(height)});
    // The patch replaces the window's pixels, alpha included, instead of being blended over the
    // old picture.
    target->SetCompositingMode(CompositingModeSourceCopy);
    target->DrawImage(patch, x, y);
}

void CSchematicWnd::RepaintPinStrips(const CInstHandle& component, bool wide) {
    if (component.IsEmpty()) return;
    const float z = m_modifier.GetZoom();
    const PointF origin = m_modifier.GetViewOrigin();
    const RectF s = component.GetScaledGridRect(z);
    const float q = z / 4;
    // At zoom 8, with the view origin at 0, a component at 100, 100 of 80 by 40 gives a left strip
    // from 98 to 118 and a right one from 162 to 186, both 44 high. The middle of the component is
    // not touched.
    RectF left{s.X - q - origin.X, s.Y - q - origin.Y, 2 * z + 2 * q, s.Height + 2 * q};
    RectF right{s.X + s.Width - 2 * z - q - origin.X, s.Y - q - origin.Y, 2.5f * z + 2 * q, s.Height + 2 * q};
    // A single selection shows its pins' name tabs beside the strips.
    const std::vector<CInstHandle>& selection = m_modifier.GetSelection();
    if (selection.size() == 1 && selection.front() == component) {
        for (int pin = 0; pin < component.GetPinCount(); ++pin) {
            RectF tab = m_modifier.GetPinLabelRect(component, pin);
            if (!(tab.Width > 0 && tab.Height > 0))
                continue;
            tab.X -= origin.X;
            tab.Y -= origin.Y;
            RectF& strip = component.IsInputIndex(pin) ? left : right;
            // The strip grows to the smallest rectangle holding both itself and the tab, input
            // pins widening the left strip and the others the right one.
            const float x0 = std::min(strip.X, tab.X);
            const float y0 = std::min(strip.Y, tab.Y);
            strip = RectF{x0, y0, std::max(strip.X + strip.Width, tab.X + tab.Width) - x0,
                          std::max(strip.Y + strip.Height, tab.Y + tab.Height) - y0};
        }
    }
    if (wide) {
        // Each strip's inner edge stays put while it reaches out to 25 grid units, cut at the
        // window's edge. At zoom 8 a left strip ending at 118 would start at -82 and starts at 0
        // instead. A right strip beginning beyond the window gets a negative width and is skipped
        // below.
        const float leftEnd = left.X + left.Width;
        left.X = std::max(leftEnd - 25 * z, 0.0f);
        left.Width = leftEnd - left.X;
        right.Width = std::min(right.X + 25 * z, static_cast<float>(m_window.Bounds().width)) - right.X;
    }
    for (const RectF& strip : {left, right}) {
        const int64_t width = FloatToInt32(strip.Width);
        const int64_t height = FloatToInt32(strip.Height);
        if (!IsDrawableSize(width, height) || m_window.Surface() == nullptr) continue;
        const int x = FloatToInt32(strip.X);
        const int y = FloatToInt32(strip.Y);
        Bitmap patch(static_cast<int>(width), static_cast<int>(height), PixelFormat32bppPARGB);
        {
            const PlainDrawingScope plain(GetEngine(), IsPanelSurface());
            Graphics graphics(patch);
            graphics.TranslateTransform(-strip.X, -strip.Y);
            m_modifier.RedrawArea(graphics, strip, true);
        }
        CopyPatchToWindow(patch, x, y);
    }
}

void CSchematicWnd::RebuildBackBuffer() {
    // Redraws the buffers without touching the window, and does nothing before a size is set.
    // Clearing m_rebuild is left to the caller, as OnPaint does.
    if (m_fullPicture.GetWidth() <= 0 || m_fullPicture.GetHeight() <= 0) return;
    m_fullPicture.Release();
    m_background.Release();
    m_fullPicture.Recreate();
    if (Graphics* graphics = m_fullPicture.GetGraphics()) DrawSchematic(*graphics, nullptr);
}

// True means only that a receiver was called, not that it knew the code.
bool CSchematicWnd::SendFrameCommand(int32_t code) {
    if (!m_frameCommands)
        return false;
    // A copy: the receiver may replace itself.
    FrameCommandReceiver receiver = m_frameCommands;
    receiver(code);
    return true;
}
