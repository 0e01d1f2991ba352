#include "components/hardware/phidgets/InstPhidgetsMotors.h"

#include <algorithm>
#include <climits>
#include <vector>

#include "base/StringHelpers.h"
#include "core/ConnectorIn.h"
#include "platform/crt/Parse.h"

namespace {

template <typename T>
T* Selected(void* user, int motor) {
    auto* self = CInstPhidgets::LiveFromUser<T>(user);
    return self != nullptr && motor == self->Selected() ? self : nullptr;
}

// Digital inputs 0 to 3 of a board, posted from the first code on.
template <typename T, int kFirstCode>
int OnFourInputs(PhidgetHandle, void* user, int input, int state) {
    auto* self = CInstPhidgets::LiveFromUser<T>(user);
    if (self != nullptr && input >= 0 && input < 4)
        self->PostSyncEvent(new SyncEventBool(state == 1, kFirstCode + input));
    return 0;
}

// A value of the selected motor, posted at its code.
template <typename T, int kCode>
int OnSelectedFloat(PhidgetHandle, void* user, int motor, double value) {
    if (auto* self = Selected<T>(user, motor))
        self->PostSyncEvent(new SyncEventFloat(static_cast<float>(value), kCode));
    return 0;
}

int32_t Low32(long long value) { return static_cast<int32_t>(static_cast<uint64_t>(value)); }

}  // namespace

// Advanced servo.

CInstPhidgetsAdvServo::CInstPhidgetsAdvServo(short primitiveId, CSynth* engine, CInstCustom* parent, short x, short y)
    : CInstPhidgets(primitiveId, engine, parent, x, y, 24131, 24130, {130, 58}) {}

CInstPhidgetsAdvServo::~CInstPhidgetsAdvServo() { ReleaseDevice(); }

int CInstPhidgetsAdvServo::CreateHandle(const PhidgetsApi& api, PhidgetHandle* handle) {
    return api.CPhidgetAdvancedServo_create(handle);
}

void CInstPhidgetsAdvServo::BindDeviceHandlers(const PhidgetsApi& api, PhidgetHandle handle, void* user) {
    api.CPhidgetAdvancedServo_set_OnPositionChange_Handler(handle, OnSelectedFloat<CInstPhidgetsAdvServo, 3>, user);
    api.CPhidgetAdvancedServo_set_OnVelocityChange_Handler(handle, OnSelectedFloat<CInstPhidgetsAdvServo, 4>, user);
}

void CInstPhidgetsAdvServo::L2R_TriggerId(uint32_t id, int pin) {
    if (pin < 2 || pin > 10) {
        CInstPhidgets::L2R_TriggerId(id, pin);
        return;
    }
    if (GetSynth() == nullptr || Handle() == nullptr)
        return;
    const PhidgetsApi* api = Api();
    if (api == nullptr)
        return;
    const PhidgetHandle handle = Handle();
    const int motor = Selected();
    switch (pin) {
        case 2:
            m_selected.store(m_inputs[2]->GetInt(id));
            break;
        case 3: {
            const int type = m_inputs[3]->GetLinkCount() > 0 ? m_inputs[3]->GetInt(id) : 1;
            api->CPhidgetAdvancedServo_setServoType(handle, motor, type);
            // One result variable, preset once: a failed getter shows the
            // value before it.
            double value = 0.0;
            using Getter = int (*)(PhidgetHandle, int, double*);
            const Getter getters[] = {api->CPhidgetAdvancedServo_getVelocityMin,
                                      api->CPhidgetAdvancedServo_getVelocityMax,
                                      api->CPhidgetAdvancedServo_getAccelerationMin,
                                      api->CPhidgetAdvancedServo_getAccelerationMax,
                                      api->CPhidgetAdvancedServo_getPositionMin,
                                      api->CPhidgetAdvancedServo_getPositionMax};
            for (int i = 0; i < 6; ++i) {
                getters[i](handle, motor, &value);
                m_values[2 + i] = static_cast<float>(value);
            }
            for (int output = 5; output <= 10; ++output)
                Fire(output);
            break;
        }
        case 4:
            api->CPhidgetAdvancedServo_setEngaged(handle, motor, m_inputs[4]->GetBoolean(id) ? 1 : 0);
            break;
        case 5:
            api->CPhidgetAdvancedServo_setSpeedRampingOn(handle, motor, m_inputs[5]->GetBoolean(id) ? 1 : 0);
            break;
        default: {
            using Setter = int (*)(PhidgetHandle, int, double);
            const Setter setters[] = {api->CPhidgetAdvancedServo_setPosition,
                                      api->CPhidgetAdvancedServo_setVelocityLimit,
                                      api->CPhidgetAdvancedServo_setAcceleration,
                                      api->CPhidgetAdvancedServo_setPositionMin,
                                      api->CPhidgetAdvancedServo_setPositionMax};
            setters[pin - 6](handle, motor, m_inputs[pin]->GetFloat(id));
            break;
        }
    }
}

