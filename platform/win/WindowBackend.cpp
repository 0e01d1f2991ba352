/*
 * Supplies the window backend that works without a display, the choice between it and X11, and the
 * base class's answers for features a backend lacks. The headless backend keeps windows, pointer,
 * grab and focus as plain records under one mutex; its injecting methods update those records and
 * then call the handler that was set for the window. Handlers are copied under the lock and called
 * after it is released, because they call back into the backend and the mutex is not recursive.
 * DefaultWindowBackend prefers an installed backend and otherwise makes one choice that lasts for
 * the process.
 */
#include "platform/win/WindowBackend.h"

#include "platform/mfc/Codepage.h"
#include "platform/win/Clock.h"
#include "platform/win/Diagnostics.h"
#include "platform/win/RunLoop.h"
#include "platform/win/UriList.h"
#include "platform/win/WindowX11.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>

// Handlers are kept in maps of their own, apart from the states, so that Find can hand out a copy
// of a state without them.
struct HeadlessWindowBackend::Windows {
    mutable std::mutex mutex;
    std::map<NativeWindowId, HeadlessWindowState> states;
    std::map<NativeWindowId, ExposeHandler> exposeHandlers;
    std::map<NativeWindowId, InputHandler> inputHandlers;
    std::map<NativeWindowId, FileDragHandler> fileDragHandlers;
    std::map<NativeWindowId, CloseHandler> closeHandlers;
    std::map<NativeWindowId, ResizeHandler> resizeHandlers;
    // Handles count up from here and are not used again, so a stale handle does not come to mean a
    // newer window. None is 0, which stands for no window throughout.
    NativeWindowId next = 0x100001;
    NativeWindowId grab = 0;
    NativeWindowId focus = 0;
    // The window the pointer lies over (0: none of ours) and its screen point.
    NativeWindowId pointerWindow = 0;
    int pointerX = 0;
    int pointerY = 0;
    // Each WarpPointer call in order, as Warps reports them.
    std::vector<std::pair<int, int>> warps;
    bool cursorHidden = false;

    // A window's client origin on the screen; parents that are not ours
    // (the host's) lie at the screen's origin.
    void Origin(NativeWindowId window, int& x, int& y) const {
        x = 0;
        y = 0;
        for (int depth = 0; window != 0 && depth < 64; ++depth) {
            auto it = states.find(window);
            if (it == states.end())
                return;
            x += it->second.bounds.x;
            y += it->second.bounds.y;
            window = it->second.parent;
        }
    }
};

HeadlessWindowBackend::HeadlessWindowBackend() : m_windows(std::make_unique<Windows>()) {}

HeadlessWindowBackend::~HeadlessWindowBackend() = default;

NativeWindowId HeadlessWindowBackend::CreateChild(NativeWindowId parent, const WindowBounds& bounds, bool visible,
                                                  uint32_t backgroundRgb) {
    // The parent is not looked up, since it may be a host window that has no state here. As in
    // PlatformWindow::Create, a window without a parent starts hidden.
    std::lock_guard<std::mutex> lock(m_windows->mutex);
    const NativeWindowId id = m_windows->next++;
    HeadlessWindowState state;
    state.parent = parent;
    state.bounds = bounds;
    state.visible = visible && parent != 0;
    state.background = backgroundRgb;
    m_windows->states[id] = state;
    return id;
}

// The window's handlers go with its state, so an event injected for it later finds nobody to call.
// An unknown handle is harmless.
void HeadlessWindowBackend::Destroy(NativeWindowId window) {
    std::lock_guard<std::mutex> lock(m_windows->mutex);
    m_windows->states.erase(window);
    m_windows->exposeHandlers.erase(window);
    m_windows->inputHandlers.erase(window);
    m_windows->fileDragHandlers.erase(window);
    m_windows->closeHandlers.erase(window);
    m_windows->resizeHandlers.erase(window);
    // A destroyed window's grab ends with it.
    if (m_windows->grab == window)
        m_windows->grab = 0;
    // No FocusLost is sent, as the window's input handler is already gone.
    if (m_windows->focus == window)
        m_windows->focus = 0;
    // Children go with their parent, as in every window system.
    for (auto it = m_windows->states.begin(); it != m_windows->states.end();) {
        if (it->second.parent == window)
            it = m_windows->states.erase(it);
        else
            ++it;
    }
}

