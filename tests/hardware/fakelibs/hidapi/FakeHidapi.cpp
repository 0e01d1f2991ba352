// A fake libhidapi-hidraw.so.0: the calls the HID layer binds, over devices
// that a test adds through tkfake_hidapi_control. Reads wait on a condition
// variable, so a test can queue input from any thread.
#include <hidapi/hidapi.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "FakeHidapi.h"

// Keeps simulated HID devices in one mutex-guarded table and answers the hidapi calls from it,
// while the functions behind the control table change it from the test's side. Input goes from
// QueueInput into a queue per open handle and leaves through hid_read_timeout, which sleeps until
// input, a removal or a read failure ends the wait. Output goes from hid_write into the device's
// written list and then to its model, if one is set. A handle stores a device number, not a
// pointer, so each use looks the device up again under the lock.
#define TKFAKE_EXPORT __attribute__((visibility("default")))

// The queue belongs to the handle, so two handles on one device each read their own copy of a
// report. State::lock guards it although it lives outside State.
struct hid_device_ {
    int device = 0;
    std::deque<std::vector<unsigned char>> input;
};

namespace {

struct Device {
    unsigned short vendorId = 0;
    unsigned short productId = 0;
    unsigned short release = 0;
    std::wstring product;
    std::wstring manufacturer;
    bool opensReadWrite = true;
    // Removal clears this flag and keeps the entry, so written reports and the handle count can
    // still be read afterwards.
    bool present = true;
    bool failWrites = false;
    bool failReads = false;
    TkFakeHidModel model = nullptr;
    void* context = nullptr;
    std::vector<std::vector<unsigned char>> written;
    // Not owned. hid_close erases a handle here before deleting it, so QueueInput never follows a
    // freed pointer.
    std::set<hid_device*> handles;
};

struct State {
    std::mutex lock;
    std::condition_variable changed;
    std::map<int, Device> devices;
    // Reset does not set this back, so a handle left over from an earlier test cannot land on a
    // later device.
    int next = 1;
};

State& GetState() {
    static State state;
    return state;
}

// Takes no lock: callers already hold State::lock, which is not recursive. Removed devices are
// found too, so a caller that minds must check present.
Device* Find(int device) {
    auto found = GetState().devices.find(device);
    return found == GetState().devices.end() ? nullptr : &found->second;
}

// The extra zeroed element from calloc ends the string, as only size() characters are copied. The
// memory must come from the C allocator because hid_free_enumeration releases it with free.
wchar_t* CopyWide(const std::wstring& text) {
    auto* copy = static_cast<wchar_t*>(std::calloc(text.size() + 1, sizeof(wchar_t)));
    std::wmemcpy(copy, text.c_str(), text.size());
    return copy;
}

int AddDevice(unsigned short vendorId, unsigned short productId, unsigned short release, const wchar_t* product,
              const wchar_t* manufacturer, int opensReadWrite) {
    State& state = GetState();
    std::lock_guard lock(state.lock);
    Device device;
    device.vendorId = vendorId;
    device.productId = productId;
    device.release = release;
    device.product = product != nullptr ? product : L"";
    device.manufacturer = manufacturer != nullptr ? manufacturer : L"";
    device.opensReadWrite = opensReadWrite != 0;
    const int number = state.next++;
    state.devices.emplace(number, std::move(device));
    return number;
}

void RemoveDevice(int device) {
    State& state = GetState();
    std::lock_guard lock(state.lock);
    if (Device* found = Find(device))
        found->present = false;
    // Wakes readers blocked on the device so that they return -1 now instead of sitting out their
    // timeout.
    state.changed.notify_all();
}

void QueueInput(int device, const unsigned char* payload, size_t length) {
    State& state = GetState();
    std::lock_guard lock(state.lock);
    Device* found = Find(device);
    if (found == nullptr)
        return;
    // Only handles open at this moment get the report; one opened later starts with an empty
    // queue.
    for (hid_device* handle : found->handles)
        handle->input.emplace_back(payload, payload + length);
    state.changed.notify_all();
}

void FailWrites(int device, int on) {
    std::lock_guard lock(GetState().lock);
    if (Device* found = Find(device))
        found->failWrites = on != 0;
}

void FailReads(int device, int on) {
    State& state = GetState();
    std::lock_guard lock(state.lock);
    if (Device* found = Find(device))
        found->failReads = on != 0;
    state.changed.notify_all();
}

void SetModel(int device, TkFakeHidModel model, void* context) {
    std::lock_guard lock(GetState().lock);
    if (Device* found = Find(device)) {
        found->model = model;
        found->context = context;
    }
}

size_t WrittenCount(int device) {
    std::lock_guard lock(GetState().lock);
    Device* found = Find(device);
    return found == nullptr ? 0 : found->written.size();
}

// Returns the full length even when room is smaller: a 64-byte report with room 8 copies 8 bytes
// and returns 64. An unknown device or index gives 0.
size_t WrittenReport(int device, size_t index, unsigned char* out, size_t room) {
    std::lock_guard lock(GetState().lock);
    Device* found = Find(device);
    if (found == nullptr || index >= found->written.size())
        return 0;
    const std::vector<unsigned char>& report = found->written[index];
    std::memcpy(out, report.data(), std::min(room, report.size()));
    return report.size();
}

int OpenHandles(int device) {
    std::lock_guard lock(GetState().lock);
    Device* found = Find(device);
    return found == nullptr ? 0 : static_cast<int>(found->handles.size());
}

void Reset() {
    State& state = GetState();
    std::lock_guard lock(state.lock);
    for (auto& [number, device] : state.devices)
        device.present = false;
    state.changed.notify_all();
}

}  // namespace

