// A fake libphidget21.so.0: every call the device components bind, over
// devices that a test adds by class, serial, id and version. Opening a handle
// attaches a matching device; attach, detach and device events reach the
// handlers from a thread of the fake, as the real library calls them. Close
// waits for a handler in progress and drops the handle's queued events, so no
// handler runs after it. Every call is logged with its arguments (not the
// handle, nor result addresses); any call can be made to fail with a code.
#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "FakeLibrary.h"
#include "components/hardware/phidgets/PhidgetsApi.h"

// Turns each entry of TK_PHIDGETS_CALLS into an exported function that ends in Create, Open or
// Call, where it is logged and gets its scripted failure or values. TryAttach pairs open handles
// with devices; attach, detach and fired events pass through Queue to a single worker thread,
// which runs the handler registered under the event's name. `lock` guards the state, and
// `dispatch`, always taken first, is held while a handler runs. Close and delete take both, so
// they must not be called from inside a handler.
#define TKFAKE_EXPORT __attribute__((visibility("default")))

namespace {

struct Event {
    PhidgetHandle handle = nullptr;
    std::string handler;  // the registering call's name
    // Looked up in the handle's handlers only when the event is dispatched, so a handler
    // registered after the event was queued still receives it.
    std::vector<double> values;
    std::vector<unsigned char> data;
    // Separates "no record", passed to a learn handler as null, from a record that is all zeros.
    bool hasInfo = false;
    PhidgetIrCodeInfo info{};
};

using Invoker = std::function<void(PhidgetHandle, const Event&)>;

struct Device {
    std::string cls;
    int serial = 0;
    int id = 0;
    int version = 0;
    // A detach clears this but leaves owner set, which is how a reattach finds the same handle
    // again.
    bool present = true;
    PhidgetHandle owner = nullptr;
};

}  // namespace

// What a PhidgetHandle points to: made by Create and freed by the CPhidget_delete branch of Call.
struct PhidgetDevice {
    std::string cls;
    bool open = false;
    // -1 accepts a device with any serial.
    int serial = -1;
    Device* attached = nullptr;
    // Keyed by the registering call's name, so registering again replaces the earlier handler.
    std::map<std::string, Invoker> handlers;
};