void HeadlessWindowBackend::SetParent(NativeWindowId window, NativeWindowId parent) {
    std::lock_guard<std::mutex> lock(m_windows->mutex);
    auto it = m_windows->states.find(window);
    if (it == m_windows->states.end())
        return;
    // Taking the parent away also hides the window, and giving it a new one does not show it
    // again; that takes a call to Show.
    it->second.parent = parent;
    if (parent == 0)
        it->second.visible = false;
}

void HeadlessWindowBackend::SetBounds(NativeWindowId window, const WindowBounds& bounds) {
    std::lock_guard<std::mutex> lock(m_windows->mutex);
    auto it = m_windows->states.find(window);
    if (it != m_windows->states.end())
        it->second.bounds = bounds;
}

void HeadlessWindowBackend::FillBackground(NativeWindowId window, uint32_t rgb) {
    std::lock_guard<std::mutex> lock(m_windows->mutex);
    auto it = m_windows->states.find(window);
    if (it == m_windows->states.end())
        return;
    // Nothing is painted: the colour and the number of fills are kept for Find to report.
    it->second.background = rgb;
    ++it->second.fills;
}

// The pixels are ignored. What remains is how often the window was presented and the last area,
// which PlatformWindow::Present has already clipped to the surface.
void HeadlessWindowBackend::Present(NativeWindowId window, const SurfacePixels&, const WindowBounds& area) {
    std::lock_guard<std::mutex> lock(m_windows->mutex);
    auto it = m_windows->states.find(window);
    if (it == m_windows->states.end())
        return;
    ++it->second.presents;
    it->second.lastPresented = area;
}

void HeadlessWindowBackend::SetExposeHandler(NativeWindowId window, ExposeHandler handler) {
    std::lock_guard<std::mutex> lock(m_windows->mutex);
    // An empty handler removes the entry, so whatever is found in the map can be called without a
    // test.
    if (handler)
        m_windows->exposeHandlers[window] = std::move(handler);
    else
        m_windows->exposeHandlers.erase(window);
}

void HeadlessWindowBackend::Expose(NativeWindowId window, const WindowBounds& area) {
    ExposeHandler handler;
    {
        std::lock_guard<std::mutex> lock(m_windows->mutex);
        auto it = m_windows->exposeHandlers.find(window);
        if (it == m_windows->exposeHandlers.end())
            return;
        // Copied so that the lock can go before the call. PlatformWindow's expose handler calls
        // Present, which comes back to this backend and takes the same mutex.
        handler = it->second;
    }
    handler(area);
}

// Gives a copy taken under the lock, which does not follow later changes. On false the caller's
// state is left as it was.
bool HeadlessWindowBackend::Find(NativeWindowId window, HeadlessWindowState& state) const {
    std::lock_guard<std::mutex> lock(m_windows->mutex);
    auto it = m_windows->states.find(window);
    if (it == m_windows->states.end())
        return false;
    state = it->second;
    return true;
}

size_t HeadlessWindowBackend::WindowCount() const {
    std::lock_guard<std::mutex> lock(m_windows->mutex);
    return m_windows->states.size();
}

// Counts direct children only. Parent 0 counts windows without a parent, parked ones among them.
size_t HeadlessWindowBackend::ChildCount(NativeWindowId parent) const {
    std::lock_guard<std::mutex> lock(m_windows->mutex);
    size_t count = 0;
    for (const auto& [id, state] : m_windows->states)
        count += state.parent == parent ? 1 : 0;
    return count;
}

// The word headless wins even where a display opens. Asking for x11 without a display falls back
// to headless with a message, and any other value is treated like none: the display decides.
std::string ChooseWindowBackend(const char* override, bool displayOpens) {
    if (override != nullptr && std::strcmp(override, "headless") == 0)
        return "headless";
    if (override != nullptr && std::strcmp(override, "x11") == 0 && !displayOpens)
        OutputDebugStringA("window backend: x11 asked for, but no display opens; using headless\n");
    return displayOpens ? "x11" : "headless";
}