bool CInstPhidgetsAdvServo::R2L_GetBoolean(uint32_t id, int pin) {
    return pin == 2 ? m_stopped : CInstPhidgets::R2L_GetBoolean(id, pin);
}

int32_t CInstPhidgetsAdvServo::R2L_GetInt(uint32_t, int pin) { return pin == 1 ? m_motorCount : 0; }

float CInstPhidgetsAdvServo::R2L_GetFloat(uint32_t, int pin) { return pin >= 3 && pin <= 10 ? m_values[pin - 3] : 0.0f; }

void CInstPhidgetsAdvServo::OnSyncEvent(SyncEvent* event) {
    const int code = event->GetCode();
    if ((code == 3 || code == 4) && event->AsFloat() != nullptr) {
        m_values[code - 3] = *event->AsFloat();
        Fire(code);
        const PhidgetsApi* api = Api();
        if (code == 4 && api != nullptr && Handle() != nullptr) {
            int stopped = 0;
            api->CPhidgetAdvancedServo_getStopped(Handle(), Selected(), &stopped);
            if ((stopped == 1) != m_stopped) {
                m_stopped = stopped == 1;
                Fire(2);
            }
        }
        return;
    }
    CInstPhidgets::OnSyncEvent(event);
    if (code == kAttachEvent || code == kDetachEvent) {
        const PhidgetsApi* api = Api();
        if (api != nullptr && Handle() != nullptr)
            api->CPhidgetAdvancedServo_getMotorCount(Handle(), &m_motorCount);
        Fire(1);
    }
}

// Stepper.

namespace {

int OnStepperPosition(PhidgetHandle, void* user, int motor, long long position) {
    if (auto* self = Selected<CInstPhidgetsStepper>(user, motor))
        self->PostSyncEvent(new SyncEventInt(Low32(position), 3));
    return 0;
}

}  // namespace

CInstPhidgetsStepper::CInstPhidgetsStepper(short primitiveId, CSynth* engine, CInstCustom* parent, short x, short y)
    : CInstPhidgets(primitiveId, engine, parent, x, y, 24153, 24152, {122, 123}) {}

CInstPhidgetsStepper::~CInstPhidgetsStepper() { ReleaseDevice(); }

int CInstPhidgetsStepper::CreateHandle(const PhidgetsApi& api, PhidgetHandle* handle) {
    return api.CPhidgetStepper_create(handle);
}

void CInstPhidgetsStepper::BindDeviceHandlers(const PhidgetsApi& api, PhidgetHandle handle, void* user) {
    api.CPhidgetStepper_set_OnPositionChange_Handler(handle, OnStepperPosition, user);
    api.CPhidgetStepper_set_OnVelocityChange_Handler(handle, OnSelectedFloat<CInstPhidgetsStepper, 4>, user);
    api.CPhidgetStepper_set_OnInputChange_Handler(handle, OnFourInputs<CInstPhidgetsStepper, 13>, user);
}

