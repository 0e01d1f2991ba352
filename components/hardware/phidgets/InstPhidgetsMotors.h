// Motion boards: advanced servo, stepper, DC motor controller and encoder.
// Each works on one motor or encoder of its board, the selected index.
#pragma once

#include <array>

#include "components/hardware/phidgets/InstPhidgets.h"

class CInstPhidgetsAdvServo : public CInstPhidgets {
public:
    static constexpr short kPrimitiveId = 574;

    CInstPhidgetsAdvServo(short primitiveId, CSynth* engine, CInstCustom* parent, short x, short y);
    ~CInstPhidgetsAdvServo() override;

    void L2R_TriggerId(uint32_t id, int pin) override;
    bool R2L_GetBoolean(uint32_t id, int pin) override;
    int32_t R2L_GetInt(uint32_t id, int pin) override;
    float R2L_GetFloat(uint32_t id, int pin) override;
    void OnSyncEvent(SyncEvent* event) override;

protected:
    int CreateHandle(const PhidgetsApi& api, PhidgetHandle* handle) override;
    void BindDeviceHandlers(const PhidgetsApi& api, PhidgetHandle handle, void* user) override;

private:
    int32_t m_motorCount = 0;
    // Position, velocity, velocity min and max, acceleration min and max,
    // position min and max: outputs 3 to 10.
    std::array<float, 8> m_values{};
    bool m_stopped = false;
};

class CInstPhidgetsStepper : public CInstPhidgets {
public:
    static constexpr short kPrimitiveId = 575;

    CInstPhidgetsStepper(short primitiveId, CSynth* engine, CInstCustom* parent, short x, short y);
    ~CInstPhidgetsStepper() override;

    void L2R_TriggerId(uint32_t id, int pin) override;
    bool R2L_GetBoolean(uint32_t id, int pin) override;
    int32_t R2L_GetInt(uint32_t id, int pin) override;
    float R2L_GetFloat(uint32_t id, int pin) override;
    void OnSyncEvent(SyncEvent* event) override;

    void RefreshMotor(const PhidgetsApi& api);

protected:
    int CreateHandle(const PhidgetsApi& api, PhidgetHandle* handle) override;
    void BindDeviceHandlers(const PhidgetsApi& api, PhidgetHandle handle, void* user) override;

private:
    int32_t m_motorCount = 0;
    int32_t m_position = 0;
    std::array<bool, 4> m_inputStates{};
    // Velocity, velocity min and max, acceleration min and max, current min
    // and max: outputs 4 to 10.
    std::array<float, 7> m_values{};
    int32_t m_positionMin = 0;
    int32_t m_positionMax = 0;
    bool m_stopped = false;
};

class CInstPhidgetsMotorControl : public CInstPhidgets {
public:
    static constexpr short kPrimitiveId = 577;

    CInstPhidgetsMotorControl(short primitiveId, CSynth* engine, CInstCustom* parent, short x, short y);
    ~CInstPhidgetsMotorControl() override;

    void L2R_TriggerId(uint32_t id, int pin) override;
    bool R2L_GetBoolean(uint32_t id, int pin) override;
    int32_t R2L_GetInt(uint32_t id, int pin) override;
    float R2L_GetFloat(uint32_t id, int pin) override;
    void OnSyncEvent(SyncEvent* event) override;

    void RefreshMotor(const PhidgetsApi& api);

protected:
    int CreateHandle(const PhidgetsApi& api, PhidgetHandle* handle) override;
    void BindDeviceHandlers(const PhidgetsApi& api, PhidgetHandle handle, void* user) override;

private:
    int32_t m_motorCount = 0;
    // Velocity, acceleration min and max: outputs 2 to 4.
    std::array<float, 3> m_values{};
    std::array<bool, 4> m_inputStates{};
    std::array<int32_t, 2> m_sensors{};
    int32_t m_encoderPosition = 0;
    float m_backEmf = 0.0f;
};

class CInstPhidgetsEncoder : public CInstPhidgets {
public:
    static constexpr short kPrimitiveId = 578;

    CInstPhidgetsEncoder(short primitiveId, CSynth* engine, CInstCustom* parent, short x, short y);
    ~CInstPhidgetsEncoder() override;

    void L2R_TriggerId(uint32_t id, int pin) override;
    bool R2L_GetBoolean(uint32_t id, int pin) override;
    int32_t R2L_GetInt(uint32_t id, int pin) override;
    void OnSyncEvent(SyncEvent* event) override;

    void RefreshPosition(const PhidgetsApi& api);

protected:
    int CreateHandle(const PhidgetsApi& api, PhidgetHandle* handle) override;
    void BindDeviceHandlers(const PhidgetsApi& api, PhidgetHandle handle, void* user) override;

private:
    void ReadPosition(const PhidgetsApi& api);
    bool IsEncoder(int index) const;

    int32_t m_encoderCount = 0;
    int32_t m_inputCount = 0;
    int32_t m_position = 0;
    int32_t m_change = 0;
    int32_t m_time = 0;
    int32_t m_indexPosition = 0;
    std::array<bool, 4> m_inputStates{};
};
