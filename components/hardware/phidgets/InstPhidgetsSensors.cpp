/*
 * Connects four measuring boards and an analog output board to a schematic. Readings travel in two
 * steps: a library callback posts a numbered sync event, then OnSyncEvent stores the value and
 * fires the output, from which the R2L getters serve it; ambient temperature and frequency are
 * instead asked from the board on each read. Settings go the other way, from an input pin through
 * L2R_TriggerId to a library call, and pins a class does not know go to CInstPhidgets. The event
 * code equals the number of the output it fires, so callback, OnSyncEvent and getter must be
 * changed together.
 */
#include "components/hardware/phidgets/InstPhidgetsSensors.h"

#include <algorithm>
#include <cmath>

#include "core/ConnectorIn.h"

// Accelerometer.

namespace {

// Posts the reading instead of storing it, so m_acceleration is written in OnSyncEvent alone. Axis
// 0 to 2 becomes event code 1 to 3; the range check keeps other axes from posing as events with
// another meaning.
int OnAcceleration(PhidgetHandle, void* user, int axis, double value) {
    auto* self = CInstPhidgets::LiveFromUser<CInstPhidgetsAccel>(user);
    if (self != nullptr && axis >= 0 && axis < 3)
        self->PostSyncEvent(new SyncEventFloat(static_cast<float>(value), axis + 1));
    return 0;
}

// Codes start at 2 because output 1 is the ambient temperature: sensor 0 posts code 2 and sensor 3
// posts code 5.
int OnTemperature(PhidgetHandle, void* user, int sensor, double value) {
    auto* self = CInstPhidgets::LiveFromUser<CInstPhidgetsTemp>(user);
    if (self != nullptr && sensor >= 0 && sensor < 4)
        self->PostSyncEvent(new SyncEventFloat(static_cast<float>(value), sensor + 2));
    return 0;
}

// Bridge 0 to 3 becomes code 1 to 4, the same number as its output.
int OnBridgeData(PhidgetHandle, void* user, int bridge, double value) {
    auto* self = CInstPhidgets::LiveFromUser<CInstPhidgetsBridge>(user);
    if (self != nullptr && bridge >= 0 && bridge < 4)
        self->PostSyncEvent(new SyncEventFloat(static_cast<float>(value), bridge + 1));
    return 0;
}

// A change trigger of 0 on an unlinked input is no setting; negative or not
// a number is none either.
bool UsableChangeTrigger(CConnectorIn& input, float value) {
    // NaN needs its own test: it is not less than 0 and it differs from 0, so without this test it
    // would pass as a setting.
    if (std::isnan(value) || value < 0.0f)
        return false;
    // A 0 from a linked input is sent to the board; a 0 from an unlinked one leaves the board's
    // trigger alone.
    return value != 0.0f || input.GetLinkCount() > 0;
}

}  // namespace

CInstPhidgetsAccel::CInstPhidgetsAccel(short primitiveId, CSynth* engine, CInstCustom* parent, short x, short y)
    : CInstPhidgets(primitiveId, engine, parent, x, y, 24129, 24128, {126, 113}) {}

// ReleaseDevice runs here, while the members and overrides of this class still exist; once a base
// destructor runs they are gone. The other destructors below do the same for their classes.
CInstPhidgetsAccel::~CInstPhidgetsAccel() { ReleaseDevice(); }

int CInstPhidgetsAccel::CreateHandle(const PhidgetsApi& api, PhidgetHandle* handle) {
    return api.CPhidgetAccelerometer_create(handle);
}

void CInstPhidgetsAccel::BindDeviceHandlers(const PhidgetsApi& api, PhidgetHandle handle, void* user) {
    api.CPhidgetAccelerometer_set_OnAccelerationChange_Handler(handle, OnAcceleration, user);
}

// Reads input 2 + axis and sends it as that axis' trigger. Does nothing when AttachedApi gives
// null.
void CInstPhidgetsAccel::ApplyChangeTrigger(int axis) {
    const PhidgetsApi* api = AttachedApi();
    if (api == nullptr)
        return;
    CConnectorIn& input = *m_inputs[2 + axis];
    const float value = input.GetFloat(NewTriggerId());
    if (UsableChangeTrigger(input, value))
        api->CPhidgetAccelerometer_setAccelerationChangeTrigger(Handle(), axis, value);
}

