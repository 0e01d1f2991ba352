#include "platform/win/WindowX11.h"

#include "platform/win/Diagnostics.h"
#include "platform/win/RunLoop.h"

#include <X11/Xlib.h>
#include <sys/epoll.h>

#include <atomic>
#include <mutex>
#include <string>

namespace {

// Xlib's error handler is one per process. Errors on our connection are
// counted for the call that caused them; others go to the handler that was
// there before us (the host's, if it set one).
std::mutex g_errorMutex;
Display* g_ourDisplay = nullptr;
XErrorHandler g_previousHandler = nullptr;
std::atomic<int> g_errors{0};

int TrapError(Display* display, XErrorEvent* error) {
    if (display == g_ourDisplay) {
        ++g_errors;
        return 0;
    }
    return g_previousHandler != nullptr ? g_previousHandler(display, error) : 0;
}

unsigned long PixelOf(uint32_t rgb) {
    // TrueColor visuals of 24 bits, the only kind X servers still offer.
    return rgb & 0xFFFFFF;
}

class X11WindowBackend : public WindowBackend {
public:
    explicit X11WindowBackend(Display* display) : m_display(display) {
        std::lock_guard<std::mutex> lock(g_errorMutex);
        g_ourDisplay = display;
        g_previousHandler = XSetErrorHandler(&TrapError);
        GuiRunLoop().AddDescriptor(ConnectionNumber(display), EPOLLIN, [this](uint32_t) { DrainEvents(); });
    }

    ~X11WindowBackend() override {
        GuiRunLoop().Invoke([&] {
            if (RunLoop* loop = FindGuiRunLoop())
                loop->RemoveDescriptor(ConnectionNumber(m_display));
            XCloseDisplay(m_display);
        });
        std::lock_guard<std::mutex> lock(g_errorMutex);
        XSetErrorHandler(g_previousHandler);
        g_ourDisplay = nullptr;
    }

    const char* Name() const override { return "x11"; }

    NativeWindowId CreateChild(NativeWindowId parent, const WindowBounds& bounds, bool visible,
                               uint32_t backgroundRgb) override {
        return GuiRunLoop().Invoke([&]() -> NativeWindowId {
            const int before = g_errors.load();
            XSetWindowAttributes attributes{};
            attributes.background_pixel = PixelOf(backgroundRgb);
            attributes.event_mask = ExposureMask | StructureNotifyMask;
            const Window window =
                XCreateWindow(m_display, parent != 0 ? static_cast<Window>(parent) : DefaultRootWindow(m_display),
                              bounds.x, bounds.y, static_cast<unsigned>(bounds.width > 0 ? bounds.width : 1),
                              static_cast<unsigned>(bounds.height > 0 ? bounds.height : 1), 0, CopyFromParent,
                              InputOutput, CopyFromParent, CWBackPixel | CWEventMask, &attributes);
            if (visible && parent != 0)
                XMapWindow(m_display, window);
            XSync(m_display, False);
            if (g_errors.load() != before) {
                OutputDebugStringA(("window: cannot create a child of window " + std::to_string(parent) + "\n").c_str());
                return 0;
            }
            return window;
        });
    }

    void Destroy(NativeWindowId window) override {
        GuiRunLoop().Invoke([&] {
            XDestroyWindow(m_display, static_cast<Window>(window));
            XSync(m_display, False);
        });
    }

    void SetParent(NativeWindowId window, NativeWindowId parent) override {
        GuiRunLoop().Invoke([&] {
            XWindowAttributes attributes{};
            XGetWindowAttributes(m_display, static_cast<Window>(window), &attributes);
            if (parent == 0) {
                XUnmapWindow(m_display, static_cast<Window>(window));
                XReparentWindow(m_display, static_cast<Window>(window), DefaultRootWindow(m_display), attributes.x,
                                attributes.y);
            } else {
                XReparentWindow(m_display, static_cast<Window>(window), static_cast<Window>(parent), attributes.x,
                                attributes.y);
            }
            XSync(m_display, False);
        });
    }

    void Show(NativeWindowId window, bool visible) override {
        GuiRunLoop().Invoke([&] {
            if (visible)
                XMapWindow(m_display, static_cast<Window>(window));
            else
                XUnmapWindow(m_display, static_cast<Window>(window));
            XFlush(m_display);
        });
    }

    void SetBounds(NativeWindowId window, const WindowBounds& bounds) override {
        GuiRunLoop().Invoke([&] {
            XMoveResizeWindow(m_display, static_cast<Window>(window), bounds.x, bounds.y,
                              static_cast<unsigned>(bounds.width > 0 ? bounds.width : 1),
                              static_cast<unsigned>(bounds.height > 0 ? bounds.height : 1));
            XFlush(m_display);
        });
    }

    void FillBackground(NativeWindowId window, uint32_t rgb) override {
        GuiRunLoop().Invoke([&] {
            XSetWindowBackground(m_display, static_cast<Window>(window), PixelOf(rgb));
            XClearWindow(m_display, static_cast<Window>(window));
            XFlush(m_display);
        });
    }

private:
    // Exposed areas repaint from the background the server keeps; nothing else
    // is wanted yet, but the queue must not grow.
    void DrainEvents() {
        while (XPending(m_display) > 0) {
            XEvent event;
            XNextEvent(m_display, &event);
        }
    }

    Display* m_display;
};

}  // namespace

std::unique_ptr<WindowBackend> MakeX11WindowBackend() {
    Display* display = GuiRunLoop().Invoke([]() -> Display* { return XOpenDisplay(nullptr); });
    if (display == nullptr)
        return nullptr;
    return std::make_unique<X11WindowBackend>(display);
}
