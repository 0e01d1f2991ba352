// Points a device library's settings value at a fake the suite builds and
// opens the fake to reach its control entries.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "fakelibs/FakeLibrary.h"
#include "platform/dynlib/DeviceLibraries.h"
#include "platform/win/Registry.h"

// Lets a hardware test put a fake in the place of a vendor library. The path built from
// TESSARK_BINARY_DIR, or from the current directory when that is unset, goes both into the device
// library settings and to dlopen, so component and test reach one loaded copy and share its state.
// The setting has to be written before the component loads its library.
inline std::string FakeLibraryPath(const std::string& name) {
    const char* binary = std::getenv("TESSARK_BINARY_DIR");
    return std::string(binary != nullptr ? binary : ".") + "/tests/hardware/fakelibs/lib" + name + ".so";
}

inline void SetDeviceLibrarySetting(const char* value, const std::string& path) {
    ASSERT_EQ(RegistryCreateKey(HKEY_CURRENT_USER, kDeviceLibrariesKey), ERROR_SUCCESS);
    // The size counts the terminating zero as part of the string.
    ASSERT_EQ(RegistrySetValue(HKEY_CURRENT_USER, kDeviceLibrariesKey, value, REG_SZ, path.c_str(), path.size() + 1),
              ERROR_SUCCESS);
}

struct FakeHandle {
    explicit FakeHandle(const std::string& name) {
        handle = dlopen(FakeLibraryPath(name).c_str(), RTLD_NOW | RTLD_LOCAL);
        EXPECT_NE(handle, nullptr) << dlerror();
        // Cuts the leading tkfake_: tkfake_monosgen gives monosgen, and the entry looked up is
        // tkfake_monosgen_control.
        const std::string prefix = name.substr(std::string("tkfake_").size());
        auto get = reinterpret_cast<TkFakeControl* (*)()>(Symbol("tkfake_" + prefix + "_control"));
        control = get != nullptr ? get() : nullptr;
        if (control != nullptr)
            control->reset();
    }
    void* Symbol(const std::string& symbol) const { return handle != nullptr ? dlsym(handle, symbol.c_str()) : nullptr; }
    template <typename T>
    T Get(const std::string& symbol) const {
        return reinterpret_cast<T>(Symbol(symbol));
    }

    void* handle = nullptr;
    TkFakeControl* control = nullptr;
};
