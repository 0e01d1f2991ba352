// The fake libphidget21 for component tests: devices, events from the fake's
// thread, scripted getter values and the call log.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "catalogue/ConnectorTypes.h"
#include "components/bench/ComponentBench.h"
#include "components/hardware/phidgets/InstPhidgets.h"
#include "engine/SyncEvent.h"
#include "hardware/fakelibs/FakeLibrary.h"
#include "platform/dynlib/DeviceLibraries.h"
#include "platform/win/Registry.h"
#include "support/TemporaryHome.h"

// Directs the device-library lookup to a fake shared library through a registry value, then opens
// the same file itself to reach the functions that script it. A test adds a device, makes a
// component with a string source on its address input, and opens it by triggering input 0. Fired
// events reach the component in two steps: the flush waits for the library side, and
// DispatchSyncEvents then delivers what was posted. What the component asked of the library is
// read back from the call log.
inline std::string PhidgetsFakePath(const char* name = "tkfake_phidget21") {
    const char* binary = std::getenv("TESSARK_BINARY_DIR");
    return std::string(binary != nullptr ? binary : ".") + "/tests/hardware/fakelibs/lib" + name + ".so";
}

class PhidgetsFake {
public:
    PhidgetsFake() {
        const std::string path = PhidgetsFakePath();
        RegistryCreateKey(HKEY_CURRENT_USER, kDeviceLibrariesKey);
        // REG_SZ data includes its terminating null, hence the size plus one.
        RegistrySetValue(HKEY_CURRENT_USER, kDeviceLibrariesKey, "Phidgets", REG_SZ, path.c_str(), path.size() + 1);
        // Opening a path that is already loaded gives the same library again, so a second
        // PhidgetsFake in a test drives the same devices and log as the first.
        m_handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        EXPECT_NE(m_handle, nullptr);
        m_control = Symbol<TkFakeControl* (*)()>("tkfake_phidget21_control")();
        m_add = Symbol<void (*)(const char*, int, int, int)>("tkfake_phidget21_add");
        m_detach = Symbol<void (*)(int)>("tkfake_phidget21_detach");
        m_reattach = Symbol<void (*)(int)>("tkfake_phidget21_reattach");
        m_fire = Symbol<void (*)(int, const char*, const double*, int, const unsigned char*, int,
                                 const PhidgetIrCodeInfo*)>("tkfake_phidget21_fire");
        m_set = Symbol<void (*)(const char*, double)>("tkfake_phidget21_set");
        m_fail = Symbol<void (*)(const char*, int)>("tkfake_phidget21_fail");
        m_flush = Symbol<void (*)()>("tkfake_phidget21_flush");
        Symbol<void (*)()>("tkfake_phidget21_clear")();
    }

    void Add(const char* cls, int serial, int id) { m_add(cls, serial, id, 100); }
    void Detach(int serial) { m_detach(serial); }
    void Reattach(int serial) { m_reattach(serial); }
    void Fire(int serial, const std::string& handler, std::initializer_list<double> values,
              const std::vector<unsigned char>& data = {}, const PhidgetIrCodeInfo* info = nullptr) {
        const std::vector<double> list(values);
        m_fire(serial, handler.c_str(), list.data(), static_cast<int>(list.size()), data.empty() ? nullptr : data.data(),
               static_cast<int>(data.size()), info);
    }
    void FireValues(int serial, const std::string& handler, const std::vector<double>& values) {
        m_fire(serial, handler.c_str(), values.data(), static_cast<int>(values.size()), nullptr, 0, nullptr);
    }
    // The name may carry an argument: "CPhidgetEncoder_getPosition(2)" scripts one index, while
    // "CPhidgetEncoder_getEncoderCount" has none.
    void Set(const std::string& name, double value) { m_set(name.c_str(), value); }
    void Fail(const std::string& name, int code) { m_fail(name.c_str(), code); }
    // Every queued library event handled, then the posted events delivered.
    void Settle() {
        // The flush has to come first: dispatching earlier would miss events that the library's
        // thread had yet to post.
        m_flush();
        DispatchSyncEvents();
    }
    // Leaves the posted events in the queue, so a test can delete the component before they are
    // delivered.
    void WaitForLibrary() { m_flush(); }
    std::vector<std::string> Log() const {
        std::vector<std::string> lines;
        std::string text = m_control->callLog();
        size_t start = 0;
        // A line counts once its newline is there: "a\nb\n" gives two lines, and an empty log
        // gives none.
        for (size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
            lines.push_back(text.substr(start, end - start));
            start = end + 1;
        }
        return lines;
    }
    // The logged calls whose text starts with the prefix.
    std::vector<std::string> Calls(const std::string& prefix) const {
        std::vector<std::string> found;
        for (const std::string& line : Log()) {
            // Searching backwards from position 0 can only match at the start, which makes this a
            // prefix test.
            if (line.rfind(prefix, 0) == 0)
                found.push_back(line);
        }
        return found;
    }
    void ClearLog() { m_control->reset(); }

private:
    template <typename T>
    T Symbol(const char* name) {
        void* address = dlsym(m_handle, name);
        // ASSERT needs a void function, so a missing symbol is reported by name and null is
        // returned.
        EXPECT_NE(address, nullptr) << name;
        return reinterpret_cast<T>(address);
    }

    void* m_handle = nullptr;
    TkFakeControl* m_control = nullptr;
    void (*m_add)(const char*, int, int, int) = nullptr;
    void (*m_detach)(int) = nullptr;
    void (*m_reattach)(int) = nullptr;
    void (*m_fire)(int, const char*, const double*, int, const unsigned char*, int, const PhidgetIrCodeInfo*) = nullptr;
    void (*m_set)(const char*, double) = nullptr;
    void (*m_fail)(const char*, int) = nullptr;
    void (*m_flush)() = nullptr;
};

class PhidgetsTest : public ::testing::Test {
protected:
    // A component of the id with a string source on its address input.
    template <typename T = CInstPhidgets>
    T* Make(int primitiveId) {
        T* component = m_bench.Create<T>(primitiveId);
        EXPECT_NE(component, nullptr);
        // Each Make replaces m_address, so Open sets the address of the component made last.
        m_address = m_bench.Feed(component, 1, ConnectorType::String);
        return component;
    }
    void Open(CInst* component, const char* address = "") {
        m_address->stringValue = CString(std::string_view(address));
        component->L2R_TriggerId(m_bench.NewTriggerId(), 0);
    }
    // Opens and lets the attach arrive.
    void Attach(CInst* component, const char* address = "") {
        Open(component, address);
        m_fake.Settle();
    }

    // Members are built in this order and destroyed in reverse: the home exists before the fake
    // writes its registry value, and the bench goes before both.
    TemporaryHome m_home;
    PhidgetsFake m_fake;
    ComponentBench m_bench;
    BenchSource* m_address = nullptr;
};
