// Any sequence of events with any indexes and values into each Phidgets
// component: from the library's handlers (through the test build's fake
// library, when there is one) and as posted events of any code and payload.
// Input: the component (one byte), then records of a kind byte and four
// little-endian int32 values.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <string>
#include <vector>

#include "catalogue/ConnectorTypes.h"
#include "catalogue/CreationTable.h"
#include "components/hardware/phidgets/InstPhidgets.h"
#include "tests/components/bench/ComponentBench.h"
#include "engine/SyncEvent.h"
#include "platform/dynlib/DeviceLibraries.h"
#include "platform/win/Diagnostics.h"
#include "platform/win/Registry.h"

namespace {

// One row per component under test: what the bench creates, which device the fake library is given
// for it, and which handler names its events can be fired through.
struct Kind {
    int primitiveId;
    const char* cls;
    int deviceId;
    // May be empty, as for TextLCD, Analog and LED; every record then takes the posted-event path,
    // which also keeps the modulo by this size from dividing by zero.
    std::vector<const char*> handlers;
};

const std::vector<Kind>& Kinds() {
    // Built once and indexed by the first input byte modulo the row count, so adding or reordering
    // rows changes which component a saved input reaches. With the 21 rows here, byte 27 picks row
    // 6, the TextLCD.
    static const std::vector<Kind> kinds = {
        {566, "InterfaceKit", 64, {"CPhidgetInterfaceKit_set_OnSensorChange_Handler", "CPhidgetInterfaceKit_set_OnInputChange_Handler"}},
        {565, "InterfaceKit", 129, {"CPhidgetInterfaceKit_set_OnSensorChange_Handler", "CPhidgetInterfaceKit_set_OnInputChange_Handler"}},
        {564, "InterfaceKit", 68, {"CPhidgetInterfaceKit_set_OnSensorChange_Handler", "CPhidgetInterfaceKit_set_OnInputChange_Handler"}},
        {1026, "InterfaceKit", 54, {"CPhidgetInterfaceKit_set_OnSensorChange_Handler", "CPhidgetInterfaceKit_set_OnInputChange_Handler"}},
        {645, "InterfaceKit", 69, {"CPhidgetInterfaceKit_set_OnSensorChange_Handler", "CPhidgetInterfaceKit_set_OnInputChange_Handler"}},
        {568, "InterfaceKit", 118, {"CPhidgetInterfaceKit_set_OnSensorChange_Handler", "CPhidgetInterfaceKit_set_OnInputChange_Handler"}},
        {567, "TextLCD", 81, {}},
        {570, "Accelerometer", 126, {"CPhidgetAccelerometer_set_OnAccelerationChange_Handler"}},
        {569, "TemperatureSensor", 50, {"CPhidgetTemperatureSensor_set_OnTemperatureChange_Handler"}},
        {1030, "Bridge", 59, {"CPhidgetBridge_set_OnBridgeData_Handler"}},
        {1029, "Analog", 55, {}},
        {1028, "FrequencyCounter", 53, {"CPhidgetFrequencyCounter_set_OnCount_Handler"}},
        {579, "Spatial", 127, {"CPhidgetSpatial_set_OnSpatialData_Handler"}},
        {574, "AdvancedServo", 58, {"CPhidgetAdvancedServo_set_OnPositionChange_Handler", "CPhidgetAdvancedServo_set_OnVelocityChange_Handler"}},
        {575, "Stepper", 122, {"CPhidgetStepper_set_OnPositionChange_Handler", "CPhidgetStepper_set_OnVelocityChange_Handler", "CPhidgetStepper_set_OnInputChange_Handler"}},
        {577, "MotorControl", 88, {"CPhidgetMotorControl_set_OnVelocityChange_Handler", "CPhidgetMotorControl_set_OnInputChange_Handler", "CPhidgetMotorControl_set_OnSensorUpdate_Handler", "CPhidgetMotorControl_set_OnEncoderPositionChange_Handler", "CPhidgetMotorControl_set_OnBackEMFUpdate_Handler"}},
        {578, "Encoder", 75, {"CPhidgetEncoder_set_OnPositionChange_Handler", "CPhidgetEncoder_set_OnInputChange_Handler"}},
        {580, "RFID", 48, {"CPhidgetRFID_set_OnTag2_Handler", "CPhidgetRFID_set_OnTagLost2_Handler"}},
        {1027, "GPS", 121, {"CPhidgetGPS_set_OnPositionChange_Handler", "CPhidgetGPS_set_OnPositionFixStatusChange_Handler"}},
        {571, "IR", 77, {"CPhidgetIR_set_OnCode_Handler", "CPhidgetIR_set_OnLearn_Handler"}},
        {576, "LED", 74, {}},
    };
    return kinds;
}

// Entry points looked up in the fake library. They stay null until the library has loaded, and a
// null fire is what marks it as unavailable.
struct Fake {
    void (*add)(const char*, int, int, int) = nullptr;
    void (*fire)(int, const char*, const double*, int, const unsigned char*, int, const PhidgetIrCodeInfo*) = nullptr;
    void (*flush)() = nullptr;
    void (*clear)() = nullptr;
};

// The test build's fake library, pointed at as the Phidgets library.
const Fake* LoadFake() {
#ifdef TKFAKE_PHIDGET21_PATH
    // Runs once per process, so all inputs share one loaded library and its state. The registry
    // entry and dlopen use the same path, because events fired through this handle must reach the
    // same library instance the component registers its handlers with.
    static Fake fake = [] {
        Fake loaded;
        const std::string path = TKFAKE_PHIDGET21_PATH;
        RegistryCreateKey(HKEY_CURRENT_USER, kDeviceLibrariesKey);
        // The size counts the terminating zero, as REG_SZ data requires.
        RegistrySetValue(HKEY_CURRENT_USER, kDeviceLibrariesKey, "Phidgets", REG_SZ, path.c_str(), path.size() + 1);
        void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr)
            return loaded;
        loaded.add = reinterpret_cast<decltype(loaded.add)>(dlsym(handle, "tkfake_phidget21_add"));
        loaded.fire = reinterpret_cast<decltype(loaded.fire)>(dlsym(handle, "tkfake_phidget21_fire"));
        loaded.flush = reinterpret_cast<decltype(loaded.flush)>(dlsym(handle, "tkfake_phidget21_flush"));
        loaded.clear = reinterpret_cast<decltype(loaded.clear)>(dlsym(handle, "tkfake_phidget21_clear"));
        return loaded;
    }();
    // Null tells the caller to go on with posted events only.
    return fake.fire != nullptr ? &fake : nullptr;
#else
    return nullptr;
#endif
}

