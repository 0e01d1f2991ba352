/*
 * Finds a remote through the library's monitor, opens its interfaces and turns the driver's events
 * into one WiimoteState. Connect claims a device path in a set shared by all WiimoteRemote
 * objects, and Release gives it back. Between the two, the owner calls Refresh regularly; it
 * drains the pending events into m_state and passes acceleration through the tilt estimators. A
 * failing read or a removal event makes Refresh release the device and set m_lost, so the owner
 * can tell a loss from its own Disconnect. Library functions are fetched by table index at each
 * use.
 */
#include "platform/wiimote/WiimoteRemote.h"

#include <xwiimote.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <set>

#include "platform/dynlib/DeviceLibraries.h"

namespace {

// Same order as the library's entry point table.
enum Entry {
    // The numbers index the entry point table, and each use casts the result to one function's
    // type. An entry inserted or moved here alone would call a function through the wrong
    // signature.
    kMonitorNew,
    kMonitorPoll,
    kMonitorUnref,
    kIfaceNew,
    kIfaceUnref,
    kIfaceOpen,
    kIfaceClose,
    kIfaceGetFd,
    kIfaceWatch,
    kIfaceDispatch,
    kIfaceRumble,
    kIfaceSetLed,
};

// Null when the library cannot be bound. Connect tests for that; the other methods use the result
// directly, relying on m_iface being set only after a successful bind.
OptionalLibrary* Library() {
    OptionalLibrary& library = GetDeviceLibrary(DeviceLibrary::XWiimote);
    return library.Bind() ? &library : nullptr;
}

// Paths held by connected objects, so that two components take two remotes.
std::set<std::string>& HeldPaths() {
    // The set has no lock, so Connect, Disconnect, Refresh and destruction of all remotes belong
    // on one thread.
    static std::set<std::string> paths;
    return paths;
}

// The driver's accelerometer units per g.
constexpr float kAccelPerG = 100.0f;
constexpr float kStickFull = 100.0f;

float Finite(float value) { return std::isfinite(value) ? value : 0.0f; }

// Debian's header (library version 2) predates the Nunchuk events and the
// removal event; later versions of the library deliver them with these
// numbers. A removed remote also shows as a failing read.
constexpr unsigned kEventNunchukKey = 10;
constexpr unsigned kEventNunchukMove = 11;
constexpr unsigned kEventGone = 16;
constexpr unsigned kKeyC = 19;
constexpr unsigned kKeyZ = 20;

// Indexed by key code, giving the bit position in the button word. Up has code 2 and maps to bit 3
// (0x0008); home has code 8 and maps to bit 15 (0x8000).
constexpr int kButtonBits[] = {
    // In the order of the driver's key codes left ... two.
    0,
    1,
    3,
    2,
    11,
    10,
    4,
    12,
    15,
    9,
    8,
};

}  // namespace

// Divides each axis by the vector's length, so only the direction counts. For (0, 0.5, 0.866) the
// length is 1, pitch is asin(0.5) = 30 degrees and roll is 0.
void TiltFromAcceleration(float x, float y, float z, float& pitch, float& roll) {
    constexpr float kDegrees = 57.29577951308232f;
    const float length = std::sqrt(x * x + y * y + z * z);
    // Written as a negated comparison so that NaN also lands here, along with a zero vector that
    // could not be divided by.
    if (!(length > 0.0f) || !std::isfinite(length)) {
        pitch = roll = 0.0f;
        return;
    }
    // Rounding can push the ratio just past 1, where asin would return NaN; the clamp prevents
    // that.
    pitch = std::asin(std::clamp(y / length, -1.0f, 1.0f)) * kDegrees;
    roll = std::asin(std::clamp(x / length, -1.0f, 1.0f)) * kDegrees;
}

// While the remote is being moved, pitch and roll keep their last values. The limits on the square
// correspond to about 0.89 to 1.10 g. After a jolt, the first calm reading only sets
// restingBefore, and the second one updates the angles.
void TiltEstimator::Update(float x, float y, float z, float& pitch, float& roll) {
    const float square = x * x + y * y + z * z;
    const bool resting = square >= 0.8f && square <= 1.2f;
    if (resting && restingBefore)
        TiltFromAcceleration(x, y, z, pitch, roll);
    restingBefore = resting;
}

