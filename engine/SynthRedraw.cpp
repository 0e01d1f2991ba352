// Redraw requests of the engine: queued from any thread, painted on the GUI
// thread by the GUI drain, under the engine's GUI lock.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <vector>

#include "base/RunMode.h"
#include "core/InstCustom.h"
#include "core/InstModuleGui.h"
#include "editor/SchematicWnd.h"
#include "engine/Synth.h"
#include "platform/crt/Arithmetic.h"
#include "platform/win/RunLoop.h"

namespace {

// The single-precision machine epsilon: a side no longer than this is empty.
constexpr float kEmptySide = 1.1920929e-7f;

bool IsEmptyArea(const Gdiplus::RectF& area) { return area.Width <= kEmptySide || area.Height <= kEmptySide; }

bool IsFiniteArea(const Gdiplus::RectF& area) {
    return std::isfinite(area.X) && std::isfinite(area.Y) && std::isfinite(area.Width) && std::isfinite(area.Height);
}

bool Overlaps(const Gdiplus::RectF& a, const Gdiplus::RectF& b) {
    return a.X + a.Width > b.X && a.Y + a.Height > b.Y && b.X + b.Width > a.X && b.Y + b.Height > a.Y;
}

Gdiplus::RectF Bounding(const Gdiplus::RectF& a, const Gdiplus::RectF& b) {
    const float left = std::min(a.X, b.X);
    const float top = std::min(a.Y, b.Y);
    return Gdiplus::RectF{left, top, std::max(a.X + a.Width, b.X + b.Width) - left,
                          std::max(a.Y + a.Height, b.Y + b.Height) - top};
}

// Truncated toward zero, after clamping to [low, high]: no conversion of an
// outside value is ever undefined.
LONG ClampedPixel(double value, int low, int high) {
    return DoubleToInt32(std::clamp(value, static_cast<double>(low), static_cast<double>(high)));
}

#ifndef NDEBUG
[[noreturn]] void StopOnGuiLockMisuse(const char* what) {
    std::fprintf(stderr, "GUI lock: %s\n", what);
    std::abort();
}
#endif

}  // namespace

GuiLockGuard::GuiLockGuard(CSynth* engine, Mode mode) : m_engine(engine) {
    if (m_engine == nullptr)
        return;
#ifndef NDEBUG
    if (!m_engine->m_guiLock.IsHeldByCurrentThread()) {
        if (HoldsLockAfter(LockRank::Gui))
            StopOnGuiLockMisuse("taken while holding the change or the stream lock");
        if (mode == Try) {
            RunLoop* loop = FindGuiRunLoop();
            if (loop != nullptr && !loop->IsGuiThread())
                StopOnGuiLockMisuse("tried off the GUI thread");
        }
    }
#endif
    m_owns = m_engine->m_guiLock.Lock(mode == Try ? 0 : INFINITE) != FALSE;
}

GuiLockGuard::~GuiLockGuard() {
    if (m_owns)
        m_engine->m_guiLock.Unlock();
}

GuiLockGuard* TakeTickEngineLock(CSynth* engine, bool wait) {
    auto guard = std::make_unique<GuiLockGuard>(engine, wait ? GuiLockGuard::Wait : GuiLockGuard::Try);
    return guard->OwnsLock() ? guard.release() : nullptr;
}

void ReleaseTickEngineLock(GuiLockGuard* guard) { delete guard; }

bool CSynth::CanPaintHere() const {
    RunLoop* loop = FindGuiRunLoop();
    return loop != nullptr && loop->IsGuiThread() && !HoldsLockAfter(LockRank::Gui);
}

void CSynth::DrainGui() { m_scheduler->DrainGuiQueue(); }

void CSynth::AddRedrawArea(CInst* view, const Gdiplus::RectF& area, bool merge) {
    if (m_services->m_suspended != 0)
        return;
    CSingleLock lock(&m_services->m_lock, TRUE);
    // A rectangle that is not a number everywhere asks for the whole view.
    if (IsEmptyArea(area) || !IsFiniteArea(area)) {
        m_redrawWholeViews.insert(view);
        return;
    }
    std::vector<Gdiplus::RectF>& areas = m_services->m_redrawAreas[view];
    if (!merge) {
        areas.push_back(area);
        return;
    }
    bool merged = false;
    for (Gdiplus::RectF& queued : areas) {
        if (!Overlaps(area, queued))
            continue;
        queued = Bounding(queued, area);
        merged = true;
    }
    if (!merged)
        areas.push_back(area);
}