// Inputs 2 to 4 stand for axes 0 to 2; any other pin belongs to the base class.
void CInstPhidgetsAccel::L2R_TriggerId(uint32_t id, int pin) {
    if (pin >= 2 && pin <= 4)
        ApplyChangeTrigger(pin - 2);
    else
        CInstPhidgets::L2R_TriggerId(id, pin);
}

float CInstPhidgetsAccel::R2L_GetFloat(uint32_t, int pin) {
    return pin >= 1 && pin <= 3 ? m_acceleration[pin - 1] : 0.0f;
}

// Takes only codes 1 to 3 that carry a float; every other event goes on to the base class, which
// must see the ones not handled here.
void CInstPhidgetsAccel::OnSyncEvent(SyncEvent* event) {
    const int code = event->GetCode();
    if (code >= 1 && code <= 3 && event->AsFloat() != nullptr) {
        // Stored before Fire, so that whatever reads the output in response gets the new value.
        m_acceleration[code - 1] = *event->AsFloat();
        Fire(code);
    } else {
        CInstPhidgets::OnSyncEvent(event);
    }
}

// Temperature sensor.

CInstPhidgetsTemp::CInstPhidgetsTemp(short primitiveId, CSynth* engine, CInstCustom* parent, short x, short y)
    : CInstPhidgets(primitiveId, engine, parent, x, y, 24155, 24154, {50, 60, 112}) {}

CInstPhidgetsTemp::~CInstPhidgetsTemp() { ReleaseDevice(); }

int CInstPhidgetsTemp::CreateHandle(const PhidgetsApi& api, PhidgetHandle* handle) {
    return api.CPhidgetTemperatureSensor_create(handle);
}

void CInstPhidgetsTemp::BindDeviceHandlers(const PhidgetsApi& api, PhidgetHandle handle, void* user) {
    api.CPhidgetTemperatureSensor_set_OnTemperatureChange_Handler(handle, OnTemperature, user);
}

int CInstPhidgetsTemp::ThermocoupleCode(const CString& text) {
    if (text.Compare("J") == 0)
        return 2;
    if (text.Compare("E") == 0)
        return 3;
    if (text.Compare("T") == 0)
        return 4;
    return 1;
}

// The sensor's type is read as text from input 2 + sensor, so sensor 3 uses input 5. The input is
// read only when AttachedApi gives a library.
void CInstPhidgetsTemp::ApplyThermocoupleType(int sensor) {
    if (const PhidgetsApi* api = AttachedApi())
        api->CPhidgetTemperatureSensor_setThermocoupleType(
            Handle(), sensor, ThermocoupleCode(m_inputs[2 + sensor]->GetString(NewTriggerId())));
}

// Change triggers follow the four type inputs, hence 6 + sensor: sensor 0 uses input 6 and sensor
// 3 uses input 9.
void CInstPhidgetsTemp::ApplyChangeTrigger(int sensor) {
    const PhidgetsApi* api = AttachedApi();
    if (api == nullptr)
        return;
    CConnectorIn& input = *m_inputs[6 + sensor];
    const float value = input.GetFloat(NewTriggerId());
    if (UsableChangeTrigger(input, value))
        api->CPhidgetTemperatureSensor_setTemperatureChangeTrigger(Handle(), sensor, value);
}

// Two groups of four inputs: 2 to 5 set the thermocouple type, 6 to 9 the change trigger. Pin 8,
// for example, is the trigger of sensor 2.
void CInstPhidgetsTemp::L2R_TriggerId(uint32_t id, int pin) {
    if (pin >= 2 && pin <= 5)
        ApplyThermocoupleType(pin - 2);
    else if (pin >= 6 && pin <= 9)
        ApplyChangeTrigger(pin - 6);
    else
        CInstPhidgets::L2R_TriggerId(id, pin);
}

float CInstPhidgetsTemp::R2L_GetFloat(uint32_t, int pin) {
    // Ambient temperature has no event here, so each read asks the board. Without an attached
    // library the result stays 0.
    if (pin == 1) {
        const PhidgetsApi* api = AttachedApi();
        double ambient = 0.0;
        if (api != nullptr)
            api->CPhidgetTemperatureSensor_getAmbientTemperature(Handle(), &ambient);
        return static_cast<float>(ambient);
    }
    return pin >= 2 && pin <= 5 ? m_temperature[pin - 2] : 0.0f;
}