namespace {

struct Fake {
    std::mutex dispatch;  // held while a handler runs; taken before `lock`
    std::mutex lock;
    std::condition_variable changed;
    std::deque<Event> events;
    // True from taking an event off the queue until its handler has returned. Flush needs it
    // because the queue is already empty while the last handler runs.
    bool busy = false;
    // Held by pointer so that devices keep their address as the vector grows; handles refer to
    // them with raw pointers.
    std::vector<std::unique_ptr<Device>> devices;
    std::map<std::string, double> values;
    std::map<std::string, int> failures;
    std::thread worker;
    bool started = false;
};

Fake& F() {
    static Fake* fake = new Fake;  // the worker outlives static destruction
    return *fake;
}

// Values missing from an event read as 0, so a test may fire fewer than the handler takes.
double Value(const std::vector<double>& values, size_t i) { return i < values.size() ? values[i] : 0.0; }

// `dispatch` is held from before an event is taken until its handler returns, so a close cannot
// slip in between and free the handle.
void RunWorker() {
    Fake& fake = F();
    for (;;) {
        std::unique_lock dispatch(fake.dispatch);
        Event event;
        Invoker invoker;
        {
            std::unique_lock lock(fake.lock);
            // Reached again only after the previous handler has returned, so this is where the
            // event counts as done and a waiting flush is woken.
            fake.busy = false;
            fake.changed.notify_all();
            if (fake.events.empty()) {
                // Released before sleeping, or a close would block for as long as the queue stays
                // empty. After waking, the loop starts over instead of taking the event here,
                // because `dispatch` must be locked before `lock`.
                dispatch.unlock();
                fake.changed.wait(lock, [&] { return !fake.events.empty(); });
                lock.unlock();
                continue;
            }
            event = std::move(fake.events.front());
            fake.events.pop_front();
            fake.busy = true;
            // The invoker is copied out so the handler runs without `lock` and can call back into
            // getters, which take it. An event without a registered handler is dropped.
            auto found = event.handle->handlers.find(event.handler);
            if (found != event.handle->handlers.end())
                invoker = found->second;
        }
        if (invoker)
            invoker(event.handle, event);
    }
}

// Caller holds fake.lock.
void Queue(Event event) {
    Fake& fake = F();
    // The worker starts with the first event. It waits for `lock` until the caller lets go, so it
    // sees the event pushed below.
    if (!fake.started) {
        fake.started = true;
        fake.worker = std::thread(RunWorker);
        fake.worker.detach();
    }
    fake.events.push_back(std::move(event));
    fake.changed.notify_all();
}

// Caller holds fake.lock.
void TryAttach(PhidgetHandle handle) {
    if (!handle->open || handle->attached != nullptr)
        return;
    // The first free match in the order of adding wins. Adding a device does not retry this, so
    // devices must be added before the handle is opened.
    for (auto& device : F().devices) {
        if (device->cls == handle->cls && device->present && device->owner == nullptr &&
            (handle->serial == -1 || handle->serial == device->serial)) {
            device->owner = handle;
            handle->attached = device.get();
            Queue(Event{handle, "CPhidget_set_OnAttach_Handler"});
            return;
        }
    }
}

// Caller holds fake.lock.
void Disown(PhidgetHandle handle) {
    // Frees the device for another handle to attach to.
    if (handle->attached != nullptr)
        handle->attached->owner = nullptr;
    handle->attached = nullptr;
    handle->open = false;
    // The caller also holds `dispatch`, so no handler is running; with the queued events gone too,
    // nothing refers to the handle afterwards.
    std::erase_if(F().events, [&](const Event& event) { return event.handle == handle; });
}

// Handler registration: an invoker by the handler's type.
Invoker MakeInvoker(PhidgetAttachHandler f, void* u) {
    return [f, u](PhidgetHandle h, const Event&) { f(h, u); };
}
Invoker MakeInvoker(PhidgetIntHandler f, void* u) {
    return [f, u](PhidgetHandle h, const Event& e) { f(h, u, static_cast<int>(Value(e.values, 0))); };
}
Invoker MakeInvoker(PhidgetIntIntHandler f, void* u) {
    return [f, u](PhidgetHandle h, const Event& e) {
        f(h, u, static_cast<int>(Value(e.values, 0)), static_cast<int>(Value(e.values, 1)));
    };
}
Invoker MakeInvoker(PhidgetIntDoubleHandler f, void* u) {
    return [f, u](PhidgetHandle h, const Event& e) { f(h, u, static_cast<int>(Value(e.values, 0)), Value(e.values, 1)); };
}
Invoker MakeInvoker(PhidgetIntInt64Handler f, void* u) {
    return [f, u](PhidgetHandle h, const Event& e) {
        // The value travels as a double, so whole numbers are exact only up to 2^53.
        f(h, u, static_cast<int>(Value(e.values, 0)), static_cast<long long>(Value(e.values, 1)));
    };
}
Invoker MakeInvoker(PhidgetIntIntIntHandler f, void* u) {
    return [f, u](PhidgetHandle h, const Event& e) {
        f(h, u, static_cast<int>(Value(e.values, 0)), static_cast<int>(Value(e.values, 1)),
          static_cast<int>(Value(e.values, 2)));
    };
}
// Values: eleven a sample (nine doubles, seconds, microseconds); none passes
// no array at all.
Invoker MakeInvoker(PhidgetSpatialHandler f, void* u) {
    return [f, u](PhidgetHandle h, const Event& e) {
        // A remainder is ignored: 22 values give two samples, and so do 25.
        const size_t count = e.values.size() / 11;
        // Sized up front so the addresses collected in pointers stay valid. Both vectors end with
        // the call, so a handler must copy what it keeps.
        std::vector<PhidgetSpatialSample> samples(count);
        std::vector<PhidgetSpatialSample*> pointers;
        for (size_t i = 0; i < count; ++i) {
            const double* v = e.values.data() + 11 * i;
            for (int j = 0; j < 3; ++j) {
                samples[i].acceleration[j] = v[j];
                samples[i].angularRate[j] = v[3 + j];
                samples[i].magneticField[j] = v[6 + j];
            }
            samples[i].seconds = static_cast<int32_t>(v[9]);
            samples[i].microseconds = static_cast<int32_t>(v[10]);
            pointers.push_back(&samples[i]);
        }
        f(h, u, count == 0 ? nullptr : pointers.data(), static_cast<int>(count));
    };
}
// Copies the data and adds zeros, at least one and up to kPhidgetIrMaxData + 1 bytes in total, so
// a handler that reads the full buffer size or looks for a terminator stays inside the array.
std::vector<unsigned char> Padded(const std::vector<unsigned char>& data) {
    std::vector<unsigned char> copy = data;
    copy.resize(std::max<size_t>(copy.size() + 1, kPhidgetIrMaxData + 1), 0);
    return copy;
}
Invoker MakeInvoker(PhidgetTagHandler f, void* u) {
    return [f, u](PhidgetHandle h, const Event& e) {
        std::vector<unsigned char> data = Padded(e.data);
        f(h, u, data.data(), static_cast<int>(Value(e.values, 0)));
    };
}
Invoker MakeInvoker(PhidgetPositionHandler f, void* u) {
    return [f, u](PhidgetHandle h, const Event& e) { f(h, u, Value(e.values, 0), Value(e.values, 1), Value(e.values, 2)); };
}
Invoker MakeInvoker(PhidgetIrCodeHandler f, void* u) {
    return [f, u](PhidgetHandle h, const Event& e) {
        std::vector<unsigned char> data = Padded(e.data);
        f(h, u, data.data(), static_cast<int>(Value(e.values, 0)), static_cast<int>(Value(e.values, 1)),
          static_cast<int>(Value(e.values, 2)));
    };
}
Invoker MakeInvoker(PhidgetIrLearnHandler f, void* u) {
    return [f, u](PhidgetHandle h, const Event& e) {
        std::vector<unsigned char> data = Padded(e.data);
        PhidgetIrCodeInfo info = e.info;
        f(h, u, data.data(), static_cast<int>(Value(e.values, 0)), e.hasInfo ? &info : nullptr);
    };
}

// The call's arguments as log text, and the first integer (an index).
struct Args {
    std::string text;
    bool hasIndex = false;
    int index = 0;
    // Kept from a byte-pointer argument so that a code record later in the same call can log its
    // bytes.
    unsigned char* data = nullptr;
};

void Add(Args& a, const std::string& part) {
    if (!a.text.empty())
        a.text += ",";
    a.text += part;
}
// Only this overload sets the index, and only the first time: arguments 3 and 1 log as "3,1" with
// index 3.
void Put(Args& a, int v) {
    if (!a.hasIndex) {
        a.hasIndex = true;
        a.index = v;
    }
    Add(a, std::to_string(v));
}
void Put(Args& a, long long v) { Add(a, std::to_string(v)); }
void Put(Args& a, double v) {
    char text[64];
    std::snprintf(text, sizeof(text), "%.9g", v);
    Add(a, text);
}
void Put(Args& a, unsigned char v) { Add(a, std::to_string(v)); }
// Line breaks written as \n, so one call stays one log line.
void Put(Args& a, const char* v) {
    // A null string is logged as "(null)" within the quotes.
    std::string text;
    for (const char* c = v != nullptr ? v : "(null)"; *c != 0; ++c)
        text += *c == '\n' ? std::string("\\n") : std::string(1, *c);
    Add(a, "\"" + text + "\"");
}
// Adds no log text itself. The arguments are visited left to right, so the bytes must come before
// the record that gives their bit count.
void Put(Args& a, unsigned char* v) { a.data = v; }
// A transmitted code: its bytes by the bit count (at most the library's
// buffer), then every field of the record.
void Put(Args& a, PhidgetIrCodeInfo* info) {
    if (info == nullptr) {
        Add(a, "null");
        return;
    }
    std::string hex;
    // Rounds bits up to whole bytes: 12 bits give (12 + 7) / 8 = 2.
    const int bytes = std::min((info->bitCount + 7) / 8, kPhidgetIrMaxData);
    for (int i = 0; a.data != nullptr && i < bytes; ++i) {
        char pair[4];
        std::snprintf(pair, sizeof(pair), "%02x", a.data[i]);
        hex += pair;
    }
    Add(a, hex);
    // Reads 38 consecutive 32-bit fields from bitCount on, so it relies on the layout of
    // PhidgetIrCodeInfo; reordering those fields changes the log.
    const int32_t* fields = &info->bitCount;
    for (int i = 0; i < 38; ++i)
        Add(a, std::to_string(fields[i]));
    // The mask may fill its 16 bytes without a terminator, so the length is bounded.
    Add(a, std::string(reinterpret_cast<const char*>(info->toggleMask), strnlen(reinterpret_cast<const char*>(info->toggleMask), 16)));
    Add(a, std::to_string(info->carrierFrequency));
    Add(a, std::to_string(info->dutyCycle));
}
// Catches the remaining types, such as result pointers, handlers and user data, and keeps them out
// of the log.
template <typename T>
void Put(Args&, T) {}

// The entry for the index wins over the plain name, and 0 is the fallback: with index 2, "name(2)"
// is tried before "name".
double Scripted(const std::string& name, const Args& a) {
    Fake& fake = F();
    std::lock_guard lock(fake.lock);
    if (a.hasIndex) {
        auto found = fake.values.find(name + "(" + std::to_string(a.index) + ")");
        if (found != fake.values.end())
            return found->second;
    }
    auto found = fake.values.find(name);
    return found != fake.values.end() ? found->second : 0.0;
}

// The overload picks the arguments that are results: pointers to int, long long and double are
// written, everything else falls to the empty template. The cast cuts toward zero, so 2.9 is
// written as 2.
void Out(const std::string& name, const Args& a, int* v) { *v = static_cast<int>(Scripted(name, a)); }
void Out(const std::string& name, const Args& a, long long* v) { *v = static_cast<long long>(Scripted(name, a)); }
void Out(const std::string& name, const Args& a, double* v) { *v = Scripted(name, a); }
template <typename T>
void Out(const std::string&, const Args&, T) {}

void WriteId(int* target, int id) { *target = id; }
template <typename T>
void WriteId(T, int) {}

// Call is compiled for every argument list, so the constraint limits this version to a function
// pointer plus user data; the empty one below takes all other shapes.
template <typename Fn>
requires std::is_function_v<std::remove_pointer_t<Fn>>
void Register(const std::string& name, PhidgetHandle h, Fn f, void* user) {
    std::lock_guard lock(F().lock);
    h->handlers[name] = MakeInvoker(f, user);
}
template <typename... A>
void Register(const std::string&, PhidgetHandle, A...) {}

void Open(PhidgetHandle h, int serial) {
    std::lock_guard lock(F().lock);
    h->open = true;
    h->serial = serial;
    TryAttach(h);
}

int Create(const std::string& name, PhidgetHandle* h) {
    tkfake::Record(name + "()");
    // The class is what stands between the prefix and the suffix: "CPhidgetInterfaceKit_create"
    // gives "InterfaceKit". The class passed to tkfake_phidget21_add must match it exactly.
    const std::string cls = name.substr(std::strlen("CPhidget"), name.size() - std::strlen("CPhidget") - std::strlen("_create"));
    *h = new PhidgetDevice{cls};
    return 0;
}

// Logs first, so a call that is made to fail still appears in the log but does none of its work.
template <typename... A>
int Call(const std::string& name, PhidgetHandle h, A... args) {
    Args a;
    (Put(a, args), ...);
    tkfake::Record(name + "(" + a.text + ")");
    {
        // This block ends before the close branch starts, which has to take `dispatch` before
        // `lock`.
        std::lock_guard lock(F().lock);
        auto failed = F().failures.find(name);
        if (failed != F().failures.end())
            return failed->second;
    }
    if (name == "CPhidget_close" || name == "CPhidget_delete") {
        std::lock_guard dispatch(F().dispatch);
        std::lock_guard lock(F().lock);
        Disown(h);
        if (name == "CPhidget_delete")
            delete h;
        return 0;
    }
    // The id comes from the attached device, not from the scripted values; without a device the
    // result is left untouched.
    if (name == "CPhidget_getDeviceID") {
        std::lock_guard lock(F().lock);
        if (h->attached != nullptr)
            (WriteId(args, h->attached->id), ...);
        return 0;
    }
    if (name.find("_set_On") != std::string::npos) {
        Register(name, h, args...);
        return 0;
    }
    (Out(name, a, args), ...);
    return 0;
}

template <typename... A>
int Open(const std::string& name, PhidgetHandle h, int serial, A... args) {
    // Call logs the serial and applies a scripted failure; the handle is opened only if that
    // returned 0.
    const int result = Call(name, h, serial, args...);
    if (result == 0)
        Open(h, serial);
    return result;
}

}  // namespace