// Raw 0 gives 1, 508 gives 0.5, and 1016 up to 1023 clamp to 0.
float IrX(int32_t raw) { return std::clamp(1.0f - static_cast<float>(raw) / 1016.0f, 0.0f, 1.0f); }

// Raw 380 gives 0.5; 760 and above clamp to 1.
float IrY(int32_t raw) { return std::clamp(static_cast<float>(raw) / 760.0f, 0.0f, 1.0f); }

WiimoteRemote::~WiimoteRemote() { Disconnect(); }

bool WiimoteRemote::Connect() {
    if (m_iface != nullptr)
        return true;
    OptionalLibrary* library = Library();
    if (library == nullptr)
        return false;
    auto monitorNew = library->EntryPoint<decltype(&xwii_monitor_new)>(kMonitorNew);
    auto monitorPoll = library->EntryPoint<decltype(&xwii_monitor_poll)>(kMonitorPoll);
    auto monitorUnref = library->EntryPoint<decltype(&xwii_monitor_unref)>(kMonitorUnref);
    auto ifaceNew = library->EntryPoint<decltype(&xwii_iface_new)>(kIfaceNew);
    auto ifaceUnref = library->EntryPoint<decltype(&xwii_iface_unref)>(kIfaceUnref);
    auto ifaceOpen = library->EntryPoint<decltype(&xwii_iface_open)>(kIfaceOpen);
    // Without hotplug monitoring, the monitor lists the devices present now and then returns null,
    // which ends the loop below.
    xwii_monitor* monitor = monitorNew(false, false);
    if (monitor == nullptr)
        return false;
    while (char* path = monitorPoll(monitor)) {
        const std::string name = path;
        // The path is allocated by the library and belongs to the caller. It is copied first
        // because the name is needed after the free.
        std::free(path);
        // Once a remote is taken the loop keeps running, but only to fetch and free the remaining
        // paths.
        if (m_iface != nullptr || HeldPaths().count(name) != 0)
            continue;
        xwii_iface* iface = nullptr;
        if (ifaceNew(&iface, name.c_str()) != 0 || iface == nullptr)
            continue;
        if (ifaceOpen(iface, XWII_IFACE_CORE | XWII_IFACE_ACCEL | XWII_IFACE_IR | XWII_IFACE_WRITABLE) != 0) {
            // A device that refuses the core interfaces is dropped and the next one tried; nothing
            // has been stored in the object yet.
            ifaceUnref(iface);
            continue;
        }
        // The Nunchuk is optional; it may be plugged in later.
        m_nunchukOpen = ifaceOpen(iface, XWII_IFACE_NUNCHUK) == 0;
        // Asks for watch events, on which Refresh tries again to open a Nunchuk.
        library->EntryPoint<decltype(&xwii_iface_watch)>(kIfaceWatch)(iface, true);
        m_iface = iface;
        m_path = name;
        HeldPaths().insert(name);
    }
    monitorUnref(monitor);
    m_lost = false;
    // A new connection starts without old buttons, angles or rest history.
    m_state = {};
    m_tilt = {};
    m_nunchukTilt = {};
    return m_iface != nullptr;
}

// Shared by Disconnect and Refresh. It leaves m_lost and m_state alone, so the last state stays
// readable, and a second call does nothing.
void WiimoteRemote::Release() {
    if (m_iface == nullptr)
        return;
    OptionalLibrary* library = Library();
    library->EntryPoint<decltype(&xwii_iface_close)>(kIfaceClose)(m_iface, XWII_IFACE_ALL);
    library->EntryPoint<decltype(&xwii_iface_unref)>(kIfaceUnref)(m_iface);
    // Must come before m_path is cleared, or the path would stay held and no object could connect
    // to that remote again.
    HeldPaths().erase(m_path);
    m_iface = nullptr;
    m_path.clear();
}

void WiimoteRemote::Disconnect() {
    Release();
    m_lost = false;
}

void WiimoteRemote::SetLeds(uint8_t bits) {
    if (m_iface == nullptr)
        return;
    auto setLed = Library()->EntryPoint<decltype(&xwii_iface_set_led)>(kIfaceSetLed);
    // Bit 0 is LED 1, as the library counts from 1. All four are written each time: 0x5 lights
    // LEDs 1 and 3 and turns 2 and 4 off. Higher bits are ignored.
    for (unsigned led = 0; led < 4; ++led)
        setLed(m_iface, XWII_LED(led + 1), (bits >> led & 1) != 0);
}

