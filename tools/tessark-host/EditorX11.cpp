/*
 * Gives a plug-in's editor a plain X11 window to live in and plays scripted gestures on it through
 * the XTest extension. Open asks the plug-in for its size, makes the window and passes its id on;
 * the other calls work on that window, so Open has to come first. A gesture goes to the X server
 * as fake input, and after its steps the connection is synced and the plug-in gets idle time to
 * react. The current size is shared: Open sets it, the plug-in's resize requests change it, and
 * the screenshot in Report reads it.
 */
#include "tools/tessark-host/Editor.h"

#include "platform/win/UserFile.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <png.h>

#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

// A child that the plug-in destroys while we look at it gives BadWindow; the
// default handler would end the process.
int IgnoreXError(Display*, XErrorEvent* error) {
    std::fprintf(stderr, "tessark-host: X error %d ignored\n", error->error_code);
    return 0;
}

// What one look at a child window found; the window itself may be gone by the time this is read.
struct ChildWindow {
    int width;
    int height;
    bool mapped;
};

// libpng hands over the file in pieces of its own choosing. The io pointer is the vector given to
// png_set_write_fn.
void AppendPngBytes(png_structp png, png_bytep data, png_size_t length) {
    auto* bytes = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    bytes->insert(bytes->end(), data, data + length);
}

// A null flush function would make libpng use its own, which takes the io pointer for a FILE*;
// here it is a vector.
void FlushNothing(png_structp) {}

// Encoded in memory, so that the file is replaced only by a whole PNG.
// Everything libpng's longjmp could skip is made before the setjmp.
std::vector<uint8_t> EncodePng(const std::string& path, XImage* image, int width, int height) {
    std::vector<uint8_t> bytes;
    std::vector<png_byte> row(static_cast<size_t>(width) * 3);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    // An error in a later png_ call jumps back to this setjmp and enters the branch with a nonzero
    // value, so one place cleans up for all of them. The null tests come first because png_jmpbuf
    // needs a valid png.
    if (png == nullptr || info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        throw EditorError("cannot encode " + path);
    }
    png_set_write_fn(png, &bytes, AppendPngBytes, FlushNothing);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // Scales one colour channel to 0..255 by the mask of the image. With mask 0xF800 the shift is
    // 11 and the maximum 31, so a field of 31 gives 255 and one of 15 gives 15 * 255 / 31 = 123.
    // An empty mask has to leave early, as the search for its lowest set bit would not end.
    const auto channel = [](unsigned long pixel, unsigned long mask) {
        if (mask == 0)
            return png_byte{0};
        int shift = 0;
        while (((mask >> shift) & 1) == 0)
            ++shift;
        const unsigned long maximum = mask >> shift;
        return static_cast<png_byte>(((pixel & mask) >> shift) * 255 / maximum);
    };
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // XGetPixel takes care of the image's byte order and bits per pixel; the masks then
            // tell where the colours sit.
            const unsigned long pixel = XGetPixel(image, x, y);
            row[static_cast<size_t>(x) * 3] = channel(pixel, image->red_mask);
            row[static_cast<size_t>(x) * 3 + 1] = channel(pixel, image->green_mask);
            row[static_cast<size_t>(x) * 3 + 2] = channel(pixel, image->blue_mask);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return bytes;
}

class X11EditorSession : public EditorSession {
public:
    // Opens only the connection; the window comes with Open. When there is no display the
    // constructor throws, the destructor does not run, and XCloseDisplay is not reached with a
    // null display.
    X11EditorSession(PluginHost& host, const HostOptions& options) : m_host(host), m_options(options) {
        // Plug-ins may drive Xlib from threads of their own.
        XInitThreads();
        // Xlib keeps one handler for the whole process, so errors on connections the plug-in opens
        // come here too.
        XSetErrorHandler(&IgnoreXError);
        m_display = XOpenDisplay(nullptr);
        if (m_display == nullptr)
            throw EditorError("no X display (set DISPLAY, or run under xvfb-run)");
    }

    ~X11EditorSession() override {
        // The handler holds a pointer to this object, so it is taken back before anything is torn
        // down. The window is still 0 if Open failed early.
        m_host.SetSizeWindowHandler(nullptr, nullptr);
        if (m_window != 0)
            XDestroyWindow(m_display, m_window);
        XCloseDisplay(m_display);
    }