extern "C" {

// params and args arrive with their own parentheses, so they paste straight into a declaration and
// a call.
#define TKFAKE_CALL(name, params, args) \
    TKFAKE_EXPORT int name params { return Dispatch##name args; }
// Each call goes to Create, Open or Call by its kind.
#define TKFAKE_KIND(name, params, args)                                                \
    template <typename... A>                                                           \
    static int Dispatch##name(A... a) {                                                \
        const std::string text = #name;                                                \
        if constexpr (sizeof...(A) == 1 && (std::is_same_v<A, PhidgetHandle*> && ...)) \
            return Create(text, a...);                                                 \
        else if (text.rfind("CPhidget_open", 0) == 0)                                  \
            return OpenAny(text, a...);                                                \
        else                                                                           \
            return Call(text, a...);                                                   \
    }
}

namespace {
template <typename... A>
int OpenAny(const std::string& name, PhidgetHandle h, int serial, A... args) {
    return Open(name, h, serial, args...);
}
// The test for an open is made on the name at run time, so its branch must compile for every call;
// this overload takes argument lists without a handle and a serial.
template <typename... A>
int OpenAny(const std::string& name, A... args) {
    return Call(name, args...);
}
// Defines the Dispatch templates, so it has to follow OpenAny and precede the exported functions
// that call them.
TK_PHIDGETS_CALLS(TKFAKE_KIND)
}  // namespace

