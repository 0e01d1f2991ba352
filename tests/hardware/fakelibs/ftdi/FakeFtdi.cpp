// Answers to libftdi1's calls with a scripted list of adapters. Every call
// goes to the call log with its arguments; writes keep their bytes and every
// call its time, so that tests can check frames and their timing.
#include <libftdi1/ftdi.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "FakeLibrary.h"

namespace {

// Kept beside the shared call log, which holds the text alone; tests read these entries by index
// through tkfake_ftdi_call.
struct Call {
    std::string text;
    // Steady clock time, so only the difference between two calls has a meaning.
    int64_t nanoseconds;
    std::vector<unsigned char> bytes;
};

std::mutex g_lock;
std::vector<Call> g_calls;

void Log(const std::string& text, const unsigned char* bytes = nullptr, int size = 0) {
    // Taken before the lock, so waiting for it does not delay the recorded time.
    const int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                            std::chrono::steady_clock::now().time_since_epoch())
                            .count();
    std::lock_guard lock(g_lock);
    // The bytes are copied because the caller may reuse its buffer once the write returns.
    g_calls.push_back({text, now, bytes != nullptr ? std::vector<unsigned char>(bytes, bytes + size) : std::vector<unsigned char>{}});
    // Recorded while g_lock is still held, which keeps both logs in the same order. Code holding
    // the shared log's lock must therefore not call Log.
    tkfake::Record(text);
}

// A step fails with the scripted code when "fail_<step>" is set.
int Result(const char* step) { return tkfake::Value((std::string("fail_") + step).c_str(), 0); }

}  // namespace

extern "C" {

__attribute__((visibility("default"))) TkFakeControl* tkfake_ftdi_control() { return tkfake::Control(); }

// Empties only the timed list. The shared text log and the scripted values stay until the control
// table's reset, which in turn leaves this list alone.
__attribute__((visibility("default"))) void tkfake_ftdi_clear() {
    std::lock_guard lock(g_lock);
    g_calls.clear();
}

__attribute__((visibility("default"))) int tkfake_ftdi_call_count() {
    std::lock_guard lock(g_lock);
    return static_cast<int>(g_calls.size());
}

// Call index's text, its time and the bytes it wrote; false past the end.
// The text and bytes are copied into the caller's buffers.
__attribute__((visibility("default"))) bool tkfake_ftdi_call(int index, char* text, int textSize, int64_t* nanoseconds,
                                                             unsigned char* bytes, int* byteCount) {
    std::lock_guard lock(g_lock);
    if (index < 0 || static_cast<size_t>(index) >= g_calls.size())
        return false;
    const Call& call = g_calls[static_cast<size_t>(index)];
    // Text too long for the buffer is cut and still ends with a zero.
    std::snprintf(text, static_cast<size_t>(textSize), "%s", call.text.c_str());
    *nanoseconds = call.nanoseconds;
    // byteCount is the buffer's capacity on entry and the number of bytes copied on return: a
    // 10-byte write read with room for 4 gives 4, while the text still says "write(10)".
    const int count = std::min(*byteCount, static_cast<int>(call.bytes.size()));
    if (count > 0)
        std::memcpy(bytes, call.bytes.data(), static_cast<size_t>(count));
    *byteCount = count;
    return true;
}

__attribute__((visibility("default"))) ftdi_context* ftdi_new() {
    Log("new");
    // The braces zero the context's fields; ftdi_free deletes it.
    return new ftdi_context{};
}

__attribute__((visibility("default"))) void ftdi_free(ftdi_context* context) {
    Log("free");
    delete context;
}

__attribute__((visibility("default"))) int ftdi_usb_find_all(ftdi_context*, ftdi_device_list** list, int vendor,
                                                             int product) {
    Log("find_all(" + std::to_string(vendor) + "," + std::to_string(product) + ")");
    // One adapter unless scripted. A negative value acts as a failed search: the list stays empty
    // and the value is returned.
    const int count = tkfake::Value("adapters", 1);
    *list = nullptr;
    // Each node goes in front of the last, so counting down leaves the list in the order 1, 2, 3.
    // The device pointers are just these numbers and must never be dereferenced; starting at 1
    // keeps the first from being null.
    for (int i = count; i > 0; --i)
        *list = new ftdi_device_list{*list, reinterpret_cast<libusb_device*>(static_cast<uintptr_t>(i))};
    return count;
}

__attribute__((visibility("default"))) void ftdi_list_free(ftdi_device_list** list) {
    Log("list_free");
    while (*list != nullptr) {
        // Read before the delete, as the node is gone afterwards. The caller's pointer ends up
        // null.
        ftdi_device_list* next = (*list)->next;
        delete *list;
        *list = next;
    }
}

__attribute__((visibility("default"))) int ftdi_usb_open_dev(ftdi_context*, libusb_device* device) {
    // Undoes the offset from ftdi_usb_find_all, so the first adapter is logged as "open_dev(0)".
    Log("open_dev(" + std::to_string(reinterpret_cast<uintptr_t>(device) - 1) + ")");
    return Result("open");
}

__attribute__((visibility("default"))) int ftdi_usb_close(ftdi_context*) {
    Log("close");
    return 0;
}

__attribute__((visibility("default"))) int ftdi_usb_reset(ftdi_context*) {
    Log("reset");
    return Result("reset");
}

__attribute__((visibility("default"))) int ftdi_set_baudrate(ftdi_context*, int baudrate) {
    Log("baudrate(" + std::to_string(baudrate) + ")");
    return Result("baudrate");
}

__attribute__((visibility("default"))) int ftdi_set_line_property2(ftdi_context*, ftdi_bits_type bits,
                                                                   ftdi_stopbits_type stop, ftdi_parity_type parity,
                                                                   ftdi_break_type breakType) {
    Log("line(" + std::to_string(bits) + "," + std::to_string(stop) + "," + std::to_string(parity) + "," +
        std::to_string(breakType) + ")");
    // "fail_line" applies only to calls with the break off; switching the break on succeeds
    // regardless. The last number in the logged text tells the two apart.
    return breakType == BREAK_OFF ? Result("line") : 0;
}

__attribute__((visibility("default"))) int ftdi_setflowctrl(ftdi_context*, int flow) {
    Log("flow(" + std::to_string(flow) + ")");
    return Result("flow");
}

__attribute__((visibility("default"))) int ftdi_setrts(ftdi_context*, int state) {
    Log("rts(" + std::to_string(state) + ")");
    return 0;
}

__attribute__((visibility("default"))) int ftdi_tcioflush(ftdi_context*) {
    Log("flush");
    return 0;
}

__attribute__((visibility("default"))) int ftdi_write_data(ftdi_context*, const unsigned char* bytes, int size) {
    Log("write(" + std::to_string(size) + ")", bytes, size);
    // Reports the whole buffer as written, so a caller never sees a short write.
    return size;
}
}