    void Open() override {
        if ((m_host.Effect()->flags & effFlagsHasEditor) == 0)
            throw EditorError("the plug-in has no editor");
        // The plug-in answers with a pointer to a rectangle of its own, so nothing is freed here.
        ERect* rect = nullptr;
        m_host.Dispatch(effEditGetRect, 0, 0, &rect);
        // X refuses a window without width or height, and our error handler would only print that,
        // so an empty rectangle is caught here. Right and bottom are exclusive: left 0 and right
        // 640 make a width of 640.
        if (rect == nullptr || rect->right <= rect->left || rect->bottom <= rect->top)
            throw EditorError("effEditGetRect gave no rectangle");
        m_width = rect->right - rect->left;
        m_height = rect->bottom - rect->top;
        std::printf("editor rectangle: top %d left %d bottom %d right %d (%dx%d)\n", rect->top, rect->left,
                    rect->bottom, rect->right, m_width, m_height);
        const int screen = DefaultScreen(m_display);
        m_window = XCreateSimpleWindow(m_display, RootWindow(m_display, screen), 0, 0, static_cast<unsigned>(m_width),
                                       static_cast<unsigned>(m_height), 0, BlackPixel(m_display, screen),
                                       BlackPixel(m_display, screen));
        XStoreName(m_display, m_window, "tessark-host");
        XSelectInput(m_display, m_window, StructureNotifyMask | ExposureMask);
        XMapWindow(m_display, m_window);
        // The plug-in may use the id through another connection, so the server must know the
        // window before the id is given out.
        XSync(m_display, False);
        // Tests that play the editor from outside find the window by this line.
        std::printf("editor window: 0x%lx\n", static_cast<unsigned long>(m_window));
        // Output to a pipe is buffered; unflushed, the line could stay unseen while the editor is
        // already running.
        std::fflush(stdout);
        // Set before effEditOpen, so that a resize the plug-in asks for while opening already
        // reaches our window.
        m_host.SetSizeWindowHandler(&X11EditorSession::SizeWindow, this);
        m_host.Dispatch(effEditOpen, 0, 0, reinterpret_cast<void*>(static_cast<uintptr_t>(m_window)));
    }

    void Pump() override {
        // The events are thrown away: reading them just keeps the queue from growing. XPending is
        // asked first because XNextEvent blocks on an empty queue.
        while (XPending(m_display) > 0) {
            XEvent event;
            XNextEvent(m_display, &event);
        }
        // Idle goes untraced: how often it runs depends on the clock.
        AEffect* effect = m_host.Effect();
        effect->dispatcher(effect, effEditIdle, 0, 0, nullptr, 0);
    }

    void PerformGui(const HostCommand& command) override {
        using Gesture = HostCommand::Gesture;
        int eventBase = 0, errorBase = 0, major = 0, minor = 0;
        if (!XTestQueryExtension(m_display, &eventBase, &errorBase, &major, &minor))
            throw EditorError("the X display has no XTest extension");
        // The meaning of the numbers depends on the gesture, in the order ParseGuiCommand pushes
        // them. A drag has x and y of the start, x and y of the end, then the steps.
        const std::vector<int32_t>& n = command.gui;
        switch (command.gesture) {
            case Gesture::Move:
                MoveTo(n[0], n[1]);
                break;
            case Gesture::Press:
            case Gesture::Release:
                // Carries no position: the button acts where the pointer is, so a script moves
                // there first.
                XTestFakeButtonEvent(m_display, static_cast<unsigned>(n[0]), command.gesture == Gesture::Press, 0);
                Deliver();
                break;
            case Gesture::Drag: {
                MoveTo(n[0], n[1]);
                XTestFakeButtonEvent(m_display, 1, True, 0);
                Deliver();
                const int steps = n[4];
                // Multiplying before dividing makes the last step land exactly on the end point.
                // From 10 to 20 in 4 steps the pointer goes to 12, 15, 17 and 20. The parser lets
                // no step count below 1 through, which keeps the division valid.
                for (int step = 1; step <= steps; ++step)
                    MoveTo(n[0] + (n[2] - n[0]) * step / steps, n[1] + (n[3] - n[1]) * step / steps);
                XTestFakeButtonEvent(m_display, 1, False, 0);
                Deliver();
                break;
            }
            case Gesture::Wheel: {
                // Buttons 4 and 5: one press and release a notch, away from the user first.
                const unsigned button = n[0] >= 0 ? 4 : 5;
                // The sign picks the button and the size gives the count: -3 clicks button 5 three
                // times, 0 sends nothing. Each notch is delivered before the next.
                for (int notch = 0; notch < std::abs(n[0]); ++notch) {
                    XTestFakeButtonEvent(m_display, button, True, 0);
                    XTestFakeButtonEvent(m_display, button, False, 0);
                    Deliver();
                }
                break;
            }
            case Gesture::Key: {
                const KeySym symbol = XStringToKeysym(command.text.c_str());
                // Two ways to fail end in code 0: a name X does not know, and a keysym that no key
                // of this keyboard gives.
                const KeyCode code = symbol == NoSymbol ? 0 : XKeysymToKeycode(m_display, symbol);
                if (code == 0)
                    throw EditorError("no key for \"" + command.text + "\"");
                XTestFakeKeyEvent(m_display, code, True, 0);
                XTestFakeKeyEvent(m_display, code, False, 0);
                Deliver();
                break;
            }
        }
    }

