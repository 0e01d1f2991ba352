// Measuring boards and the analog output board: accelerometer, temperature
// sensor, bridge, analog output and frequency counter.
#pragma once

#include <array>

#include "components/hardware/phidgets/InstPhidgets.h"

// Three axes: inputs 2 to 4 set the change trigger of an axis, outputs 1 to 3 give its
// acceleration.
class CInstPhidgetsAccel : public CInstPhidgets {
public:
    static constexpr short kPrimitiveId = 570;

    CInstPhidgetsAccel(short primitiveId, CSynth* engine, CInstCustom* parent, short x, short y);
    ~CInstPhidgetsAccel() override;

    void L2R_TriggerId(uint32_t id, int pin) override;
    float R2L_GetFloat(uint32_t id, int pin) override;
    void OnSyncEvent(SyncEvent* event) override;

protected:
    int CreateHandle(const PhidgetsApi& api, PhidgetHandle* handle) override;
    void BindDeviceHandlers(const PhidgetsApi& api, PhidgetHandle handle, void* user) override;

private:
    // The axis is 0 to 2 and is not checked here; L2R_TriggerId calls it only with pins in range.
    void ApplyChangeTrigger(int axis);

    // Last posted value of each axis, 0 until the first event; index 0 is output 1.
    std::array<float, 3> m_acceleration{};
};

// Four sensors: inputs 2 to 5 take the thermocouple type as text, inputs 6 to 9 the change
// trigger. Output 1 is the ambient temperature, outputs 2 to 5 the sensors.
class CInstPhidgetsTemp : public CInstPhidgets {
public:
    static constexpr short kPrimitiveId = 569;

    CInstPhidgetsTemp(short primitiveId, CSynth* engine, CInstCustom* parent, short x, short y);
    ~CInstPhidgetsTemp() override;

    void L2R_TriggerId(uint32_t id, int pin) override;
    float R2L_GetFloat(uint32_t id, int pin) override;
    void OnSyncEvent(SyncEvent* event) override;

    // "J", "E" and "T" (exactly) give 2, 3 and 4; any other text 1.
    static int ThermocoupleCode(const CString& text);

protected:
    int CreateHandle(const PhidgetsApi& api, PhidgetHandle* handle) override;
    void BindDeviceHandlers(const PhidgetsApi& api, PhidgetHandle handle, void* user) override;

private:
    // This and ApplyChangeTrigger expect a sensor from 0 to 3, as they index m_inputs without a
    // check.
    void ApplyThermocoupleType(int sensor);
    void ApplyChangeTrigger(int sensor);

    // Last posted value per sensor; index 0 is output 2, as output 1 is not stored.
    std::array<float, 4> m_temperature{};
};

// Four bridge channels with one data rate in common, and an enable and a gain of their own.
// Outputs 1 to 4 give the last values.
class CInstPhidgetsBridge : public CInstPhidgets {
public:
    static constexpr short kPrimitiveId = 1030;

    CInstPhidgetsBridge(short primitiveId, CSynth* engine, CInstCustom* parent, short x, short y);
    ~CInstPhidgetsBridge() override;

    void L2R_TriggerId(uint32_t id, int pin) override;
    float R2L_GetFloat(uint32_t id, int pin) override;
    void OnSyncEvent(SyncEvent* event) override;

    // Milliseconds rounded to a multiple of 8, within 8 to 1000.
    static int DataRate(int32_t milliseconds);
    // The library's code of the available gain nearest to the one asked for.
    static int GainCode(int32_t gain);

protected:
    int CreateHandle(const PhidgetsApi& api, PhidgetHandle* handle) override;
    void BindDeviceHandlers(const PhidgetsApi& api, PhidgetHandle handle, void* user) override;

private:
    // Written in OnSyncEvent and read by R2L_GetFloat; index 0 is output 1.
    std::array<float, 4> m_values{};
};

// Four outputs, each with an enable and a voltage. It overrides neither BindDeviceHandlers nor
// OnSyncEvent, since it takes no readings.
class CInstPhidgetsAnalog : public CInstPhidgets {
public:
    static constexpr short kPrimitiveId = 1029;

    CInstPhidgetsAnalog(short primitiveId, CSynth* engine, CInstCustom* parent, short x, short y);
    ~CInstPhidgetsAnalog() override;

    void L2R_TriggerId(uint32_t id, int pin) override;

protected:
    int CreateHandle(const PhidgetsApi& api, PhidgetHandle* handle) override;
};

// Two channels of three outputs each, in the order frequency, total time, total count: outputs 1
// to 3 for channel 0 and 4 to 6 for channel 1.
class CInstPhidgetsFreqCtr : public CInstPhidgets {
public:
    static constexpr short kPrimitiveId = 1028;

    CInstPhidgetsFreqCtr(short primitiveId, CSynth* engine, CInstCustom* parent, short x, short y);
    ~CInstPhidgetsFreqCtr() override;

    void L2R_TriggerId(uint32_t id, int pin) override;
    float R2L_GetFloat(uint32_t id, int pin) override;
    int32_t R2L_GetInt(uint32_t id, int pin) override;
    void OnSyncEvent(SyncEvent* event) override;

protected:
    int CreateHandle(const PhidgetsApi& api, PhidgetHandle* handle) override;
    void BindDeviceHandlers(const PhidgetsApi& api, PhidgetHandle handle, void* user) override;

public:
    // Any thread: reads the channel's totals and posts them with the frequency.
    void PostCount(const PhidgetsApi& api, PhidgetHandle handle, int channel, float frequency);

private:
    std::array<float, 2> m_frequency{};
    // Low 32 bits of the channel's total as last posted by PostCount, which also runs after a
    // reset; m_totalCount is filled the same way.
    std::array<int32_t, 2> m_totalTime{};
    std::array<int32_t, 2> m_totalCount{};
};
