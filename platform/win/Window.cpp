/*
 * Ties a backend window handle to an off-screen bitmap and to the handlers that receive its input.
 * The three create methods drop an old handle, ask the backend for a new one and finish in
 * Created, which registers the window, makes its surface and hooks up the callbacks. Input enters
 * through OnInput, which filters it by the disabled and exclusive-input state before the
 * translator sees it; pictures leave through Present. The tables of popups, child counts, disabled
 * windows and created windows are shared by the windows and guarded by mutexes, and Destroy takes
 * the window out of them again.
 */
#include "platform/win/Window.h"

#include <algorithm>
#include <string>
#include <utility>

#include "platform/win/Diagnostics.h"
#include "platform/win/RunLoop.h"
#include "platform/win/WindowRegistry.h"

#include <map>
#include <mutex>
#include <vector>

namespace {

struct OwnedPopup {
    NativeWindowId owner = 0;
    std::function<void()> close;
};

// Guards both the disable counts and g_exclusiveInputWindow.
std::mutex g_disabledMutex;
// Holds a nesting depth per window. An entry exists only while its depth is above 0, so
// IsWindowInputDisabled need only test for presence.
std::map<NativeWindowId, int> g_disabledWindows;
NativeWindowId g_exclusiveInputWindow = 0;

// Every created window of ours by handle, for tools that look at the
// picture of the window with the focus.
std::mutex g_createdMutex;
std::map<NativeWindowId, PlatformWindow*> g_created;

std::mutex g_popupMutex;
std::map<uint64_t, OwnedPopup> g_popups;
uint64_t g_nextPopupToken = 1;

// How many of our windows each parent has.
std::mutex g_childMutex;
std::map<NativeWindowId, int> g_childCounts;

// Keeps an entry only for parents that have children: two children give 2, the first to go leaves
// 1, the second brings 0 and the entry is erased. Parent 0 means no parent and is not counted, so
// callers pass m_parent without testing it.
void CountChild(NativeWindowId parent, int change) {
    if (parent == 0)
        return;
    std::lock_guard<std::mutex> lock(g_childMutex);
    int& count = g_childCounts[parent];
    count += change;
    if (count <= 0)
        g_childCounts.erase(parent);
}

}  // namespace

int CountChildWindows(NativeWindowId parent) {
    if (parent == 0)
        return 0;
    std::lock_guard<std::mutex> lock(g_childMutex);
    const auto found = g_childCounts.find(parent);
    return found == g_childCounts.end() ? 0 : found->second;
}

// Tokens count up from 1, so 0 is free to stand for no registration.
uint64_t RegisterOwnedPopup(NativeWindowId owner, std::function<void()> close) {
    std::lock_guard<std::mutex> lock(g_popupMutex);
    const uint64_t token = g_nextPopupToken++;
    g_popups[token] = OwnedPopup{owner, std::move(close)};
    return token;
}

// A token that CloseOwnedPopups has already taken out is simply not found, so a popup may
// unregister late.
void UnregisterOwnedPopup(uint64_t token) {
    std::lock_guard<std::mutex> lock(g_popupMutex);
    g_popups.erase(token);
}

void CloseOwnedPopups(NativeWindowId owner) {
    if (owner == 0)
        return;
    // The close functions are moved out under the lock and run after it is released. The GUI
    // thread could otherwise wait for g_popupMutex while this thread waits for the GUI thread.
    std::vector<std::function<void()>> closing;
    {
        std::lock_guard<std::mutex> lock(g_popupMutex);
        for (auto it = g_popups.begin(); it != g_popups.end();) {
            if (it->second.owner == owner) {
                closing.push_back(std::move(it->second.close));
                it = g_popups.erase(it);
            } else {
                ++it;
            }
        }
    }
    if (closing.empty())
        return;
    // Captures the local vector by reference, which relies on Invoke returning only after run has
    // finished.
    auto run = [&closing] {
        for (auto& close : closing)
            close();
    };
    RunLoop* loop = FindGuiRunLoop();
    if (loop == nullptr || loop->IsGuiThread())
        run();
    else
        loop->Invoke(run);
}

void DisableWindowInput(NativeWindowId window) {
    if (window == 0)
        return;
    std::lock_guard<std::mutex> lock(g_disabledMutex);
    ++g_disabledWindows[window];
}