void CInstPhidgetsStepper::RefreshMotor(const PhidgetsApi& api) {
    const PhidgetHandle handle = Handle();
    const int motor = Selected();
    int stopped = 0;
    api.CPhidgetStepper_getStopped(handle, motor, &stopped);
    m_stopped = stopped == 1;
    long long position = 0;
    api.CPhidgetStepper_getCurrentPosition(handle, motor, &position);
    m_position = Low32(position);
    using Getter = int (*)(PhidgetHandle, int, double*);
    const Getter getters[] = {api.CPhidgetStepper_getVelocity, api.CPhidgetStepper_getVelocityMin,
                              api.CPhidgetStepper_getVelocityMax, api.CPhidgetStepper_getAccelerationMin,
                              api.CPhidgetStepper_getAccelerationMax, api.CPhidgetStepper_getCurrentMin,
                              api.CPhidgetStepper_getCurrentMax};
    for (size_t i = 0; i < m_values.size(); ++i) {
        double value = 0.0;
        getters[i](handle, motor, &value);
        m_values[i] = static_cast<float>(value);
    }
    long long limit = 0;
    api.CPhidgetStepper_getPositionMin(handle, motor, &limit);
    m_positionMin = static_cast<int32_t>(std::clamp<long long>(limit, INT32_MIN, INT32_MAX));
    limit = 0;
    api.CPhidgetStepper_getPositionMax(handle, motor, &limit);
    m_positionMax = static_cast<int32_t>(std::clamp<long long>(limit, INT32_MIN, INT32_MAX));
    for (int output = 2; output <= 12; ++output)
        Fire(output);
}

void CInstPhidgetsStepper::L2R_TriggerId(uint32_t id, int pin) {
    if (pin < 2 || pin > 8) {
        CInstPhidgets::L2R_TriggerId(id, pin);
        return;
    }
    const PhidgetsApi* api = GetSynth() != nullptr ? AttachedApi() : nullptr;
    if (api == nullptr)
        return;
    const PhidgetHandle handle = Handle();
    const int motor = Selected();
    switch (pin) {
        case 2:
            m_selected.store(m_inputs[2]->GetInt(id));
            RefreshMotor(*api);
            break;
        case 3:
            api->CPhidgetStepper_setEngaged(handle, motor, m_inputs[3]->GetBoolean(id) ? 1 : 0);
            break;
        case 4:
            api->CPhidgetStepper_setTargetPosition(handle, motor, static_cast<long long>(m_inputs[4]->GetInt(id)));
            break;
        case 5:
            api->CPhidgetStepper_setVelocityLimit(handle, motor, m_inputs[5]->GetFloat(id));
            break;
        case 6:
            api->CPhidgetStepper_setAcceleration(handle, motor, m_inputs[6]->GetFloat(id));
            break;
        case 7:
            api->CPhidgetStepper_setCurrentLimit(handle, motor, m_inputs[7]->GetFloat(id));
            break;
        default:
            m_position = 0;
            api->CPhidgetStepper_setCurrentPosition(handle, motor, 0);
            Fire(3, id);
            break;
    }
}

bool CInstPhidgetsStepper::R2L_GetBoolean(uint32_t id, int pin) {
    if (pin == 2)
        return m_stopped;
    if (pin >= 13 && pin <= 16)
        return m_inputStates[pin - 13];
    return CInstPhidgets::R2L_GetBoolean(id, pin);
}

int32_t CInstPhidgetsStepper::R2L_GetInt(uint32_t, int pin) {
    switch (pin) {
        case 1:
            return m_motorCount;
        case 3:
            return m_position;
        case 11:
            return m_positionMin;
        case 12:
            return m_positionMax;
        default:
            return 0;
    }
}

float CInstPhidgetsStepper::R2L_GetFloat(uint32_t, int pin) { return pin >= 4 && pin <= 10 ? m_values[pin - 4] : 0.0f; }

void CInstPhidgetsStepper::OnSyncEvent(SyncEvent* event) {
    const int code = event->GetCode();
    if (code == 3 && event->AsInt() != nullptr) {
        m_position = static_cast<int32_t>(*event->AsInt());
        Fire(3);
    } else if (code == 4 && event->AsFloat() != nullptr) {
        m_values[0] = *event->AsFloat();
        Fire(4);
        const PhidgetsApi* api = Api();
        if (api != nullptr && Handle() != nullptr) {
            int stopped = 0;
            api->CPhidgetStepper_getStopped(Handle(), Selected(), &stopped);
            if ((stopped == 1) != m_stopped) {
                m_stopped = stopped == 1;
                Fire(2);
            }
        }
    } else if (code >= 13 && code <= 16 && event->AsBool() != nullptr) {
        m_inputStates[code - 13] = *event->AsBool();
        Fire(code);
    } else {
        CInstPhidgets::OnSyncEvent(event);
        if (code == kAttachEvent || code == kDetachEvent) {
            const PhidgetsApi* api = Api();
            if (api != nullptr && Handle() != nullptr)
                api->CPhidgetStepper_getMotorCount(Handle(), &m_motorCount);
            Fire(1);
        }
    }
}