namespace {

// Set by SetWindowBackend and not owned here; while it is not null it goes before the chosen
// backend.
std::atomic<WindowBackend*> g_installed{nullptr};

// Made once and kept for the life of the process: windows may be destroyed
// from static destructors of other objects.
std::atomic<WindowBackend*> g_chosen{nullptr};
// Lets one thread at a time make the backend; a second one finds g_chosen set and takes that.
std::mutex g_choosing;

// Never waits for another thread: with the X11 backend it runs on the GUI
// thread, which opens the display itself.
WindowBackend* MakeChosenBackend(const char* override, bool headlessAsked) {
    std::lock_guard<std::mutex> lock(g_choosing);
    if (WindowBackend* chosen = g_chosen.load())
        return chosen;
    // With headless asked for, X11 is not even tried, so no display is opened.
    std::unique_ptr<WindowBackend> x11 = headlessAsked ? nullptr : MakeX11WindowBackend();
    std::unique_ptr<WindowBackend> chosen = std::move(x11);
    // A null pointer here means that no X11 backend could be made; ChooseWindowBackend then
    // answers headless and the pointer is filled.
    if (ChooseWindowBackend(override, chosen != nullptr) != "x11")
        chosen = std::make_unique<HeadlessWindowBackend>();
    g_chosen.store(chosen.get());
    // Ownership is given up on purpose, as g_chosen keeps the only pointer from here on.
    return chosen.release();
}

WindowBackend& ChosenBackend() {
    // The usual path: once the backend is made, neither a lock nor the GUI thread is needed.
    if (WindowBackend* chosen = g_chosen.load())
        return *chosen;
    const char* override = std::getenv("TESSARK_WINDOW_BACKEND");
    const bool headlessAsked = override != nullptr && std::strcmp(override, "headless") == 0;
    // The headless backend can be made on the calling thread, so this path does not need the GUI
    // loop.
    if (headlessAsked)
        return *MakeChosenBackend(override, true);
    // Made on the GUI thread, and no lock held while this thread waits for
    // it: the GUI thread may need a window meanwhile (a device's error box
    // while a schematic loads) and then makes the backend itself.
    return *GuiRunLoop().Invoke([override] { return MakeChosenBackend(override, false); });
}

}  // namespace

WindowBackend& DefaultWindowBackend() {
    // Read at each call, but a PlatformWindow keeps the reference it was constructed with.
    // Installing another backend therefore affects only windows constructed afterwards.
    if (WindowBackend* installed = g_installed.load())
        return *installed;
    return ChosenBackend();
}

// Null goes back to the chosen backend. The installed one must outlive the windows that were
// constructed with it.
void SetWindowBackend(WindowBackend* backend) {
    g_installed.store(backend);
}

// Clears the output before failing, so that a caller reusing a buffer does not take old bytes for
// an image.
bool WindowBackend::ReadClipboardImage(NativeWindowId, std::vector<uint8_t>& bytes) {
    bytes.clear();
    return false;
}

bool HeadlessWindowBackend::ReadClipboardImage(NativeWindowId, std::vector<uint8_t>& bytes) {
    bytes.clear();
    // An empty image means the clipboard holds none, and a clipboard that does not open fails the
    // same way.
    if (!clipboardOpens || clipboardImage.empty())
        return false;
    bytes = clipboardImage;
    return true;
}

void HeadlessWindowBackend::SetInputHandler(NativeWindowId window, InputHandler handler) {
    std::lock_guard<std::mutex> lock(m_windows->mutex);
    if (handler)
        m_windows->inputHandlers[window] = std::move(handler);
    else
        m_windows->inputHandlers.erase(window);
}

bool HeadlessWindowBackend::GrabPointer(NativeWindowId window) {
    std::lock_guard<std::mutex> lock(m_windows->mutex);
    auto it = m_windows->states.find(window);
    // As X: only a shown window grabs, and a grab one of our windows holds
    // moves to the new one (AlreadyGrabbed is for other clients' grabs). The
    // earlier holder is told nothing: X sends it a grab's crossing, which the
    // X backend drops.
    if (it == m_windows->states.end() || !it->second.visible)
        return false;
    // The record of the earlier holder is corrected here, so at most one state is marked as
    // grabbed. With no earlier grab the lookup is for 0, which is no window's handle.
    if (m_windows->grab != window) {
        auto earlier = m_windows->states.find(m_windows->grab);
        if (earlier != m_windows->states.end())
            earlier->second.grabbed = false;
    }
    m_windows->grab = window;
    it->second.grabbed = true;
    return true;
}