// Records are 17 bytes long, so their integers are mostly unaligned; memcpy reads them without an
// aligned access. The caller guarantees four readable bytes.
int32_t Int(const uint8_t* p) {
    int32_t value;
    std::memcpy(&value, p, 4);
    return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    const Kind& kind = Kinds()[data[0] % Kinds().size()];
    RegisterAllCreators();
    DiagnosticsCapture quiet;
    const Fake* fake = LoadFake();
    ComponentBench bench;
    auto* component = dynamic_cast<CInstPhidgets*>(bench.Create(kind.primitiveId));
    if (component == nullptr)
        std::abort();
    if (fake != nullptr) {
        // The library outlives each input, so it is cleared before this run's device is added.
        fake->clear();
        fake->add(kind.cls, 1, kind.deviceId, 100);
        component->L2R_TriggerId(bench.NewTriggerId(), 0);
        // Flushing comes before dispatching, so that events posted during the flush are delivered
        // before the first record is read.
        fake->flush();
        DispatchSyncEvents();
    }
    // A record is 1 + 4 * 4 = 17 bytes, and an incomplete last one is ignored. With size 40,
    // records start at 1 and 18, and the last 5 bytes go unused.
    for (size_t at = 1; at + 17 <= size; at += 17) {
        const uint8_t type = data[at];
        const int32_t a = Int(data + at + 1);
        const int32_t b = Int(data + at + 5);
        const int32_t c = Int(data + at + 9);
        const int32_t d = Int(data + at + 13);
        if (type < 128 && fake != nullptr && !kind.handlers.empty()) {
            // Eleven entries, because the count passed to fire below reaches 2 + 9 = 11.
            const double values[11] = {double(a), double(b), double(c), double(d), double(a) / 7, double(b) / 3,
                                       double(c) / 5, double(d) / 9, double(a & 0xffff), 1.0, 2.0};
            const unsigned char bytes[8] = {uint8_t(a), uint8_t(a >> 8), uint8_t(b), uint8_t(b >> 8),
                                            uint8_t(c), uint8_t(c >> 8), uint8_t(d), uint8_t(d >> 8)};
            PhidgetIrCodeInfo info{};
            // Passed on unchecked, so negative and oversized bit counts reach the handler too.
            info.bitCount = a;
            info.repeat[0] = b;
            std::memcpy(info.toggleMask, bytes, sizeof(bytes));
            // Type 39 with two handlers fires handler 1 with 2 + 9 % 10 = 11 values, 39 % 9 = 3
            // bytes and, being odd, the code info. The byte count stays within 0 to 8, the size of
            // the array.
            fake->fire(1, kind.handlers[type % kind.handlers.size()], values, 2 + (type / 4) % 10, bytes,
                       static_cast<int>(type % 9), type % 2 ? &info : nullptr);
        } else {
            // A posted event of any code and payload kind.
            switch (type % 5) {
                case 0:
                    // The remainder keeps the sign of a, so codes run from -39 to 39; a = -41
                    // gives -1.
                    component->PostSyncEvent(new SyncEventInt(b, a % 40));
                    break;
                case 1:
                    component->PostSyncEvent(new SyncEventBool(b & 1, a % 40));
                    break;
                case 2: {
                    float value;
                    // Copies the bits instead of converting the number, so NaN and infinities
                    // occur as well.
                    std::memcpy(&value, &b, 4);
                    component->PostSyncEvent(new SyncEventFloat(value, a % 40));
                    break;
                }
                case 3:
                    // The text is the 12 raw bytes of b, c and d; the explicit length lets the
                    // view hold zero bytes.
                    component->PostSyncEvent(
                        new SyncEventString(CString(std::string_view(reinterpret_cast<const char*>(data + at + 5), 12)),
                                            a % 40));
                    break;
                default: {
                    uint8_t record[80] = {};
                    // Fills the first 16 bytes from a to d; the rest of the record stays zero.
                    std::memcpy(record, data + at + 1, 16);
                    component->PostSyncEvent(new SyncEventSpatial(record, a % 40));
                    break;
                }
            }
        }
        if (fake != nullptr)
            fake->flush();
        DispatchSyncEvents();
        // Triggers an input from 2 upwards, after the events have been delivered. With 7 inputs,
        // type 29 gives 2 + 13 % 5 = 5. The max keeps the divisor from reaching zero when there
        // are two inputs or fewer.
        component->L2R_TriggerId(bench.NewTriggerId(), 2 + (type % 16) % std::max(1, component->GetInputCount() - 2));
    }
    bench.PullEveryOutput(component);
    bench.Delete(component);
    // Flushed and dispatched once more after the deletion, so events still pending for the deleted
    // component are handled now and do not carry over into the next input.
    if (fake != nullptr)
        fake->flush();
    DispatchSyncEvents();
    return 0;
}