// Code 1 is not a reading of this class, so it goes to the base like any code above 5.
void CInstPhidgetsTemp::OnSyncEvent(SyncEvent* event) {
    const int code = event->GetCode();
    if (code >= 2 && code <= 5 && event->AsFloat() != nullptr) {
        m_temperature[code - 2] = *event->AsFloat();
        Fire(code);
    } else {
        CInstPhidgets::OnSyncEvent(event);
    }
}

// Bridge.

CInstPhidgetsBridge::CInstPhidgetsBridge(short primitiveId, CSynth* engine, CInstCustom* parent, short x, short y)
    : CInstPhidgets(primitiveId, engine, parent, x, y, 24135, 24134, {59}) {}

CInstPhidgetsBridge::~CInstPhidgetsBridge() { ReleaseDevice(); }

int CInstPhidgetsBridge::CreateHandle(const PhidgetsApi& api, PhidgetHandle* handle) {
    return api.CPhidgetBridge_create(handle);
}

void CInstPhidgetsBridge::BindDeviceHandlers(const PhidgetsApi& api, PhidgetHandle handle, void* user) {
    api.CPhidgetBridge_set_OnBridgeData_Handler(handle, OnBridgeData, user);
}

int CInstPhidgetsBridge::DataRate(int32_t milliseconds) {
    // Adding 0.5 before truncating rounds to the nearest step of 8: 11 gives 1.875, so 1 and a
    // rate of 8; 12 gives 2.0, so a rate of 16. The product is 64 bits wide because the largest
    // int32 rounds up to 2147483648, which no longer fits an int.
    const int64_t rate = static_cast<int64_t>(std::trunc(milliseconds * 0.125 + 0.5)) * 8;
    // Zero and negative input end up at 8, and anything above 1000 at 1000.
    return static_cast<int>(std::clamp<int64_t>(rate, 8, 1000));
}

// Each limit is the last gain that still gets that code: 11 gives 2, 12 gives 3, and 96 or more
// gives 6. Zero and negative gains give 1.
int CInstPhidgetsBridge::GainCode(int32_t gain) {
    if (gain <= 4)
        return 1;
    if (gain <= 11)
        return 2;
    if (gain <= 23)
        return 3;
    if (gain <= 47)
        return 4;
    if (gain <= 95)
        return 5;
    return 6;
}

// Input 2 is the data rate of the whole board. After it the inputs alternate for each bridge: odd
// pins 3 to 9 enable, even pins 4 to 10 set the gain.
void CInstPhidgetsBridge::L2R_TriggerId(uint32_t id, int pin) {
    if (pin < 2 || pin > 10) {
        CInstPhidgets::L2R_TriggerId(id, pin);
        return;
    }
    const PhidgetsApi* api = AttachedApi();
    if (api == nullptr)
        return;
    if (pin == 2) {
        api->CPhidgetBridge_setDataRate(Handle(), DataRate(m_inputs[pin]->GetInt(id)));
    } else if (pin % 2 == 1) {
        // Pin 7 gives (7 - 3) / 2 = 2, the third bridge.
        api->CPhidgetBridge_setEnabled(Handle(), (pin - 3) / 2, m_inputs[pin]->GetBoolean(id) ? 1 : 0);
    } else {
        // Pin 8 gives (8 - 4) / 2 = 2, the same bridge that pin 7 enables.
        api->CPhidgetBridge_setGain(Handle(), (pin - 4) / 2, GainCode(m_inputs[pin]->GetInt(id)));
    }
}

float CInstPhidgetsBridge::R2L_GetFloat(uint32_t, int pin) { return pin >= 1 && pin <= 4 ? m_values[pin - 1] : 0.0f; }

// Codes 1 to 4 with a float are readings; the rest is left to the base class.
void CInstPhidgetsBridge::OnSyncEvent(SyncEvent* event) {
    const int code = event->GetCode();
    if (code >= 1 && code <= 4 && event->AsFloat() != nullptr) {
        m_values[code - 1] = *event->AsFloat();
        Fire(code);
    } else {
        CInstPhidgets::OnSyncEvent(event);
    }
}