    void Report() override {
        const std::vector<ChildWindow> children = Children();
        std::printf("editor children: %zu\n", children.size());
        for (size_t i = 0; i < children.size(); ++i)
            std::printf("  child %zu: %dx%d %s\n", i + 1, children[i].width, children[i].height,
                        children[i].mapped ? "mapped" : "unmapped");
        if (!m_options.screenshotPath.empty()) {
            // Uses the current size, so a screenshot after a resize covers the new area. A failed
            // request gives null here, since the error handler lets the process go on.
            XImage* image = XGetImage(m_display, m_window, 0, 0, static_cast<unsigned>(m_width),
                                      static_cast<unsigned>(m_height), AllPlanes, ZPixmap);
            if (image == nullptr)
                throw EditorError("cannot read the window's pixels");
            // The XImage has no owner that frees it, so a failed encoding or write must destroy it
            // before the exception goes on.
            try {
                WriteUserFile(m_options.screenshotPath, EncodePng(m_options.screenshotPath, image, m_width, m_height));
            } catch (...) {
                XDestroyImage(image);
                throw;
            }
            XDestroyImage(image);
            std::printf("screenshot: %s\n", m_options.screenshotPath.c_str());
        }
    }

    void Close() override {
        // Then waits in up to 20 rounds with pauses of 10 ms, about 200 ms in all, for the
        // children to go. The first look comes before any pause. Children that remain are not an
        // error; the count printed at the end shows them.
        m_host.Dispatch(effEditClose);
        // The plug-in takes its window down through its own connection.
        for (int round = 0; round < 20; ++round) {
            Pump();
            XSync(m_display, False);
            if (Children().empty())
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::printf("editor children after close: %zu\n", Children().size());
    }

private:
    // The pointer to a point of our window's client area, then delivered.
    void MoveTo(int x, int y) {
        int rootX = x, rootY = y;
        Window child = 0;
        // XTest wants root coordinates. They are worked out anew for each move, so a window that
        // has been moved in between is still hit at the right point. The -1 below means the screen
        // the pointer is on.
        XTranslateCoordinates(m_display, m_window, DefaultRootWindow(m_display), x, y, &rootX, &rootY, &child);
        XTestFakeMotionEvent(m_display, -1, rootX, rootY, 0);
        Deliver();
    }

    // The server has the events once XSync returns; the plug-in's idle then
    // handles what reached its window.
    void Deliver() {
        XSync(m_display, False);
        Pump();
    }

    // Called by the host with the session as context. A size that is not positive is refused and
    // changes nothing; otherwise the size is kept for the screenshot, and XFlush sends the request
    // without waiting for the server.
    static bool SizeWindow(void* context, int32_t width, int32_t height) {
        auto* self = static_cast<X11EditorSession*>(context);
        if (width <= 0 || height <= 0)
            return false;
        self->m_width = width;
        self->m_height = height;
        XResizeWindow(self->m_display, self->m_window, static_cast<unsigned>(width), static_cast<unsigned>(height));
        XFlush(self->m_display);
        return true;
    }

    std::vector<ChildWindow> Children() {
        XSync(m_display, False);
        Window root = 0;
        Window parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        std::vector<ChildWindow> result;
        // A failed query looks the same as a window without children.
        if (XQueryTree(m_display, m_window, &root, &parent, &children, &count) == 0)
            return result;
        for (unsigned i = 0; i < count; ++i) {
            XWindowAttributes attributes;
            // A child may vanish after the query; it is then left out of the list. Mapped speaks
            // of the child's own state, so one whose parent is hidden still counts as mapped.
            if (XGetWindowAttributes(m_display, children[i], &attributes) != 0)
                result.push_back({attributes.width, attributes.height, attributes.map_state != IsUnmapped});
        }
        if (children != nullptr)
            XFree(children);
        return result;
    }

    // Both are references: the host and the options must outlive the session.
    PluginHost& m_host;
    const HostOptions& m_options;
    Display* m_display = nullptr;
    Window m_window = 0;
    int m_width = 0;
    int m_height = 0;
};

}  // namespace

std::unique_ptr<EditorSession> MakeEditorSession(PluginHost& host, const HostOptions& options) {
    return std::make_unique<X11EditorSession>(host, options);
}