// Requests that arrive while this runs wait for the next pass. A busy GUI
// lock (a load or a teardown on another thread) or a busy stream lock leaves
// everything queued: the GUI thread never waits here, since a thread holding
// the stream lock may be waiting for it.
void CSynth::FlushRedraws() {
    GuiLockGuard guiLock(this, GuiLockGuard::Try);
    if (!guiLock.OwnsLock())
        return;
    bool ready = false;
    {
        // The audio thread changes the init depth inside its change brackets,
        // under this lock. Only a read: a kept quiet block plan holds.
        StreamTryLockGuard streamLock(StreamTryLockGuard::kReadOnly);
        if (!streamLock.OwnsLock())
            return;
        ready = m_initDepth == 0;
    }
    std::set<CInst*> wholeViews;
    std::map<CInst*, std::vector<Gdiplus::RectF>> areas;
    {
        CSingleLock lock(&m_services->m_lock, TRUE);
        wholeViews.swap(m_redrawWholeViews);
        areas.swap(m_services->m_redrawAreas);
    }
    const bool wholeWindow = m_schematicRedrawQueued.exchange(false);
    // With the init depth above 0 the flushed requests are lost.
    if (!ready) return;
    if (wholeWindow && m_noRedraw == 0) RepaintWholeWindow();
    for (CInst* view : wholeViews) PaintViewArea(view, Gdiplus::RectF{});
    for (const auto& [view, rects] : areas) {
        for (const Gdiplus::RectF& rect : rects) PaintViewArea(view, rect);
    }
}

void CSynth::PaintViewArea(CInst* component, const Gdiplus::RectF& area) {
    if (m_schematicWindow == nullptr || !m_schematicWindow->Window().IsVisible()) return;
    if (component == nullptr) {
        m_schematicWindow->Repaint();
        RefreshNavigatorByPreference();
        return;
    }
    // A plug-in's root module sits in the top module, which its editor shows.
    if (!component->IsTopLevel() && component->GetParent() != m_viewedModule) return;
    if (IsEmptyArea(area) || !IsFiniteArea(area)) {
        m_schematicWindow->RepaintComponent(CInstHandle(component));
        RefreshNavigatorByPreference();
        return;
    }
    const CInstCustom* module = component->GetParent();
    const double z = module->m_zoom;
    const double sx = module->m_viewX;
    const double sy = module->m_viewY;
    const double px = component->m_x;
    const double py = component->m_y;
    // Clamped to the client area (widened by a pixel), then truncated.
    const WindowBounds& client = m_schematicWindow->Window().Bounds();
    RECT pixels;
    pixels.left = ClampedPixel((area.X + px) * z - sx, -1, client.width + 1);
    pixels.top = ClampedPixel((area.Y + py) * z - sy, -1, client.height + 1);
    pixels.right = ClampedPixel((double{area.X} + area.Width + px) * z - sx + 0.9999, -1, client.width + 1);
    pixels.bottom = ClampedPixel((double{area.Y} + area.Height + py) * z - sy + 0.9999, -1, client.height + 1);
    m_schematicWindow->RepaintComponentArea(CInstHandle(component), pixels);
    RefreshNavigatorByPreference();
}

void CSynth::RefreshSchematicNavigator(bool currentLevelOnly) {
    if (m_schematicWindow != nullptr) m_schematicWindow->GetModifier().RefreshNavigator(currentLevelOnly);
}

// The "Navigator Updates" preference: 0 every level, 1 the current level, 2 none.
void CSynth::RefreshNavigatorByPreference() {
    const int updates = EffectiveNavigatorUpdates();
    if (updates < 2) RefreshSchematicNavigator(updates != 0);
}

