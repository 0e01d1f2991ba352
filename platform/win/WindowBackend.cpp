#include "platform/win/WindowBackend.h"

#include "platform/win/Diagnostics.h"
#include "platform/win/WindowX11.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

struct HeadlessWindowBackend::Windows {
    mutable std::mutex mutex;
    std::map<NativeWindowId, HeadlessWindowState> states;
    std::map<NativeWindowId, ExposeHandler> exposeHandlers;
    NativeWindowId next = 0x100001;
};

HeadlessWindowBackend::HeadlessWindowBackend() : m_windows(std::make_unique<Windows>()) {}

HeadlessWindowBackend::~HeadlessWindowBackend() = default;

NativeWindowId HeadlessWindowBackend::CreateChild(NativeWindowId parent, const WindowBounds& bounds, bool visible,
                                                  uint32_t backgroundRgb) {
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

void HeadlessWindowBackend::Destroy(NativeWindowId window) {
    std::lock_guard<std::mutex> lock(m_windows->mutex);
    m_windows->states.erase(window);
    m_windows->exposeHandlers.erase(window);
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
    it->second.parent = parent;
    if (parent == 0)
        it->second.visible = false;
}

void HeadlessWindowBackend::Show(NativeWindowId window, bool visible) {
    std::lock_guard<std::mutex> lock(m_windows->mutex);
    auto it = m_windows->states.find(window);
    if (it != m_windows->states.end())
        it->second.visible = visible;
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
    it->second.background = rgb;
    ++it->second.fills;
}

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
        handler = it->second;
    }
    handler(area);
}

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

size_t HeadlessWindowBackend::ChildCount(NativeWindowId parent) const {
    std::lock_guard<std::mutex> lock(m_windows->mutex);
    size_t count = 0;
    for (const auto& [id, state] : m_windows->states)
        count += state.parent == parent ? 1 : 0;
    return count;
}

std::string ChooseWindowBackend(const char* override, bool displayOpens) {
    if (override != nullptr && std::strcmp(override, "headless") == 0)
        return "headless";
    if (override != nullptr && std::strcmp(override, "x11") == 0 && !displayOpens)
        OutputDebugStringA("window backend: x11 asked for, but no display opens; using headless\n");
    return displayOpens ? "x11" : "headless";
}

namespace {

std::atomic<WindowBackend*> g_installed{nullptr};

WindowBackend& ChosenBackend() {
    // Built on first use, kept for the life of the process: windows may be
    // destroyed from static destructors of other objects.
    static WindowBackend* const backend = [] {
        const char* override = std::getenv("TESSARK_WINDOW_BACKEND");
        const bool headlessAsked = override != nullptr && std::strcmp(override, "headless") == 0;
        std::unique_ptr<WindowBackend> x11 = headlessAsked ? nullptr : MakeX11WindowBackend();
        if (ChooseWindowBackend(override, x11 != nullptr) == "x11")
            return x11.release();
        return static_cast<WindowBackend*>(new HeadlessWindowBackend);
    }();
    return *backend;
}

}  // namespace

WindowBackend& DefaultWindowBackend() {
    if (WindowBackend* installed = g_installed.load())
        return *installed;
    return ChosenBackend();
}

void SetWindowBackend(WindowBackend* backend) {
    g_installed.store(backend);
}

bool WindowBackend::ReadClipboardImage(NativeWindowId, std::vector<uint8_t>& bytes) {
    bytes.clear();
    return false;
}

bool HeadlessWindowBackend::ReadClipboardImage(NativeWindowId, std::vector<uint8_t>& bytes) {
    bytes.clear();
    if (!clipboardOpens || clipboardImage.empty())
        return false;
    bytes = clipboardImage;
    return true;
}