void WiimoteRemote::SetRumble(bool on) {
    if (m_iface != nullptr)
        Library()->EntryPoint<decltype(&xwii_iface_rumble)>(kIfaceRumble)(m_iface, on);
}

bool WiimoteRemote::Refresh() {
    if (m_iface == nullptr)
        return false;
    auto dispatch = Library()->EntryPoint<decltype(&xwii_iface_dispatch)>(kIfaceDispatch);
    bool changed = false;
    xwii_event event{};
    // Bounded: a flood of events cannot hold the GUI thread.
    for (int i = 0; i < 256; ++i) {
        const int result = dispatch(m_iface, &event, sizeof event);
        // The queue is empty, which is the normal end. Events beyond the limit of 256 stay queued
        // for the next call.
        if (result == -EAGAIN)
            break;
        if (result != 0 || event.type == kEventGone) {
            // Returns at once because m_iface is now null and must not reach dispatch again. The
            // result is true so that the caller notices the change.
            Release();
            m_lost = true;
            return true;
        }
        changed = true;
        const xwii_event_abs* abs = event.v.abs;
        switch (event.type) {
            case XWII_EVENT_KEY:
                // Codes beyond the table are skipped. A nonzero state, which includes key repeat,
                // keeps the bit set.
                if (event.v.key.code < std::size(kButtonBits)) {
                    const auto bit = static_cast<uint16_t>(1u << kButtonBits[event.v.key.code]);
                    m_state.buttons = static_cast<uint16_t>(event.v.key.state != 0 ? m_state.buttons | bit
                                                                                   : m_state.buttons & ~bit);
                }
                break;
            case XWII_EVENT_ACCEL:
                m_state.accelX = Finite(static_cast<float>(abs[0].x) / kAccelPerG);
                m_state.accelY = Finite(static_cast<float>(abs[0].y) / kAccelPerG);
                m_state.accelZ = Finite(static_cast<float>(abs[0].z) / kAccelPerG);
                // The angles are passed by reference and change only if the estimator finds the
                // remote at rest.
                m_tilt.Update(m_state.accelX, m_state.accelY, m_state.accelZ, m_state.pitch, m_state.roll);
                break;
            case XWII_EVENT_IR:
                for (int dot = 0; dot < 4; ++dot) {
                    WiimoteState::Dot& target = m_state.dots[dot];
                    target.visible = xwii_event_ir_is_valid(&abs[dot]);
                    // An unseen dot reads as 0, 0, so visible must be checked before its position
                    // is used.
                    target.x = target.visible ? IrX(abs[dot].x) : 0.0f;
                    target.y = target.visible ? IrY(abs[dot].y) : 0.0f;
                }
                break;
            case kEventNunchukKey:
                if (event.v.key.code == kKeyC)
                    m_state.nunchukC = event.v.key.state != 0;
                else if (event.v.key.code == kKeyZ)
                    m_state.nunchukZ = event.v.key.state != 0;
                break;
            case kEventNunchukMove:
                // abs[0] is the stick and abs[1] the acceleration. A stick value of 50 gives 0.5,
                // and 120 clamps to 1.
                m_state.stickX = std::clamp(static_cast<float>(abs[0].x) / kStickFull, -1.0f, 1.0f);
                m_state.stickY = std::clamp(static_cast<float>(abs[0].y) / kStickFull, -1.0f, 1.0f);
                m_state.nunchukAccelX = Finite(static_cast<float>(abs[1].x) / kAccelPerG);
                m_state.nunchukAccelY = Finite(static_cast<float>(abs[1].y) / kAccelPerG);
                m_state.nunchukAccelZ = Finite(static_cast<float>(abs[1].z) / kAccelPerG);
                m_nunchukTilt.Update(m_state.nunchukAccelX, m_state.nunchukAccelY, m_state.nunchukAccelZ,
                                     m_state.nunchukPitch, m_state.nunchukRoll);
                break;
            case XWII_EVENT_WATCH:
                if (!m_nunchukOpen)
                    m_nunchukOpen = Library()->EntryPoint<decltype(&xwii_iface_open)>(kIfaceOpen)(
                                        m_iface, XWII_IFACE_NUNCHUK) == 0;
                break;
            default:
                break;
        }
    }
    return changed;
}
