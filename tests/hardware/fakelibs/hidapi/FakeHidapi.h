// The control table of the fake hidapi library: devices added and removed
// while it runs, input reports queued to every open handle of a device,
// writes and reads made to fail, and a device model that hears each written
// report and may answer through queueInput.
#pragma once

#include <cstddef>

extern "C" {
// Called on the writing thread, outside the fake's lock.
typedef void (*TkFakeHidModel)(void* context, int device, const unsigned char* report, size_t length);

struct TkFakeHidControl {
    // A present device; opensReadWrite 0 makes hid_open_path fail on it.
    // Returns its number (from 1), which its path "fake:N" carries.
    int (*addDevice)(unsigned short vendorId, unsigned short productId, unsigned short release,
                     const wchar_t* product, const wchar_t* manufacturer, int opensReadWrite);
    // Unplugs it: it leaves the list and every read or write of its handles fails.
    void (*removeDevice)(int device);
    void (*queueInput)(int device, const unsigned char* payload, size_t length);
    void (*failWrites)(int device, int on);
    void (*failReads)(int device, int on);
    void (*setModel)(int device, TkFakeHidModel model, void* context);
    // The reports written to the device so far, oldest first.
    size_t (*writtenCount)(int device);
    // Copies report index into out; returns its length.
    size_t (*writtenReport)(int device, size_t index, unsigned char* out, size_t room);
    int (*openHandles)(int device);
    // Removes every device (handles still open fail from then on).
    void (*reset)();
};
}