void CSynth::RedrawSchematic(CInst* component, bool inViewCoordinates, const RECT* area, bool refreshNavigator,
                             bool forceNavigator) {
    if (m_noRedraw != 0 || m_schematicWindow == nullptr || m_initDepth > 0) return;
    if (!CanPaintHere()) {
        // Whole views: a component's own area needs its module's view, read on the GUI thread.
        if (component == nullptr)
            m_schematicRedrawQueued.store(true);
        else
            AddRedrawArea(component, Gdiplus::RectF{}, true);
        return;
    }
    GuiLockGuard guiLock(this, GuiLockGuard::Try);
    if (!guiLock.OwnsLock()) {
        if (component == nullptr)
            m_schematicRedrawQueued.store(true);
        else
            AddRedrawArea(component, Gdiplus::RectF{}, true);
        return;
    }
    if (!m_schematicWindow->Window().IsVisible()) return;
    if (component != nullptr && inViewCoordinates && area != nullptr) {
        const CInstCustom* viewed = m_viewedModule;
        const LONG dx = viewed ? DoubleToInt32(std::floor(double{viewed->m_viewX} + 0.5)) : 0;
        const LONG dy = viewed ? DoubleToInt32(std::floor(double{viewed->m_viewY} + 0.5)) : 0;
        RECT moved{area->left - dx, area->top - dy, area->right - dx, area->bottom - dy};
        m_schematicWindow->RepaintComponentArea(CInstHandle(component), moved);
    } else if (component != nullptr) {
        m_schematicWindow->RepaintComponent(CInstHandle(component));
    } else {
        m_schematicWindow->Repaint();
    }
    if (forceNavigator)
        RefreshSchematicNavigator(false);
    else if (refreshNavigator)
        RefreshNavigatorByPreference();
}

void CSynth::RedrawComponentArea(CInst* component, bool redraw, bool refreshNavigator) {
    if (m_schematicWindow == nullptr) return;
    if (!CanPaintHere()) {
        if (component == nullptr)
            m_schematicRedrawQueued.store(true);
        else
            AddRedrawArea(component, Gdiplus::RectF{}, true);
        return;
    }
    GuiLockGuard guiLock(this, GuiLockGuard::Try);
    if (!guiLock.OwnsLock()) {
        AddRedrawArea(component, Gdiplus::RectF{}, true);
        return;
    }
    if (component != nullptr)
        m_schematicWindow->RepaintPinStrips(CInstHandle(component), redraw);
    else
        m_schematicWindow->Repaint();
    if (refreshNavigator) RefreshNavigatorByPreference();
}

// A change's redraw: the whole window, now when this thread may paint.
void CSynth::RedrawAfterChange() {
    if (m_noRedraw != 0 || m_schematicWindow == nullptr || m_initDepth != 0) return;
    if (!CanPaintHere()) {
        m_schematicRedrawQueued.store(true);
        return;
    }
    RedrawSchematic(nullptr, false, nullptr, true, false);
}

void CSynth::RepaintWholeWindow() {
    if (m_schematicWindow != nullptr && m_schematicWindow->Window().IsVisible()) m_schematicWindow->Repaint();
}

void CSynth::CaptureMouse() {
    if (m_schematicWindow != nullptr) m_schematicWindow->SetCapture();
}

void CSynth::ReleaseMouseCapture() {
    if (m_schematicWindow != nullptr) m_schematicWindow->ReleaseCapture();
}

CInstCustom* CSynth::SetViewedModule(CInstCustom* module) {
    CInstCustom* previous = m_viewedModule;
    // The module left pins its ports' order down (CInstCustom::ArrangePorts).
    if (previous != nullptr && previous != module) previous->ArrangePorts();
    m_viewedModule = module;
    if (module != nullptr && m_schematicWindow != nullptr && m_schematicWindow->Window().IsVisible()) {
        PlatformWindow& window = m_schematicWindow->Window();
        if (window.Backend().FocusWindow() != window.Handle()) window.Backend().SetInputFocus(window.Handle());
    }
    return previous;
}

float CSynth::GetViewedZoom() const {
    constexpr float kDefaultZoom = 8.0f;
    const float zoom = m_viewedModule != nullptr ? m_viewedModule->m_zoom : kDefaultZoom;
    return std::isfinite(zoom) && zoom > 0.0f ? zoom : kDefaultZoom;
}

// Only a panel of a module directly inside the top module tells the host or,
// in the stand-alone application, the frame, which fits itself to the panel.
void CSynth::OnFrontPanelResized(CInstModuleGui* panel) {
    if (panel == nullptr) return;
    const CInstCustom* module = panel->GetParent();
    if (module == nullptr || module->GetParent() != GetTopModule()) return;
    const int runMode = RunMode.load();
    if (m_hostContext != nullptr) {
        if (runMode == 2) NotifyHost(10);
    } else if (runMode == 1 && m_schematicWindow != nullptr) {
        m_schematicWindow->SendFrameCommand(CSchematicWnd::kFitToPanelCommand);
    }
}

ISchematicControlParent* CSynth::GetSchematicControlParent() const { return m_schematicWindow; }