void HeadlessWindowBackend::UngrabPointer(NativeWindowId window) {
    std::lock_guard<std::mutex> lock(m_windows->mutex);
    // Only the holder can end the grab. If window A grabs and then B does, a later release by A,
    // which still believes it has the capture, must leave B's grab alone.
    if (m_windows->grab != window)
        return;
    m_windows->grab = 0;
    auto it = m_windows->states.find(window);
    if (it != m_windows->states.end())
        it->second.grabbed = false;
}

NativeWindowId HeadlessWindowBackend::GrabWindow() const {
    std::lock_guard<std::mutex> lock(m_windows->mutex);
    return m_windows->grab;
}

void HeadlessWindowBackend::SetCursor(NativeWindowId window, int resourceId) {
    std::lock_guard<std::mutex> lock(m_windows->mutex);
    auto it = m_windows->states.find(window);
    if (it != m_windows->states.end())
        it->second.cursor = resourceId;
}

bool HeadlessWindowBackend::QueryPointer(NativeWindowId window, PointerPosition& position) {
    std::lock_guard<std::mutex> lock(m_windows->mutex);
    // The position is left untouched when the window is unknown.
    if (m_windows->states.find(window) == m_windows->states.end())
        return false;
    int x = 0;
    int y = 0;
    m_windows->Origin(window, x, y);
    position.screenX = m_windows->pointerX;
    position.screenY = m_windows->pointerY;
    // Client coordinates are the screen point less the window's origin: a pointer at 130, 80 over
    // an origin of 100, 50 gives 30, 30. They go negative or past the size when the pointer is
    // outside.
    position.clientX = m_windows->pointerX - x;
    position.clientY = m_windows->pointerY - y;
    position.overWindow = m_windows->pointerWindow == window;
    return true;
}

bool HeadlessWindowBackend::IsWindow(NativeWindowId window) {
    std::lock_guard<std::mutex> lock(m_windows->mutex);
    return m_windows->states.find(window) != m_windows->states.end();
}

// This and the base methods that follow answer for backends without the feature: false, 0 or no
// effect. Callers must be ready for that, as PlatformWindow::CreateTopLevel is with a handle of 0.
bool WindowBackend::GetScreenPointer(int&, int&) { return false; }

void WindowBackend::WarpPointer(int, int) {}

void WindowBackend::SetCursorHidden(bool) {}

WindowBounds WindowBackend::WorkArea() { return {0, 0, ScreenWidth(), 0}; }

void WindowBackend::SetFileDragHandler(NativeWindowId, FileDragHandler) {}
NativeWindowId WindowBackend::CreateTopLevel(const char*, const WindowBounds&, const TopLevelOptions&) { return 0; }

void WindowBackend::SetTitle(NativeWindowId, const char*) {}

void WindowBackend::SetCloseHandler(NativeWindowId, CloseHandler) {}

void WindowBackend::SetResizeHandler(NativeWindowId, ResizeHandler) {}

bool WindowBackend::GetScreenBounds(NativeWindowId, WindowBounds&) { return false; }

WindowBounds CentreOnWorkArea(const WindowBounds& workArea, int width, int height) {
    // Negative sizes count as 0, and the size returned is the corrected one.
    width = std::max(width, 0);
    height = std::max(height, 0);
    // Halves of 64-bit sums: a huge size cannot overflow the position.
    const int64_t x = int64_t{workArea.x} + (int64_t{workArea.width} - width) / 2;
    const int64_t y = int64_t{workArea.y} + (int64_t{workArea.height} - height) / 2;
    // The position is held to half the int range before it is narrowed, which leaves callers room
    // to add an ordinary size to it.
    return {static_cast<int>(std::clamp<int64_t>(x, INT32_MIN / 2, INT32_MAX / 2)),
            static_cast<int>(std::clamp<int64_t>(y, INT32_MIN / 2, INT32_MAX / 2)), width, height};
}