extern "C" {

TK_PHIDGETS_CALLS(TKFAKE_CALL)

TKFAKE_EXPORT TkFakeControl* tkfake_phidget21_control() { return tkfake::Control(); }

TKFAKE_EXPORT void tkfake_phidget21_add(const char* cls, int serial, int id, int version) {
    std::lock_guard lock(F().lock);
    F().devices.push_back(std::make_unique<Device>(Device{cls, serial, id, version}));
}

// The device is unplugged: its handle hears a detach. Plugged in again with
// reattach, the same handle hears an attach.
TKFAKE_EXPORT void tkfake_phidget21_detach(int serial) {
    std::lock_guard lock(F().lock);
    for (auto& device : F().devices) {
        if (device->serial != serial || device->owner == nullptr)
            continue;
        PhidgetHandle owner = device->owner;
        // The owner stays set and the handle stays attached, so reattach can send the attach to
        // the same handle.
        device->present = false;
        Queue(Event{owner, "CPhidget_set_OnDetach_Handler"});
    }
}

TKFAKE_EXPORT void tkfake_phidget21_reattach(int serial) {
    std::lock_guard lock(F().lock);
    for (auto& device : F().devices) {
        if (device->serial == serial && device->owner != nullptr && !device->present) {
            device->present = true;
            Queue(Event{device->owner, "CPhidget_set_OnAttach_Handler"});
        }
    }
}

// An event for the handler that the handle owning the device registered
// under the call `handler` (for example "CPhidgetInterfaceKit_set_OnSensorChange_Handler").
TKFAKE_EXPORT void tkfake_phidget21_fire(int serial, const char* handler, const double* values, int count,
                                         const unsigned char* data, int length, const PhidgetIrCodeInfo* info) {
    std::lock_guard lock(F().lock);
    for (auto& device : F().devices) {
        if (device->serial != serial || device->owner == nullptr)
            continue;
        // Values, data and info are copied into the event, so the caller's arrays need not outlive
        // this call. A device that no handle owns receives nothing.
        Event event{device->owner, handler};
        event.values.assign(values, values + count);
        if (data != nullptr)
            event.data.assign(data, data + length);
        if (info != nullptr) {
            event.hasInfo = true;
            event.info = *info;
        }
        Queue(std::move(event));
    }
}

// The value a getter writes: "name(index)" for one index, or "name".
TKFAKE_EXPORT void tkfake_phidget21_set(const char* name, double value) {
    std::lock_guard lock(F().lock);
    F().values[name] = value;
}

// The failure stays until tkfake_phidget21_clear. A close made to fail returns its code before
// Disown, so the handle keeps its device and its queued events.
TKFAKE_EXPORT void tkfake_phidget21_fail(const char* name, int code) {
    std::lock_guard lock(F().lock);
    F().failures[name] = code;
}

// Waits until every queued event has been handled.
TKFAKE_EXPORT void tkfake_phidget21_flush() {
    std::unique_lock lock(F().lock);
    // An empty queue is not enough, as the last handler may still be running. Calling this from a
    // handler would wait on itself.
    F().changed.wait(lock, [] { return F().events.empty() && !F().busy; });
}

TKFAKE_EXPORT void tkfake_phidget21_clear() {
    {
        std::lock_guard lock(F().lock);
        // Handles hold raw pointers to these devices, so they must be closed before this.
        F().devices.clear();
        F().values.clear();
        F().failures.clear();
        F().events.clear();
    }
    tkfake::Reset();
}
}