// DC motor controller.

namespace {

int OnMotorSensor(PhidgetHandle, void* user, int sensor, int value) {
    auto* self = CInstPhidgets::LiveFromUser<CInstPhidgetsMotorControl>(user);
    if (self != nullptr && sensor >= 0 && sensor < 2)
        self->PostSyncEvent(new SyncEventInt(value, sensor + 9));
    return 0;
}

// The board has one encoder; any other index would land on the back-EMF code.
int OnMotorEncoder(PhidgetHandle handle, void* user, int encoder, int, int) {
    auto* self = CInstPhidgets::LiveFromUser<CInstPhidgetsMotorControl>(user);
    if (self == nullptr || encoder != 0)
        return 0;
    int position = 0;
    BoundPhidgets()->CPhidgetMotorControl_getEncoderPosition(handle, 0, &position);
    self->PostSyncEvent(new SyncEventInt(position, 11));
    return 0;
}

int OnBackEmf(PhidgetHandle, void* user, int, double voltage) {
    if (auto* self = CInstPhidgets::LiveFromUser<CInstPhidgetsMotorControl>(user))
        self->PostSyncEvent(new SyncEventFloat(static_cast<float>(voltage), 12));
    return 0;
}

}  // namespace

CInstPhidgetsMotorControl::CInstPhidgetsMotorControl(short primitiveId, CSynth* engine, CInstCustom* parent, short x,
                                                     short y)
    : CInstPhidgets(primitiveId, engine, parent, x, y, 24147, 24146, {88, 89, 62}) {}

CInstPhidgetsMotorControl::~CInstPhidgetsMotorControl() { ReleaseDevice(); }

int CInstPhidgetsMotorControl::CreateHandle(const PhidgetsApi& api, PhidgetHandle* handle) {
    return api.CPhidgetMotorControl_create(handle);
}

void CInstPhidgetsMotorControl::BindDeviceHandlers(const PhidgetsApi& api, PhidgetHandle handle, void* user) {
    api.CPhidgetMotorControl_set_OnVelocityChange_Handler(handle, OnSelectedFloat<CInstPhidgetsMotorControl, 2>, user);
    api.CPhidgetMotorControl_set_OnInputChange_Handler(handle, OnFourInputs<CInstPhidgetsMotorControl, 5>, user);
    api.CPhidgetMotorControl_set_OnSensorUpdate_Handler(handle, OnMotorSensor, user);
    api.CPhidgetMotorControl_set_OnEncoderPositionChange_Handler(handle, OnMotorEncoder, user);
    api.CPhidgetMotorControl_set_OnBackEMFUpdate_Handler(handle, OnBackEmf, user);
}

void CInstPhidgetsMotorControl::RefreshMotor(const PhidgetsApi& api) {
    using Getter = int (*)(PhidgetHandle, int, double*);
    const Getter getters[] = {api.CPhidgetMotorControl_getVelocity, api.CPhidgetMotorControl_getAccelerationMin,
                              api.CPhidgetMotorControl_getAccelerationMax};
    for (size_t i = 0; i < m_values.size(); ++i) {
        double value = 0.0;
        getters[i](Handle(), Selected(), &value);
        m_values[i] = static_cast<float>(value);
    }
    for (int output = 2; output <= 4; ++output)
        Fire(output);
}