NativeWindowId HeadlessWindowBackend::CreateTopLevel(const char* title, const WindowBounds& bounds,
                                                     const TopLevelOptions& options) {
    std::lock_guard<std::mutex> lock(m_windows->mutex);
    const NativeWindowId id = m_windows->next++;
    HeadlessWindowState state;
    state.bounds = bounds;
    state.topLevel = true;
    // A std::string cannot be made from a null pointer, so a null title becomes an empty one.
    state.title = title ? title : "";
    state.options = options;
    m_windows->states[id] = state;
    return id;
}

void HeadlessWindowBackend::SetTitle(NativeWindowId window, const char* title) {
    std::lock_guard<std::mutex> lock(m_windows->mutex);
    auto it = m_windows->states.find(window);
    if (it != m_windows->states.end())
        it->second.title = title ? title : "";
}

void HeadlessWindowBackend::SetCloseHandler(NativeWindowId window, CloseHandler handler) {
    std::lock_guard<std::mutex> lock(m_windows->mutex);
    // A handler for a handle without a state is dropped through the other branch, so none is kept
    // for a window already destroyed.
    if (handler && m_windows->states.count(window) != 0)
        m_windows->closeHandlers[window] = std::move(handler);
    else
        m_windows->closeHandlers.erase(window);
}

// Plays the user closing the window. The window is not destroyed here: that is up to the handler,
// and false says there was none.
bool HeadlessWindowBackend::Close(NativeWindowId window) {
    CloseHandler handler;
    {
        std::lock_guard<std::mutex> lock(m_windows->mutex);
        auto it = m_windows->closeHandlers.find(window);
        if (it == m_windows->closeHandlers.end())
            return false;
        handler = it->second;
    }
    // Outside the lock: the handler may hide or destroy the window.
    handler();
    return true;
}

void HeadlessWindowBackend::SetResizeHandler(NativeWindowId window, ResizeHandler handler) {
    std::lock_guard<std::mutex> lock(m_windows->mutex);
    if (handler && m_windows->states.count(window) != 0)
        m_windows->resizeHandlers[window] = std::move(handler);
    else
        m_windows->resizeHandlers.erase(window);
}

// Plays the user resizing the window: the bounds change first, so a handler that asks the backend
// sees the new size. SetBounds does not call the handler, so the program's own sizing does not
// come back to it as an event.
void HeadlessWindowBackend::Resize(NativeWindowId window, int width, int height) {
    ResizeHandler handler;
    {
        std::lock_guard<std::mutex> lock(m_windows->mutex);
        auto state = m_windows->states.find(window);
        if (state == m_windows->states.end())
            return;
        state->second.bounds.width = width;
        state->second.bounds.height = height;
        auto it = m_windows->resizeHandlers.find(window);
        // Having no handler is no reason to return early, since the new bounds count all the same.
        if (it != m_windows->resizeHandlers.end())
            handler = it->second;
    }
    if (handler)
        handler(width, height);
}

bool HeadlessWindowBackend::GetScreenPointer(int& x, int& y) {
    std::lock_guard<std::mutex> lock(m_windows->mutex);
    x = m_windows->pointerX;
    y = m_windows->pointerY;
    return true;
}

// Only the screen point moves and the call is recorded. No Move is sent, and pointerWindow stays
// as the last injected event left it.
void HeadlessWindowBackend::WarpPointer(int x, int y) {
    std::lock_guard<std::mutex> lock(m_windows->mutex);
    m_windows->pointerX = x;
    m_windows->pointerY = y;
    m_windows->warps.emplace_back(x, y);
}

void HeadlessWindowBackend::SetCursorHidden(bool hidden) {
    std::lock_guard<std::mutex> lock(m_windows->mutex);
    m_windows->cursorHidden = hidden;
}

WindowBounds HeadlessWindowBackend::WorkArea() { return workArea; }

std::vector<std::pair<int, int>> HeadlessWindowBackend::Warps() const {
    std::lock_guard<std::mutex> lock(m_windows->mutex);
    return m_windows->warps;
}