// Analog output.

CInstPhidgetsAnalog::CInstPhidgetsAnalog(short primitiveId, CSynth* engine, CInstCustom* parent, short x, short y)
    : CInstPhidgets(primitiveId, engine, parent, x, y, 24133, 24132, {55}) {}

CInstPhidgetsAnalog::~CInstPhidgetsAnalog() { ReleaseDevice(); }

int CInstPhidgetsAnalog::CreateHandle(const PhidgetsApi& api, PhidgetHandle* handle) {
    return api.CPhidgetAnalog_create(handle);
}

// Inputs 2 to 9 form four pairs, an enable on the even pin and a voltage on the odd one. Nothing
// is kept in this class: each trigger reads its input and passes the value straight on.
void CInstPhidgetsAnalog::L2R_TriggerId(uint32_t id, int pin) {
    if (pin < 2 || pin > 9) {
        CInstPhidgets::L2R_TriggerId(id, pin);
        return;
    }
    const PhidgetsApi* api = AttachedApi();
    if (api == nullptr)
        return;
    // Both pins of a pair give the same output: 6 and 7 give 4 / 2 and 5 / 2, which are both 2.
    const int output = (pin - 2) / 2;
    if (pin % 2 == 0) {
        api->CPhidgetAnalog_setEnabled(Handle(), output, m_inputs[pin]->GetBoolean(id) ? 1 : 0);
        return;
    }
    // Clamping leaves a NaN as it is; the library is never given one.
    const float volts = m_inputs[pin]->GetFloat(id);
    if (std::isnan(volts))
        return;
    // The voltage is limited to the range from -10 to 10, so 12 is sent as 10.
    api->CPhidgetAnalog_setVoltage(Handle(), output, std::clamp(volts, -10.0f, 10.0f));
}

// Frequency counter.

namespace {

// The counts the library hands over are ignored; PostCount reads the totals itself. The frequency
// is asked through the handle passed in, so the callback needs no member of the instance.
int OnCount(PhidgetHandle handle, void* user, int channel, int, int) {
    auto* self = CInstPhidgets::LiveFromUser<CInstPhidgetsFreqCtr>(user);
    if (self == nullptr || channel < 0 || channel > 1)
        return 0;
    const PhidgetsApi* api = BoundPhidgets();
    double frequency = 0.0;
    api->CPhidgetFrequencyCounter_getFrequency(handle, channel, &frequency);
    self->PostCount(*api, handle, channel, static_cast<float>(frequency));
    return 0;
}

}  // namespace

CInstPhidgetsFreqCtr::CInstPhidgetsFreqCtr(short primitiveId, CSynth* engine, CInstCustom* parent, short x, short y)
    : CInstPhidgets(primitiveId, engine, parent, x, y, 24139, 24138, {53}) {}

CInstPhidgetsFreqCtr::~CInstPhidgetsFreqCtr() { ReleaseDevice(); }

int CInstPhidgetsFreqCtr::CreateHandle(const PhidgetsApi& api, PhidgetHandle* handle) {
    return api.CPhidgetFrequencyCounter_create(handle);
}

void CInstPhidgetsFreqCtr::BindDeviceHandlers(const PhidgetsApi& api, PhidgetHandle handle, void* user) {
    api.CPhidgetFrequencyCounter_set_OnCount_Handler(handle, OnCount, user);
}

// Works only with its arguments and PostSyncEvent and leaves the members alone, so it serves both
// the callback and the reset input. Posts three events per channel in the order frequency, time,
// count.
void CInstPhidgetsFreqCtr::PostCount(const PhidgetsApi& api, PhidgetHandle handle, int channel, float frequency) {
    long long count = 0;
    long long time = 0;
    api.CPhidgetFrequencyCounter_getTotalCount(handle, channel, &count);
    api.CPhidgetFrequencyCounter_getTotalTime(handle, channel, &time);
    // Channel 0 posts codes 1 to 3 and channel 1 codes 4 to 6; OnSyncEvent undoes this with a
    // division by 3.
    const int base = 3 * channel;
    PostSyncEvent(new SyncEventFloat(frequency, base + 1));
    // The outputs are 32 bits wide, so only the low 32 bits of the total are kept: 4294967301 is
    // posted as 5. The count below is treated alike.
    PostSyncEvent(new SyncEventInt(static_cast<int32_t>(static_cast<uint64_t>(time)), base + 2));
    PostSyncEvent(new SyncEventInt(static_cast<int32_t>(static_cast<uint64_t>(count)), base + 3));
}