void CInstPhidgetsMotorControl::L2R_TriggerId(uint32_t id, int pin) {
    if (pin < 2 || pin > 7) {
        CInstPhidgets::L2R_TriggerId(id, pin);
        return;
    }
    const PhidgetsApi* api = GetSynth() != nullptr ? AttachedApi() : nullptr;
    if (api == nullptr)
        return;
    const PhidgetHandle handle = Handle();
    const int motor = Selected();
    switch (pin) {
        case 2:
            m_selected.store(m_inputs[2]->GetInt(id));
            RefreshMotor(*api);
            break;
        case 3:
            m_values[0] = m_inputs[3]->GetFloat(id);
            api->CPhidgetMotorControl_setVelocity(handle, motor, m_values[0]);
            Fire(2, id);
            break;
        case 4:
            api->CPhidgetMotorControl_setAcceleration(handle, motor, m_inputs[4]->GetFloat(id));
            break;
        case 5:
            api->CPhidgetMotorControl_setBraking(handle, motor, std::clamp(m_inputs[5]->GetFloat(id), 0.0f, 100.0f));
            break;
        case 6:
            m_encoderPosition = m_inputs[6]->GetInt(id);
            api->CPhidgetMotorControl_setEncoderPosition(handle, 0, m_encoderPosition);
            Fire(11, id);
            break;
        default:
            api->CPhidgetMotorControl_setBackEMFSensingState(handle, motor, m_inputs[7]->GetBoolean(id) ? 1 : 0);
            break;
    }
}

bool CInstPhidgetsMotorControl::R2L_GetBoolean(uint32_t id, int pin) {
    if (pin >= 5 && pin <= 8)
        return m_inputStates[pin - 5];
    return CInstPhidgets::R2L_GetBoolean(id, pin);
}

int32_t CInstPhidgetsMotorControl::R2L_GetInt(uint32_t, int pin) {
    switch (pin) {
        case 1:
            return m_motorCount;
        case 9:
        case 10:
            return m_sensors[pin - 9];
        case 11:
            return m_encoderPosition;
        default:
            return 0;
    }
}

float CInstPhidgetsMotorControl::R2L_GetFloat(uint32_t, int pin) {
    if (pin >= 2 && pin <= 4)
        return m_values[pin - 2];
    return pin == 12 ? m_backEmf : 0.0f;
}

void CInstPhidgetsMotorControl::OnSyncEvent(SyncEvent* event) {
    const int code = event->GetCode();
    if (code == 2 && event->AsFloat() != nullptr) {
        m_values[0] = *event->AsFloat();
    } else if (code >= 5 && code <= 8 && event->AsBool() != nullptr) {
        m_inputStates[code - 5] = *event->AsBool();
    } else if ((code == 9 || code == 10) && event->AsInt() != nullptr) {
        m_sensors[code - 9] = static_cast<int32_t>(*event->AsInt());
    } else if (code == 11 && event->AsInt() != nullptr) {
        m_encoderPosition = static_cast<int32_t>(*event->AsInt());
    } else if (code == 12 && event->AsFloat() != nullptr) {
        m_backEmf = *event->AsFloat();
    } else {
        CInstPhidgets::OnSyncEvent(event);
        if (code == kAttachEvent || code == kDetachEvent) {
            const PhidgetsApi* api = Api();
            if (api != nullptr && Handle() != nullptr)
                api->CPhidgetMotorControl_getMotorCount(Handle(), &m_motorCount);
            Fire(1);
        }
        return;
    }
    Fire(code);
}

// Encoder.

namespace {

int OnEncoderPosition(PhidgetHandle, void* user, int encoder, int time, int change) {
    auto* self = CInstPhidgets::LiveFromUser<CInstPhidgetsEncoder>(user);
    if (self != nullptr)
        self->PostSyncEvent(
            new SyncEventString(FormatText("%d,%d,%d", encoder, time > 600000 ? 0 : time, change), 3));
    return 0;
}

}  // namespace

CInstPhidgetsEncoder::CInstPhidgetsEncoder(short primitiveId, CSynth* engine, CInstCustom* parent, short x, short y)
    : CInstPhidgets(primitiveId, engine, parent, x, y, 24137, 24136, {75, 79, 128}) {}

CInstPhidgetsEncoder::~CInstPhidgetsEncoder() { ReleaseDevice(); }

