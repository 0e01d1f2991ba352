/*
 * Lists and opens HID devices through hidapi, whose functions are fetched by index from a library
 * bound at run time. Enumerate and Open first go through Library, which binds and initialises
 * hidapi, and give an empty result when that fails. Open hands the device to a connection object
 * that owns it and closes it on destruction. Device strings are converted to Windows-1252 while
 * the native list is still alive.
 */
#include "platform/hid/HidTransport.h"

#include <hidapi/hidapi.h>

#include <cstdio>
#include <mutex>

#include "platform/dynlib/DeviceLibraries.h"
#include "platform/mfc/Codepage.h"

namespace {

// Indices into the loader's hidapi entry point table.
enum EntryPoint {
    // The numbers are positions in the loader's table and skip 1, so they are written out; a
    // change in the table's order must be repeated here, or a call goes through the wrong function
    // type.
    kInit = 0,
    kEnumerate = 2,
    kFreeEnumeration = 3,
    kOpenPath = 4,
    kClose = 5,
    kReadTimeout = 6,
    kWrite = 7,
};

using InitFn = int (*)();
using EnumerateFn = hid_device_info* (*)(unsigned short, unsigned short);
using FreeEnumerationFn = void (*)(hid_device_info*);
using OpenPathFn = hid_device* (*)(const char*);
using CloseFn = void (*)(hid_device*);
using ReadTimeoutFn = int (*)(hid_device*, unsigned char*, size_t, int);
using WriteFn = int (*)(hid_device*, const unsigned char*, size_t);

// Owns an open device and looks its functions up once, at construction. The device must be
// non-null, which Open checks before making one.
class HidApiConnection : public HidConnection {
public:
    HidApiConnection(OptionalLibrary& library, hid_device* device)
        : m_device(device),
          m_close(library.EntryPoint<CloseFn>(kClose)),
          m_read(library.EntryPoint<ReadTimeoutFn>(kReadTimeout)),
          m_write(library.EntryPoint<WriteFn>(kWrite)) {}
    ~HidApiConnection() override { m_close(m_device); }

    int Write(std::span<const uint8_t> report) override {
        const int written = m_write(m_device, report.data(), report.size());
        return written < 0 ? -1 : written;
    }

    int Read(std::span<uint8_t> buffer, int timeoutMs) override {
        const int read = m_read(m_device, buffer.data(), buffer.size(), timeoutMs);
        // Negative results must leave before the cast below, where -1 would become a huge size and
        // be returned as a full buffer.
        if (read < 0)
            return -1;
        // A library that claims more than it was given room for is not
        // believed beyond the buffer.
        return static_cast<size_t>(read) > buffer.size() ? static_cast<int>(buffer.size()) : read;
    }

private:
    hid_device* m_device;
    CloseFn m_close;
    ReadTimeoutFn m_read;
    WriteFn m_write;
};

class HidApiTransport : public HidTransport {
public:
    bool Available() override { return Library() != nullptr; }

    std::vector<HidDeviceEntry> Enumerate() override {
        std::vector<HidDeviceEntry> entries;
        OptionalLibrary* library = Library();
        if (library == nullptr)
            return entries;
        // A vendor and product id of 0 match every device.
        hid_device_info* list = library->EntryPoint<EnumerateFn>(kEnumerate)(0, 0);
        for (hid_device_info* info = list; info != nullptr; info = info->next) {
            HidDeviceEntry entry;
            // A missing path becomes empty text, which Open refuses.
            entry.path = info->path != nullptr ? info->path : "";
            entry.vendorId = info->vendor_id;
            entry.productId = info->product_id;
            entry.release = info->release_number;
            entry.product = HidWideToCp1252(info->product_string, 255);
            entry.manufacturer = HidWideToCp1252(info->manufacturer_string, 255);
            entries.push_back(std::move(entry));
        }
        // The entries hold their own copies of the text, so the native list can be freed before
        // they are returned.
        if (list != nullptr)
            library->EntryPoint<FreeEnumerationFn>(kFreeEnumeration)(list);
        return entries;
    }

    std::unique_ptr<HidConnection> Open(const std::string& path) override {
        OptionalLibrary* library = Library();
        if (library == nullptr || path.empty())
            return nullptr;
        hid_device* device = library->EntryPoint<OpenPathFn>(kOpenPath)(path.c_str());
        if (device == nullptr)
            return nullptr;
        return std::make_unique<HidApiConnection>(*library, device);
    }

private:
    // The bound library after its one hid_init, or null. hid_exit is never
    // called: the library stays loaded and initialised for the process, so no
    // open device ever outlives it.
    OptionalLibrary* Library() {
        OptionalLibrary& library = GetDeviceLibrary(DeviceLibrary::HidApi);
        if (!library.Bind())
            return nullptr;
        // The lock keeps two threads from both running hid_init. A failed init leaves the flag
        // false, so the next call tries again.
        std::lock_guard lock(m_initLock);
        if (!m_initialised)
            m_initialised = library.EntryPoint<InitFn>(kInit)() == 0;
        return m_initialised ? &library : nullptr;
    }

    std::mutex m_initLock;
    bool m_initialised = false;
};

}  // namespace

std::string HidHardwareId(uint16_t vendorId, uint16_t productId, uint16_t release) {
    // Each 16-bit id prints as exactly four lowercase hex digits, so the text is always 26
    // characters and fits with its terminator.
    char text[32];
    std::snprintf(text, sizeof text, "vid_%04x&pid_%04x&rev_%04x", vendorId, productId, release);
    return text;
}

// Each wide character gives one byte, so a limit of 255 also means at most 255 characters. Null
// text gives an empty string.
std::string HidWideToCp1252(const wchar_t* text, size_t maxBytes) {
    std::string bytes;
    if (text == nullptr)
        return bytes;
    for (const wchar_t* c = text; *c != 0 && bytes.size() < maxBytes; ++c) {
        const auto code = static_cast<char32_t>(*c);
        // Values beyond the Unicode range, including negative wide characters made large by the
        // cast, become '?' without reaching the conversion.
        bytes.push_back(code > 0x10FFFF ? '?' : UnicodeToCp1252(code));
    }
    return bytes;
}

HidTransport& GetHidTransport() {
    // Built on the first call and shared by all callers, so they also share one init lock and
    // flag.
    static HidApiTransport transport;
    return transport;
}