// Four inputs per channel: enable, filter, timeout and reset. Inputs 2 to 5 serve channel 0,
// inputs 6 to 9 channel 1.
void CInstPhidgetsFreqCtr::L2R_TriggerId(uint32_t id, int pin) {
    if (pin < 2 || pin > 9) {
        CInstPhidgets::L2R_TriggerId(id, pin);
        return;
    }
    const PhidgetsApi* api = AttachedApi();
    if (api == nullptr)
        return;
    // Pin 8 gives 6 / 4 = 1 and 6 % 4 = 2, the timeout of channel 1.
    const int channel = (pin - 2) / 4;
    switch ((pin - 2) % 4) {
        case 0:
            api->CPhidgetFrequencyCounter_setEnabled(Handle(), channel, m_inputs[pin]->GetBoolean(id) ? 1 : 0);
            break;
        case 1: {
            const int32_t filter = m_inputs[pin]->GetInt(id);
            // The input counts from 0 and the library from 1: 0 or less gives 1, 1 gives 2, and 2
            // or more gives 3.
            api->CPhidgetFrequencyCounter_setFilter(Handle(), channel, filter == 1 ? 2 : (filter <= 0 ? 1 : 3));
            break;
        }
        case 2:
            // An unlinked input means 1000; a linked one is passed on as it is, even when it is 0.
            api->CPhidgetFrequencyCounter_setTimeout(
                Handle(), channel, m_inputs[pin]->GetLinkCount() > 0 ? m_inputs[pin]->GetInt(id) : 1000);
            break;
        default:
            api->CPhidgetFrequencyCounter_reset(Handle(), channel);
            // Posts the totals as they read after the reset, with a frequency of 0, so the outputs
            // change without waiting for the next count.
            PostCount(*api, Handle(), channel, 0.0f);
            break;
    }
}

// Outputs 1 and 4 ask the board at the time of the read. Without a library or a handle they give
// 0.
float CInstPhidgetsFreqCtr::R2L_GetFloat(uint32_t, int pin) {
    if (pin != 1 && pin != 4)
        return 0.0f;
    const PhidgetsApi* api = BoundPhidgets();
    double frequency = 0.0;
    if (api != nullptr && Handle() != nullptr)
        api->CPhidgetFrequencyCounter_getFrequency(Handle(), pin == 1 ? 0 : 1, &frequency);
    return static_cast<float>(frequency);
}

int32_t CInstPhidgetsFreqCtr::R2L_GetInt(uint32_t, int pin) {
    switch (pin) {
        case 2:
            return m_totalTime[0];
        case 3:
            return m_totalCount[0];
        case 5:
            return m_totalTime[1];
        case 6:
            return m_totalCount[1];
        default:
            return 0;
    }
}

// Unlike the other boards, a code from 1 to 6 never reaches the base class: if its value has
// another type nothing is stored, but the output still fires.
void CInstPhidgetsFreqCtr::OnSyncEvent(SyncEvent* event) {
    const int code = event->GetCode();
    if (code < 1 || code > 6) {
        CInstPhidgets::OnSyncEvent(event);
        return;
    }
    // Code 5 gives channel 4 / 3 = 1 and kind 4 % 3 = 1, the total time of channel 1.
    const int channel = (code - 1) / 3;
    switch ((code - 1) % 3) {
        case 0:
            if (event->AsFloat() != nullptr)
                m_frequency[channel] = *event->AsFloat();
            break;
        case 1:
            if (event->AsInt() != nullptr)
                m_totalTime[channel] = static_cast<int32_t>(*event->AsInt());
            break;
        default:
            if (event->AsInt() != nullptr)
                m_totalCount[channel] = static_cast<int32_t>(*event->AsInt());
            break;
    }
    Fire(code);
}
