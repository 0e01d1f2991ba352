// Answers to libxwiimote's monitor and interface calls with remotes that a
// test adds, removes and feeds with events of any values. LED and rumble
// calls go to the call log.
#include <xwiimote.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "FakeLibrary.h"

// Keeps one table of scripted remotes for the process and answers the library's C calls from it. A
// test adds a remote and queues events on it; the code under test lists paths through a monitor,
// opens one with xwii_iface_new and drains the queue through xwii_iface_dispatch. Handles carry no
// device state: a monitor is a list of paths taken when it is made, and an interface is only a
// remote's number, looked up again when a call needs the remote.
struct xwii_monitor {
    std::vector<std::string> paths;
    size_t next = 0;
};

struct xwii_iface {
    int remote;
};

namespace {

struct Remote {
    bool present = true;
    std::deque<xwii_event> events;
};

std::map<int, Remote>& Remotes() {
    static std::map<int, Remote> remotes;
    return remotes;
}

int g_nextRemote = 1;
// The Nunchuk key event of later library versions (Debian's header lacks it).
constexpr unsigned kEventNunchukKey = 10;

std::string PathOf(int remote) { return "/fake/wiimote/" + std::to_string(remote); }

}  // namespace

extern "C" {

__attribute__((visibility("default"))) TkFakeControl* tkfake_xwiimote_control() { return tkfake::Control(); }

// A new remote; its number names it in the log.
__attribute__((visibility("default"))) int tkfake_xwiimote_add() {
    const int remote = g_nextRemote++;
    Remotes()[remote] = Remote{};
    return remote;
}

// The entry and its queue stay in the table, so an interface that is already open can still read
// what was queued. New monitors, xwii_iface_new and xwii_iface_open stop accepting the remote.
__attribute__((visibility("default"))) void tkfake_xwiimote_remove(int remote) { Remotes()[remote].present = false; }

// values: a key event's code and state, or x, y, z of up to four points.
__attribute__((visibility("default"))) void tkfake_xwiimote_queue(int remote, unsigned type, const int32_t* values,
                                                                  int count) {
    xwii_event event{};
    event.type = type;
    if (type == XWII_EVENT_KEY || type == kEventNunchukKey) {
        event.v.key.code = count > 0 ? static_cast<unsigned>(values[0]) : 0;
        event.v.key.state = count > 1 ? static_cast<unsigned>(values[1]) : 0;
    } else {
        // Value i goes to point i / 3, field i % 3, so index 7 is y of point 2. Values past the
        // twelfth are dropped, and fields without a value keep the zero from event{}.
        for (int i = 0; i < count && i < 12; ++i) {
            int32_t* fields[] = {&event.v.abs[i / 3].x, &event.v.abs[i / 3].y, &event.v.abs[i / 3].z};
            *fields[i % 3] = values[i];
        }
    }
    Remotes()[remote].events.push_back(event);
}

__attribute__((visibility("default"))) void tkfake_xwiimote_clear() {
    Remotes().clear();
    g_nextRemote = 1;
    tkfake::Reset();
}

__attribute__((visibility("default"))) xwii_monitor* xwii_monitor_new(bool, bool) {
    auto* monitor = new xwii_monitor;
    // A remote added after this loop shows up only in a new monitor. Paths come in ascending
    // number, the map's order.
    for (const auto& [id, remote] : Remotes()) {
        if (remote.present)
            monitor->paths.push_back(PathOf(id));
    }
    return monitor;
}

__attribute__((visibility("default"))) char* xwii_monitor_poll(xwii_monitor* monitor) {
    if (monitor->next >= monitor->paths.size())
        return nullptr;
    // The caller owns the returned path and releases it with free(), hence strdup rather than a
    // pointer into the vector.
    return strdup(monitor->paths[monitor->next++].c_str());
}

__attribute__((visibility("default"))) void xwii_monitor_unref(xwii_monitor* monitor) { delete monitor; }

__attribute__((visibility("default"))) int xwii_iface_new(xwii_iface** dev, const char* path) {
    for (const auto& [id, remote] : Remotes()) {
        if (remote.present && PathOf(id) == path) {
            *dev = new xwii_iface{id};
            tkfake::Record("new(" + std::to_string(id) + ")");
            return 0;
        }
    }
    return -ENODEV;
}

__attribute__((visibility("default"))) void xwii_iface_unref(xwii_iface* dev) {
    tkfake::Record("unref(" + std::to_string(dev->remote) + ")");
    delete dev;
}

__attribute__((visibility("default"))) int xwii_iface_open(xwii_iface* dev, unsigned int ifaces) {
    // Setting "nunchuk" to 0 fails every open whose mask includes the Nunchuk, even when it asks
    // for other interfaces too.
    if ((ifaces & XWII_IFACE_NUNCHUK) != 0 && tkfake::Value("nunchuk", 1) == 0)
        return -ENODEV;
    return Remotes()[dev->remote].present ? 0 : -ENODEV;
}

__attribute__((visibility("default"))) void xwii_iface_close(xwii_iface*, unsigned int) {}

__attribute__((visibility("default"))) int xwii_iface_get_fd(xwii_iface*) { return -1; }

__attribute__((visibility("default"))) int xwii_iface_watch(xwii_iface*, bool) { return 0; }

__attribute__((visibility("default"))) int xwii_iface_dispatch(xwii_iface* dev, xwii_event* ev, size_t size) {
    Remote& remote = Remotes()[dev->remote];
    // The queue is checked before presence, so events queued before a removal are still delivered
    // and -ENODEV follows them.
    if (!remote.events.empty()) {
        // The caller's size limits the copy, so a smaller buffer is not overrun.
        std::memcpy(ev, &remote.events.front(), std::min(size, sizeof(xwii_event)));
        remote.events.pop_front();
        return 0;
    }
    // A removed remote's reads fail, as the kernel's do.
    if (!remote.present)
        return -ENODEV;
    return -EAGAIN;
}

__attribute__((visibility("default"))) int xwii_iface_rumble(xwii_iface* dev, bool on) {
    tkfake::Record("rumble(" + std::to_string(dev->remote) + "," + (on ? "1" : "0") + ")");
    return 0;
}

__attribute__((visibility("default"))) int xwii_iface_set_led(xwii_iface* dev, unsigned int led, bool state) {
    tkfake::Record("led(" + std::to_string(dev->remote) + "," + std::to_string(led) + "," + (state ? "1" : "0") +
                   ")");
    return 0;
}
}
