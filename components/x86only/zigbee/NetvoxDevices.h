// The four ZigBee device components: an IAS zone (motion, contact, fire,
// water ...), a light sensor, a switchable mains outlet with metering, and a
// temperature, humidity and ultraviolet sensor.
#pragma once

#include <cstdint>

#include "components/x86only/zigbee/InstNetvox.h"

// The record the light and temperature sensors send with ConfigureReport:
// the measured value (attribute 0) of data type dataType, reported between
// the intervals (held to 16 bits) when it changes by reportableChange.
TagConfigureData MakeReportConfiguration(uint8_t dataType, int32_t minimumInterval, int32_t maximumInterval,
                                         int32_t reportableChange);

// The zone type's text, or null for a type without one (the text stays).
const char* ZoneTypeText(int zoneType);

class CInstNetvoxAlarmSecurity final : public CInstNetvox {
public:
    static constexpr short kPrimitiveId = 1040;
    static constexpr int32_t kHeartbeatEvent = 3;

    using CInstNetvox::CInstNetvox;

    CString GetTitle() override;
    CString GetHelpText() override;
    void OnSyncEvent(SyncEvent* event) override;
    int32_t R2L_GetInt(uint32_t id, int pin) override;
    CString R2L_GetString(uint32_t id, int pin) override;
    bool R2L_GetBoolean(uint32_t id, int pin) override;
    void ClearValues() override;
    void ReadDevice() override;

private:
    CIASZone* Zone() { return static_cast<CIASZone*>(GetEndPoint()); }

    CString m_zoneType = "Unknown";
    bool m_flags[3] = {false, false, false};
    int32_t m_heartbeat = 0;
};

class CInstNetvoxLightSensor final : public CInstNetvox {
public:
    static constexpr short kPrimitiveId = 1041;
    static constexpr uint8_t kDataType = 0x21;

    using CInstNetvox::CInstNetvox;

    CString GetTitle() override;
    CString GetHelpText() override;
    void L2R_TriggerId(uint32_t id, int pin) override;
    int32_t R2L_GetInt(uint32_t id, int pin) override;
    void ClearValues() override;
    void ReadDevice() override;

private:
    int32_t m_brightness = 0;
};

class CInstNetvoxPowerOutlet final : public CInstNetvox {
public:
    static constexpr short kPrimitiveId = 1038;

    using CInstNetvox::CInstNetvox;

    CString GetTitle() override;
    CString GetHelpText() override;
    void L2R_TriggerId(uint32_t id, int pin) override;
    bool R2L_GetBoolean(uint32_t id, int pin) override;
    int32_t R2L_GetInt(uint32_t id, int pin) override;
    float R2L_GetFloat(uint32_t id, int pin) override;
    void ClearValues() override;
    void ReadDevice() override;

private:
    CMainsPowerOutlet* Outlet() { return static_cast<CMainsPowerOutlet*>(GetEndPoint()); }

    bool m_on = false;
    int32_t m_current = 0;
    int32_t m_voltage = 0;
    int32_t m_power = 0;
    float m_energy = 0.0f;
};

class CInstNetvoxTempSensor final : public CInstNetvox {
public:
    static constexpr short kPrimitiveId = 1039;
    static constexpr uint8_t kDataType = 0x29;

    using CInstNetvox::CInstNetvox;

    CString GetTitle() override;
    CString GetHelpText() override;
    void L2R_TriggerId(uint32_t id, int pin) override;
    int32_t R2L_GetInt(uint32_t id, int pin) override;
    float R2L_GetFloat(uint32_t id, int pin) override;
    void ClearValues() override;
    void ReadDevice() override;

private:
    float m_temperature = 0.0f;
    float m_humidity = 0.0f;
    int32_t m_ultraviolet = 0;
};
