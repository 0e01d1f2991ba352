// USB HID devices as the hardware components see them: a list of the present
// devices with their ids and strings, and a device opened for reading and
// writing reports. The backing is hidapi, opened on first use through the
// device library loader, so the program runs without it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

// Every report the components exchange: the report id 0 and 64 payload bytes.
constexpr size_t kHidReportSize = 65;

struct HidDeviceEntry {
    std::string path;
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    uint16_t release = 0;
    // Windows-1252, unmappable characters as '?'.
    std::string product;
    std::string manufacturer;
};

// "vid_04d8&pid_fd37&rev_1000": the hardware id text that components list and
// match, made from the vendor id, product id and release number.
std::string HidHardwareId(uint16_t vendorId, uint16_t productId, uint16_t release);

// Wide text from the library as Windows-1252, at most maxBytes bytes.
std::string HidWideToCp1252(const wchar_t* text, size_t maxBytes);

class HidConnection {
public:
    virtual ~HidConnection() = default;
    // Writes one whole report (byte 0 the report id). Bytes written, or -1.
    virtual int Write(std::span<const uint8_t> report) = 0;
    // Waits at most timeoutMs for one input report and puts its payload (the
    // report id of an unnumbered report is not part of it) into buffer, cut to
    // the buffer's size. Bytes read, 0 when nothing came in time, -1 when the
    // device failed or went away.
    virtual int Read(std::span<uint8_t> buffer, int timeoutMs) = 0;
};

class HidTransport {
public:
    virtual ~HidTransport() = default;
    // False when the library cannot be bound.
    virtual bool Available() = 0;
    // Every present HID interface, in the library's order.
    virtual std::vector<HidDeviceEntry> Enumerate() = 0;
    // Opens the device for reading and writing; null when that fails.
    virtual std::unique_ptr<HidConnection> Open(const std::string& path) = 0;
};

// The process's transport over hidapi.
HidTransport& GetHidTransport();