bool HeadlessWindowBackend::CursorHidden() const {
    std::lock_guard<std::mutex> lock(m_windows->mutex);
    return m_windows->cursorHidden;
}

NativeWindowId HeadlessWindowBackend::CreatePopup(const WindowBounds& bounds) {
    std::lock_guard<std::mutex> lock(m_windows->mutex);
    const NativeWindowId id = m_windows->next++;
    HeadlessWindowState state;
    state.bounds = bounds;
    state.popup = true;
    m_windows->states[id] = state;
    return id;
}

void HeadlessWindowBackend::Show(NativeWindowId window, bool visible) {
    std::lock_guard<std::mutex> lock(m_windows->mutex);
    auto it = m_windows->states.find(window);
    if (it == m_windows->states.end())
        return;
    // Set before the grab is looked at, so a window being hidden loses its grab in the same step.
    it->second.visible = visible;
    // As in X, a grab ends when its window stops being viewable.
    if (!visible && m_windows->grab == window) {
        m_windows->grab = 0;
        it->second.grabbed = false;
    }
}

// The one way in for pointer, key and focus events. It first moves the recorded pointer, then
// redirects pointer input to a grabbing window, and last calls the input handler of the window it
// ended up with. Coordinates arrive relative to the window given.
void HeadlessWindowBackend::Inject(NativeWindowId window, WindowInput input) {
    using Kind = WindowInput::Kind;
    InputHandler handler;
    {
        std::lock_guard<std::mutex> lock(m_windows->mutex);
        // These kinds carry a position and follow the grab. Keys, focus changes and Leave neither
        // move the pointer nor get redirected.
        const bool pointer = input.kind == Kind::ButtonDown || input.kind == Kind::ButtonUp ||
                             input.kind == Kind::Move || input.kind == Kind::Enter || input.kind == Kind::Wheel;
        int originX = 0;
        int originY = 0;
        m_windows->Origin(window, originX, originY);
        if (pointer) {
            // Kept in screen coordinates, so that the point can be translated for another window
            // below. It is updated even if no handler takes the event.
            m_windows->pointerX = originX + input.x;
            m_windows->pointerY = originY + input.y;
            const auto it = m_windows->states.find(window);
            // The right and bottom edges are outside: in a window 200 wide, x 199 is inside and x
            // 200 is not.
            const bool inside = it != m_windows->states.end() && input.x >= 0 && input.y >= 0 &&
                                input.x < it->second.bounds.width && input.y < it->second.bounds.height;
            m_windows->pointerWindow = inside ? window : 0;
        } else if (input.kind == Kind::Leave && m_windows->pointerWindow == window) {
            // A Leave for a window the pointer is not over changes nothing, so one that arrives
            // late does not undo a newer Enter.
            m_windows->pointerWindow = 0;
        }
        // The grab takes the pointer's input, in its own coordinates.
        const NativeWindowId grab = m_windows->grab;
        if (pointer && grab != 0 && grab != window) {
            int grabX = 0;
            int grabY = 0;
            m_windows->Origin(grab, grabX, grabY);
            // With the window at 100, 50 and the grabbing one at 200, 50, input at 10, 5 is screen
            // point 110, 55 and reaches the grabbing window as -90, 5.
            input.x = m_windows->pointerX - grabX;
            input.y = m_windows->pointerY - grabY;
            window = grab;
        }
        // Looked up only now, because window may have become the grabbing one.
        auto it = m_windows->inputHandlers.find(window);
        if (it == m_windows->inputHandlers.end())
            return;
        handler = it->second;
    }
    // Called without the lock, since a handler may well set a cursor, grab the pointer or destroy
    // its window.
    handler(input);
}

namespace {

// Fills in the fields the injecting methods share and stamps the time. Key uses it too, with
// button and position 0, as Inject does not read a position from key events.
WindowInput PointerInput(WindowInput::Kind kind, int button, int x, int y, unsigned modifiers) {
    WindowInput input;
    input.kind = kind;
    input.button = button;
    input.x = x;
    input.y = y;
    input.modifiers = modifiers;
    input.time = timeGetTime();
    return input;
}

}  // namespace

