/*
 * Fetches clipboard data by acting as a small X client of its own. Each public function opens a
 * display connection, creates a window that is never mapped, and lets a Reader ask the selection's
 * owner for one format after another. The owner answers by writing a property on that window,
 * which the Reader takes and deletes, piece by piece if the owner sends increments. Calls block
 * while they wait.
 */
#include "platform/win/ClipboardX11.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <chrono>
#include <climits>
#include <memory>

namespace {

// No picture within the caps comes near this; an owner that sends more is refused.
constexpr size_t kMaxClipboardBytes = size_t{512} * 1024 * 1024;
// Applies to each wait, not to the whole transfer, so every further piece gets a fresh three
// seconds.
constexpr auto kAnswerTime = std::chrono::seconds(3);

struct DisplayCloser {
    void operator()(Display* display) const { XCloseDisplay(display); }
};

class Reader {
public:
    Reader(Display* display, Window window) : m_display(display), m_window(window) {
        m_property = XInternAtom(display, "TESSARK_CLIPBOARD", False);
        m_incremental = XInternAtom(display, "INCR", False);
    }

    // One complete request for one format. False covers refusal, silence and empty data alike, so
    // the caller can simply try the next format.
    bool Read(Atom target, std::vector<uint8_t>& bytes) {
        const Atom clipboard = XInternAtom(m_display, "CLIPBOARD", False);
        XConvertSelection(m_display, clipboard, target, m_property, m_window, CurrentTime);
        XEvent event;
        // A property of None is the reply when there is no owner or it cannot convert to this
        // target.
        if (!WaitFor(SelectionNotify, event) || event.xselection.property == None)
            return false;
        Atom type = None;
        if (!TakeProperty(bytes, type))
            return false;
        if (type != m_incremental)
            return !bytes.empty();
        // Increments: each new value of the property is the next piece; an empty one ends.
        bytes.clear();
        for (;;) {
            if (!WaitFor(PropertyNotify, event))
                return false;
            // Our own deletions also raise PropertyNotify, with state PropertyDelete; they are
            // skipped here.
            if (event.xproperty.atom != m_property || event.xproperty.state != PropertyNewValue)
                continue;
            std::vector<uint8_t> piece;
            if (!TakeProperty(piece, type))
                return false;
            if (piece.empty())
                return !bytes.empty();
            if (bytes.size() + piece.size() > kMaxClipboardBytes)
                return false;
            bytes.insert(bytes.end(), piece.begin(), piece.end());
        }
    }

private:
    // Discards every event that does not match. This also removes the notice for the "INCR"
    // announcement, which comes before SelectionNotify and would otherwise look like the first
    // piece.
    bool WaitFor(int kind, XEvent& event) {
        const auto deadline = std::chrono::steady_clock::now() + kAnswerTime;
        for (;;) {
            // XPending also flushes queued requests, so the conversion request gets sent. It must
            // run before poll, since events Xlib has already read no longer show on the socket.
            while (XPending(m_display) > 0) {
                XNextEvent(m_display, &event);
                if (event.type == kind && event.xany.window == m_window)
                    return true;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return false;
            pollfd watched{ConnectionNumber(m_display), POLLIN, 0};
            poll(&watched, 1, static_cast<int>(left.count()));
        }
    }

    // Reads and deletes the property (deleting asks an incremental owner for more).
    bool TakeProperty(std::vector<uint8_t>& bytes, Atom& type) {
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        // The length exceeds any real property, so one call takes it whole; the server deletes a
        // property only when nothing is left unread.
        if (XGetWindowProperty(m_display, m_window, m_property, 0, LONG_MAX / 4, True, AnyPropertyType, &type, &format,
                               &count, &after, &data) != Success)
            return false;
        std::unique_ptr<unsigned char, int (*)(void*)> owned(data, XFree);
        // Tested before the format, because the announcement is not 8-bit data. Only the type
        // matters to Read, so bytes stays untouched.
        if (type == m_incremental)
            return true;
        if (format != 8 || count > kMaxClipboardBytes)
            return false;
        bytes.assign(data, data + count);
        return true;
    }

    Display* m_display;
    Window m_window;
    Atom m_property;
    Atom m_incremental;
};

}  // namespace

bool ReadX11ClipboardImage(std::vector<uint8_t>& bytes) {
    bytes.clear();
    std::unique_ptr<Display, DisplayCloser> display(XOpenDisplay(nullptr));
    if (!display)
        return false;
    const Window window =
        XCreateSimpleWindow(display.get(), DefaultRootWindow(display.get()), 0, 0, 1, 1, 0, 0, 0);
    // Needed before the first Read: without this mask no PropertyNotify arrives and increments
    // would time out.
    XSelectInput(display.get(), window, PropertyChangeMask);
    Reader reader(display.get(), window);
    bool read = false;
    for (const char* type : {"image/png", "image/bmp"}) {
        if (reader.Read(XInternAtom(display.get(), type, False), bytes)) {
            read = true;
            break;
        }
    }
    XDestroyWindow(display.get(), window);
    return read;
}

bool ReadX11ClipboardText(std::string& utf8) {
    utf8.clear();
    std::unique_ptr<Display, DisplayCloser> display(XOpenDisplay(nullptr));
    if (!display)
        return false;
    const Window window =
        XCreateSimpleWindow(display.get(), DefaultRootWindow(display.get()), 0, 0, 1, 1, 0, 0, 0);
    XSelectInput(display.get(), window, PropertyChangeMask);
    Reader reader(display.get(), window);
    std::vector<uint8_t> bytes;
    bool read = reader.Read(XInternAtom(display.get(), "UTF8_STRING", False), bytes);
    if (read) {
        utf8.assign(bytes.begin(), bytes.end());
    } else if ((read = reader.Read(XA_STRING, bytes))) {
        for (uint8_t byte : bytes) {
            if (byte < 0x80) {
                utf8 += static_cast<char>(byte);
            } else {
                // Latin-1 values equal their code points, so two bytes suffice: 0xE9 becomes 0xC3
                // 0xA9.
                utf8 += static_cast<char>(0xC0 | (byte >> 6));
                utf8 += static_cast<char>(0x80 | (byte & 0x3F));
            }
        }
    }
    XDestroyWindow(display.get(), window);
    return read;
}