// Undoes one DisableWindowInput. After two disables and one enable the depth is 1 and input stays
// off; the second enable removes the entry. An enable without a disable does nothing.
void EnableWindowInput(NativeWindowId window) {
    std::lock_guard<std::mutex> lock(g_disabledMutex);
    auto it = g_disabledWindows.find(window);
    if (it != g_disabledWindows.end() && --it->second <= 0)
        g_disabledWindows.erase(it);
}

bool IsWindowInputDisabled(NativeWindowId window) {
    if (window == 0)
        return false;
    std::lock_guard<std::mutex> lock(g_disabledMutex);
    return g_disabledWindows.count(window) != 0;
}

// Each scope remembers the window it replaced, so scopes must end in the reverse order of their
// making, as locals do. A scope on window 0 lifts the restriction while it lives.
ExclusiveInputScope::ExclusiveInputScope(NativeWindowId window) {
    std::lock_guard<std::mutex> lock(g_disabledMutex);
    m_previous = std::exchange(g_exclusiveInputWindow, window);
}

ExclusiveInputScope::~ExclusiveInputScope() {
    std::lock_guard<std::mutex> lock(g_disabledMutex);
    g_exclusiveInputWindow = m_previous;
}

namespace {

// Tests the window and its direct parent only; a window two levels below the exclusive one counts
// as outside.
bool IsOutsideExclusiveInput(NativeWindowId window, NativeWindowId parent) {
    std::lock_guard<std::mutex> lock(g_disabledMutex);
    return g_exclusiveInputWindow != 0 && window != g_exclusiveInputWindow && parent != g_exclusiveInputWindow;
}

}  // namespace

PlatformWindow::PlatformWindow(WindowBackend& backend) : m_backend(backend) {}

// Destroy needs the members intact, so it comes first. Dropping m_self then makes the weak
// pointers in queued messages expire.
PlatformWindow::~PlatformWindow() {
    Destroy();
    m_self.reset();
}

void PlatformWindow::PostMessage(const WindowMessage& message) {
    if (m_handle == 0)
        return;
    // The weak pointer tells whether the object still exists, the handle whether it is still the
    // same window: after Destroy and Create the object is there but the handle differs, and the
    // message is dropped.
    std::weak_ptr<PlatformWindow> self = m_self;
    const NativeWindowId handle = m_handle;
    GuiRunLoop().Post([self, handle, message] {
        // m_self has a deleter that does nothing, so this lock proves the object exists but does
        // not prolong its life.
        std::shared_ptr<PlatformWindow> window = self.lock();
        if (!window || window->m_handle != handle || !window->m_messageHandler)
            return;
        // Called through a copy, since the handler may replace itself while it runs.
        const MessageHandler handler = window->m_messageHandler;
        handler(message);
    });
}

// The old handle is gone even when the backend then refuses the new one, which leaves the object
// without a window. A window without a parent is recorded as hidden whatever visible says.
bool PlatformWindow::Create(NativeWindowId parent, const WindowBounds& bounds, bool visible, uint32_t backgroundRgb) {
    Destroy();
    const NativeWindowId handle = m_backend.CreateChild(parent, bounds, visible, backgroundRgb);
    if (handle == 0)
        return false;
    Created(handle, parent, bounds, visible && parent != 0, backgroundRgb);
    return true;
}

bool PlatformWindow::CreatePopup(const WindowBounds& bounds) {
    Destroy();
    const NativeWindowId handle = m_backend.CreatePopup(bounds);
    if (handle == 0)
        return false;
    Created(handle, 0, bounds, false, 0);
    return true;
}

bool PlatformWindow::CreateTopLevel(const char* title, const WindowBounds& bounds, const TopLevelOptions& options) {
    Destroy();
    const NativeWindowId handle = m_backend.CreateTopLevel(title, bounds, options);
    if (handle == 0)
        return false;
    Created(handle, 0, bounds, false, 0xFFFFFF);
    return true;
}

void PlatformWindow::Created(NativeWindowId handle, NativeWindowId parent, const WindowBounds& bounds, bool visible,
                             uint32_t backgroundRgb) {
    // The handle must be set first, as the registration and the backend calls below use it.
    m_handle = handle;
    {
        std::lock_guard lock(g_createdMutex);
        g_created[handle] = this;
    }
    m_parent = parent;
    CountChild(m_parent, 1);
    m_bounds = bounds;
    m_visible = visible;
    m_background = backgroundRgb;
    // A fresh translator, so that nothing kept from an earlier handle's input carries over to this
    // one.
    m_translator = InputTranslator{};
    ResizeSurface();
    // What the window system lost is shown again from the surface, without drawing.
    m_backend.SetExposeHandler(m_handle, [this](const WindowBounds& area) { Present(area); });
    m_backend.SetInputHandler(m_handle, [this](const WindowInput& input) { OnInput(input); });
    // The drag handler outlives handles in m_fileDragHandler and is given to the backend again for
    // each new one.
    if (m_fileDragHandler)
        m_backend.SetFileDragHandler(m_handle, m_fileDragHandler);
}