// Sends the button event alone: it takes no grab, so a drag follows the pointer out of the window
// only if the handler captures it.
void HeadlessWindowBackend::Press(NativeWindowId window, int button, int x, int y, unsigned modifiers) {
    Inject(window, PointerInput(WindowInput::Kind::ButtonDown, button, x, y, modifiers));
}

void HeadlessWindowBackend::Release(NativeWindowId window, int button, int x, int y, unsigned modifiers) {
    Inject(window, PointerInput(WindowInput::Kind::ButtonUp, button, x, y, modifiers));
}

void HeadlessWindowBackend::Move(NativeWindowId window, int x, int y, unsigned modifiers) {
    Inject(window, PointerInput(WindowInput::Kind::Move, 0, x, y, modifiers));
}

void HeadlessWindowBackend::Wheel(NativeWindowId window, int delta, int x, int y, unsigned modifiers) {
    WindowInput input = PointerInput(WindowInput::Kind::Wheel, 0, x, y, modifiers);
    input.delta = delta;
    Inject(window, input);
}

// Modifiers are passed on as given and not worked out from the key: pressing VK_SHIFT does not add
// the shift flag to this event or later ones.
void HeadlessWindowBackend::Key(NativeWindowId window, unsigned virtualKey, bool down, unsigned modifiers) {
    WindowInput input = PointerInput(down ? WindowInput::Kind::KeyDown : WindowInput::Kind::KeyUp, 0, 0, 0, modifiers);
    input.virtualKey = virtualKey;
    // A side's key arrives as the side-less key with its side, as from X.
    static constexpr std::pair<unsigned, unsigned> kSides[] = {{VK_LSHIFT, VK_SHIFT}, {VK_RSHIFT, VK_SHIFT}, {VK_LCONTROL, VK_CONTROL}, {VK_RCONTROL, VK_CONTROL}, {VK_LMENU, VK_MENU}, {VK_RMENU, VK_MENU}};
    for (const auto& [sided, sideless] : kSides) {
        // VK_LSHIFT goes out as virtualKey VK_SHIFT with sidedKey VK_LSHIFT. A key that is not in
        // the table keeps its code and gets no side.
        if (virtualKey == sided) {
            input.sidedKey = sided;
            input.virtualKey = sideless;
        }
    }
    Inject(window, input);
}

bool WindowBackend::ReadClipboardText(NativeWindowId, std::string& utf8) {
    utf8.clear();
    return false;
}

bool WindowBackend::WriteClipboardText(NativeWindowId, const std::string&) { return false; }

bool WindowBackend::WriteClipboardImage(NativeWindowId, const std::vector<uint8_t>&) { return false; }

NativeWindowId WindowBackend::SetInputFocus(NativeWindowId) { return 0; }

NativeWindowId WindowBackend::FocusWindow() { return 0; }

bool HeadlessWindowBackend::ReadClipboardText(NativeWindowId, std::string& utf8) {
    std::lock_guard<std::mutex> lock(m_windows->mutex);
    // On failure the output is emptied, so text from an earlier read does not linger in it.
    utf8 = clipboardHasText && clipboardOpens ? clipboardText : std::string();
    return clipboardHasText && clipboardOpens;
}

bool HeadlessWindowBackend::WriteClipboardText(NativeWindowId, const std::string& utf8) {
    std::lock_guard<std::mutex> lock(m_windows->mutex);
    if (!clipboardOpens)
        return false;
    clipboardText = utf8;
    // A flag of its own, because empty text is still text: after writing an empty string a read
    // succeeds and gives an empty string.
    clipboardHasText = true;
    // The clipboard holds either text or an image, so writing one removes the other.
    clipboardImage.clear();
    return true;
}

bool HeadlessWindowBackend::WriteClipboardImage(NativeWindowId, const std::vector<uint8_t>& png) {
    std::lock_guard<std::mutex> lock(m_windows->mutex);
    // Refused before anything changes, so an empty image leaves the earlier content in place.
    if (!clipboardOpens || png.empty())
        return false;
    clipboardImage = png;
    clipboardText.clear();
    clipboardHasText = false;
    return true;
}