extern "C" {

TKFAKE_EXPORT TkFakeHidControl* tkfake_hidapi_control() {
    static TkFakeHidControl control{AddDevice, RemoveDevice, QueueInput, FailWrites, FailReads, SetModel,
                                    WrittenCount, WrittenReport, OpenHandles, Reset};
    return &control;
}

TKFAKE_EXPORT int hid_init() { return 0; }

TKFAKE_EXPORT int hid_exit() { return 0; }

// Ignores the vendor and product filter and lists every present device, including those that
// refuse to open.
TKFAKE_EXPORT hid_device_info* hid_enumerate(unsigned short, unsigned short) {
    State& state = GetState();
    std::lock_guard lock(state.lock);
    hid_device_info* first = nullptr;
    // Points at the link to fill next, first the head and then each node's next, so the list keeps
    // number order without a special case for the first node.
    hid_device_info** next = &first;
    for (const auto& [number, device] : state.devices) {
        if (!device.present)
            continue;
        auto* info = static_cast<hid_device_info*>(std::calloc(1, sizeof(hid_device_info)));
        info->path = strdup(("fake:" + std::to_string(number)).c_str());
        info->vendor_id = device.vendorId;
        info->product_id = device.productId;
        info->release_number = device.release;
        info->product_string = CopyWide(device.product);
        info->manufacturer_string = CopyWide(device.manufacturer);
        info->serial_number = CopyWide(L"");
        *next = info;
        next = &info->next;
    }
    return first;
}

TKFAKE_EXPORT void hid_free_enumeration(hid_device_info* list) {
    while (list != nullptr) {
        hid_device_info* next = list->next;
        std::free(list->path);
        std::free(list->product_string);
        std::free(list->manufacturer_string);
        std::free(list->serial_number);
        std::free(list);
        list = next;
    }
}

TKFAKE_EXPORT hid_device* hid_open_path(const char* path) {
    if (path == nullptr || std::strncmp(path, "fake:", 5) != 0)
        return nullptr;
    // "fake:3" gives 3. Text without digits gives 0, which matches no device since numbers start
    // at 1.
    const int number = std::atoi(path + 5);
    std::lock_guard lock(GetState().lock);
    Device* device = Find(number);
    if (device == nullptr || !device->present || !device->opensReadWrite)
        return nullptr;
    auto* handle = new hid_device_;
    handle->device = number;
    device->handles.insert(handle);
    return handle;
}

TKFAKE_EXPORT void hid_close(hid_device* handle) {
    if (handle == nullptr)
        return;
    {
        std::lock_guard lock(GetState().lock);
        if (Device* device = Find(handle->device))
            device->handles.erase(handle);
    }
    delete handle;
}

TKFAKE_EXPORT int hid_write(hid_device* handle, const unsigned char* data, size_t length) {
    TkFakeHidModel model = nullptr;
    void* context = nullptr;
    {
        std::lock_guard lock(GetState().lock);
        Device* device = Find(handle->device);
        if (device == nullptr || !device->present || device->failWrites)
            return -1;
        device->written.emplace_back(data, data + length);
        // The model and its context are copied as a pair under the lock and called after it is
        // released, because a model may answer through QueueInput, which takes the same lock.
        model = device->model;
        context = device->context;
    }
    if (model != nullptr)
        model(context, handle->device, data, length);
    return static_cast<int>(length);
}

TKFAKE_EXPORT int hid_read_timeout(hid_device* handle, unsigned char* data, size_t length, int milliseconds) {
    State& state = GetState();
    std::unique_lock lock(state.lock);
    // Removal and read failure count as ready too, and they are tested first after the wait, so
    // reports still queued are not delivered then.
    const auto ready = [&] {
        Device* device = Find(handle->device);
        return device == nullptr || !device->present || device->failReads || !handle->input.empty();
    };
    // A negative timeout waits without limit; 0 checks once and returns at once.
    if (milliseconds < 0)
        state.changed.wait(lock, ready);
    else
        state.changed.wait_for(lock, std::chrono::milliseconds(milliseconds), ready);
    Device* device = Find(handle->device);
    if (device == nullptr || !device->present || device->failReads)
        return -1;
    if (handle->input.empty())
        return 0;
    std::vector<unsigned char> report = std::move(handle->input.front());
    handle->input.pop_front();
    // The whole report is already off the queue, so what does not fit is lost: 64 bytes read into
    // a buffer of 8 return 8 and drop 56.
    const size_t count = std::min(length, report.size());
    if (count > 0)
        std::memcpy(data, report.data(), count);
    return static_cast<int>(count);
}

TKFAKE_EXPORT int hid_read(hid_device* handle, unsigned char* data, size_t length) {
    return hid_read_timeout(handle, data, length, -1);
}

TKFAKE_EXPORT int hid_set_nonblocking(hid_device*, int) { return 0; }

TKFAKE_EXPORT int hid_get_feature_report(hid_device*, unsigned char*, size_t) { return -1; }

TKFAKE_EXPORT int hid_send_feature_report(hid_device*, const unsigned char*, size_t) { return -1; }
}