void PlatformWindow::SetFileDragHandler(FileDragHandler handler) {
    m_fileDragHandler = std::move(handler);
    if (m_handle != 0)
        m_backend.SetFileDragHandler(m_handle, m_fileDragHandler);
}

void PlatformWindow::OnInput(const WindowInput& input) {
    // Runs before the filter, so key state follows input that is then dropped, as under a modal
    // dialog.
    UpdateKeyState(input);
    if (!m_messageHandler || IsWindowInputDisabled(m_handle) || IsWindowInputDisabled(m_parent) ||
        IsOutsideExclusiveInput(m_handle, m_parent))
        return;
    // The handler may replace itself: call a copy.
    const MessageHandler handler = m_messageHandler;
    m_translator.Translate(input, handler);
}

bool PlatformWindow::SetCapture() {
    if (m_handle == 0)
        return false;
    // The flag takes the backend's answer, so a refused grab also clears an earlier capture.
    m_captured = m_backend.GrabPointer(m_handle);
    return m_captured;
}

void PlatformWindow::ReleaseCapture() {
    if (!m_captured)
        return;
    m_captured = false;
    if (m_handle != 0)
        m_backend.UngrabPointer(m_handle);
}

void PlatformWindow::SetCursor(int resourceId) {
    if (m_handle == 0 || resourceId == m_cursor)
        return;
    // Remembered to skip repeated calls for the same cursor. Destroy puts it back to -1, so the
    // first cursor set on a new handle reaches the backend.
    m_cursor = resourceId;
    m_backend.SetCursor(m_handle, resourceId);
}

void PlatformWindow::Destroy() {
    if (m_handle == 0)
        return;
    // Popups close and the grab ends while the handle is still valid. The backend's handlers,
    // which capture this object, are removed before the window itself goes.
    CloseOwnedPopups(m_handle);
    ReleaseCapture();
    m_cursor = -1;
    m_backend.SetInputHandler(m_handle, nullptr);
    m_backend.SetExposeHandler(m_handle, nullptr);
    if (m_fileDragHandler)
        m_backend.SetFileDragHandler(m_handle, nullptr);
    {
        std::lock_guard lock(g_createdMutex);
        g_created.erase(m_handle);
    }
    m_backend.Destroy(m_handle);
    m_handle = 0;
    CountChild(m_parent, -1);
    m_parent = 0;
    m_visible = false;
}

PlatformWindow* FindPlatformWindow(NativeWindowId handle) {
    // The lock covers the lookup, not the pointer returned, which is good only as long as the
    // window object lives.
    std::lock_guard lock(g_createdMutex);
    const auto found = g_created.find(handle);
    return found == g_created.end() ? nullptr : found->second;
}

void PlatformWindow::Show(bool visible) {
    if (m_handle == 0 || visible == m_visible)
        return;
    // Capture ends before the window is hidden, so m_captured does not stay set for a window that
    // cannot hold a grab.
    if (!visible)
        ReleaseCapture();
    m_backend.Show(m_handle, visible);
    m_visible = visible;
}

void PlatformWindow::Park() {
    if (m_handle == 0)
        return;
    CloseOwnedPopups(m_handle);
    // Show releases the capture too, but returns early for a window already hidden, so it is done
    // here as well. Handle, surface and handlers stay for a later Attach.
    ReleaseCapture();
    Show(false);
    m_backend.SetParent(m_handle, 0);
    CountChild(m_parent, -1);
    m_parent = 0;
}

void PlatformWindow::Attach(NativeWindowId parent) {
    if (m_handle == 0 || parent == m_parent)
        return;
    if (parent == 0) {
        Park();
        return;
    }
    // The child count moves from the old parent to the new one. Visibility is not touched, so a
    // parked window needs Show after this.
    m_backend.SetParent(m_handle, parent);
    CountChild(m_parent, -1);
    m_parent = parent;
    CountChild(m_parent, 1);
}

