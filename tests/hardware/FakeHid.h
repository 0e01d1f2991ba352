// Binds the HID layer to the fake hidapi built with the tests and hands out
// its control table. One per test: the binding lasts for the process, and
// ctest runs each test in a process of its own.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "fakelibs/hidapi/FakeHidapi.h"
#include "platform/dynlib/DeviceLibraries.h"
#include "platform/win/Registry.h"
#include "support/TemporaryHome.h"

class FakeHid {
public:
    FakeHid() {
        const char* binary = std::getenv("TESSARK_BINARY_DIR");
        const std::string path =
            std::string(binary != nullptr ? binary : ".") + "/tests/hardware/fakelibs/libtkfake_hidapi.so";
        EXPECT_EQ(RegistryCreateKey(HKEY_CURRENT_USER, kDeviceLibrariesKey), ERROR_SUCCESS);
        EXPECT_EQ(RegistrySetValue(HKEY_CURRENT_USER, kDeviceLibrariesKey, "HidApi", REG_SZ, path.c_str(),
                                   path.size() + 1),
                  ERROR_SUCCESS);
        // The same object the loader opens by this path.
        void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        EXPECT_NE(handle, nullptr) << dlerror();
        auto control = reinterpret_cast<TkFakeHidControl* (*)()>(dlsym(handle, "tkfake_hidapi_control"));
        m_control = control();
        m_control->reset();
        GetDeviceLibrary(DeviceLibrary::HidApi).SetFiles({{"HidApi", "libhidapi-hidraw.so.0"}});
    }
    ~FakeHid() { m_control->reset(); }

    TkFakeHidControl& operator*() { return *m_control; }
    TkFakeHidControl* operator->() { return m_control; }

    int Add(unsigned short vendorId, unsigned short productId, unsigned short release = 0x0100,
            const wchar_t* product = L"Device", const wchar_t* manufacturer = L"Maker", bool readWrite = true) {
        return m_control->addDevice(vendorId, productId, release, product, manufacturer, readWrite ? 1 : 0);
    }

    void Input(int device, std::vector<unsigned char> payload) {
        m_control->queueInput(device, payload.data(), payload.size());
    }

    std::vector<std::vector<unsigned char>> Written(int device) {
        std::vector<std::vector<unsigned char>> reports;
        for (size_t i = 0; i < m_control->writtenCount(device); ++i) {
            std::vector<unsigned char> report(256);
            report.resize(m_control->writtenReport(device, i, report.data(), report.size()));
            reports.push_back(std::move(report));
        }
        return reports;
    }

private:
    TemporaryHome m_home;
    TkFakeHidControl* m_control = nullptr;
};

// Polls the condition up to the time limit, running between tries what the
// caller passes (a bench advance, for instance).
inline bool WaitUntil(const std::function<bool()>& condition, int milliseconds = 5000,
                      const std::function<void()>& between = {}) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        if (between)
            between();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}