int CInstPhidgetsEncoder::CreateHandle(const PhidgetsApi& api, PhidgetHandle* handle) {
    return api.CPhidgetEncoder_create(handle);
}

void CInstPhidgetsEncoder::BindDeviceHandlers(const PhidgetsApi& api, PhidgetHandle handle, void* user) {
    api.CPhidgetEncoder_set_OnPositionChange_Handler(handle, OnEncoderPosition, user);
    api.CPhidgetEncoder_set_OnInputChange_Handler(handle, OnFourInputs<CInstPhidgetsEncoder, 7>, user);
}

// An index the device reported: within the board's encoders once known.
bool CInstPhidgetsEncoder::IsEncoder(int index) const {
    return index >= 0 && (m_encoderCount <= 0 || index < m_encoderCount);
}

void CInstPhidgetsEncoder::ReadPosition(const PhidgetsApi& api) {
    api.CPhidgetEncoder_getPosition(Handle(), Selected(), &m_position);
    int index = 0;
    api.CPhidgetEncoder_getIndexPosition(Handle(), Selected(), &index);
    m_indexPosition = index == kPhidgetUnknownValue ? 0 : index;
    for (int output = 2; output <= 6; ++output)
        Fire(output);
}

void CInstPhidgetsEncoder::RefreshPosition(const PhidgetsApi& api) {
    m_change = 0;
    m_time = 0;
    ReadPosition(api);
}

void CInstPhidgetsEncoder::L2R_TriggerId(uint32_t id, int pin) {
    if (pin < 2 || pin > 4) {
        CInstPhidgets::L2R_TriggerId(id, pin);
        return;
    }
    const PhidgetsApi* api = GetSynth() != nullptr ? AttachedApi() : nullptr;
    if (api == nullptr)
        return;
    m_selected.store(m_inputs[2]->GetInt(id));
    if (pin == 3)
        api->CPhidgetEncoder_setEnabled(Handle(), Selected(), m_inputs[3]->GetBoolean(id) ? 1 : 0);
    if (pin == 4)
        api->CPhidgetEncoder_setPosition(Handle(), Selected(), m_inputs[4]->GetInt(id));
    if (pin != 3)
        RefreshPosition(*api);
}

bool CInstPhidgetsEncoder::R2L_GetBoolean(uint32_t id, int pin) {
    if (pin >= 7 && pin <= 10)
        return m_inputStates[pin - 7];
    return CInstPhidgets::R2L_GetBoolean(id, pin);
}

int32_t CInstPhidgetsEncoder::R2L_GetInt(uint32_t, int pin) {
    switch (pin) {
        case 1:
            return m_encoderCount;
        case 2:
            return Selected();
        case 3:
            return m_position;
        case 4:
            return m_change;
        case 5:
            return m_time;
        case 6:
            return m_indexPosition;
        default:
            return 0;
    }
}

void CInstPhidgetsEncoder::OnSyncEvent(SyncEvent* event) {
    const int code = event->GetCode();
    if (code == 3 && event->AsString() != nullptr) {
        std::vector<CString> fields;
        SplitString(*event->AsString(), fields, ",", true, false);
        if (fields.size() < 3 || !IsEncoder(CrtAtol(fields[0].GetString())))
            return;
        m_selected.store(CrtAtol(fields[0].GetString()));
        m_time = CrtAtol(fields[1].GetString());
        m_change = CrtAtol(fields[2].GetString());
        if (const PhidgetsApi* api = Api(); api != nullptr && Handle() != nullptr)
            ReadPosition(*api);
        return;
    }
    if (code >= 7 && code <= 10 && event->AsBool() != nullptr) {
        m_inputStates[code - 7] = *event->AsBool();
        Fire(code);
        return;
    }
    CInstPhidgets::OnSyncEvent(event);
    if (code == kAttachEvent || code == kDetachEvent) {
        const PhidgetsApi* api = Api();
        if (api != nullptr && Handle() != nullptr)
            api->CPhidgetEncoder_getEncoderCount(Handle(), &m_encoderCount);
        Fire(1);
        if (api != nullptr && Handle() != nullptr)
            api->CPhidgetEncoder_getInputCount(Handle(), &m_inputCount);
        Fire(2);
    }
}