void PlatformWindow::SetBounds(const WindowBounds& bounds) {
    // Only a new size replaces the surface and loses its picture. Moving a 200 x 100 window from x
    // 0 to x 10 keeps what was drawn.
    const bool resized = bounds.width != m_bounds.width || bounds.height != m_bounds.height;
    m_bounds = bounds;
    if (m_handle != 0)
        m_backend.SetBounds(m_handle, bounds);
    if (resized)
        ResizeSurface();
}

void PlatformWindow::SetSize(int width, int height) {
    WindowBounds bounds = m_bounds;
    bounds.width = width;
    bounds.height = height;
    SetBounds(bounds);
}

void PlatformWindow::Resized(int width, int height) {
    if (width == m_bounds.width && height == m_bounds.height)
        return;
    m_bounds.width = width;
    m_bounds.height = height;
    ResizeSurface();
}

void PlatformWindow::FillBackground(uint32_t rgb) {
    // The existing surface is not repainted; it takes the new colour when ResizeSurface next makes
    // one.
    m_background = rgb;
    if (m_handle != 0)
        m_backend.FillBackground(m_handle, rgb);
}

void PlatformWindow::ResizeSurface() {
    // Dropped first, so each early return below leaves no surface; Present and WindowGraphics both
    // accept that.
    m_surface.reset();
    const int width = m_bounds.width;
    const int height = m_bounds.height;
    if (width <= 0 || height <= 0)
        return;
    if (!Gdiplus::IsAcceptedBufferSize(width, height)) {
        OutputDebugStringA(("window: a client of " + std::to_string(width) + " x " + std::to_string(height) +
                            " pixels is too large to draw; it stays empty\n")
                               .c_str());
        return;
    }
    auto surface = std::make_unique<Gdiplus::Bitmap>(width, height, Gdiplus::PixelFormat32bppPARGB);
    if (surface->NativeBitmap() == nullptr)
        return;
    // What nobody draws on shows the window's background, not black: a frame
    // whose panes leave a strip free is seen through it.
    if (m_background != 0)
        Gdiplus::Graphics(*surface).Clear(0xFF000000u | m_background);
    m_surface = std::move(surface);
}

void PlatformWindow::Present(const WindowBounds& area) {
    if (m_handle == 0 || m_surface == nullptr)
        return;
    const int width = static_cast<int>(m_surface->GetWidth());
    const int height = static_cast<int>(m_surface->GetHeight());
    // Clips in 64 bits, so x plus width cannot overflow. On a 100 x 50 surface the area at -10, 40
    // of size 30 x 30 gives left 0, top 40, right 20, bottom 50, so 20 x 10 pixels are presented.
    // Using left and top as lower bounds turns a negative size into an empty area.
    const int left = std::clamp(area.x, 0, width);
    const int top = std::clamp(area.y, 0, height);
    const int right = static_cast<int>(std::clamp<int64_t>(int64_t{area.x} + area.width, left, width));
    const int bottom = static_cast<int>(std::clamp<int64_t>(int64_t{area.y} + area.height, top, height));
    if (right <= left || bottom <= top)
        return;
    Gdiplus::BitmapBits bits(*m_surface, Gdiplus::ImageLockModeRead, Gdiplus::PixelFormat32bppPARGB);
    if (!bits.Ok())
        return;
    // Describes the whole surface, with the clipped area passed beside it. The row pointer comes
    // from the local bits object, so a backend must not keep it after the call.
    const SurfacePixels pixels{bits.Row(0), bits.Data().Stride, width, height};
    m_backend.Present(m_handle, pixels, WindowBounds{left, top, right - left, bottom - top});
}

// The area is in client coordinates: a window at 40, 30 of size 200 x 100 gives 0, 0, 200, 100.
WindowGraphics::WindowGraphics(PlatformWindow& window)
    : WindowGraphics(window, WindowBounds{0, 0, window.Bounds().width, window.Bounds().height}) {}

WindowGraphics::WindowGraphics(PlatformWindow& window, const WindowBounds& area) : m_window(window), m_area(area) {
    if (window.Surface() != nullptr)
        m_graphics = std::make_unique<Gdiplus::Graphics>(*window.Surface());
}

WindowGraphics::~WindowGraphics() {
    // The graphics ends before Present locks the same bitmap for reading.
    m_graphics.reset();
    m_window.Present(m_area);
}