// Returns the window that had the focus before, so a caller can give it back. Setting the focus
// where it already is sends no events.
NativeWindowId HeadlessWindowBackend::SetInputFocus(NativeWindowId window) {
    NativeWindowId before = 0;
    {
        std::lock_guard<std::mutex> lock(m_windows->mutex);
        before = m_windows->focus;
        if (before == window)
            return before;
        // Changed before the events go out, so a handler that asks FocusWindow during FocusLost
        // already sees the new window. The lock must be gone by then, as Inject takes it.
        m_windows->focus = window;
    }
    WindowInput input;
    input.time = timeGetTime();
    // The old window hears of its loss before the new one hears of its gain. A side that is 0 gets
    // no event.
    if (before != 0) {
        input.kind = WindowInput::Kind::FocusLost;
        Inject(before, input);
    }
    if (window != 0) {
        input.kind = WindowInput::Kind::FocusGained;
        Inject(window, input);
    }
    return before;
}

NativeWindowId HeadlessWindowBackend::FocusWindow() {
    std::lock_guard<std::mutex> lock(m_windows->mutex);
    return m_windows->focus;
}

// Presses and releases a key without setting a character; Type is the one that sends text.
void HeadlessWindowBackend::Stroke(NativeWindowId window, unsigned virtualKey, unsigned modifiers) {
    Key(window, virtualKey, true, modifiers);
    Key(window, virtualKey, false, modifiers);
}

// Sends text one UTF-16 unit at a time, with the character carried by the KeyDown. No separate
// Shift key is pressed.
void HeadlessWindowBackend::Type(NativeWindowId window, std::string_view utf8) {
    const std::u16string text = Utf8ToUtf16(utf8);
    for (char16_t character : text) {
        const bool upper = character >= 'A' && character <= 'Z';
        WindowInput input;
        input.kind = WindowInput::Kind::KeyDown;
        // Only ASCII is mapped to a key. For é the KeyDown has virtualKey 0 and character 0xE9,
        // and no KeyUp follows, since there is no key to release.
        input.virtualKey = character < 0x80 ? VirtualKeyForKeysym(character) : 0;
        input.character = character;
        // Only the letters A to Z get the shift flag; a sign such as ! is sent without it.
        input.modifiers = upper ? unsigned{kInputShift} : 0u;
        input.time = timeGetTime();
        Inject(window, input);
        input.kind = WindowInput::Kind::KeyUp;
        // The same record is sent again as the KeyUp, so the character is cleared to keep the text
        // from arriving twice.
        input.character = 0;
        if (input.virtualKey != 0)
            Inject(window, input);
    }
}

void HeadlessWindowBackend::SetFileDragHandler(NativeWindowId window, FileDragHandler handler) {
    std::lock_guard<std::mutex> lock(m_windows->mutex);
    auto it = m_windows->states.find(window);
    // Noted before the handler is moved into the map below, as a moved-from function no longer
    // tells whether it was set.
    if (it != m_windows->states.end())
        it->second.dropTarget = static_cast<bool>(handler);
    if (handler)
        m_windows->fileDragHandlers[window] = std::move(handler);
    else
        m_windows->fileDragHandlers.erase(window);
}

// Passes the handler's answer back to the caller; a window without a handler answers 0. The
// handler runs outside the lock, as input handlers do.
int HeadlessWindowBackend::InjectFileDrag(NativeWindowId window, const FileDragInput& input) {
    FileDragHandler handler;
    {
        std::lock_guard<std::mutex> lock(m_windows->mutex);
        auto it = m_windows->fileDragHandlers.find(window);
        if (it == m_windows->fileDragHandlers.end())
            return 0;
        handler = it->second;
    }
    return handler(input);
}

int HeadlessWindowBackend::DragFiles(NativeWindowId window, FileDragInput::Kind kind, int x, int y,
                                     std::string_view uriList, unsigned modifiers) {
    FileDragInput input;
    input.kind = kind;
    input.x = x;
    input.y = y;
    input.modifiers = modifiers;
    // A Leave carries no files. The other kinds are marked as having files even if the list yields
    // no paths, so a handler has to look at paths as well.
    if (kind != FileDragInput::Kind::Leave) {
        input.hasFiles = true;
        input.paths = ReadDraggedUriList(uriList);
    }
    return InjectFileDrag(window, input);
}
